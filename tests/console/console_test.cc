// The console over the screen model: output, entries and the break key, with scripted keys.
#include "console/console.h"

#include <gtest/gtest.h>

#include "tests/support/harness.h"
#include "text/cp866.h"

namespace {

// Starts each test on a new scripted console. Tests that loop over cases call StartScriptedConsole
// again themselves, since SetUp runs once per test and not once per case.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { StartScriptedConsole(); }
};

// A pending status makes the write calls do nothing: no text appears and the cursor stays on row
// 1.
TEST_F(ConsoleTest, OutputIsSuppressedWhileAStatusIsPending) {
  FailIo(kIoWriteFault);
  WriteLine("hidden");
  WriteNumber(5);
  EXPECT_EQ(ScreenPicture(), "");
  EXPECT_EQ(CursorRow(), 1);
  // Taking the status also clears it, which is what lets the next two writes reach the screen.
  EXPECT_EQ(TakeIoStatus(), kIoWriteFault);
  WriteLine("shown");
  WriteNumber(-42);
  EXPECT_EQ(ScreenPicture(), "shown\n-42");
}

// The capacity limits what the caller gets, not what may be typed: all 13 characters are echoed,
// ReadText(6) gives the first six, and the rest of the line does not hold up EndEntryLine.
TEST_F(ConsoleTest, TextEntryEchoesAndTakesUpToTheCapacity) {
  Write("Name: ");
  TypeKeys("Ivanov-Petrov\r");
  std::string text;
  RunScript([&] {
    text = ReadText(6);
    EndEntryLine();
  });
  EXPECT_EQ(text, "Ivanov");
  EXPECT_EQ(ScreenPicture(), "Name: Ivanov-Petrov");
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 2);
}

TEST_F(ConsoleTest, EntryLineEditing) {
  struct Case {
    std::string keys;
    std::string want;  // what the entry gives
    std::string echo;  // what the screen shows
  };
  // Backspace on an empty line does nothing, while Esc and 0x7f clear the whole line, on the
  // screen too. Tab and the other control bytes are skipped. The Up arrow case needs its explicit
  // length of 5 because the string holds a zero byte.
  const Case cases[] = {
      {"abc\b\bx\r", "ax", "ax"},
      {"\b\bab\r", "ab", "ab"},
      {"abc\x1bxy\r", "xy", "xy"},
      {"abc\x7fz\r", "z", "z"},
      {"\r", "", ""},
      {std::string("a\0\x48"
                   "b\r",
                   5),
       "ab", "ab"},  // Up arrow is ignored, scan code too
      {"a\tb\x01\x1a"
       "c\r",
       "abc", "abc"},
      {std::string("Иван\r"_cp866.view()), std::string("Иван"_cp866.view()), "Иван"},
  };
  for (const Case& c : cases) {
    // The picture is compared whole, so the echo of the case before must be gone.
    StartScriptedConsole();
    TypeKeys(c.keys);
    std::string text;
    RunOutcome outcome = RunScript([&] {
      text = ReadText(255);
      EndEntryLine();
    });
    EXPECT_EQ(outcome.kind, RunOutcome::kReturned);
    EXPECT_EQ(text, c.want);
    EXPECT_EQ(ScreenPicture(), c.echo);
  }
}

// Of 130 typed bytes the line keeps 126, and the backspace takes one of those, leaving 125. On the
// screen they fill row 1 with 80 and row 2 with 45, followed by the blank that replaced the erased
// one.
TEST_F(ConsoleTest, EntryLineHoldsAtMost126Bytes) {
  TypeKeys(std::string(130, 'a') + "\b" + "\r");
  std::string text;
  RunScript([&] {
    text = ReadText(255);
    EndEntryLine();
  });
  EXPECT_EQ(text, std::string(125, 'a'));
  EXPECT_EQ(ScreenRow(1), std::string(80, 'a'));
  EXPECT_EQ(ScreenRow(2).substr(0, 46), std::string(45, 'a') + " ");
}

TEST_F(ConsoleTest, BackspaceCrossesAWrappedRow) {
  // From column 79 the a and b fill row 3 and the c wraps to row 4. Three backspaces must go back
  // over the wrap, so that z lands in column 79 again.
  MoveCursor(79, 3);
  TypeKeys("abc\b\b\bz\r");
  std::string text;
  RunScript([&] {
    text = ReadText(255);
    EndEntryLine();
  });
  EXPECT_EQ(text, "z");
  EXPECT_EQ(ScreenRow(3).substr(78), "z ");
  EXPECT_EQ(ScreenRow(4).substr(0, 1), " ");
}

TEST_F(ConsoleTest, NumberEntry) {
  struct Case {
    std::string keys;
    int32_t want;
    int status;
    std::string rest;  // what a text entry then finds on the same line, left unread
  };
  // Blanks and empty lines before the number are skipped, and reading stops at the blank after it,
  // which stays for the next entry. A bad run is used up whole: "abc def" leaves " def". With 31
  // zeros and a 7 the run is 32 bytes and reads as 7; one more zero makes it 33 and it is refused.
  const Case cases[] = {
      {"517\r", 517, 0, ""},
      {"  517  tail\r", 517, 0, "  tail"},
      {"\r\r   \r42\r", 42, 0, ""},
      {"-12\r", -12, 0, ""},
      {"$ff\r", 255, 0, ""},
      {"70000\r", 70000, 0, ""},
      {"abc def\r", 0, kIoBadNumber, " def"},
      {"12x\r", 0, kIoBadNumber, ""},
      {"99999999999\r", 0, kIoBadNumber, ""},
      // A run of more than 32 bytes is no number, whatever its first 32 would read as.
      {std::string(32, '0') + " 7\r", 0, 0, " 7"},
      {std::string(31, '0') + "7 1\r", 7, 0, " 1"},
      {std::string(32, '0') + "7 1\r", 0, kIoBadNumber, " 1"},
      {std::string(33, '1') + "\r", 0, kIoBadNumber, ""},
      {std::string(32, '0') + "1abc\r", 0, kIoBadNumber, ""},
  };
  for (const Case& c : cases) {
    StartScriptedConsole();
    TypeKeys(c.keys);
    // No case expects -1, so a script that stops early cannot pass by chance.
    int32_t value = -1;
    int status = -1;
    std::string rest;
    RunScript([&] {
      value = ReadNumber();
      // The status has to be taken before the text entry, because ReadText gives nothing while one
      // is pending.
      status = TakeIoStatus();
      rest = ReadText(255);
      EndEntryLine();
    });
    EXPECT_EQ(value, c.want) << c.keys;
    EXPECT_EQ(status, c.status) << c.keys;
    EXPECT_EQ(rest, c.rest) << c.keys;
  }
}

TEST_F(ConsoleTest, EntriesDoNothingWhileAStatusIsPending) {
  TypeKeys("5\r");
  FailIo(kIoBadNumber);
  // Neither start value is the expected one, so the empty text and the 0 must come from the calls
  // themselves.
  std::string text = "x";
  int32_t number = -1;
  RunOutcome outcome = RunScript([&] {
    text = ReadText(10);
    number = ReadNumber();
    EndEntryLine();
  });
  EXPECT_EQ(outcome.kind, RunOutcome::kReturned);  // no key was waited for
  EXPECT_EQ(text, "");
  EXPECT_EQ(number, 0);
  EXPECT_EQ(TakeIoStatus(), kIoBadNumber);
}

TEST_F(ConsoleTest, KeysWithoutACharacterCodeComeAsTwoBytes) {
  // The length is given because the string starts with a zero byte. The a stands in a literal of
  // its own, as it would otherwise be read as a further hex digit of \x3b.
  TypeKeys(
      std::string("\0\x3b"
                  "a",
                  3));
  std::vector<int> bytes;
  RunScript([&] {
    for (int i = 0; i < 3; ++i) bytes.push_back(ReadKeyCode());
  });
  EXPECT_EQ(bytes, (std::vector<int>{0, 59, 'a'}));
  EXPECT_FALSE(KeyWaiting());
}

// The break does not come back to the caller as a key: it shows ^C, moves to the next row and ends
// the program with exit code 255.
TEST_F(ConsoleTest, BreakAtAKeyReadShowsCaretCAndEndsWith255) {
  Write("abc");
  TypeBreak();
  RunOutcome outcome = RunScript([] { ReadKeyCode(); });
  EXPECT_EQ(outcome.kind, RunOutcome::kProgramEnded);
  EXPECT_EQ(outcome.exit_code, 255);
  EXPECT_EQ(outcome.last_words, "^C");
  EXPECT_EQ(ScreenPicture(), "abc^C");
  EXPECT_EQ(CursorRow(), 2);
}

// No Enter is typed, so it is the break alone that ends the entry, with ^C shown right after the
// characters already echoed.
TEST_F(ConsoleTest, BreakInLineEntryIsNotStored) {
  TypeKeys("ab");
  TypeBreak();
  RunOutcome outcome = RunScript([] { ReadText(10); });
  EXPECT_EQ(outcome.kind, RunOutcome::kProgramEnded);
  EXPECT_EQ(outcome.exit_code, 255);
  EXPECT_EQ(ScreenPicture(), "ab^C");
}

}  // namespace
