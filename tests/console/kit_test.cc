// The pause, the yes/no question and ReadKeyIn, on the screen model with scripted keys.
#include "console/kit.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "tests/support/harness.h"
#include "text/cp866.h"

namespace {

// The scripted console is shared state, so it is started afresh before a test writes text or
// queues keys.
class KitTest : public ::testing::Test {
 protected:
  void SetUp() override { StartScriptedConsole(); }
};

TEST_F(KitTest, AskYesNoAnswers) {
  struct Case {
    std::string key;
    bool yes;
  };
  // In CP866 0x8d and 0xad are Н and н, which sit on the y key of a Russian keyboard, and 0x92 and
  // 0xe2 are Т and т, on the n key, so the answer works in either layout.
  const Case cases[] = {
      {"\r", true},
      {"y", true},
      {"Y", true},
      {"\x8d", true},
      {"\xad", true},
      {"\x1b", false},
      {"n", false},
      {"N", false},
      {"\x92", false},
      {"\xe2", false},
      {"q1 \b\x80\xe3y", true},  // other keys are passed over
  };
  for (const Case& c : cases) {
    StartScriptedConsole();
    WriteLine("above");
    TypeKeys(c.key);
    // Starts as the wrong answer, so a call that never sets it fails the check below.
    bool yes = !c.yes;
    EXPECT_EQ(RunScript([&] { yes = AskYesNo("Question [y/n] ?"); }).kind, RunOutcome::kReturned);
    EXPECT_EQ(yes, c.yes) << c.key;
    // Erased, never echoed, and the cursor back where the question began.
    EXPECT_EQ(ScreenPicture(), "above");
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 2);
  }
}

TEST_F(KitTest, AskYesNoWaitsShowingTheQuestion) {
  WriteLine("above");
  TypeKeys("x");
  // The x is passed over and the script then runs out, which ends the run with the question still
  // on the screen.
  EXPECT_EQ(RunScript([] { AskYesNo("Сортировать данные [y/n] ?"_cp866); }).kind,
            RunOutcome::kWaitingForKeys);
  EXPECT_EQ(ScreenPicture(), "above\nСортировать данные [y/n] ?");
  // The question takes 26 cells, one for each CP866 byte, so the cursor waits in column 27.
  EXPECT_EQ(CursorColumn(), 27);
}

TEST_F(KitTest, AskYesNoOnTheBottomRowScrollsFirst) {
  // The 24 line ends leave the cursor on row 25, so the question itself stands on the bottom row.
  for (int row = 1; row <= 24; ++row) WriteLine("row " + std::to_string(row));
  TypeKeys("y");
  RunScript([] { AskYesNo("Question [y/n] ?"); });
  // The line end after the blanks scrolled the screen by one row.
  EXPECT_EQ(ScreenRow(1).substr(0, 5), "row 2");
  EXPECT_EQ(ScreenRow(23).substr(0, 6), "row 24");
  EXPECT_EQ(ScreenRow(24), std::string(80, ' '));
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 25);
}

TEST_F(KitTest, AskYesNoWithErasingOffEchoesTheAnswer) {
  StartKit(/*erase_prompts=*/false);
  TypeKeys("\x1b");
  RunScript([] { AskYesNo("Q ?"); });
  // Escape counts as no and is echoed as n, not as its own byte.
  EXPECT_EQ(ScreenPicture(), "Q ?n");
  EXPECT_EQ(CursorRow(), 2);
}

TEST_F(KitTest, PressAnyKeyTakesOneByteAndBlanksItself) {
  WriteLine("text");
  Write("xx");
  // The explicit length keeps the leading 0 byte, which would otherwise end the literal at once.
  // PressAnyKey takes that 0 and leaves 0x48 for the next read.
  TypeKeys(std::string("\0\x48", 2));  // Up: its scan code stays waiting
  RunScript(PressAnyKey);
  EXPECT_EQ(ScreenPicture(), "text\nxx");
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 3);
  uint8_t next = 0;
  RunScript([&] { next = ReadKeyCode(); });
  EXPECT_EQ(next, 0x48);
}

TEST_F(KitTest, PressAnyKeyWaitsShowingItsPrompt) {
  EXPECT_EQ(RunScript(PressAnyKey).kind, RunOutcome::kWaitingForKeys);
  EXPECT_EQ(ScreenPicture(), "Press any key to continue");
}

TEST_F(KitTest, PromptsTakeAPendingStatusSoTheyAreSeen) {
  FailIo(kIoBadNumber);
  EXPECT_EQ(RunScript(PressAnyKey).kind, RunOutcome::kWaitingForKeys);
  EXPECT_EQ(ScreenPicture(), "Press any key to continue");
  StartScriptedConsole();
  FailIo(kIoBadNumber);
  EXPECT_EQ(RunScript([] { AskYesNo("Q ?"); }).kind, RunOutcome::kWaitingForKeys);
  EXPECT_EQ(ScreenPicture(), "Q ?");
}

TEST_F(KitTest, ReadKeyInTestsEachByteBySelf) {
  constexpr KeySet kDigits = {'1', '2'};
  // The a, the Escape and the 0 are passed over one at a time. The 0 does not claim the byte after
  // it, so 0x31 is accepted as a digit.
  TypeKeys(std::string("a\x1b\0\x31", 4));  // the scan code 0x31 is the byte '1'
  uint8_t key = 0;
  RunScript([&] { key = ReadKeyIn(kDigits); });
  EXPECT_EQ(key, '1');
  EXPECT_EQ(ScreenPicture(), "");
}

}  // namespace
