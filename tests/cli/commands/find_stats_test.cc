// vermola-data find and stats run as processes on small data files: which records find shows and
// at which positions (counted from 1), the folding of its search, its three forms; the counts of
// stats by each kind of key field, with a selection, in its three forms; and both on an empty
// file, a missing one, and one with a deleted record, a shared number, a damaged length and a
// partial record at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/records.h"
#include "tests/support/run_data.h"
#include "text/cp866.h"

namespace {

// Five records: a shared number at both ends of the file's live records, a deleted one, a
// surname whose length byte is damaged (200: read as the field's 20 bytes), and a partial record.
std::string Fixture() {
  Applicant damaged = MakeApplicant({.code = 519,
                                     .sec_name = "Сидоровааааааааааааа",
                                     .first_name = "Алексей",
                                     .birth = 2007,
                                     .school = "Гимназия № 1",
                                     .speciality = "Информатика"});
  damaged.bytes[SecName.offset] = 200;
  return DataFileBytes({MakeApplicant({.code = 517,
                                       .sec_name = "Иванов",
                                       .first_name = "Иван",
                                       .patronymic = "Петрович",
                                       .birth = 2007,
                                       .school = "Школа № 57",
                                       .fin = 2024,
                                       .address = "Москва",
                                       .medal = 1,
                                       .speciality = "Физика"}),
                        MakeApplicant({.deleted = 1,
                                       .code = 518,
                                       .sec_name = "Петрова",
                                       .first_name = "Алёна",
                                       .birth = 2006,
                                       .speciality = "Математика"}),
                        MakeApplicant({.code = 517,
                                       .sec_name = "Ёлкин",
                                       .first_name = "Пётр",
                                       .birth = 2005,
                                       .school = "Школа № 57",
                                       .address = "Клин",
                                       .speciality = "Физика"}),
                        damaged,
                        MakeApplicant({.code = 520,
                                       .sec_name = "ЕЛКИНА",
                                       .first_name = "Мария",
                                       .birth = 2006,
                                       .medal = 1,
                                       .speciality = "Физика"})}) +
         std::string(50, 'x');
}

// The first column of every row of a CSV after its header: the positions find shows.
std::vector<std::string> FirstColumn(const std::string& csv) {
  std::vector<std::string> column;
  size_t at = csv.find("\r\n");
  while (at != std::string::npos && at + 2 < csv.size()) {
    at += 2;
    column.push_back(csv.substr(at, csv.find(',', at) - at));
    at = csv.find("\r\n", at);
  }
  return column;
}

class FindAndStats : public ::testing::Test {
 protected:
  void SetUp() override { WriteFileBytes("vermola.dat", Fixture()); }
  ScopedTempDir dir_;
};

TEST_F(FindAndStats, FindShowsTheRecordsThatHoldTheTextOrMatchTheSelection) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> positions;
  };
  const Case cases[] = {
      // Letter case and the dots of Ё count for nothing, in any text field.
      {{"ёлк"}, {"3", "5"}},
      {{"ЕЛК"}, {"3", "5"}},
      {{"клин"}, {"3"}},
      {{"№ 57"}, {"1", "3"}},
      {{"петр"}, {"1", "3"}},  // Петрович, and Пётр
      // The damaged length reads the field's 20 bytes, never more.
      {{"сидоровааааааааааааа"}, {"4"}},
      {{"сидоровааааааааааааа\xd0\xb0"}, {}},
      // A selection, alone or with a text: both must hold.
      {{"--select", "code=517"}, {"1", "3"}},
      {{"--select", "code=517", "иван"}, {"1"}},
      {{"--select", "birth=2006..2007"}, {"1", "4", "5"}},
      // Deleted records only with --all.
      {{"алена"}, {}},
      {{"--all", "алена"}, {"2"}},
      {{"--all"}, {"1", "2", "3", "4", "5"}},
      {{}, {"1", "3", "4", "5"}},
      {{"nobody"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"find", "--csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args.back());
    const DataResult r = RunData(args);
    EXPECT_EQ(r.code, c.positions.empty() ? 1 : 0) << r.err;  // as grep: 1 for nothing found
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(FirstColumn(r.out), c.positions) << r.out;
  }
}

TEST_F(FindAndStats, FindsThreeForms) {
  // The table: aligned columns, numbers on the right, a line saying how many.
  const DataResult table = RunData({"find", "--all", "--select", "code=517..518"});
  ASSERT_EQ(table.code, 0) << table.err;
  EXPECT_EQ(table.out,
            "position  code  secname  firstname  patronymic  birth  school       fin  address  "
            "medal  speciality  deleted\n"
            "       1   517  Иванов   Иван       Петрович     2007  Школа № 57  2024  Москва   "
            "yes    Физика\n"
            "       2   518  Петрова  Алёна                   2006                 0           "
            "no     Математика  deleted\n"
            "       3   517  Ёлкин    Пётр                    2005  Школа № 57     0  Клин     "
            "no     Физика\n"
            "3 records found\n");
  EXPECT_EQ(RunData({"find", "nobody"}).out, "no record found\n");
  const std::string one = RunData({"find", "иванов"}).out;
  EXPECT_EQ(one.substr(one.rfind('\n', one.size() - 2) + 1), "1 record found\n");

  // CSV and JSON Lines: the columns of export --positions, with its deleted column for --all.
  const DataResult csv = RunData({"find", "--csv", "--all", "алена"});
  EXPECT_EQ(csv.out,
            "position,code,secname,firstname,patronymic,birth,school,fin,address,medal,"
            "speciality,deleted\r\n"
            "2,518,Петрова,Алёна,,2006,,0,,0,Математика,1\r\n");
  EXPECT_EQ(RunData({"export", "--positions", "--all", "--select", "code=518"}).out, csv.out);
  const DataResult json = RunData({"find", "--json", "ЕЛКИНА"});
  EXPECT_EQ(json.out,
            "{\"position\":5,\"code\":520,\"secname\":\"ЕЛКИНА\",\"firstname\":\"Мария\","
            "\"patronymic\":\"\",\"birth\":2006,\"school\":\"\",\"fin\":0,\"address\":\"\","
            "\"medal\":true,\"speciality\":\"Физика\"}\n");
  EXPECT_EQ(RunData({"find", "--csv", "--json"}).code, 2);
}

TEST_F(FindAndStats, FindsExitCodeAndQuietForm) {
  const std::string table = RunData({"find", "петр"}).out;
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
  };
  const Case cases[] = {
      {{"find", "петр"}, 0, table},
      {{"find", "nobody"}, 1, "no record found\n"},
      {{"find", "--json", "nobody"}, 1, ""},
      // --quiet leaves the count out, never a record.
      {{"find", "-q", "петр"}, 0, table.substr(0, table.rfind('\n', table.size() - 2) + 1)},
      {{"find", "--quiet", "nobody"}, 1, ""},
      {{"find", "-q", "--csv", "--all", "алена"},
       0,
       RunData({"find", "--csv", "--all", "алена"}).out},
  };
  ASSERT_TRUE(table.ends_with("\n2 records found\n")) << table;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const DataResult r = RunData(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

// The characters of a UTF-8 line: what a terminal gives a column each, as every glyph here.
size_t Columns(std::string_view line) {
  size_t n = 0;
  for (char c : line) n += (static_cast<uint8_t>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

TEST_F(FindAndStats, FindFitsTheWidthOfATerminalOrTheOneAskedFor) {
  const std::vector<std::string> args = {"find", "--all", "--select", "code=517..518"};
  const auto find = [&](const std::vector<std::string>& more) {
    std::vector<std::string> all = args;
    all.insert(all.end(), more.begin(), more.end());
    return RunData(all).out;
  };
  const std::string whole = find({});
  ASSERT_EQ(Columns(Lines(whole)[0]), 108u) << whole;
  // The texts cut with a mark to one width, the columns from the left a column wider while
  // there is room; the numbers and flags whole.
  EXPECT_EQ(find({"--width", "90"}),
            "position  code  secna…  first…  patro…  birth  school   fin  addre…  medal  spec…  "
            "deleted\n"
            "       1   517  Иванов  Иван    Петро…   2007  Школа…  2024  Москва  yes    Физи…\n"
            "       2   518  Петро…  Алёна            2006             0          no     Мате…  "
            "deleted\n"
            "       3   517  Ёлкин   Пётр             2005  Школа…     0  Клин    no     Физи…\n"
            "3 records found\n");
  // Below 80 columns, a record a block of lines, its values cut where they would pass.
  EXPECT_EQ(find({"--width", "20", "иван"}),
            "position    1\n"
            "code        517\n"
            "secname     Иванов\n"
            "firstname   Иван\n"
            "patronymic  Петрович\n"
            "birth       2007\n"
            "school      Школа №…\n"
            "fin         2024\n"
            "address     Москва\n"
            "medal       yes\n"
            "speciality  Физика\n"
            "deleted     no\n"
            "\n"
            "1 record found\n");
  for (size_t width : {1u, 40u, 79u, 80u, 81u, 100u, 107u, 108u, 200u}) {
    SCOPED_TRACE(width);
    const std::string fitted = find({"--width", std::to_string(width)});
    const bool blocks = width < 80;
    EXPECT_EQ(fitted.starts_with("position    1\n"), blocks) << fitted;
    if (width >= 108) {
      EXPECT_EQ(fitted, whole);
    }
    // Every line but the count, down to a name and a value's first character and the mark.
    const std::vector<std::string> lines = Lines(fitted);
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      EXPECT_LE(Columns(lines[i]), std::max<size_t>(width, 14)) << lines[i];
    }
  }
  // A terminal's width unless a width is asked for; a terminal that does not say has none.
  const auto on_terminal = [](std::string text) {
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) {
      text.insert(at, "\r");
    }
    return text;
  };
  std::vector<std::string> with_width = args;
  with_width.insert(with_width.end(), {"--width", "0"});
  EXPECT_EQ(RunDataOnTerminal(args, 90), on_terminal(find({"--width", "90"})));
  EXPECT_EQ(RunDataOnTerminal(args, 60), on_terminal(find({"--width", "60"})));
  EXPECT_EQ(RunDataOnTerminal(with_width, 60), on_terminal(whole));
  EXPECT_EQ(RunDataOnTerminal(args), on_terminal(whole));
}

TEST_F(FindAndStats, StatsCountsByEachKindOfField) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"stats"},
       "vermola.dat: 5 records, 4 live, 1 deleted, 2 medallists\n"
       "speciality   applicants  medallists  earliest birth  latest birth\n"
       "Физика                3           2            2005          2007\n"
       "Информатика           1           0            2007          2007\n"},
      // The shared number counts twice; numbers in the order of their values among equals.
      {{"stats", "--by", "code"},
       "vermola.dat: 5 records, 4 live, 1 deleted, 2 medallists\n"
       "code  applicants  medallists  earliest birth  latest birth\n"
       " 517           2           1            2005          2007\n"
       " 519           1           0            2007          2007\n"
       " 520           1           1            2006          2006\n"},
      {{"stats", "--by=BIRTH", "--select", "speciality~физ"},
       "vermola.dat: 5 records, 4 live, 1 deleted; 3 selected, 2 medallists\n"
       "birth  applicants  medallists  earliest birth  latest birth\n"
       " 2005           1           0            2005          2005\n"
       " 2006           1           1            2006          2006\n"
       " 2007           1           1            2007          2007\n"},
      {{"stats", "--by", "school", "--csv"},
       "school,applicants,medallists,earliest_birth,latest_birth\r\n"
       "Школа № 57,2,1,2005,2007\r\n"
       ",1,1,2006,2006\r\n"
       "Гимназия № 1,1,0,2007,2007\r\n"},
      {{"stats", "--json", "--select", "code=519"},
       "{\"speciality\":\"Информатика\",\"applicants\":1,\"medallists\":0,"
       "\"earliest_birth\":2007,\"latest_birth\":2007}\n"},
      {{"stats", "--select", "code=1"},
       "vermola.dat: 5 records, 4 live, 1 deleted; 0 selected, 0 medallists\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const DataResult r = RunData(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  EXPECT_EQ(RunData({"stats", "--by", "firstname"}).code, 2);
  EXPECT_EQ(RunData({"stats", "--by", "code", "--by", "fin"}).code, 2);
}

TEST_F(FindAndStats, AnEmptyFileAndAMissingOne) {
  WriteFileBytes("empty.dat", "");
  EXPECT_EQ(RunData({"find", "-f", "empty.dat"}).out, "no record found\n");
  EXPECT_EQ(RunData({"find", "--csv", "-f", "empty.dat"}).out,
            "position,code,secname,firstname,patronymic,birth,school,fin,address,medal,"
            "speciality\r\n");
  EXPECT_EQ(RunData({"stats", "-f", "empty.dat"}).out,
            "empty.dat: 0 records, 0 live, 0 deleted, 0 medallists\n");
  EXPECT_EQ(RunData({"stats", "--json", "-f", "empty.dat"}).out, "");
  for (const char* command : {"find", "stats"}) {
    const DataResult r = RunData({command, "-f", "none.dat"});
    EXPECT_EQ(r.code, 1) << command;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vermola-data: none.dat: No such file or directory\n");
  }
}

TEST_F(FindAndStats, AStoredControlByteNeverReachesTheTerminalOrTheTable) {
  WriteFileBytes("vermola.dat",
                 DataFileBytes({MakeApplicant(
                     {.code = 7, .sec_name = "AAAA\rFAKE\x1b]2;X\x07", .speciality = "\x1b[2J"})}));
  // The table shows glyphs into a pipe as well; CSV keeps the bytes there, but not on a terminal.
  const DataResult table = RunData({"find", "fake"});
  EXPECT_EQ(table.out.find('\x1b'), std::string::npos) << table.out;
  EXPECT_EQ(table.out.find('\r'), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("AAAA♪FAKE←]2;X•"), std::string::npos) << table.out;
  EXPECT_NE(RunData({"find", "--csv"}).out.find("AAAA\rFAKE\x1b"), std::string::npos);
  // On a terminal, a CSV field holding a CR is quoted as through a pipe, then shown in glyphs.
  const struct {
    std::vector<std::string> args;
    const char* shown;  // a part of what is shown
  } cases[] = {
      {{"find", "--csv"}, ",\"AAAA♪FAKE←]2;X•\","},
      {{"find", "--json"}, "\"AAAA♪FAKE←]2;X•\""},
      {{"stats"}, "\n←[2J "},
      {{"stats", "--by", "secname", "--csv"}, "\r\n\"AAAA♪FAKE←]2;X•\",1,"},
      {{"stats", "--json"}, "\"←[2J\""},
  };
  for (const auto& c : cases) {
    const std::string shown = RunDataOnTerminal(c.args);
    SCOPED_TRACE(c.args.back());
    EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x07'), std::string::npos) << shown;
  }
}

}  // namespace
