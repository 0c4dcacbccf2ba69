// Applicants typed in through the real entry form, then viewed and deleted, with the data file's
// bytes checked after each step; and the line entry's editing as the operator sees it and as it is
// stored.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/e2e/operator.h"
#include "tests/e2e/tmux_driver.h"
#include "text/cp866.h"

namespace {

constexpr int kRecordSize = 124;

constexpr char kContinueQuestion[] = "Продолжить ввод [y/n] ?";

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

// One applicant as the operator types it, field by field.
struct Typed {
  std::string code;
  std::string sec_name;
  std::string first_name;
  std::string patronymic;
  std::string birth;
  std::string school;
  std::string fin;
  std::string address;
  bool medal;  // Enter at the question; Esc for no
  std::string speciality;
};

// Fills one entry form from its row first on (0 is the registration number), waiting at each row
// for its label as a person would.
::testing::AssertionResult FillForm(TmuxPane& pane, const Typed& a, size_t first = 0) {
  const std::pair<const char*, const std::string*> text_rows[] = {{kCodeLabel, &a.code},
                                                                  {kSecNameLabel, &a.sec_name},
                                                                  {kFirstNameLabel, &a.first_name},
                                                                  {kPatronymicLabel, &a.patronymic},
                                                                  {kBirthLabel, &a.birth},
                                                                  {kSchoolLabel, &a.school},
                                                                  {kFinLabel, &a.fin},
                                                                  {kAddressLabel, &a.address}};
  for (size_t i = first; i < std::size(text_rows); ++i) {
    if (auto r = Answer(pane, text_rows[i].first, *text_rows[i].second); !r) return r;
  }
  if (auto r = Press(pane, kMedalQuestion, a.medal ? "Enter" : "Escape"); !r) return r;
  return Answer(pane, kSpecialityLabel, a.speciality);
}

// The rows after the surname, with as little typed as they take.
::testing::AssertionResult FillRest(TmuxPane& pane) {
  return FillForm(pane, {.birth = "1", .fin = "2", .medal = false}, 2);
}

// The screen of a completed form, waiting at the question whether to go on.
std::vector<std::string> FormRows(const Typed& a) {
  return Padded(
      {
          "Вводите данные",
          kCodeLabel + a.code,
          kSecNameLabel + a.sec_name,
          kFirstNameLabel + a.first_name,
          kPatronymicLabel + a.patronymic,
          kBirthLabel + a.birth,
          kSchoolLabel + a.school,
          kFinLabel + a.fin,
          kAddressLabel + a.address,
          kSpecialityLabel + a.speciality,
          "",
          kContinueQuestion,
      },
      25);
}

std::string Cp866(std::string_view utf8) { return cp866::FromUtf8(utf8); }

unsigned NumberAt(const std::string& record, int offset) {
  return static_cast<uint8_t>(record[offset]) | static_cast<uint8_t>(record[offset + 1]) << 8;
}

// The value of the short string at offset: its length byte, then that many bytes.
std::string TextAt(const std::string& record, int offset) {
  return record.substr(offset + 1, static_cast<uint8_t>(record[offset]));
}

// Every field of the stored record against what was typed; the bytes after each string's value
// carry no meaning and are not looked at.
void ExpectStored(const std::string& record, const Typed& a) {
  ASSERT_EQ(record.size(), static_cast<size_t>(kRecordSize));
  EXPECT_EQ(record[0], 0) << "Deleted";
  EXPECT_EQ(NumberAt(record, 1), std::stoul(a.code)) << "Code";
  EXPECT_EQ(TextAt(record, 3), Cp866(a.sec_name)) << "SecName";
  EXPECT_EQ(TextAt(record, 24), Cp866(a.first_name)) << "FirstName";
  EXPECT_EQ(TextAt(record, 35), Cp866(a.patronymic)) << "Patronymic";
  EXPECT_EQ(NumberAt(record, 51), std::stoul(a.birth)) << "Birth";
  EXPECT_EQ(TextAt(record, 53), Cp866(a.school)) << "School";
  EXPECT_EQ(NumberAt(record, 79), std::stoul(a.fin)) << "Fin";
  EXPECT_EQ(TextAt(record, 81), Cp866(a.address)) << "Address";
  EXPECT_EQ(record[107], a.medal ? 1 : 0) << "Medal";
  EXPECT_EQ(TextAt(record, 108), Cp866(a.speciality)) << "Speciality";
}

class RecordsE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!TmuxAvailable(&why)) GTEST_SKIP() << why;
  }
};

TEST_F(RecordsE2e, AddTwoViewOneDeleteOne) {
  const Typed ivanov = {.code = "517",
                        .sec_name = "Иванов",
                        .first_name = "Иван",
                        .patronymic = "Петрович",
                        .birth = "2005",
                        .school = "Школа № 5 г. Тверь",
                        .fin = "2022",
                        .address = "ул. Ленина, 10-12",
                        .medal = true,
                        .speciality = "Физика"};
  const Typed petrova = {.code = "1024",
                         .sec_name = "Петрова",
                         .first_name = "Анна",
                         .patronymic = "Сергеевна",
                         .birth = "2006",
                         .school = "Лицей № 2",
                         .fin = "2023",
                         .address = "пр. Мира, 7",
                         .medal = false,
                         .speciality = "Математика"};
  TmuxPane pane;
  ASSERT_TRUE(AtMenu(pane));
  EXPECT_FALSE(pane.HasFile("vermola.dat"));

  // Two forms, a yes between them, then a no: the pause stands where the question was.
  pane.SendKeys({"2"});
  ASSERT_TRUE(FillForm(pane, ivanov));
  ASSERT_TRUE(WaitForPrompt(pane, kContinueQuestion));
  EXPECT_TRUE(ShowsRows(pane, FormRows(ivanov)));
  EXPECT_EQ(pane.ReadFile("vermola.dat").size(), static_cast<size_t>(kRecordSize))
      << "the record is stored before the question";
  pane.SendKeys({"Enter"});
  ASSERT_TRUE(FillForm(pane, petrova));
  ASSERT_TRUE(WaitForPrompt(pane, kContinueQuestion));
  EXPECT_TRUE(ShowsRows(pane, FormRows(petrova)));
  pane.SendKeys({"Escape"});
  ASSERT_TRUE(WaitForPrompt(pane, kPause));
  EXPECT_EQ(pane.Cursor(), std::make_pair(26, 12));

  const std::string added = pane.ReadFile("vermola.dat");
  ASSERT_EQ(added.size(), static_cast<size_t>(2 * kRecordSize));
  // 517, Иванов: the flag, the number low byte first, the length, then the CP866 letters.
  EXPECT_EQ(added.substr(0, 10), std::string("\x00\x05\x02\x06\x88\xA2\xA0\xAD\xAE\xA2", 10));
  ExpectStored(added.substr(0, kRecordSize), ivanov);
  ExpectStored(added.substr(kRecordSize), petrova);

  // The first one's card, on a screen of its own.
  ASSERT_TRUE(BackAtMenu(pane));
  pane.SendKeys({"4"});
  ASSERT_TRUE(Answer(pane, kCodeLabel, "517"));
  EXPECT_TRUE(ShowsRows(pane, Padded(
                                  {
                                      "Личные данные абитуриента",
                                      "",
                                      "Регистрационный номер: 517",
                                      "Фамилия:               Иванов",
                                      "Имя:                   Иван",
                                      "Отчество:              Петрович",
                                      "Год рождения:          2005",
                                      "Учебное заведение:     Школа № 5 г. Тверь",
                                      "Год окончания:         2022",
                                      "Адрес:                 ул. Ленина, 10-12",
                                      "Медаль:                Да",
                                      "Специальность:         Физика",
                                      "",
                                      kPause,
                                  },
                                  25)));

  // The second one deleted: below the menu, one byte of the file changed, at offset 124.
  ASSERT_TRUE(BackAtMenu(pane));
  pane.SendKeys({"3"});
  ASSERT_TRUE(Answer(pane, kCodeLabel, "1024"));
  std::vector<std::string> deleted = MenuRows();
  for (const char* row : {"", "----- Удаление записей -----", "Регистрационный номер: 1024",
                          "Запись удалена", "", kPause}) {
    deleted.push_back(row);
  }
  EXPECT_TRUE(ShowsRows(pane, Padded(deleted, 25)));
  std::string expected = added;
  expected[kRecordSize] = 1;
  EXPECT_EQ(pane.ReadFile("vermola.dat"), expected);

  // It is gone for the lookup, and the file stays as it is.
  ASSERT_TRUE(BackAtMenu(pane));
  pane.SendKeys({"4"});
  ASSERT_TRUE(Answer(pane, kCodeLabel, "1024"));
  ASSERT_TRUE(WaitForPrompt(pane, kPause));
  EXPECT_EQ(pane.Rows()[13], "Запись не найдена");
  ASSERT_TRUE(BackAtMenu(pane));
  pane.SendKeys({"0"});
  ASSERT_TRUE(pane.WaitForExit()) << pane.Screen();
  EXPECT_EQ(pane.ExitCode(), 0);
  EXPECT_EQ(pane.ReadFile("vermola.dat"), expected);
}

// On an 80x24 terminal the 25-row screen shows through a 24-row window that keeps the cursor's
// row in sight. Empty lines typed before the registration number are passed over, and push the
// form down until its last question stands on row 25.
TEST_F(RecordsE2e, On80x24TheFormFollowsTheCursorDownToRow25) {
  const Typed a = {.code = "517",
                   .sec_name = "Иванов",
                   .first_name = "Иван",
                   .patronymic = "Петрович",
                   .birth = "2005",
                   .school = "Школа № 5",
                   .fin = "2022",
                   .address = "ул. Мира, 1",
                   .medal = true,
                   .speciality = "Физика"};
  PaneOptions options;
  options.rows = 24;
  TmuxPane pane(options);
  ASSERT_TRUE(AtMenu(pane, 24));
  pane.SendKeys({"2"});
  ASSERT_TRUE(WaitForPrompt(pane, kCodeLabel));
  pane.SendKeys(std::vector<std::string>(13, "Enter"));
  pane.Type(a.code);
  pane.SendKeys({"Enter"});
  ASSERT_TRUE(FillForm(pane, a, 1));
  ASSERT_TRUE(WaitForPrompt(pane, kContinueQuestion));

  // The 25 rows of the screen: the number stands alone, 13 rows below its label.
  std::vector<std::string> screen = {"Вводите данные", kCodeLabel};
  screen.resize(14);
  for (const std::string& row : FormRows(a)) {
    if (row.starts_with(kCodeLabel)) {
      screen.push_back(a.code);
    } else if (row != "Вводите данные" && screen.size() < 25) {
      screen.push_back(row);
    }
  }
  ASSERT_EQ(screen.size(), 25u);
  ASSERT_EQ(screen[24], kContinueQuestion);
  screen[1] = Shown(Cp866(kCodeLabel));
  EXPECT_TRUE(ShowsRows(pane, std::vector<std::string>(screen.begin() + 1, screen.end())));
  EXPECT_EQ(pane.Cursor(), std::make_pair(24, 24));

  // Erasing the question on the bottom row scrolls the screen up one row; the pause then takes
  // the bottom row.
  pane.SendKeys({"Escape"});
  ASSERT_TRUE(WaitForPrompt(pane, kPause));
  screen[24] = "";
  screen.erase(screen.begin());
  screen.push_back(kPause);
  EXPECT_TRUE(ShowsRows(pane, std::vector<std::string>(screen.begin() + 1, screen.end())));
  EXPECT_EQ(pane.Cursor(), std::make_pair(26, 24));
  ExpectStored(pane.ReadFile("vermola.dat"), a);
  // The menu, drawn again from a cleared screen with the cursor on row 11, is shown from its
  // first row: the window does not stay down where the form left it.
  ASSERT_TRUE(BackAtMenu(pane, 24));
}

// One step of typing at the surname: text typed, a key pressed, or a wait until the program has
// taken everything so far and the surname's entry is empty again (after Esc, so that what is
// typed next is not read as Alt and a letter).
struct Step {
  enum Kind { kType, kKey, kEmptyAgain } kind;
  std::string text;
};
Step Type(std::string text) { return {Step::kType, std::move(text)}; }
Step Key(std::string name) { return {Step::kKey, std::move(name)}; }
Step EmptyAgain() { return {Step::kEmptyAgain, ""}; }

TEST_F(RecordsE2e, LineEntryEditsAsShownAndStoresTheLineCutToTheField) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string shown;   // the entry on the screen, after the label
    std::string stored;  // the surname stored
  };
  const Case cases[] = {
      {"Backspace takes back Cyrillic letters one by one",
       {Type("Иваноыа"), Key("BSpace"), Key("BSpace"), Type("в")},
       "Иванов",
       "Иванов"},
      {"Backspace down to nothing and past it",
       {Type("Ёж"), Key("BSpace"), Key("BSpace"), Key("BSpace"), Type("Юрьев")},
       "Юрьев",
       "Юрьев"},
      {"Esc clears the line",
       {Type("Петр"), Key("Escape"), EmptyAgain(), Type("Сидоров")},
       "Сидоров",
       "Сидоров"},
      {"a character CP866 lacks is not taken", {Type("Ли€сов")}, "Лисов", "Лисов"},
      {"a long surname is shown whole and stored cut to 20",
       {Type("Преображенский-Тихомиров")},
       "Преображенский-Тихомиров",
       "Преображенский-Тихом"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TmuxPane pane;
    ASSERT_TRUE(AtMenu(pane));
    pane.SendKeys({"2"});
    ASSERT_TRUE(Answer(pane, kCodeLabel, "7"));
    ASSERT_TRUE(WaitForPrompt(pane, kSecNameLabel));
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::kType:
          pane.Type(step.text);
          break;
        case Step::kKey:
          pane.SendKeys({step.text});
          break;
        case Step::kEmptyAgain:
          ASSERT_TRUE(WaitForPrompt(pane, kSecNameLabel));
          break;
      }
    }
    ASSERT_TRUE(pane.WaitForText(kSecNameLabel + c.shown)) << pane.Screen();
    EXPECT_EQ(pane.Rows()[2], kSecNameLabel + c.shown);
    pane.SendKeys({"Enter"});
    ASSERT_TRUE(FillRest(pane));
    ASSERT_TRUE(WaitForPrompt(pane, kContinueQuestion));
    EXPECT_EQ(pane.Rows()[2], kSecNameLabel + c.shown);
    const std::string stored = pane.ReadFile("vermola.dat");
    ASSERT_EQ(stored.size(), static_cast<size_t>(kRecordSize));
    EXPECT_EQ(TextAt(stored, 3), Cp866(c.stored));
  }
}

}  // namespace
