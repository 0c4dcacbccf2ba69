// The report written by the real export command, sorted and narrowed through the dialogue, to a
// named file and to a redirected standard output, compared byte for byte with golden files.
//
// The golden files are written again from the program's output with VERMOLA_UPDATE_GOLDEN=1 in
// the environment; the shape and order checks below hold either way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/operator.h"
#include "tests/e2e/tmux_driver.h"
#include "tests/support/records.h"
#include "text/cp866.h"

namespace {

constexpr char kSortQuestion[] = "Сортировать данные [y/n] ?";

// Ten applicants: one with every text field filled to capacity, two deleted (Deleted 1 and 2),
// years of birth that repeat, a registration number given twice.
std::string TenApplicants() {
  return DataFileBytes({
      MakeApplicant({.code = 517,
                     .sec_name = "Иванов",
                     .first_name = "Иван",
                     .patronymic = "Петрович",
                     .birth = 2004,
                     .school = "Школа № 5 г. Тверь",
                     .fin = 2021,
                     .address = "ул. Ленина, 10-12",
                     .medal = 1,
                     .speciality = "Физика"}),
      MakeApplicant({.code = 65535,
                     .sec_name = "Преображенский-Тихом",
                     .first_name = "Александра",
                     .patronymic = "Максимилиановна",
                     .birth = 2005,
                     .school = "Гимназия № 1534 г. Москва",
                     .fin = 2022,
                     .address = "пр. Молодёжный, д. 12-345",
                     .medal = 2,
                     .speciality = "Приборостроение"}),
      MakeApplicant({.deleted = 1,
                     .code = 0,
                     .sec_name = "Волков",
                     .first_name = "Олег",
                     .patronymic = "Игоревич",
                     .birth = 2004,
                     .school = "Лицей № 7 г. Калуга",
                     .fin = 2021,
                     .address = "ул. Чехова, 2-8",
                     .speciality = "Геология"}),
      MakeApplicant({.code = 1990,
                     .sec_name = "Сидорова",
                     .first_name = "Мария",
                     .patronymic = "Ивановна",
                     .birth = 2003,
                     .school = "Лицей № 2 г. Тула",
                     .fin = 2020,
                     .address = "пр. Мира, 7",
                     .speciality = "Химия"}),
      MakeApplicant({.code = 731,
                     .sec_name = "Петров",
                     .first_name = "Пётр",
                     .patronymic = "Олегович",
                     .birth = 2004,
                     .school = "Гимназия № 1 г. Орёл",
                     .fin = 2021,
                     .address = "ул. Садовая, 3-14",
                     .speciality = "Математика"}),
      MakeApplicant({.code = 12,
                     .sec_name = "Смирнов",
                     .first_name = "Глеб",
                     .patronymic = "Юрьевич",
                     .birth = 2006,
                     .school = "Школа № 40 г. Смоленск",
                     .fin = 2023,
                     .address = "ул. Кирова, 5-5",
                     .speciality = "Информатика"}),
      MakeApplicant({.code = 12,
                     .sec_name = "Кузнецова",
                     .first_name = "Ольга",
                     .patronymic = "Павловна",
                     .birth = 2002,
                     .school = "Техникум № 3 г. Кострома",
                     .fin = 2019,
                     .address = "ул. Победы, 44-1",
                     .medal = 1,
                     .speciality = "Экономика"}),
      MakeApplicant({.code = 4464,
                     .sec_name = "Фёдоров",
                     .first_name = "Артём",
                     .patronymic = "Ильич",
                     .birth = 2005,
                     .school = "Колледж № 3 г. Курск",
                     .fin = 2022,
                     .medal = 1,
                     .speciality = "История"}),
      MakeApplicant({.code = 300,
                     .sec_name = "Орлова",
                     .first_name = "Нина",
                     .birth = 2003,
                     .school = "Школа № 12 г. Рязань",
                     .fin = 2020,
                     .address = "ул. Мира, 1-1",
                     .speciality = "Биология"}),
      MakeApplicant({.deleted = 2,
                     .code = 88,
                     .sec_name = "Волкова",
                     .first_name = "Дарья",
                     .patronymic = "Сергеевна",
                     .birth = 2005,
                     .school = "Школа № 8 г. Тверь",
                     .fin = 2022,
                     .address = "ул. Лесная, 9-90",
                     .speciality = "Филология"}),
  });
}

std::string ReadGolden(const std::string& name) {
  std::ifstream in(std::string(VERMOLA_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Compares report with the golden file name, or writes it there when asked to.
void ExpectGolden(const std::string& report, const std::string& name) {
  if (std::getenv("VERMOLA_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(std::string(VERMOLA_GOLDEN_DIR) + "/" + name, std::ios::binary) << report;
    return;
  }
  EXPECT_EQ(report, ReadGolden(name)) << "the report differs from golden/" << name;
}

// The report's lines, each checked for its line end: CR LF after every line, nothing after the
// last.
std::vector<std::string> ReportLines(const std::string& report) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < report.size()) {
    size_t end = report.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "the report ends without CR LF: " << report.substr(start);
      break;
    }
    lines.push_back(report.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The shape of every report: the 167-character heading, 170 hyphens, then lines of 169
// characters with their bars in the heading's columns; and the registration numbers of the
// lines, in order.
void ExpectReport(const std::string& report, const std::vector<unsigned>& codes) {
  const std::vector<std::string> lines = ReportLines(report);
  ASSERT_EQ(lines.size(), 2 + codes.size());
  EXPECT_EQ(lines[0], cp866::FromUtf8(" Рег.N │ Фамилия             │ Имя       │ Отчество       │ "
                                      "Год рождения │ Школа                    │ Год окончания │ "
                                      "Адрес                    │ Медаль │ Специальность"));
  EXPECT_EQ(lines[0].size(), 167u);
  EXPECT_EQ(lines[1], std::string(170, '-'));
  for (size_t i = 0; i < codes.size(); ++i) {
    const std::string& line = lines[2 + i];
    SCOPED_TRACE(cp866::ToUtf8(line));
    ASSERT_EQ(line.size(), 169u);
    for (int column : {8, 30, 42, 59, 74, 101, 117, 144, 153}) {
      EXPECT_EQ(line.substr(column - 1, 2), cp866::FromUtf8("│ ")) << "column " << column;
      EXPECT_EQ(lines[0][column - 1], line[column - 1]) << "column " << column;
    }
    EXPECT_EQ(std::stoul(line.substr(0, 7)), codes[i]);
  }
}

class ReportE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!TmuxAvailable(&why)) GTEST_SKIP() << why;
  }
};

struct Dialogue {
  const char* field;      // the digit of the sort field
  const char* ascending;  // the answer to the direction's question
  const char* lower;      // bounds for a number field, or nullptr
  const char* upper;      //
  const char* fragment;   // the fragment for a text field, or nullptr
  const char* prompt;     // the fragment's prompt
};

// Answers the sort question with yes and goes through the dialogue.
::testing::AssertionResult SortAndSelect(TmuxPane& pane, const Dialogue& d) {
  if (auto r = Press(pane, kSortQuestion, "Enter"); !r) return r;
  if (!pane.WaitForText("7.Speciality")) {
    return ::testing::AssertionFailure() << "no field choice:\n" << pane.Screen();
  }
  if (auto r = Press(pane, "", d.field); !r) return r;
  if (auto r = Press(pane, "Сортировать по возрастанию [y/n] ?", d.ascending); !r) return r;
  if (auto r = Press(pane, "Делать выборку по ключевому полю [y/n] ?", "Enter"); !r) return r;
  if (d.fragment != nullptr) return Answer(pane, d.prompt, d.fragment);
  if (auto r = Answer(pane, "Наименьшее значение: ", d.lower); !r) return r;
  return Answer(pane, "Наибольшее значение: ", d.upper);
}

// By Birth, ascending, from 2003 to 2005: the years in order, and within a year the order the
// exchange sort leaves for equal keys. The two deleted records are left out.
const Dialogue kByBirth = {"3", "Enter", "2003", "2005", nullptr, nullptr};
const std::vector<unsigned> kByBirthCodes = {1990, 300, 731, 517, 4464, 65535};

TEST_F(ReportE2e, SortedAndNarrowedToANamedFile) {
  struct Case {
    const char* name;
    Dialogue dialogue;
    std::vector<unsigned> codes;  // in the report's order
    const char* golden;
  };
  const Case cases[] = {
      {"Birth, ascending, 2003 to 2005", kByBirth, kByBirthCodes, "report_by_birth.txt"},
      // Descending by the raw CP866 codes: Ф С П О К И, and Смирнов before Сидорова. The
      // fragment typed in capitals finds the small letters; Преображенский-Тихом lacks it.
      {"SecName, descending, fragment ОВ",
       {"2", "Escape", nullptr, nullptr, "ОВ", "Фамилия (SecName): "},
       {4464, 12, 1990, 731, 300, 12, 517},
       "report_by_surname.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TmuxPane pane;
    const std::string data = TenApplicants();
    { std::ofstream(pane.dir() + "/vermola.dat", std::ios::binary) << data; }
    ASSERT_TRUE(AtMenu(pane));
    pane.SendKeys({"5"});
    ASSERT_TRUE(Answer(pane, "Имя файла: ", "report.txt"));
    ASSERT_TRUE(SortAndSelect(pane, c.dialogue));
    ASSERT_TRUE(WaitForPrompt(pane, kPause));
    const std::vector<std::string> rows = pane.Rows();
    const int pause_row = pane.Cursor().second;
    EXPECT_EQ(rows[pause_row - 2], "Данные записаны в файл report.txt");
    const std::string report = pane.ReadFile("report.txt");
    ExpectReport(report, c.codes);
    ExpectGolden(report, c.golden);
    EXPECT_EQ(pane.ReadFile("vermola.dat"), data) << "the data file is changed";
    ASSERT_TRUE(BackAtMenu(pane));
  }
}

// An empty name sends the report to standard output, here a file: the report's bytes go there
// and nothing else does; the dialogue and the confirmation stay on the terminal.
TEST_F(ReportE2e, AnEmptyNameWritesToRedirectedStandardOutput) {
  PaneOptions options;
  options.redirections = "> out.txt";
  TmuxPane pane(options);
  { std::ofstream(pane.dir() + "/vermola.dat", std::ios::binary) << TenApplicants(); }
  ASSERT_TRUE(AtMenu(pane));
  pane.SendKeys({"5"});
  ASSERT_TRUE(Answer(pane, "Имя файла: ", ""));
  ASSERT_TRUE(SortAndSelect(pane, kByBirth));
  ASSERT_TRUE(WaitForPrompt(pane, kPause));
  const std::vector<std::string> rows = pane.Rows();
  EXPECT_EQ(rows[pane.Cursor().second - 2], "Данные записаны в файл");
  EXPECT_EQ(pane.Screen().find("Рег.N"), std::string::npos) << pane.Screen();
  // The whole report is out before the confirmation.
  const std::string report = pane.ReadFile("out.txt");
  ExpectReport(report, kByBirthCodes);
  ExpectGolden(report, "report_by_birth.txt");
  ASSERT_TRUE(BackAtMenu(pane));
  pane.SendKeys({"0"});
  ASSERT_TRUE(pane.WaitForExit()) << pane.Screen();
  EXPECT_EQ(pane.ExitCode(), 0);
  EXPECT_EQ(pane.ReadFile("out.txt"), report);
}

// A FIFO that no one reads would block the open for ever; standard output that is the data file
// itself would receive the report. Both are an I/O error at once, before the sort question, and
// the data file is left as it was.
TEST_F(ReportE2e, AReportThatWouldBlockOrReachTheDataFileIsAnIoError) {
  struct Case {
    const char* name;
    const char* redirections;
    const char* typed;
  };
  const Case cases[] = {
      {"a FIFO without a reader", "", "fifo"},
      {"standard output appended to the data file", ">> vermola.dat", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaneOptions options;
    options.redirections = c.redirections;
    const std::string data = TenApplicants();
    TmuxPane pane(options);
    { std::ofstream(pane.dir() + "/vermola.dat", std::ios::binary) << data; }
    ASSERT_EQ(mkfifo((pane.dir() + "/fifo").c_str(), 0600), 0);
    ASSERT_TRUE(AtMenu(pane));
    pane.SendKeys({"5"});
    ASSERT_TRUE(Answer(pane, "Имя файла: ", c.typed));
    ASSERT_TRUE(WaitForPrompt(pane, kPause)) << pane.Screen();
    const std::vector<std::string> rows = pane.Rows();
    EXPECT_EQ(rows[pane.Cursor().second - 2], "Ошибка ввода-вывода");
    ASSERT_TRUE(BackAtMenu(pane));
    pane.SendKeys({"0"});
    ASSERT_TRUE(pane.WaitForExit()) << pane.Screen();
    EXPECT_EQ(pane.ReadFile("vermola.dat"), data);
  }
}

}  // namespace
