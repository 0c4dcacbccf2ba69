// Faults that need a real terminal: termination signals while the program waits in the middle of
// its work, a data file whose texts would take the terminal over, and malformed UTF-8 and
// overlong lines typed at every kind of prompt. Each checks the screen, the terminal as it is
// left, and the files.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/operator.h"
#include "tests/e2e/tmux_driver.h"
#include "text/cp866.h"

namespace {

const char kMenuLastRow[] = "0. Закончить работу";

// The offsets and capacities of the record's text fields.
struct TextPlace {
  int offset;
  int capacity;
};
constexpr TextPlace kSecName{3, 20};
constexpr TextPlace kFirstName{24, 10};
constexpr TextPlace kPatronymic{35, 15};
constexpr TextPlace kSchool{53, 25};
constexpr TextPlace kAddress{81, 25};
constexpr TextPlace kSpeciality{108, 15};

// A 124-byte record with a registration number, every other byte 0 until set.
std::string Record(uint16_t code) {
  std::string r(124, '\0');
  r[1] = static_cast<char>(code & 0xFF);
  r[2] = static_cast<char>(code >> 8);
  return r;
}
void SetNumber(std::string* r, int offset, uint16_t value) {
  (*r)[offset] = static_cast<char>(value & 0xFF);
  (*r)[offset + 1] = static_cast<char>(value >> 8);
}
void SetText(std::string* r, TextPlace place, std::string_view cp866_value) {
  (*r)[place.offset] = static_cast<char>(cp866_value.size());
  r->replace(place.offset + 1, cp866_value.size(), cp866_value);
}

class FaultsE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!TmuxAvailable(&why)) GTEST_SKIP() << why;
  }
};

// The record that the form typed in FillForm makes: the entry buffer starts out all zeros.
std::string FormRecord() {
  std::string r = Record(517);
  SetText(&r, kSecName, "Иванов"_cp866);
  SetText(&r, kFirstName, "Иван"_cp866);
  SetText(&r, kPatronymic, "Иванович"_cp866);
  SetNumber(&r, 51, 2007);
  SetText(&r, kSchool, "Школа 5"_cp866);
  SetNumber(&r, 79, 2024);
  SetText(&r, kAddress, "Москва"_cp866);
  r[107] = 1;
  SetText(&r, kSpeciality, "Физика"_cp866);
  return r;
}

void FillForm(TmuxPane& pane) {
  for (const char* entry :
       {"517", "Иванов", "Иван", "Иванович", "2007", "Школа 5", "2024", "Москва"}) {
    pane.Type(entry);
    pane.SendKeys({"Enter"});
  }
  pane.SendKeys({"Enter"});  // the medal: yes
  pane.Type("Физика");
  pane.SendKeys({"Enter"});
}

TEST_F(FaultsE2e, TerminationWhileTheFormWaitsKeepsTheCompletedRecords) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    TmuxPane pane;
    ASSERT_TRUE(pane.WaitForText(kMenuLastRow)) << pane.Screen();
    pane.SendKeys({"2"});
    FillForm(pane);
    ASSERT_TRUE(pane.WaitForText("Продолжить ввод [y/n] ?")) << pane.Screen();
    pane.SendKeys({"Enter"});
    pane.Type("12");
    pane.SendKeys({"Enter"});
    pane.Type("Петр");  // the second form half filled, in the middle of a line
    ASSERT_TRUE(pane.WaitForText("Фамилия:               Петр")) << pane.Screen();
    ASSERT_EQ(kill(pane.ProgramPid(), sig), 0);
    ASSERT_TRUE(pane.WaitForExit()) << pane.Screen();
    EXPECT_EQ(pane.ExitCode(), 128 + sig);
    ExpectTerminalGivenBack(pane);
    EXPECT_EQ(pane.ReadFile("vermola.dat"), FormRecord());
  }
}

TEST_F(FaultsE2e, TerminationWhileTheListingPausesLeavesTheFileAsItWas) {
  std::string file;
  for (int i = 0; i < 45; ++i) {
    std::string r = Record(static_cast<uint16_t>(1000 + i));
    SetText(&r, kSecName, "Петров"_cp866);
    file += r;
  }
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    TmuxPane pane;
    ASSERT_TRUE(pane.WaitForText(kMenuLastRow)) << pane.Screen();
    std::ofstream(pane.dir() + "/vermola.dat", std::ios::binary) << file;
    pane.SendKeys({"1", "n"});
    ASSERT_TRUE(pane.WaitForText("Press any key to continue")) << pane.Screen();
    ASSERT_EQ(pane.Rows()[21], "1019  │ Петров  . ." + std::string(13, ' ') + "│ Нет    │");
    ASSERT_EQ(kill(pane.ProgramPid(), sig), 0);
    ASSERT_TRUE(pane.WaitForExit()) << pane.Screen();
    EXPECT_EQ(pane.ExitCode(), 128 + sig);
    ExpectTerminalGivenBack(pane);
    EXPECT_EQ(pane.ReadFile("vermola.dat"), file);
  }
}

TEST_F(FaultsE2e, ControlSequencesInTheDataFileTakeNothingOver) {
  // Clear and home, title changes ended by BEL and by ST, leaving the alternate screen, a full
  // reset, a colour, and a status request whose answer would come back as typed keys.
  std::string r = Record(66);
  SetText(&r, kSecName, "\x1b[2J\x1b[H\x07");
  SetText(&r, kFirstName, "\x1b]2;pwned\x07");
  SetText(&r, kPatronymic, "\x1b]0;pwned\x1b\\");
  SetText(&r, kSchool, "\x1b[?1049l\x1b[31m");
  SetText(&r, kAddress,
          "\x1b"
          "c\x1b[5n\x1b[6n");
  SetText(&r, kSpeciality, "\x07\x07\x07");
  TmuxPane pane;
  ASSERT_TRUE(pane.WaitForText(kMenuLastRow)) << pane.Screen();
  const std::string title = pane.Format("#{pane_title}");
  std::ofstream(pane.dir() + "/vermola.dat", std::ios::binary) << r;

  pane.SendKeys({"4"});
  pane.Type("66");
  pane.SendKeys({"Enter"});
  ASSERT_TRUE(pane.WaitForText("Press any key to continue")) << pane.Screen();
  const std::vector<std::string> card = {
      "Личные данные абитуриента",
      "",
      "Регистрационный номер: 66",
      "Фамилия:               ←[2J←[H•",
      "Имя:                   ←]2;pwned•",
      "Отчество:              ←]0;pwned←\\",
      "Год рождения:          0",
      "Учебное заведение:     ←[?1049l←[31m",
      "Год окончания:         0",
      "Адрес:                 ←c←[5n←[6n",
      "Медаль:                Нет",
      "Специальность:         •••",
      "",
      "Press any key to continue",
  };
  std::vector<std::string> rows = pane.Rows();
  rows.resize(card.size());
  EXPECT_EQ(rows, card);
  EXPECT_EQ(pane.Format("#{pane_title}|#{window_bell_flag}|#{alternate_on}"), title + "|0|1");

  pane.SendKeys({"Space", "1", "n"});
  ASSERT_TRUE(pane.WaitForText("Press any key to continue")) << pane.Screen();
  rows = pane.Rows();
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[2], "66    │ ←[2J←[H• ←.←." + std::string(11, ' ') + "│ Нет    │ •••");
  EXPECT_EQ(pane.Format("#{pane_title}|#{window_bell_flag}|#{alternate_on}"), title + "|0|1");

  // A report to the terminal, by the empty name (standard output is the terminal) or by a name
  // that reaches it, goes through the screen as well.
  for (const char* name : {"", "/dev/tty"}) {
    SCOPED_TRACE(name);
    pane.SendKeys({"Space", "5"});
    ASSERT_TRUE(Answer(pane, "Имя файла: ", name));
    ASSERT_TRUE(Press(pane, "Сортировать данные [y/n] ?", "Escape"));
    ASSERT_TRUE(WaitForPrompt(pane, "Press any key to continue")) << pane.Screen();
    const std::string screen = pane.Screen();
    EXPECT_NE(screen.find("66     │ ←[2J←[H•"), std::string::npos) << screen;
    EXPECT_NE(screen.find("│ ←]2;pwned•│ ←]0;pwned←\\"), std::string::npos) << screen;
    EXPECT_NE(screen.find((*name == '\0' ? "Данные записаны в файл\n"
                                         : "Данные записаны в файл " + std::string(name))),
              std::string::npos);
    EXPECT_EQ(pane.Format("#{pane_title}|#{window_bell_flag}|#{alternate_on}"), title + "|0|1");
  }

  // Each pause waited for the operator's key: nothing came back from the terminal as one.
  pane.SendKeys({"Space", "0"});
  ASSERT_TRUE(pane.WaitForExit()) << pane.Screen();
  EXPECT_EQ(pane.ExitCode(), 0);
  EXPECT_EQ(pane.ReadFile("vermola.dat"), r);
}

// Malformed UTF-8: overlong forms (one of '/', one of '5'), a lone continuation byte, bytes that
// are never UTF-8, a surrogate, and a character cut off by the next one. None of it may come out.
const std::string kBad = "\xc0\xaf\x80\xff\xed\xa0\x80";

std::string Repeat(std::string_view text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// A letter typed times, with the malformed bytes after every tenth.
std::string Cyrillic(std::string_view utf8, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += std::string(utf8) + (i % 10 == 0 ? kBad : "");
  return text;
}

TEST_F(FaultsE2e, MalformedUtf8AndOverlongLinesAtEveryKindOfPrompt) {
  TmuxPane pane;
  ASSERT_TRUE(pane.WaitForText(kMenuLastRow)) << pane.Screen();
  // The menu's key read, then the form's rows: number, text, the yes/no question.
  pane.SendBytes(kBad + "\x1b[1;5A");
  pane.SendKeys({"2"});
  ASSERT_TRUE(pane.WaitForText("Регистрационный номер:")) << pane.Screen();
  pane.SendBytes("5" + kBad +
                 "1\xc0\xb5"
                 "7\r");
  pane.SendBytes(Cyrillic("Я", 200) + "\r");  // 200 letters: the line holds 126
  pane.SendBytes(
      "\xd0"
      "Иван\r");
  pane.SendBytes("Иванович" + kBad + "\r");
  pane.SendBytes(std::string(200, '9') + "\r");  // not a number in range: asked again
  ASSERT_TRUE(pane.WaitForText("Год рождения:")) << pane.Screen();
  pane.SendBytes("2007\rШкола 5\r2024\rМосква\r");
  pane.SendBytes(kBad + "\xc3");  // the question ignores it all; the cut-off byte too
  pane.SendKeys({"y"});
  pane.SendBytes(std::string(300, 'f') + "\r");
  ASSERT_TRUE(pane.WaitForText("Продолжить ввод [y/n] ?")) << pane.Screen();
  // Each long line shows its first 126 characters, wrapping at column 80.
  const std::vector<std::string> want = {
      "Вводите данные",
      "Регистрационный номер: 517",
      "Фамилия:               " + Repeat("Я", 57),
      Repeat("Я", 69),
      "Имя:                   Иван",
      "Отчество:              Иванович",
      "Год рождения:          2007",
      "Учебное заведение:     Школа 5",
      "Год окончания:         2024",
      "Адрес:                 Москва",
      "Специальность:         " + Repeat("f", 57),
      Repeat("f", 69),
      "",
      "Продолжить ввод [y/n] ?",
  };
  std::vector<std::string> rows = pane.Rows();
  rows.resize(want.size());
  EXPECT_EQ(rows, want);
  pane.SendKeys({"n"});
  ASSERT_TRUE(pane.WaitForText("Press any key to continue")) << pane.Screen();
  pane.SendBytes(kBad);  // no key: the pause still waits
  pane.SendKeys({"Space"});
  ASSERT_TRUE(pane.WaitForText(kMenuLastRow)) << pane.Screen();

  std::string record = Record(517);
  SetText(&record, kSecName, std::string(20, '\x9f'));  // Я
  SetText(&record, kFirstName, "Иван"_cp866);
  SetText(&record, kPatronymic, "Иванович"_cp866);
  SetNumber(&record, 51, 2007);
  SetText(&record, kSchool, "Школа 5"_cp866);
  SetNumber(&record, 79, 2024);
  SetText(&record, kAddress, "Москва"_cp866);
  record[107] = 1;
  SetText(&record, kSpeciality, std::string(15, 'f'));
  EXPECT_EQ(pane.ReadFile("vermola.dat"), record);

  // The lookup's number, through an overlong '5' that must not count.
  pane.SendKeys({"4"});
  pane.SendBytes(
      "\xc0\xb5"
      "517\r");
  ASSERT_TRUE(pane.WaitForText("Личные данные абитуриента")) << pane.Screen();
  pane.SendKeys({"Space"});
  ASSERT_TRUE(pane.WaitForText(kMenuLastRow)) << pane.Screen();

  // The report's name, where an overlong '/' must not make a directory of it; the field choice;
  // the selection's fragment.
  pane.SendKeys({"5"});
  pane.SendBytes(
      "r\xff"
      "e\xc0\xaf"
      "p.txt\r");
  ASSERT_TRUE(pane.WaitForText("Сортировать данные [y/n] ?")) << pane.Screen();
  pane.SendBytes("y" + kBad +
                 "\xc0\xb2"
                 "8"
                 "2"
                 "y"
                 "y");
  ASSERT_TRUE(pane.WaitForText("Фамилия (SecName):")) << pane.Screen();
  pane.SendBytes(Cyrillic("я", 3) + "\r");
  ASSERT_TRUE(pane.WaitForText("Данные записаны в файл rep.txt")) << pane.Screen();
  const std::string report = pane.ReadFile("rep.txt");
  EXPECT_EQ(report.size(), 167u + 2 + 170 + 2 + 169 + 2);
  EXPECT_EQ(report.find(std::string(20, '\x9f')), 167u + 2 + 170 + 2 + 9);
  pane.SendKeys({"Space"});
  ASSERT_TRUE(pane.WaitForText(kMenuLastRow)) << pane.Screen();

  // The selection's bounds: a number through malformed bytes, then one out of range.
  pane.SendKeys({"1", "y", "3", "y", "y"});
  ASSERT_TRUE(pane.WaitForText("Наименьшее значение:")) << pane.Screen();
  pane.SendBytes(kBad +
                 "1\xc0\xb9"
                 "990\r");
  ASSERT_TRUE(pane.WaitForText("Наибольшее значение:")) << pane.Screen();
  pane.SendBytes(std::string(200, '9') + "\r2100\r");
  ASSERT_TRUE(pane.WaitForText("Press any key to continue")) << pane.Screen();
  rows = pane.Rows();
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[2], "517   │ " + Repeat("Я", 20) + " И.И│ Да     │ fffffffffffffff");
  pane.SendKeys({"Space"});
  ASSERT_TRUE(pane.WaitForText(kMenuLastRow)) << pane.Screen();

  // The deletion's number, then out.
  pane.SendKeys({"3"});
  pane.SendBytes("517" + kBad + "\r");
  ASSERT_TRUE(pane.WaitForText("Запись удалена")) << pane.Screen();
  pane.SendKeys({"Space", "Escape"});
  ASSERT_TRUE(pane.WaitForExit()) << pane.Screen();
  EXPECT_EQ(pane.ExitCode(), 0);
  record[0] = 1;
  EXPECT_EQ(pane.ReadFile("vermola.dat"), record);
  EXPECT_FALSE(pane.HasFile("r/p.txt"));
}

}  // namespace
