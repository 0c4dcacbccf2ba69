/*
 * Drives console code from a script: StartScriptedConsole resets the state, TypeKeys queues input,
 * RunScript turns the terminal's two exceptions into an outcome, and ScreenPicture reads back what
 * was drawn. The script outlives a single run, so StartScriptedConsole comes before any run that
 * must not see keys left by the one before.
 */
#include "tests/support/harness.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/menu.h"
#include "console/console.h"
#include "console/kit.h"
#include "data/record/data_file.h"
#include "data/table/table.h"
#include "tests/support/script_terminal.h"
#include "text/cp866.h"

void StartScriptedConsole() {
  ScriptReset();
  TakeIoStatus();
  std::string reason;
  StartConsole(&reason);
  StartKit();
  BindDataFile();
}

void TypeKeys(std::string_view console_bytes) { ScriptTypeKeys(console_bytes); }

void TypeBreak() { ScriptTypeBreak(); }

RunOutcome RunScript(const std::function<void()>& fn) {
  RunOutcome outcome;
  try {
    fn();
  } catch (const ScriptProgramEnded& ended) {
    outcome.kind = RunOutcome::kProgramEnded;
    outcome.exit_code = ended.code;
    outcome.last_words = ended.last_words;
  } catch (const ScriptKeysRanOut&) {
    outcome.kind = RunOutcome::kWaitingForKeys;
  }
  return outcome;
}

std::string ScreenRow(int row) {
  std::string out;
  const Screen& s = CurrentScreen();
  for (int column = 1; column <= kScreenColumns; ++column) {
    cp866::AppendUtf8(cp866::DisplayGlyph(s.cells[row - 1][column - 1]), &out);
  }
  return out;
}

std::string ScreenPicture() {
  std::string picture;
  size_t kept = 0;  // length of the picture up to its last non-empty row
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string line = ScreenRow(row);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line is
    // erased.
    line.erase(line.find_last_not_of(' ') + 1);
    if (row > 1) picture += '\n';
    picture += line;
    if (!line.empty()) kept = picture.size();
  }
  // Rows "a", "", "b" and then only blank ones leave kept at 4: the inner empty row stays, the
  // newlines after "b" go.
  picture.resize(kept);
  return picture;
}

std::string MenuBelow(const std::string& keys) {
  StartScriptedConsole();
  TypeKeys(keys);
  EXPECT_EQ(RunScript(MainMenu).kind, RunOutcome::kWaitingForKeys);
  ReleaseTable();
  std::string picture = ScreenPicture();
  if (picture.rfind(kMenuPicture, 0) == 0) picture.erase(0, std::strlen(kMenuPicture));
  return picture;
}
