// vermola-data run as a process, as the shell runs it: its command line and exit codes, the
// round trip of every stored byte through export and import, the report equal to the
// interactive export's, imports that append all or nothing, the check, and its link list.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/commands.h"
#include "data/sort/sort_key.h"
#include "data/table/table.h"
#include "tests/support/harness.h"
#include "tests/support/records.h"
#include "tests/support/run_data.h"
#include "text/cp866.h"
#include "text/isa.h"
#include "vermola/version.h"

namespace {

using Result = DataResult;

// A small deterministic generator.
struct Lcg {
  uint32_t state;
  uint32_t Next(uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  }
};

class VermolaDataTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_;
};

TEST_F(VermolaDataTest, HelpVersionAndUsageErrors) {
  Result help = RunData({"--help"});
  EXPECT_EQ(help.code, 0);
  for (const char* word : {"export", "report", "import", "check", "--select", "--dry-run"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  for (const char* flag : {"--version", "-V"}) {
    Result version = RunData({flag});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, std::string("vermola-data ") + VERMOLA_VERSION + "\n");
  }
  // A command's help, asked for either way, is the same and says its options.
  Result asked = RunData({"help", "export"});
  EXPECT_EQ(asked.code, 0);
  EXPECT_EQ(asked.out.rfind("usage: vermola-data export ", 0), 0u) << asked.out;
  EXPECT_NE(asked.out.find("--excel"), std::string::npos) << asked.out;
  EXPECT_EQ(RunData({"export", "--help"}).out, asked.out);
  EXPECT_EQ(RunData({"--help", "export"}).out, asked.out);
  // Help that cannot be written is not a success.
  const int full = std::system((std::string(VERMOLA_DATA_BINARY) + " help > /dev/full").c_str());
  EXPECT_TRUE(WIFEXITED(full) && WEXITSTATUS(full) == 1) << full;

  const std::vector<std::vector<std::string>> usage_errors = {
      {},
      {"frob"},
      {"export", "--nope"},
      {"import"},
      {"check", "extra"},
      {"report", "--sort", "x"},
      {"-f", "a.dat", "export", "--file", "b.dat"},
      {"export", "--json", "--sql", "sqlite"}};
  for (const std::vector<std::string>& args : usage_errors) {
    SCOPED_TRACE(args.empty() ? "(none)" : args[0] + " ...");
    Result r = RunData(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("vermola-data: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  }
  // A missing data file or CSV file is a file error.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"export"}, {"report", "-f", "none.dat"}, {"check"}, {"import", "none.csv"}}) {
    Result r = RunData(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
  }
}

TEST_F(VermolaDataTest, LinksNoTerminalLibrary) {
  FILE* pipe = popen((std::string("readelf -d ") + VERMOLA_DATA_BINARY).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string dynamic;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;) dynamic.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0);
  ASSERT_NE(dynamic.find("(NEEDED)"), std::string::npos) << dynamic;
  ASSERT_NE(dynamic.find("libc.so"), std::string::npos) << dynamic;
  EXPECT_EQ(dynamic.find("curses"), std::string::npos) << dynamic;
  EXPECT_EQ(dynamic.find("tinfo"), std::string::npos) << dynamic;
}

TEST_F(VermolaDataTest, ExportThenImportGivesEveryStoredByteBack) {
  // Texts of every length up to the capacity, over every byte value; both flags; the ends of the
  // number range. The bytes after each value are 0, as import writes them.
  const TextField texts[] = {SecName, FirstName, Patronymic, School, Address, Speciality};
  std::vector<Applicant> records;
  Lcg lcg{7};
  int next_byte = 0;
  for (int r = 0; r < 60; ++r) {
    Applicant a = MakeApplicant({.deleted = static_cast<uint8_t>(r % 3 == 0),
                                 .code = static_cast<uint16_t>(r == 1 ? 65535 : lcg.Next(65536)),
                                 .birth = static_cast<uint16_t>(r == 2 ? 65535 : lcg.Next(3000)),
                                 .fin = static_cast<uint16_t>(lcg.Next(65536)),
                                 .medal = static_cast<uint8_t>(r % 2)});
    for (const TextField& f : texts) {
      std::string value;
      const int length = static_cast<int>(lcg.Next(f.capacity + 1));
      for (int k = 0; k < length; ++k) value.push_back(static_cast<char>(next_byte++ % 256));
      SetText(&a, f, value);
    }
    records.push_back(a);
  }
  ASSERT_GT(next_byte, 3 * 256);
  WriteFileBytes("vermola.dat", DataFileBytes(records));

  Result all = RunData({"export", "--all", "-o", "all.csv"});
  ASSERT_EQ(all.code, 0) << all.err;
  Result imported = RunData({"import", "-f", "copy.dat", "all.csv"});
  ASSERT_EQ(imported.code, 0) << imported.err;
  EXPECT_EQ(imported.out, "60 records added to copy.dat\n");
  EXPECT_EQ(ReadFileBytes("copy.dat"), DataFileBytes(records));

  // Without --all, the live records alone and no deleted column, to standard output.
  Result live = RunData({"export"});
  ASSERT_EQ(live.code, 0) << live.err;
  EXPECT_EQ(RunData({"import", "-f", "live.dat", "-"}, live.out).code, 0);
  std::vector<Applicant> live_records;
  for (const Applicant& a : records) {
    if (!IsDeleted(a)) live_records.push_back(a);
  }
  EXPECT_EQ(ReadFileBytes("live.dat"), DataFileBytes(live_records));
}

// vermola-data with VERMOLA_ISA=name in its environment (none when name is null).
Result RunWithIsa(const char* name, std::vector<std::string> args, const std::string& input = "") {
  DataRun run;
  run.program = "/usr/bin/env";
  run.args = {name == nullptr ? "-u" : std::string("VERMOLA_ISA=") + name};
  if (name == nullptr) run.args.push_back("VERMOLA_ISA");
  run.args.push_back(DataBinary());
  run.args.insert(run.args.end(), args.begin(), args.end());
  run.input = input;
  return RunData(run);
}

TEST_F(VermolaDataTest, EveryInstructionSetGivesTheSameBytes) {
  // Rows that are read at once (Russian letters, "№", quotes around a comma) and rows that are
  // not (every byte value, a doubled quote), across the blocks of the reading at once.
  std::vector<Applicant> records;
  int next_byte = 0;
  for (int r = 0; r < 300; ++r) {
    const std::string pad(static_cast<size_t>(r % 13), 'x');
    Applicant a = MakeApplicant({.deleted = static_cast<uint8_t>(r % 5 == 0),
                                 .code = static_cast<uint16_t>(r * 211),
                                 .sec_name = "Ёлкина" + pad.substr(0, r % 7),
                                 .first_name = r % 9 == 0 ? "\"Аня\"" : "Анна",
                                 .birth = 2007,
                                 .school = "Школа № " + std::to_string(r) + " г. Орёл",
                                 .address = r % 3 == 0 ? "ул. Мира, " + pad : "пр. Ленина",
                                 .medal = static_cast<uint8_t>(r % 2),
                                 .speciality = "Физика"});
    if (r % 4 == 0) {
      std::string value;
      for (int k = 0; k < Address.capacity; ++k)
        value.push_back(static_cast<char>(next_byte++ % 256));
      SetText(&a, Address, value);
    }
    records.push_back(a);
  }
  WriteFileBytes("vermola.dat", DataFileBytes(records));
  const Result all = RunWithIsa(nullptr, {"export", "--all", "-o", "all.csv"});
  ASSERT_EQ(all.code, 0) << all.err;
  // The same CSV with semicolons, so that the rows whose values hold one are refused, read
  // from the standard input with --cut and --translit.
  std::string semicolons = ReadFileBytes("all.csv");
  std::replace(semicolons.begin(), semicolons.end(), ',', ';');
  const std::vector<std::string> dry_run = {"import", "--dry-run", "--cut", "--translit", "-"};
  const Result plain = RunWithIsa("scalar", dry_run, semicolons);
  EXPECT_EQ(plain.code, 1);
  EXPECT_NE(plain.err.find("fields where the header has 11"), std::string::npos) << plain.err;
  for (const Isa isa : IsasHere()) {
    const std::string name(IsaName(isa));
    SCOPED_TRACE(name);
    const Result imported = RunWithIsa(name.c_str(), {"import", "-f", name + ".dat", "all.csv"});
    ASSERT_EQ(imported.code, 0) << imported.err;
    EXPECT_EQ(imported.out, "300 records added to " + name + ".dat\n");
    EXPECT_EQ(ReadFileBytes(name + ".dat"), DataFileBytes(records));
    const Result refused = RunWithIsa(name.c_str(), dry_run, semicolons);
    EXPECT_EQ(refused.code, plain.code);
    EXPECT_EQ(refused.out, plain.out);
    EXPECT_EQ(refused.err, plain.err);
  }
}

TEST_F(VermolaDataTest, AnInstructionSetThatIsUnknownOrMissingIsRefused) {
  const Result unknown = RunWithIsa("avx3", {"import", "-f", "new.dat", "-"}, "code\n1\n");
  EXPECT_EQ(unknown.code, 2);
  EXPECT_EQ(unknown.err,
            "vermola-data: VERMOLA_ISA=\"avx3\" is none of avx512, avx2, ssse3, sse2, scalar\n");
  EXPECT_FALSE(std::filesystem::exists("new.dat"));
  // A set this processor lacks, where there is one.
  for (const Isa isa : kIsas) {
    if (ProcessorHas(isa)) continue;
    const Result lacking = RunWithIsa(std::string(IsaName(isa)).c_str(), {"check"});
    EXPECT_EQ(lacking.code, 2);
    EXPECT_EQ(lacking.err, "vermola-data: VERMOLA_ISA=\"" + std::string(IsaName(isa)) +
                               "\": this processor lacks it; it has " + IsaNames(IsasHere()) +
                               "\n");
  }
}

TEST_F(VermolaDataTest, ATerminalGetsTheStoredControlBytesAsGlyphs) {
  // A title change, a bell and a screen clear, stored in a speciality.
  Applicant hostile = MakeApplicant({.code = 1, .sec_name = "Иванов"});
  SetText(&hostile, Speciality, "\x1b]2;owned\x07\x1b[2J");
  WriteFileBytes("vermola.dat", DataFileBytes({hostile}));
  const std::vector<std::vector<std::string>> commands = {
      {"export"}, {"report"}, {"export", "--excel"}, {"export", "--delimiter", "tab"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command.back());
    const std::string shown = RunDataOnTerminal(command);
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x07'), std::string::npos) << shown;
    EXPECT_NE(shown.find("←]2;owned•←[2J"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Иванов"), std::string::npos) << shown;  // the report as characters
  }
  // Into a file, the bytes stay as they are stored.
  ASSERT_EQ(RunData({"export", "-o", "out.csv"}).code, 0);
  EXPECT_NE(ReadFileBytes("out.csv").find("\x1b]2;owned\x07"), std::string::npos);
}

TEST_F(VermolaDataTest, ExportAllKeepsTheDeletedColumnWithOrWithoutASelection) {
  WriteFileBytes(
      "vermola.dat",
      DataFileBytes({MakeApplicant({.deleted = 1, .code = 5}), MakeApplicant({.code = 6}),
                     MakeApplicant({.deleted = 2, .code = 50}), MakeApplicant({.code = 7})}));
  Result r = RunData({"export", "--all", "--sort", "code:desc", "--select", "code=6..9"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(
      r.out,
      "code,secname,firstname,patronymic,birth,school,fin,address,medal,speciality,deleted\r\n"
      "7,,,,0,,0,,0,,0\r\n"
      "6,,,,0,,0,,0,,0\r\n");
  r = RunData({"export", "--all", "--select", "code=0..5"});
  EXPECT_NE(r.out.find("\r\n5,,,,0,,0,,0,,1\r\n"), std::string::npos) << r.out;
  // Without a selection every record in the sort's order, each with its own Deleted byte.
  r = RunData({"export", "--all", "--sort", "code:desc"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.substr(r.out.find("\r\n") + 2),
            "50,,,,0,,0,,0,,1\r\n"
            "7,,,,0,,0,,0,,0\r\n"
            "6,,,,0,,0,,0,,0\r\n"
            "5,,,,0,,0,,0,,1\r\n");
}

// Records with many equal keys, for the sort's order among equals, and texts of mixed case.
std::vector<Applicant> ReportRecords() {
  const char* names[] = {"Иванов", "иванова", "ИВАНОВ", "Петров", "Ёжиков", "", "Smith", "ёж"};
  const char* schools[] = {"Школа № 5", "школа 12", "Лицей", "Гимназия № 1"};
  const char* addresses[] = {"ул. Мира, 3", "Тверь, ул. Советская", "Клин", "УЛ. ЛЕНИНА"};
  const char* specialities[] = {"Физика", "Информатика", "МАТЕМАТИКА", "химия"};
  std::vector<Applicant> records;
  Lcg lcg{11};
  for (int r = 0; r < 48; ++r) {
    records.push_back(MakeApplicant({
        .deleted = static_cast<uint8_t>(r % 7 == 3),
        .code = static_cast<uint16_t>(lcg.Next(6) * 97),
        .sec_name = names[lcg.Next(8)],
        .first_name = "Анна",
        .birth = static_cast<uint16_t>(1998 + lcg.Next(8)),
        .school = schools[lcg.Next(4)],
        .fin = static_cast<uint16_t>(lcg.Next(2) == 0 ? 2020 : 65535),
        .address = addresses[lcg.Next(4)],
        .medal = static_cast<uint8_t>(lcg.Next(2)),
        .speciality = specialities[lcg.Next(4)],
    }));
  }
  return records;
}

TEST_F(VermolaDataTest, ReportIsTheInteractiveExportsForEveryKeyAndDirection) {
  WriteFileBytes("vermola.dat", DataFileBytes(ReportRecords()));
  struct Selection {
    const char* name;    // on the command line
    const char* typed;   // the same answers in the dialogue, UTF-8
    const char* option;  // --select's value
  };
  const Selection selections[] = {
      {"code", "100\r400\r", "code=100..400"},       {"secname", "ов\r", "secname~ов"},
      {"birth", "2000\r2003\r", "birth=2000..2003"}, {"school", "школа\r", "school~школа"},
      {"fin", "0\r$FFFF\r", "fin=0..$FFFF"},         {"address", "ул\r", "address~ул"},
      {"speciality", "ИКА\r", "speciality~ИКА"},
  };
  for (int key = 0; key < 7; ++key) {
    for (bool ascending : {true, false}) {
      for (bool select : {false, true}) {
        const Selection& s = selections[key];
        SCOPED_TRACE(std::string(s.name) + (ascending ? " ascending" : " descending") +
                     (select ? " selected" : ""));
        StartScriptedConsole();
        std::string keys = std::string("interactive.txt\ry") + static_cast<char>('1' + key) +
                           (ascending ? "y" : "n") + (select ? std::string("y") + s.typed : "n");
        TypeKeys(cp866::FromUtf8(keys));
        ASSERT_EQ(RunScript(ExportCommand).kind, RunOutcome::kReturned);
        std::vector<std::string> args = {"report", "-o", "cli.txt", "--sort",
                                         std::string(s.name) + (ascending ? "" : ":desc")};
        if (select) {
          args.push_back("--select");
          args.push_back(s.option);
        }
        Result r = RunData(args);
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string interactive = ReadFileBytes("interactive.txt");
        EXPECT_GT(interactive.size(), 2 * 171u);
        EXPECT_EQ(ReadFileBytes("cli.txt"), interactive);
      }
    }
  }
  // Unsorted, the file's order, to standard output.
  StartScriptedConsole();
  TypeKeys("interactive.txt\rn");
  ASSERT_EQ(RunScript(ExportCommand).kind, RunOutcome::kReturned);
  EXPECT_EQ(RunData({"report"}).out, ReadFileBytes("interactive.txt"));
  ReleaseTable();
}

// vermola-data with VERMOLA_SORT set to value in its environment.
Result RunDataWithSort(const std::string& value, const std::vector<std::string>& args) {
  DataRun run;
  run.program = "/usr/bin/env";
  run.args = {"VERMOLA_SORT=" + value, DataBinary()};
  run.args.insert(run.args.end(), args.begin(), args.end());
  return RunData(run);
}

// VERMOLA_SORT=plain sorts by the plain way to the same order, for every key and direction and
// in both commands that sort; a value that names no way stops the program before anything, as
// VERMOLA_ISA's does, the value shown quoted with its control bytes escaped.
TEST_F(VermolaDataTest, PlainSortGivesTheSameBytesAndAnUnknownWayIsRefused) {
  WriteFileBytes("vermola.dat", DataFileBytes(ReportRecords()));
  for (const KeyField& field : kKeyFields) {
    for (const char* direction : {"", ":desc"}) {
      for (const char* command : {"export", "report"}) {
        const std::vector<std::string> args = {command, "--sort",
                                               std::string(field.name) + direction};
        SCOPED_TRACE(args[0] + " " + args[2]);
        const Result tuned = RunData(args);
        ASSERT_EQ(tuned.code, 0) << tuned.err;
        EXPECT_GT(tuned.out.size(), 1000u);
        for (const char* way : {"plain", "tuned", ""}) {
          const Result r = RunDataWithSort(way, args);
          EXPECT_EQ(r.code, 0) << way << ": " << r.err;
          EXPECT_EQ(r.out, tuned.out) << way;
        }
      }
    }
  }
  struct Refused {
    const char* value;
    const char* shown;
  };
  const Refused refused[] = {
      {"Plain", "\"Plain\""}, {"plain ", "\"plain \""}, {"\x1b[2J", "\"\\x1b[2J\""}};
  for (const Refused& bad : refused) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"export", "--sort", "code", "-o", "out.csv"},
                                               {"check"},
                                               {"import", "none.csv"},
                                               {"--help"}}) {
      SCOPED_TRACE(bad.shown + (" " + args[0]));
      const Result r = RunDataWithSort(bad.value, args);
      EXPECT_EQ(r.code, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, std::string("vermola-data: VERMOLA_SORT=") + bad.shown +
                           " is none of tuned, plain\n");
    }
  }
  EXPECT_FALSE(std::filesystem::exists("out.csv"));
}

TEST_F(VermolaDataTest, ImportAppendsAllOrNothing) {
  // Two whole records and a partial one at the end.
  const std::string before =
      DataFileBytes({MakeApplicant({.code = 1}), MakeApplicant({.code = 2})}) +
      std::string(50, 'p');
  WriteFileBytes("vermola.dat", before);
  std::string csv = "code,secname,medal\r\n";
  for (int i = 0; i < 200; ++i) csv += std::to_string(100 + i) + ",\"Ив, \"\"а\"\"\",1\r\n";
  std::string bad = csv;
  bad.insert(bad.find("\r\n250,") + 2, "77,Müller,1\r\n");  // row on line 152
  WriteFileBytes("rows.csv", bad);

  Result refused = RunData({"import", "rows.csv"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err,
            "rows.csv:152: secname: \"ü\" (U+00FC) is not in CP866 (--translit replaces it)\n"
            "vermola-data: rows.csv: 1 error; nothing was added\n");
  EXPECT_EQ(ReadFileBytes("vermola.dat"), before);

  WriteFileBytes("rows.csv", csv);
  Result dry = RunData({"import", "--dry-run", "rows.csv"});
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(ReadFileBytes("vermola.dat"), before);

  Result added = RunData({"import", "rows.csv"});
  EXPECT_EQ(added.code, 0) << added.err;
  EXPECT_EQ(added.out, "200 records added to vermola.dat\n");
  const std::string after = ReadFileBytes("vermola.dat");
  ASSERT_EQ(after.size(), 202u * 124);  // the partial record written over
  EXPECT_EQ(after.substr(0, 248), before.substr(0, 248));
  const Applicant last = RecordAt(after, 201);
  EXPECT_EQ(GetNumber(last, Code), 299);
  EXPECT_EQ(GetText(last, SecName), std::string_view("Ив, \"а\""_cp866));
  EXPECT_EQ(GetFlag(last, Medal), 1);

  // The rows go into the new file as they are read: one that is no CSV after 200 good ones gives
  // the new file up, and so does an input that fails.
  WriteFileBytes("rows.csv", csv + "1,a\"b,0\r\n");
  Result broken = RunData({"import", "rows.csv"});
  EXPECT_EQ(broken.code, 1);
  EXPECT_EQ(broken.err,
            "rows.csv:202: a quote inside a field that does not begin with one\n"
            "vermola-data: rows.csv: 1 error; nothing was added\n");
  EXPECT_EQ(ReadFileBytes("vermola.dat"), after);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"rows.csv", "vermola.dat"}));

  // Into a file that may not be written: refused, unchanged.
  chmod("vermola.dat", 0444);
  std::string why;
  const bool refused_read_only = RunUnprivileged(
      [&] {
        return RunData({"import", "rows.csv"}).code == 1;
      },
      &why);
  if (why.empty()) {
    EXPECT_TRUE(refused_read_only);
  }
  EXPECT_EQ(ReadFileBytes("vermola.dat"), after);
}

TEST_F(VermolaDataTest, ImportWaitsForTheLockAndGivesUpAfterThreeSeconds) {
  WriteFileBytes("vermola.dat", "");
  WriteFileBytes("rows.csv", "code\n1\n");
  const int held = open("vermola.dat", O_RDONLY | O_CLOEXEC);  // not held by the child too
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  // How long the wait lasts is the lock's own test, by its clock; here a real process gives up.
  Result locked = RunData({"import", "rows.csv"});
  EXPECT_EQ(locked.code, 1);
  EXPECT_NE(locked.err.find("locked"), std::string::npos) << locked.err;
  EXPECT_EQ(ReadFileBytes("vermola.dat"), "");

  std::thread release([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    close(held);
  });
  Result waited = RunData({"import", "rows.csv"});
  release.join();
  EXPECT_EQ(waited.code, 0) << waited.err;
  EXPECT_EQ(ReadFileBytes("vermola.dat").size(), 124u);
}

TEST_F(VermolaDataTest, ReadingCommandsWorkOnAFileTheUserMayOnlyRead) {
  WriteFileBytes("vermola.dat",
                 DataFileBytes({MakeApplicant({.code = 517, .sec_name = "Иванов"})}));
  chmod("vermola.dat", 0444);
  std::string why;
  const bool read = RunUnprivileged(
      [] {
        return RunData({"export"}).out.find("517,Иванов") != std::string::npos &&
               RunData({"report"}).code == 0 && RunData({"check"}).code == 0;
      },
      &why);
  if (!why.empty()) GTEST_SKIP() << why;
  EXPECT_TRUE(read);
}

TEST_F(VermolaDataTest, OutputOverTheDataFileIsRefused) {
  const std::string data = DataFileBytes({MakeApplicant({.code = 517})});
  WriteFileBytes("vermola.dat", data);
  ASSERT_EQ(symlink("vermola.dat", "link"), 0);
  for (const char* command : {"export", "report"}) {
    for (const char* name : {"vermola.dat", "./vermola.dat", "link"}) {
      SCOPED_TRACE(std::string(command) + " -o " + name);
      Result r = RunData({command, "-o", name});
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(ReadFileBytes("vermola.dat"), data);
    }
  }
  Result full = RunData({"report", "-o", "/dev/full"});
  EXPECT_EQ(full.code, 1);
  EXPECT_NE(full.err.find("/dev/full"), std::string::npos) << full.err;
}

TEST_F(VermolaDataTest, ADataFileThatIsNoRegularFileIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkdir("dir", 0755), 0);
  ASSERT_EQ(mkfifo("fifo", 0644), 0);  // opened for reading, a FIFO would wait for a writer
  for (const char* command : {"export", "report", "check"}) {
    for (const char* name : {"dir", "fifo", "/dev/null"}) {
      SCOPED_TRACE(std::string(command) + " -f " + name);
      Result r = RunData({command, "-f", name});
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind(std::string("vermola-data: ") + name + ": is ", 0), 0u) << r.err;
    }
  }
}

TEST_F(VermolaDataTest, CheckExitsOneForDamageAndForAnApplicantTwice) {
  Applicant long_name = MakeApplicant({.code = 4});
  long_name.bytes[School.offset] = 26;
  struct Case {
    const char* name;
    std::string bytes;
    int code;
    const char* finding;  // and the verdict after it
  };
  const Case cases[] = {
      {"shared numbers",
       DataFileBytes({MakeApplicant({.code = 9, .sec_name = "Орлов", .birth = 2006}),
                      MakeApplicant({.code = 9, .sec_name = "Зайцев", .birth = 2007})}),
       0, "registration number 9 shared by live records 1 2\nnot damaged\n"},
      {"an applicant twice, but for a field",
       DataFileBytes({MakeApplicant({.code = 9, .sec_name = "Орлов", .birth = 2006}),
                      MakeApplicant({.code = 9, .sec_name = "Орлов", .birth = 2007})}),
       1,
       "records 1 and 2, both live, of registration number 9, differ only in birth: an edit cut "
       "short may have left record 1 beside its correction\n"
       "not damaged, but 1 applicant may be there twice\n"},
      {"a partial record", DataFileBytes({MakeApplicant({.code = 1})}) + "abc", 1,
       "partial record at the end: 3 bytes from byte 124\ndamaged\n"},
      {"a length over its capacity", DataFileBytes({MakeApplicant({}), long_name}), 1,
       "record 2: School length 26 over its capacity 25\ndamaged\n"},
      {"a Deleted byte of 2", DataFileBytes({MakeApplicant({.deleted = 2})}), 1,
       "record 1: Deleted byte 2, not 0 or 1\ndamaged\n"},
      {"a Medal byte of 2", DataFileBytes({MakeApplicant({.medal = 2})}), 1,
       "record 1: Medal byte 2, not 0 or 1\ndamaged\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes("v.dat", c.bytes);
    Result r = RunData({"check", "-f", "v.dat"});
    EXPECT_EQ(r.code, c.code);
    // The last lines: the finding, and the verdict that says why.
    EXPECT_TRUE(r.out.ends_with(c.finding)) << r.out;
    // Quiet, it says nothing of a file that needs nothing, and all of one that does.
    Result quiet = RunData({"check", "-q", "-f", "v.dat"});
    EXPECT_EQ(quiet.code, c.code);
    EXPECT_EQ(quiet.out, c.code == 0 ? "" : r.out);
  }
}

TEST_F(VermolaDataTest, QuietLeavesOutTheClosingLinesAndKeepsTheErrors) {
  const std::string records =
      DataFileBytes({MakeApplicant({.code = 1, .birth = 2006}), MakeApplicant({.deleted = 1})});
  WriteFileBytes("rows.csv", "code,secname\n8,Новиков\n");
  WriteFileBytes("header.csv", "code,secname\n");
  WriteFileBytes("bad.csv", "code\nx\n");
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* said;  // the start of what is said without --quiet, on standard output
  };
  const Case cases[] = {
      {{"import", "rows.csv"}, 0, "1 record added to vermola.dat"},
      {{"import", "--dry-run", "rows.csv"}, 0, "rows.csv read as UTF-8"},
      {{"import", "header.csv"}, 0, "no row in header.csv"},
      {{"import", "bad.csv"}, 1, ""},
      {{"edit", "1", "--set", "birth=1999"}, 0, "record 1 of vermola.dat corrected"},
      {{"edit", "1", "--set", "birth=2006"}, 0, "record 1 of vermola.dat is unchanged"},
      {{"undelete", "2"}, 0, "record 2 of vermola.dat undeleted"},
      {{"undelete", "1"}, 1, ""},
      {{"compact"}, 0, "vermola.dat compacted"},
      {{"backup", "copy.dat"}, 0, "vermola.dat: 2 records copied to copy.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> quiet_args = c.args;
    quiet_args.push_back("--quiet");
    std::string files[2];
    Result runs[2];
    for (int quiet = 0; quiet < 2; ++quiet) {
      WriteFileBytes("vermola.dat", records);
      std::filesystem::remove("copy.dat");
      runs[quiet] = RunData(quiet ? quiet_args : c.args);
      files[quiet] = ReadFileBytes("vermola.dat") + "|" + ReadFileBytes("copy.dat");
    }
    EXPECT_EQ(runs[0].code, c.code) << runs[0].err;
    EXPECT_EQ(runs[0].out.rfind(c.said, 0), 0u) << runs[0].out;
    // The same done, the same errors said, and nothing on standard output.
    EXPECT_EQ(runs[1].code, runs[0].code);
    EXPECT_EQ(runs[1].out, "");
    EXPECT_EQ(runs[1].err, runs[0].err);
    EXPECT_EQ(files[1], files[0]);
  }
}

}  // namespace
