/*
 * Drives a program in a tmux pane by polling its screen and cursor, sending a key only once the
 * expected prompt is in place. The prompt wait underlies the answering, key-pressing and menu
 * helpers, which hand its failure back so a test can stop there. Whole-screen comparisons go
 * through the pane's own wait, and failures carry a numbered picture of the rows. The remaining
 * helpers prepare expected rows and check the terminal's modes after exit.
 */
#include "tests/e2e/operator.h"

#include <cstdint>
#include <sstream>

#include "text/cp866.h"

namespace {

constexpr int kPollStepMs = 10;

// Characters of UTF-8 text: every byte but the continuation bytes starts one.
int CharacterCount(std::string_view utf8) {
  int count = 0;
  for (char c : utf8) count += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return count;
}

std::string WithoutTrailingBlanks(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  // Text that is empty or all blanks finds no last character, and npos becomes length 0.
  return std::string(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

std::string Picture(const std::vector<std::string>& rows) {
  std::string picture;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Rows are numbered from 1, as the cursor's row is in the failure message.
    picture += std::to_string(i + 1) + "|" + rows[i] + "\n";
  }
  return picture;
}

}  // namespace

::testing::AssertionResult WaitForPrompt(TmuxPane& pane, std::string_view prompt, int timeout_ms) {
  const std::string row_text = WithoutTrailingBlanks(prompt);
  // Columns count from 1, and the prompt's trailing blanks count too: the 25 characters of kPause
  // put the cursor at column 26.
  const int column = CharacterCount(prompt) + 1;
  int64_t deadline = NowMs() + timeout_ms;
  for (;;) {
    std::pair<int, int> cursor = pane.Cursor();
    std::vector<std::string> rows = pane.Rows();
    // The row bounds are tested first, so the index cursor.second - 1 stays inside rows.
    if (cursor.first == column && cursor.second >= 1 &&
        cursor.second <= static_cast<int>(rows.size()) && rows[cursor.second - 1] == row_text) {
      return ::testing::AssertionSuccess();
    }
    // The deadline is tested after a look at the pane, so even a timeout of 0 looks once.
    if (NowMs() >= deadline) {
      return ::testing::AssertionFailure() << "not asked \"" << prompt << "\"; cursor at column "
                                           << cursor.first << ", row " << cursor.second << " of\n"
                                           << Picture(rows);
    }
    SleepMs(kPollStepMs);
  }
}

::testing::AssertionResult Answer(TmuxPane& pane, std::string_view prompt, std::string_view text) {
  ::testing::AssertionResult asked = WaitForPrompt(pane, prompt);
  if (!asked) return asked;
  // Empty text sends Enter alone.
  if (!text.empty()) pane.Type(text);
  pane.SendKeys({"Enter"});
  return asked;
}

::testing::AssertionResult Press(TmuxPane& pane, std::string_view prompt, const std::string& key) {
  ::testing::AssertionResult asked = WaitForPrompt(pane, prompt);
  if (!asked) return asked;
  pane.SendKeys({key});
  return asked;
}

::testing::AssertionResult ShowsRows(TmuxPane& pane, const std::vector<std::string>& rows,
                                     int timeout_ms) {
  if (pane.WaitForRows(rows, timeout_ms)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the terminal shows\n"
                                       << Picture(pane.Rows()) << "instead of\n"
                                       << Picture(rows);
}

const std::vector<std::string>& MenuRows() {
  static const std::vector<std::string> kRows = {
      "Vermola 1.0: база данных абитуриентов",
      "",
      "--- Основное меню ---",
      "",
      "1. Просмотреть базу",
      "2. Добавить запись",
      "3. Удалить запись",
      "4. Просмотреть запись",
      "5. Вывести в файл",
      "0. Закончить работу",
  };
  return kRows;
}

::testing::AssertionResult AtMenu(TmuxPane& pane, size_t rows) {
  // The rows must match first: the empty prompt below is met by any blank row with the cursor in
  // column 1.
  if (auto r = ShowsRows(pane, Padded(MenuRows(), rows)); !r) return r;
  return WaitForPrompt(pane, "");
}

::testing::AssertionResult BackAtMenu(TmuxPane& pane, size_t rows) {
  if (auto r = Press(pane, kPause, "Space"); !r) return r;
  return AtMenu(pane, rows);
}

std::string Shown(std::string_view cp866_line) {
  return WithoutTrailingBlanks(cp866::ToUtf8(cp866_line));
}

std::vector<std::string> Padded(std::vector<std::string> rows, size_t count) {
  // A count below the number of rows cuts the list instead of padding it.
  rows.resize(count);
  return rows;
}

bool HasMode(const std::string& stty, const std::string& mode) {
  std::istringstream words(stty);
  for (std::string word; words >> word;) {
    // Whole words are compared, so "-echo", a mode turned off, does not pass for "echo".
    if (word == mode) return true;
  }
  return false;
}

void ExpectTerminalGivenBack(TmuxPane& pane) {
  const std::string stty = pane.TtyModesAfterExit();
  EXPECT_TRUE(HasMode(stty, "echo")) << stty;
  EXPECT_TRUE(HasMode(stty, "icanon")) << stty;
  EXPECT_TRUE(HasMode(stty, "isig")) << stty;
  EXPECT_EQ(pane.Format("#{alternate_on} #{keypad_cursor_flag}"), "0 0");
}
