// The main menu as the operator sees it, run with scripted keys.
#include "app/menu.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "tests/support/harness.h"

namespace {

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override { StartScriptedConsole(); }
  ScopedTempDir dir_;
};

TEST_F(MenuTest, ShowsTheMenuAndWaitsBelowIt) {
  EXPECT_EQ(RunScript(MainMenu).kind, RunOutcome::kWaitingForKeys);
  EXPECT_EQ(ScreenPicture(), kMenuPicture);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 11);
}

TEST_F(MenuTest, OtherKeysChangeNothing) {
  TypeKeys(std::string("6789aZ\r\b \t\0\x3b", 12));
  EXPECT_EQ(RunScript(MainMenu).kind, RunOutcome::kWaitingForKeys);
  EXPECT_EQ(ScreenPicture(), kMenuPicture);
  EXPECT_EQ(CursorRow(), 11);
}

TEST_F(MenuTest, EscAndZeroSayGoodByeAndEndWithZero) {
  for (const std::string& key : {std::string("\x1b"), std::string("0"), std::string("\0\x1b", 2)}) {
    StartScriptedConsole();
    TypeKeys(key);
    RunOutcome outcome = RunScript(MainMenu);
    EXPECT_EQ(outcome.kind, RunOutcome::kProgramEnded);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.last_words, "Good bye");
    EXPECT_EQ(ScreenPicture(), "Good bye");
    EXPECT_EQ(CursorRow(), 2);
  }
}

TEST_F(MenuTest, PauseTakesOnlyTheZeroOfAKeyWithoutACharacterCode) {
  // Alt+B answers the pause after a command: its scan code 48 is the byte '0', which the menu
  // then reads as its own key.
  TypeKeys(std::string("35\r\0\x30", 5));
  RunOutcome outcome = RunScript(MainMenu);
  EXPECT_EQ(outcome.kind, RunOutcome::kProgramEnded);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(ScreenPicture(), "Good bye");
}

TEST_F(MenuTest, BreakAtTheMenuEndsWith255) {
  TypeBreak();
  RunOutcome outcome = RunScript(MainMenu);
  EXPECT_EQ(outcome.kind, RunOutcome::kProgramEnded);
  EXPECT_EQ(outcome.exit_code, 255);
  EXPECT_EQ(ScreenPicture(), std::string(kMenuPicture) + "\n^C");
}

}  // namespace
