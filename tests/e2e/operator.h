// What an operator does at the program in a tmux pane: looks where the program asks, then answers
// there. Texts are UTF-8, as the terminal shows them.
//
//   ASSERT_TRUE(Answer(pane, "Фамилия:               ", "Иванов"));
//   ASSERT_TRUE(Press(pane, "Медаль [y/n] ?", "Escape"));
//   EXPECT_TRUE(ShowsRows(pane, expected_rows));
#ifndef VERMOLA_TESTS_E2E_OPERATOR_H_
#define VERMOLA_TESTS_E2E_OPERATOR_H_

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/tmux_driver.h"

// Waits until the program asks prompt: the cursor's row reads prompt from column 1 (its trailing
// blanks aside) and the cursor stands right after it, blanks included. The program has then
// written the prompt and waits for the answer there.
::testing::AssertionResult WaitForPrompt(TmuxPane& pane, std::string_view prompt,
                                         int timeout_ms = kPatienceMs);

// Waits for prompt, then types text and presses Enter.
::testing::AssertionResult Answer(TmuxPane& pane, std::string_view prompt, std::string_view text);

// Waits for prompt, then presses key, by its tmux name ("Enter", "Escape", "3").
::testing::AssertionResult Press(TmuxPane& pane, std::string_view prompt, const std::string& key);

inline constexpr char kPause[] = "Press any key to continue";

// The main menu's ten rows.
const std::vector<std::string>& MenuRows();

// Waits for the menu on a terminal of rows rows, with its cursor below it.
::testing::AssertionResult AtMenu(TmuxPane& pane, size_t rows = 25);

// Answers the menu's pause, then waits for the menu.
::testing::AssertionResult BackAtMenu(TmuxPane& pane, size_t rows = 25);

// Waits until the pane's rows are rows exactly; on failure shows both pictures.
::testing::AssertionResult ShowsRows(TmuxPane& pane, const std::vector<std::string>& rows,
                                     int timeout_ms = kPatienceMs);

// A CP866 line as the terminal shows it: UTF-8, trailing blanks cut.
std::string Shown(std::string_view cp866_line);

// rows padded with empty rows to count rows, as a whole terminal of count rows.
std::vector<std::string> Padded(std::vector<std::string> rows, size_t count);

// Whether the word mode stands in the output of `stty -a`.
bool HasMode(const std::string& stty, const std::string& mode);

// Expects the terminal given back as a shell needs it once the program has ended: echo, line
// editing and signals on, the keypad's transmit mode and the alternate screen off.
void ExpectTerminalGivenBack(TmuxPane& pane);

#endif  // VERMOLA_TESTS_E2E_OPERATOR_H_
