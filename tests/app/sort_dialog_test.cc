// The sort and selection dialogue on the screen model with scripted keys.
#include "app/sort_dialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/console.h"
#include "data/table/table.h"
#include "tests/support/harness.h"
#include "tests/support/loaded_table.h"
#include "tests/support/records.h"
#include "text/cp866.h"

namespace {

// Nine rows in UTF-8, the form ScreenPicture is compared in. The questions that follow therefore
// start on row 10, the row the cursor checks below rely on.
const char kFieldMenu[] =
    "По какому полю сортировать ?\n"
    "\n"
    "1.Code\n"
    "2.SecName\n"
    "3.Birth\n"
    "4.School\n"
    "5.Fin\n"
    "6.Address\n"
    "7.Speciality";

// Keys are typed ahead and the dialogue is run from its start. When they run out, the run ends as
// kWaitingForKeys and the screen can be examined in mid-dialogue; when they answer everything it
// ends as kReturned.
class SortDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartScriptedConsole();
    // Text already on the screen makes a dialogue that fails to clear it show up in the picture
    // comparison.
    WriteLine("left by the command");
  }
  void TearDown() override { ReleaseTable(); }

  // File order, code order and birth order all differ: ascending codes give BCA, ascending births
  // CAB. The result string thus tells which key was sorted by and in which direction.
  static void LoadThree() {
    LoadRecords({
        MakeApplicant({.code = 3, .sec_name = "Иванов", .first_name = "A", .birth = 1990}),
        MakeApplicant({.code = 1, .sec_name = "ПЕТРОВ", .first_name = "B", .birth = 1991}),
        MakeApplicant({.code = 2, .sec_name = "Сидорин", .first_name = "C", .birth = 1989}),
    });
  }

  // The names (first names) of the shown records, in table order.
  static std::string Shown() {
    std::string names;
    for (uint32_t i = 0; i < Table.Count; ++i) {
      const Applicant& record = RecordInOrder(Table, i);
      // Records marked deleted stay within Table.Count, so the flag has to be tested for each one.
      if (!IsDeleted(record)) names += cp866::ToUtf8(GetText(record, FirstName));
    }
    return names;
  }

  ScopedTempDir dir_;
};

TEST_F(SortDialogTest, FieldChoiceTakesOnlyTheSevenDigits) {
  // The literal is split after \x1b because a hex escape would swallow the digits 0, 8 and a. The
  // length is given because F1 arrives as a zero byte and \x3b, and the zero would end a plain C
  // string.
  const std::string ignored(
      "\x1b"
      "08a\r\0\x3b",
      7);  // Esc, 0, 8, a, Enter, F1
  TypeKeys(ignored);
  EXPECT_EQ(RunScript(SortAndSelectDialog).kind, RunOutcome::kWaitingForKeys);
  EXPECT_EQ(ScreenPicture(), kFieldMenu);  // cleared, and nothing echoed
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 10);

  // The second run starts the dialogue over, so the ignored keys are typed again before the 2 that
  // is accepted.
  TypeKeys(ignored + "2");
  EXPECT_EQ(RunScript(SortAndSelectDialog).kind, RunOutcome::kWaitingForKeys);
  EXPECT_EQ(ScreenPicture(), std::string(kFieldMenu) + "\nСортировать по возрастанию [y/n] ?");
}

TEST_F(SortDialogTest, BothQuestionsStandOnTheRowBelowTheFields) {
  TypeKeys("2y");
  EXPECT_EQ(RunScript(SortAndSelectDialog).kind, RunOutcome::kWaitingForKeys);
  // The selection question has taken the place of the direction question on row 10 instead of
  // going below it.
  EXPECT_EQ(ScreenPicture(),
            std::string(kFieldMenu) + "\nДелать выборку по ключевому полю [y/n] ?");
  EXPECT_EQ(CursorRow(), 10);
}

TEST_F(SortDialogTest, SortsAndSelects) {
  struct Case {
    const char* keys;
    const char* below;  // the screen below the field list
    const char* shown;
  };
  // Keys are the field digit, y or n for ascending, y or n for selecting, then the text or the two
  // bounds. "ов" finds both Иванов and ПЕТРОВ, so case does not count, while an empty text selects
  // nothing. A number ends at a blank, and empty lines before it are passed over. The bound -5
  // must stay negative: cut to the two bytes of Birth it would be 65531 and hide all three
  // records.
  const Case cases[] = {
      {"1nn", "", "ACB"},
      {"1yn", "", "BCA"},
      {"\x1b"
       "91\x1bn",
       "", "ACB"},  // Esc at the direction question: descending
      {"2yyов\r", "Фамилия (SecName): ов", "AB"},
      {"2yy\r", "Фамилия (SecName):", ""},
      {"3yy1990\r1991\r", "Наименьшее значение: 1990\nНаибольшее значение: 1991", "AB"},
      {"3yy1990 2000\r1990\r", "Наименьшее значение: 1990 2000\nНаибольшее значение: 1990", "A"},
      {"3yy\r 1990\r1991\r", "Наименьшее значение:\n 1990\nНаибольшее значение: 1991", "AB"},
      {"3yy1991\r1989\r", "Наименьшее значение: 1991\nНаибольшее значение: 1989", ""},
      {"3ny-5\r70000\r", "Наименьшее значение: -5\nНаибольшее значение: 70000", "BAC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    StartScriptedConsole();
    LoadThree();
    // The console takes CP866 bytes, one per character, so Cyrillic keys must be converted first.
    TypeKeys(cp866::FromUtf8(c.keys));
    EXPECT_EQ(RunScript(SortAndSelectDialog).kind, RunOutcome::kReturned);
    const std::string below = c.below;
    EXPECT_EQ(ScreenPicture(), std::string(kFieldMenu) + (below.empty() ? "" : "\n" + below));
    EXPECT_EQ(Shown(), c.shown);
    EXPECT_FALSE(IoStatusPending());
    ReleaseTable();
  }
}

TEST_F(SortDialogTest, EachTextKeyHasItsPrompt) {
  struct Case {
    char digit;
    const char* prompt;
  };
  const Case cases[] = {{'2', "Фамилия (SecName): "},
                        {'4', "Учебное заведение (School): "},
                        {'6', "Адрес (Address): "},
                        {'7', "Специальность (Speciality): "}};
  for (const Case& c : cases) {
    StartScriptedConsole();
    TypeKeys(std::string(1, c.digit) + "yy");
    EXPECT_EQ(RunScript(SortAndSelectDialog).kind, RunOutcome::kWaitingForKeys);
    // The whole row is read because the prompt's trailing blank matters here, and ScreenPicture
    // does not show trailing blanks.
    EXPECT_EQ(ScreenRow(10).substr(0, std::strlen(c.prompt)), c.prompt);
    // Columns are counted in CP866 bytes, one per cell, not in UTF-8 bytes: "Фамилия (SecName): "
    // is 19 characters, so the cursor stands in column 20.
    EXPECT_EQ(CursorColumn(), static_cast<int>(cp866::FromUtf8(c.prompt).size()) + 1);
  }
}

TEST_F(SortDialogTest, TextThatIsNotANumberAsksTheBoundAgainInPlace) {
  LoadThree();
  TypeKeys("3yyabc\r");
  EXPECT_EQ(RunScript(SortAndSelectDialog).kind, RunOutcome::kWaitingForKeys);
  EXPECT_EQ(ScreenPicture(), std::string(kFieldMenu) + "\nНаименьшее значение:");
  // The prompt with its blank takes 21 columns; the rejected abc is erased and typing resumes
  // right behind it.
  EXPECT_EQ(CursorColumn(), 22);
  EXPECT_EQ(CursorRow(), 10);

  struct Case {
    const char* keys;
    const char* below;
    const char* shown;
  };
  // A rejected entry leaves no trace, nor do the empty lines typed before it: in the second case
  // the final picture has both bounds on adjoining rows. The third case rejects twice at the upper
  // bound and keeps the lower one.
  const Case cases[] = {
      {"3yyabc\r1990\r1990\r", "Наименьшее значение: 1990\nНаибольшее значение: 1990", "A"},
      {"3yy\r\r1x 5\r1990\r1990\r", "Наименьшее значение: 1990\nНаибольшее значение: 1990", "A"},
      {"3yy1990\r$$\r-\r1991\r", "Наименьшее значение: 1990\nНаибольшее значение: 1991", "AB"},
      // More than 32 bytes: no number, though its first 32 read as 1990.
      {"3yy000000000000000000000000000019901\r1990\r1990\r",
       "Наименьшее значение: 1990\nНаибольшее значение: 1990", "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // Released at the top of the loop because the first part of the test has already loaded a
    // table; TearDown releases the last one.
    ReleaseTable();
    StartScriptedConsole();
    LoadThree();
    TypeKeys(c.keys);
    EXPECT_EQ(RunScript(SortAndSelectDialog).kind, RunOutcome::kReturned);
    EXPECT_EQ(ScreenPicture(), std::string(kFieldMenu) + "\n" + c.below);
    EXPECT_EQ(Shown(), c.shown);
    // The rejected entries must not leave a failed read's status pending after the dialogue
    // returns.
    EXPECT_FALSE(IoStatusPending());
  }
}

TEST_F(SortDialogTest, BoundAskedAgainWhereItsPromptScrolledTo) {
  // Sixteen empty lines and the text take the screen two rows up from the prompt's row 10.
  LoadThree();
  // From row 10, fifteen Enters reach row 25, the sixteenth scrolls once and the one after abc
  // scrolls again, which puts the prompt on row 8.
  TypeKeys("3yy" + std::string(16, '\r') + "abc\r1990\r1990\r");
  EXPECT_EQ(RunScript(SortAndSelectDialog).kind, RunOutcome::kReturned);
  // The heading and the empty row under it have scrolled off, so the expected picture starts at
  // "1.Code".
  EXPECT_EQ(ScreenPicture(),
            std::string(kFieldMenu).substr(std::strlen("По какому полю сортировать ?\n\n")) +
                "\nНаименьшее значение: 1990\nНаибольшее значение: 1990");
  EXPECT_EQ(Shown(), "A");
}

TEST_F(SortDialogTest, NonNumberThatCopiesThePromptAfterTheScreenScrolled) {
  // The upper bound's prompt on row 25, an empty line, then the prompt's own text as the entry:
  // the screen scrolls by two, and the bound is asked again on the prompt's row, now row 23.
  const std::string keys =
      "3yy" + std::string(14, '\r') + "5\r\r" + cp866::FromUtf8("Наибольшее значение: x\r");
  auto row = [](int r) {
    std::string text = ScreenRow(r);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // erased.
    return text.erase(text.find_last_not_of(' ') + 1);
  };
  LoadThree();
  TypeKeys(keys);
  EXPECT_EQ(RunScript(SortAndSelectDialog).kind, RunOutcome::kWaitingForKeys);
  EXPECT_EQ(row(22), "5");
  // Row 24 held the entry that repeats the prompt. Looking for the prompt's text from the bottom
  // up would stop there, one row too low; the bound must be asked on row 23 and the entry erased.
  EXPECT_EQ(row(23), "Наибольшее значение:");
  EXPECT_EQ(row(24), "");
  EXPECT_EQ(CursorColumn(), 22);
  EXPECT_EQ(CursorRow(), 23);

  ReleaseTable();
  StartScriptedConsole();
  LoadThree();
  TypeKeys(keys + "1990\r");
  EXPECT_EQ(RunScript(SortAndSelectDialog).kind, RunOutcome::kReturned);
  // Bounds 5 and 1990 admit the births 1989 and 1990, in ascending order C and then A.
  EXPECT_EQ(Shown(), "CA");
}

TEST_F(SortDialogTest, EmptyTableStillAsksEveryQuestion) {
  TypeKeys("1yy");
  EXPECT_EQ(RunScript(SortAndSelectDialog).kind, RunOutcome::kWaitingForKeys);
  EXPECT_EQ(ScreenPicture(), std::string(kFieldMenu) + "\nНаименьшее значение:");
  // Typed from the field digit again, as the run before stopped at the lower bound and this one
  // begins anew. Code is a numeric key, so two bounds are asked even with no records to select
  // from.
  TypeKeys("1yy5\r6\r");
  EXPECT_EQ(RunScript(SortAndSelectDialog).kind, RunOutcome::kReturned);
  EXPECT_EQ(Table.Count, 0u);
}

}  // namespace
