// Both programs on a PostgreSQL table (VERMOLA_DATABASE), against a real server of each test's
// own (tests/e2e/postgres_server.h): a data file through database load and dump, every field
// back; vermola-data's commands run once on a data file and once on the table of the same
// records, outputs compared; several desks adding and deleting at once while imports run, every
// record once; the server stopped and started under a desk; a desk killed in the middle of an
// add; two deleting one number that two live records carry; a surname that is SQL; a wrong
// password, which never shows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench/datagen.h"
#include "data/database/database.h"
#include "data/record/applicant.h"
#include "tests/e2e/operator.h"
#include "tests/e2e/postgres_server.h"
#include "tests/e2e/tmux_driver.h"
#include "tests/support/records.h"

namespace {

namespace fs = std::filesystem;

constexpr char kCodeLabel[] = "Регистрационный номер: ";
constexpr char kSecNameLabel[] = "Фамилия:               ";
constexpr char kFirstNameLabel[] = "Имя:                   ";
constexpr char kPatronymicLabel[] = "Отчество:              ";
constexpr char kBirthLabel[] = "Год рождения:          ";
constexpr char kSchoolLabel[] = "Учебное заведение:     ";
constexpr char kFinLabel[] = "Год окончания:         ";
constexpr char kAddressLabel[] = "Адрес:                 ";
constexpr char kMedalQuestion[] = "Медаль [y/n] ?";
constexpr char kSpecialityLabel[] = "Специальность:         ";
constexpr char kContinueQuestion[] = "Продолжить ввод [y/n] ?";
constexpr char kIoError[] = "Ошибка ввода-вывода";

// A surname that would be SQL if it were ever put into a statement's text.
constexpr char kSqlSurname[] = "x');DROP TABLE a;--";

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class SharedTableE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path bin = PostgresBin();
    if (bin.empty())
      GTEST_SKIP() << "no PostgreSQL server in /usr/lib/postgresql (Debian: postgresql)";
    if (RunIn("/", "command -v psql").code != 0)
      GTEST_SKIP() << "no psql (Debian: postgresql-client)";
    ASSERT_FALSE(scratch_.path().empty());
    server_ = std::make_unique<PostgresServer>(bin, scratch_.path());
    std::string why;
    ASSERT_TRUE(server_->Start(&why)) << why;
    conninfo_ = server_->Conninfo();
    const Outcome init = Data("database init");
    ASSERT_EQ(init.code, 0) << init.output;
  }

  // vermola-data with args, on the server's table (or, with conninfo empty, without the variable).
  Outcome Data(const std::string& args, const std::string& conninfo = "*") {
    const std::string use = conninfo == "*" ? conninfo_ : conninfo;
    return RunIn(scratch_.path(), (use.empty() ? std::string("env -u VERMOLA_DATABASE ")
                                               : "VERMOLA_DATABASE=" + Quoted(use) + " ") +
                                      Quoted(VERMOLA_DATA_BINARY) + " " + args);
  }

  // What psql answers to sql, unaligned and without headings.
  std::string Sql(const std::string& sql) {
    WriteBytes(scratch_.path() / "query.sql", sql);
    return RunIn(scratch_.path(), server_->Psql("-At -f query.sql")).output;
  }

  PaneOptions DeskOptions(const std::string& conninfo = "") {
    PaneOptions options;
    options.env = {{"VERMOLA_DATABASE", conninfo.empty() ? conninfo_ : conninfo}};
    return options;
  }

  Scratch scratch_;
  std::unique_ptr<PostgresServer> server_;
  std::string conninfo_;
};

// Fills the entry form with a record of code and surname, the rest short.
::testing::AssertionResult FillForm(TmuxPane& pane, const std::string& code,
                                    const std::string& surname) {
  const std::pair<const char*, std::string> rows[] = {
      {kCodeLabel, code},     {kSecNameLabel, surname},    {kFirstNameLabel, "Ия"},
      {kPatronymicLabel, ""}, {kBirthLabel, "2007"},       {kSchoolLabel, "Школа № 1"},
      {kFinLabel, "2024"},    {kAddressLabel, "ул. Мира"},
  };
  for (const auto& [label, text] : rows) {
    if (auto r = Answer(pane, label, text); !r) return r;
  }
  if (auto r = Press(pane, kMedalQuestion, "Enter"); !r) return r;
  return Answer(pane, kSpecialityLabel, "Физика");
}

// Adds the records of these codes through one run of the entry form.
::testing::AssertionResult AddAll(TmuxPane& pane, const std::vector<std::string>& codes,
                                  const std::string& surname = "Петров") {
  if (auto r = AtMenu(pane); !r) return r;
  pane.SendKeys({"2"});
  for (size_t i = 0; i < codes.size(); ++i) {
    if (auto r = FillForm(pane, codes[i], surname); !r) return r;
    if (auto r = Press(pane, kContinueQuestion, i + 1 < codes.size() ? "Enter" : "Escape"); !r) {
      return r;
    }
  }
  if (auto r = WaitForPrompt(pane, kPause); !r) return r;
  return BackAtMenu(pane);
}

// Deletes the first live record of code; the line the command wrote (below its entry).
std::string DeleteOne(TmuxPane& pane, const std::string& code) {
  pane.SendKeys({"3"});
  if (!Answer(pane, kCodeLabel, code) || !WaitForPrompt(pane, kPause)) return pane.Screen();
  const std::string line = pane.Rows()[13];
  return BackAtMenu(pane) ? line : pane.Screen();
}

TEST_F(SharedTableE2e, LoadAndDumpGiveEveryFieldBackAndRefuseWhatTheTableCannotHold) {
  std::vector<Applicant> records = GenerateApplicants({.count = 300, .seed = 7});
  // The ends of every range, bytes of Deleted and Medal as a damaged or foreign file has them,
  // and a surname that is SQL.
  records.push_back(MakeApplicant({.deleted = 7,
                                   .code = 65535,
                                   .sec_name = kSqlSurname,
                                   .birth = 0,
                                   .fin = 65535,
                                   .medal = 2,
                                   .speciality = "ЁёЎў№°∙√■"}));
  records.push_back(MakeApplicant({.code = 0, .sec_name = "\x1b[2J\x7f", .medal = 255}));
  WriteBytes(scratch_.path() / "vermola.dat", DataFileBytes(records) + "partial");
  const Outcome load = Data("database load vermola.dat");
  ASSERT_EQ(load.code, 0) << load.output;
  EXPECT_NE(load.output.find("vermola.dat: 302 records loaded into the table applicants of "
                             "database postgres on socket " +
                             (server_->dir() / ".s.PGSQL.5432").string() +
                             "; the partial record at its end (7 bytes) left out"),
            std::string::npos)
      << load.output;
  int deleted_bytes = 0;
  for (const Applicant& a : records) deleted_bytes += GetFlag(a, Deleted);
  EXPECT_EQ(Sql("SELECT count(*), sum(deleted), max(medal) FROM applicants"),
            "302|" + std::to_string(deleted_bytes) + "|255\n");
  EXPECT_EQ(Sql("SELECT secname FROM applicants WHERE code = 65535 AND deleted = 7"),
            std::string(kSqlSurname) + "\n");

  // Every byte of every record back, the partial record aside (the generator's records have
  // nothing after their texts' values).
  const Outcome dump = Data("database dump back.dat");
  ASSERT_EQ(dump.code, 0) << dump.output;
  EXPECT_EQ(dump.output, "applicants: 302 records written to back.dat\n");
  EXPECT_EQ(Bytes(scratch_.path() / "back.dat"), DataFileBytes(records));
  const Outcome again = Data("database dump back.dat");
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(again.output,
            "vermola-data: back.dat exists (--force replaces it); nothing was written\n");
  EXPECT_EQ(Data("database dump --force back.dat").code, 0);
  // Only into a regular file, as backup: a FIFO is no place for the records.
  ASSERT_EQ(mkfifo((scratch_.path() / "fifo").c_str(), 0644), 0);
  const Outcome fifo = Data("database dump --force fifo");
  EXPECT_EQ(fifo.code, 1);
  EXPECT_EQ(fifo.output,
            "vermola-data: fifo: is a FIFO, and a backup goes only into a regular file; nothing "
            "was written\n");
  EXPECT_TRUE(fs::is_fifo(scratch_.path() / "fifo"));

  // A second load into the filled table, and a file with a 0 byte in a text, load nothing.
  const Outcome twice = Data("database load vermola.dat");
  EXPECT_EQ(twice.code, 1);
  EXPECT_NE(twice.output.find("the table applicants holds 302 records; database load fills an "
                              "empty table only; nothing was loaded"),
            std::string::npos)
      << twice.output;
  EXPECT_EQ(Sql("DELETE FROM applicants"), "");
  std::vector<Applicant> zero = {
      MakeApplicant({.code = 1}),
      MakeApplicant({.code = 2, .patronymic = std::string_view("a\0b", 3)})};
  WriteBytes(scratch_.path() / "zero.dat", DataFileBytes(zero));
  const Outcome refused = Data("database load zero.dat");
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.output,
            "zero.dat: record 2: patronymic holds a 0 byte, which a text of the database cannot "
            "hold\nvermola-data: zero.dat: 1 record that the table cannot hold; nothing was "
            "loaded\n");
  EXPECT_EQ(Sql("SELECT count(*) FROM applicants"), "0\n");
}

// The same commands, in the same order, on a data file and on the table of its records: every
// output the same but for the store's name, and the records the same at the end.
TEST_F(SharedTableE2e, EveryCommandSaysOnTheTableWhatItSaysOnTheFile) {
  std::vector<Applicant> records = GenerateApplicants({.count = 120, .seed = 3});
  records.push_back(MakeApplicant({.code = 517, .sec_name = "Иванов", .first_name = "Иван"}));
  records.push_back(MakeApplicant({.code = 517, .sec_name = "Зайцев", .medal = 1}));
  WriteBytes(scratch_.path() / "vermola.dat", DataFileBytes(records));
  ASSERT_EQ(Data("database load vermola.dat").code, 0);
  WriteBytes(scratch_.path() / "new.csv",
             "code,secname,firstname,birth,medal\r\n"
             "612,\"" +
                 std::string(kSqlSurname) +
                 "\",Анна,2006,да\r\n"
                 "613,Робертс,\"'; SELECT\",2005,0\r\n");
  WriteBytes(scratch_.path() / "bad.csv", "code,secname\n70000,Ω\n");
  const Outcome positions = Data("-f vermola.dat export --positions --select code=517");
  ASSERT_EQ(positions.code, 0);
  WriteBytes(scratch_.path() / "fix.csv", Replaced(positions.output, "Зайцев", "Зайцева"));
  // Names that no copy may go to, and a FIFO that no restore reads.
  const fs::path& dir = scratch_.path();
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink("missing.dat", (dir / "dangling").c_str()), 0);

  const std::vector<std::string> table = {
      "export",
      "export --all --sort secname:desc",
      "export --json --select birth=2005..2007",
      "export --positions --excel --select address~ул",
      "export --all --sql postgresql",
      "report --sort address",
      "report --select speciality~физ",
      "find иван",
      "find --select code=517 --all --width 0",
      "find --csv --select fin=2024",
      "find Нетнигде",
      "stats",
      "stats --by birth --csv",
      "check",
      "import --dry-run new.csv",
      "import new.csv",
      "import bad.csv",
      "import --dry-run fix.csv",
      "import fix.csv",
      "import fix.csv",
      "edit 3 --set code=999 --set school=Лицей",
      "edit 3 --set birth=1",
      "undelete 3",
      "undelete 4",
      "undelete 9999",
      "export --all --positions",
      "compact",
      "compact",
      "backup fifo",
      "backup --force fifo",
      "backup --force dangling",
      "backup --force copy.dat.new-1234-AbCdEf",
      "compact --backup folder",
      "compact --backup fifo --force",
      "restore fifo",
      "backup --force b.dat",
      "restore b.dat",
      "export --all --positions",
      "check -q",
  };
  for (const std::string& command : table) {
    SCOPED_TRACE(command);
    const Outcome on_file = Data("-f vermola.dat " + command);
    const Outcome on_table = Data(command);
    EXPECT_EQ(on_table.code, on_file.code) << on_table.output;
    // The file's compaction also counts the bytes it saved, which a table has not.
    std::string file_said = Replaced(on_file.output, "vermola.dat", "applicants");
    if (const size_t saved = file_said.find(" kept, ");
        command == "compact" && saved != std::string::npos) {
      file_said.erase(saved + 5, file_said.find_first_of(";\n", saved) - saved - 5);
    }
    EXPECT_EQ(on_table.output, file_said);
  }
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_FALSE(fs::exists(dir / "missing.dat")) << "nothing made through a link to nothing";
  EXPECT_FALSE(fs::exists(dir / "copy.dat.new-1234-AbCdEf"));
  EXPECT_EQ(Data("backup a.dat").code, 0);
  EXPECT_EQ(Bytes(scratch_.path() / "a.dat"), Bytes(scratch_.path() / "vermola.dat"));
  // The statements took the SQL as a text: the table is there, and so is the surname.
  EXPECT_EQ(Sql("SELECT count(*) FROM applicants WHERE secname = '" +
                Replaced(kSqlSurname, "'", "''") + "'"),
            "1\n");
}

// The menu's screens on the table are those of a data file of the same records: the report of
// command 5 byte for byte, the card, a deletion.
TEST_F(SharedTableE2e, TheMenuOnTheTableWritesTheFilesReport) {
  std::string why;
  if (!TmuxAvailable(&why)) GTEST_SKIP() << why;
  WriteBytes(scratch_.path() / "seed.dat",
             DataFileBytes(GenerateApplicants({.count = 60, .seed = 9})));
  ASSERT_EQ(Data("database load seed.dat").code, 0);
  TmuxPane desk(DeskOptions());
  ASSERT_TRUE(AddAll(desk, {"517"}, kSqlSurname));
  TmuxPane file_desk;  // no VERMOLA_DATABASE: a data file of the same records
  ASSERT_EQ(Data("backup " + Quoted(file_desk.dir() + "/vermola.dat")).code, 0);
  for (TmuxPane* pane : {&desk, &file_desk}) {
    ASSERT_TRUE(AtMenu(*pane));
    pane->SendKeys({"5"});
    ASSERT_TRUE(Answer(*pane, "Имя файла: ", "report.txt"));
    ASSERT_TRUE(Press(*pane, "Сортировать данные [y/n] ?", "Enter"));
    ASSERT_TRUE(pane->WaitForText("7.Speciality"));
    pane->SendKeys({"2"});
    ASSERT_TRUE(Press(*pane, "Сортировать по возрастанию [y/n] ?", "Enter"));
    ASSERT_TRUE(Press(*pane, "Делать выборку по ключевому полю [y/n] ?", "Escape"));
    ASSERT_TRUE(pane->WaitForText("Данные записаны в файл report.txt")) << pane->Screen();
    ASSERT_TRUE(BackAtMenu(*pane));
    pane->SendKeys({"4"});
    ASSERT_TRUE(Answer(*pane, kCodeLabel, "517"));
    ASSERT_TRUE(WaitForPrompt(*pane, kPause));
  }
  EXPECT_EQ(desk.Screen(), file_desk.Screen());
  EXPECT_NE(desk.Screen().find(kSqlSurname), std::string::npos) << desk.Screen();
  const std::string report = desk.ReadFile("report.txt");
  EXPECT_GT(report.size(), 40 * 171u);
  EXPECT_EQ(report, file_desk.ReadFile("report.txt"));
}

// Three desks add and delete at once, the last two deleting the same number, while imports add
// rows: every record is there once, and each deletion took a record of its own.
TEST_F(SharedTableE2e, DesksAndImportsAtOnceLoseNothing) {
  std::string why;
  if (!TmuxAvailable(&why)) GTEST_SKIP() << why;
  // Six live records of number 900, for the two deleting desks.
  std::string shared = "code,secname\n";
  for (int i = 0; i < 6; ++i) shared += "900,Общий" + std::to_string(i) + "\n";
  WriteBytes(scratch_.path() / "shared.csv", shared);
  ASSERT_EQ(Data("import shared.csv").code, 0);
  for (int k = 0; k < 3; ++k) {
    std::string rows = "code,secname\n";
    for (int i = 0; i < 400; ++i)
      rows += std::to_string(5000 + k) + ",Импорт" + std::to_string(i) + "\n";
    WriteBytes(scratch_.path() / ("rows" + std::to_string(k) + ".csv"), rows);
  }
  TmuxPane a(DeskOptions());
  TmuxPane b(DeskOptions());
  TmuxPane c(DeskOptions());
  ASSERT_TRUE(AtMenu(a) && AtMenu(b) && AtMenu(c));
  // The imports run in the background all the while.
  const std::string imports = "(for k in 0 1 2; do VERMOLA_DATABASE=" + Quoted(conninfo_) + " " +
                              Quoted(VERMOLA_DATA_BINARY) +
                              " import rows$k.csv || echo failed; done) > imports.txt 2>&1 &";
  ASSERT_EQ(RunIn(scratch_.path(), imports).code, 0);
  a.SendKeys({"2"});
  b.SendKeys({"3"});
  c.SendKeys({"3"});
  // The two deleting desks press Enter on number 900 together, three times each, while the first
  // desk adds ten.
  int deleted = 0;
  int added = 0;
  const auto add = [&](int count) -> ::testing::AssertionResult {
    for (int i = 0; i < count; ++i, ++added) {
      if (auto r = FillForm(a, std::to_string(100 + added), "Новый"); !r) return r;
      if (auto r = Press(a, kContinueQuestion, added < 9 ? "Enter" : "Escape"); !r) return r;
    }
    return ::testing::AssertionSuccess();
  };
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(add(3));
    ASSERT_TRUE(WaitForPrompt(b, kCodeLabel) && WaitForPrompt(c, kCodeLabel));
    b.Type("900");
    c.Type("900");
    b.SendKeys({"Enter"});
    c.SendKeys({"Enter"});
    for (TmuxPane* desk : {&b, &c}) {
      ASSERT_TRUE(WaitForPrompt(*desk, kPause));
      deleted += desk->Rows()[13] == "Запись удалена";
      ASSERT_TRUE(BackAtMenu(*desk));
      if (round < 2) desk->SendKeys({"3"});
    }
  }
  ASSERT_TRUE(add(1));
  ASSERT_TRUE(WaitForPrompt(a, kPause));
  // The imports' three closing lines, or their failures.
  for (int waited = 0;
       RunIn(scratch_.path(), "grep -cE 'added|failed' imports.txt").output != "3\n";
       waited += 100) {
    ASSERT_LT(waited, 3 * kPatienceMs) << Bytes(scratch_.path() / "imports.txt");
    SleepMs(100);
  }
  EXPECT_EQ(RunIn(scratch_.path(), "grep -c failed imports.txt").output, "0\n")
      << Bytes(scratch_.path() / "imports.txt");
  EXPECT_EQ(deleted, 6);
  EXPECT_EQ(
      Sql("SELECT count(*) FILTER (WHERE deleted = 0), count(*) FROM applicants WHERE code = 900"),
      "0|6\n");
  EXPECT_EQ(
      Sql("SELECT count(DISTINCT code), count(*) FROM applicants WHERE code BETWEEN 100 AND 109"),
      "10|10\n");
  EXPECT_EQ(
      Sql("SELECT count(DISTINCT (code, secname)), count(*) FROM applicants WHERE code >= 5000"),
      "1200|1200\n");
  // A seventh deletion finds nothing.
  EXPECT_EQ(DeleteOne(b, "900"), "Запись не найдена");
}

// Processes that delete one number at once, as desks do: each deletion takes a live record of
// its own, and all of them are taken.
TEST_F(SharedTableE2e, DeletionsAtOnceNeverTakeOneRecordTwice) {
  std::string rows = "code,secname\n";
  for (int i = 0; i < 40; ++i) rows += "7,Семь" + std::to_string(i) + "\n";
  WriteBytes(scratch_.path() / "sevens.csv", rows);
  ASSERT_EQ(Data("import sevens.csv").code, 0);
  constexpr int kDeleters = 8;
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  std::vector<pid_t> children;
  for (int d = 0; d < kDeleters; ++d) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(pipe_ends[0]);
      Database db;
      db.conninfo = conninfo_;
      uint8_t taken = 0;
      for (;;) {
        const Deletion done = DeleteLiveInDatabase(&db, 7);
        if (done != Deletion::kDeleted) {
          if (done == Deletion::kFailed) taken = 255;
          break;
        }
        ++taken;
      }
      (void)!write(pipe_ends[1], &taken, 1);
      _exit(0);
    }
    children.push_back(pid);
  }
  close(pipe_ends[1]);
  int total = 0;
  for (int d = 0; d < kDeleters; ++d) {
    uint8_t taken = 0;
    ASSERT_EQ(read(pipe_ends[0], &taken, 1), 1);
    ASSERT_NE(taken, 255) << "a deletion failed";
    total += taken;
  }
  close(pipe_ends[0]);
  for (pid_t pid : children) waitpid(pid, nullptr, 0);
  EXPECT_EQ(total, 40);
  EXPECT_EQ(Sql("SELECT count(*) FROM applicants WHERE code = 7 AND deleted = 1"), "40\n");
}

// The server stopped under a desk: each command that needs it says the menu's I/O error and
// gives the menu back; once it is back, the next command works. vermola-data names the socket.
TEST_F(SharedTableE2e, AStoppedServerIsAnErrorAtTheDeskUntilItIsBack) {
  std::string why;
  if (!TmuxAvailable(&why)) GTEST_SKIP() << why;
  TmuxPane desk(DeskOptions());
  ASSERT_TRUE(AddAll(desk, {"517"}));
  ASSERT_TRUE(server_->Stop());
  for (const char* command : {"1", "2", "3", "4", "5"}) {
    SCOPED_TRACE(command);
    desk.SendKeys({command});
    if (std::string_view(command) == "3" || std::string_view(command) == "4") {
      ASSERT_TRUE(Answer(desk, kCodeLabel, "517"));
    }
    ASSERT_TRUE(WaitForPrompt(desk, kPause)) << desk.Screen();
    EXPECT_NE(desk.Screen().find(kIoError), std::string::npos) << desk.Screen();
    ASSERT_TRUE(BackAtMenu(desk));
  }
  const Outcome down = Data("export");
  EXPECT_EQ(down.code, 1);
  EXPECT_NE(down.output.find("vermola-data: cannot connect to the database server: connection to "
                             "server on socket \"" +
                             (server_->dir() / ".s.PGSQL.5432").string() + "\" failed"),
            std::string::npos)
      << down.output;
  ASSERT_TRUE(server_->StartAgain(&why)) << why;
  desk.SendKeys({"4"});
  ASSERT_TRUE(Answer(desk, kCodeLabel, "517"));
  ASSERT_TRUE(desk.WaitForText("Личные данные абитуриента")) << desk.Screen();
  ASSERT_TRUE(BackAtMenu(desk));
  EXPECT_EQ(DeleteOne(desk, "517"), "Запись удалена");
}

// A server that stops answering in the middle of a command (its process stopped) is given up on
// after a few seconds with the menu's I/O error, and the next command connects again.
TEST_F(SharedTableE2e, AServerThatStopsAnsweringIsGivenUpOnAndTheDeskConnectsAgain) {
  std::string why;
  if (!TmuxAvailable(&why)) GTEST_SKIP() << why;
  TmuxPane desk(DeskOptions());
  ASSERT_TRUE(AddAll(desk, {"517"}));
  const std::string pid =
      Sql("SELECT pid FROM pg_stat_activity WHERE application_name = 'vermola'");
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(kill(std::stoi(pid), SIGSTOP), 0);
  desk.SendKeys({"4"});
  ASSERT_TRUE(Answer(desk, kCodeLabel, "517"));
  // The statement's wait is a few seconds; the test's patience is longer.
  ASSERT_TRUE(WaitForPrompt(desk, kPause, 3 * kPatienceMs)) << desk.Screen();
  EXPECT_EQ(desk.Rows()[13], kIoError);
  kill(std::stoi(pid), SIGCONT);
  ASSERT_TRUE(BackAtMenu(desk));
  desk.SendKeys({"4"});
  ASSERT_TRUE(Answer(desk, kCodeLabel, "517"));
  EXPECT_TRUE(desk.WaitForText("Личные данные абитуриента")) << desk.Screen();
}

// A desk killed while its record goes to the server leaves the row whole or not there at all:
// killed while the INSERT waits for a lock that another program holds on the table, and killed
// once the record is stored.
TEST_F(SharedTableE2e, ADeskKilledInTheMiddleOfAnAddLeavesTheRowWholeOrAbsent) {
  std::string why;
  if (!TmuxAvailable(&why)) GTEST_SKIP() << why;
  const std::string holder =
      "application_name = 'psql' AND query LIKE 'BEGIN; LOCK TABLE%' AND pid <> pg_backend_pid()";
  const std::string whole = "4242|Убитов|Ия|2007|Школа № 1|2024|ул. Мира|1|Физика|0\n";
  for (int kill_after_ms : {0, 1500, -1}) {
    SCOPED_TRACE(kill_after_ms);
    TmuxPane desk(DeskOptions());
    ASSERT_TRUE(AtMenu(desk));
    desk.SendKeys({"2"});
    const bool locked = kill_after_ms >= 0;
    if (locked) {
      ASSERT_EQ(RunIn(scratch_.path(),
                      server_->Psql("-c \"BEGIN; LOCK TABLE applicants; SELECT pg_sleep(60)\" "
                                    "> /dev/null 2>&1 &"))
                    .code,
                0);
      for (int waited = 0;
           Sql("SELECT count(*) FROM pg_locks l JOIN pg_stat_activity a USING (pid) WHERE "
               "l.granted AND l.mode = 'AccessExclusiveLock' AND " +
               holder) != "1\n";
           waited += 50) {
        ASSERT_LT(waited, kPatienceMs);
        SleepMs(50);
      }
    }
    ASSERT_TRUE(FillForm(desk, "4242", "Убитов"));
    if (locked) {
      SleepMs(kill_after_ms);
    } else {
      ASSERT_TRUE(WaitForPrompt(desk, kContinueQuestion));
    }
    kill(desk.ProgramPid(), SIGKILL);
    ASSERT_TRUE(desk.WaitForExit());
    EXPECT_EQ(desk.ExitCode(), 128 + SIGKILL);
    Sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE " + holder);
    for (int waited = 0;
         Sql("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'vermola' OR (" +
             holder + ")") != "0\n";
         waited += 100) {
      ASSERT_LT(waited, kPatienceMs);
      SleepMs(100);
    }
    const std::string rows =
        Sql("SELECT code, secname, firstname, birth, school, fin, address, medal, speciality, "
            "deleted FROM applicants WHERE code = 4242");
    if (locked) {
      EXPECT_TRUE(rows.empty() || rows == whole) << rows;
    } else {
      EXPECT_EQ(rows, whole);
    }
    Sql("DELETE FROM applicants");
  }
}

// A table that is not there is as a data file that is not there: no data to browse or report, no
// record to view or delete; add, which cannot make it, says the I/O error.
TEST_F(SharedTableE2e, ATableNotMadeIsNoDataAtTheDesk) {
  std::string why;
  if (!TmuxAvailable(&why)) GTEST_SKIP() << why;
  Sql("DROP TABLE applicants");
  TmuxPane desk(DeskOptions());
  const struct {
    const char* key;
    bool asks_number;
    const char* says;
  } cases[] = {
      {"1", false, "Ошибка: нет данных"},
      {"5", false, "Ошибка: нет данных"},
      {"3", true, "Запись не найдена"},
      {"4", true, "Запись не найдена"},
      {"2", false, kIoError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(AtMenu(desk));
    desk.SendKeys({c.key});
    if (c.asks_number) {
      ASSERT_TRUE(Answer(desk, kCodeLabel, "517"));
    }
    ASSERT_TRUE(WaitForPrompt(desk, kPause)) << desk.Screen();
    EXPECT_EQ(desk.Rows()[c.asks_number ? 13 : 10], c.says) << desk.Screen();
    ASSERT_TRUE(BackAtMenu(desk));
  }
}

// A wrong password is refused, and shows nowhere: not in vermola-data's message, not on the
// desk's screen. The right one works.
TEST_F(SharedTableE2e, AWrongPasswordNeverShows) {
  std::string why;
  ASSERT_TRUE(server_->AddPasswordRole("clerk", "Right-Pass-1", &why)) << why;
  constexpr char kWrong[] = "Wr0ng-Secret-77";
  const std::string wrong = server_->Conninfo("clerk") + " password=" + kWrong;
  const Outcome refused = Data("export", wrong);
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.output.find("password authentication failed for user \"clerk\""),
            std::string::npos)
      << refused.output;
  EXPECT_NE(refused.output.find(server_->dir().string()), std::string::npos) << refused.output;
  EXPECT_EQ(refused.output.find(kWrong), std::string::npos) << refused.output;
  // A string that libpq cannot read is not quoted back either.
  const Outcome unreadable = Data("export", "host=/nowhere password " + std::string(kWrong));
  EXPECT_EQ(unreadable.code, 1);
  EXPECT_EQ(unreadable.output.find(kWrong), std::string::npos) << unreadable.output;
  const std::string uri =
      "postgresql://clerk:Right-Pass-1@/postgres?host=" + server_->dir().string();
  EXPECT_EQ(Data("export", uri).code, 0) << Data("export", uri).output;
  if (!TmuxAvailable(&why)) GTEST_SKIP() << why;
  TmuxPane desk(DeskOptions(wrong));
  ASSERT_TRUE(AtMenu(desk));
  desk.SendKeys({"1"});
  ASSERT_TRUE(WaitForPrompt(desk, kPause));
  EXPECT_NE(desk.Screen().find(kIoError), std::string::npos) << desk.Screen();
  EXPECT_EQ(desk.Screen().find(kWrong), std::string::npos);
}

}  // namespace
