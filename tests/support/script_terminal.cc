// The terminal of the tests: keys come from a script, nothing is shown, and the end of the run
// unwinds to the harness instead of leaving the process.
#include "tests/support/script_terminal.h"

#include <string>

#include "console/terminal.h"

namespace {

std::string Script;
bool ScriptBreak = false;

}  // namespace

void ScriptTypeKeys(std::string_view bytes) { Script.append(bytes); }

void ScriptTypeBreak() { ScriptBreak = true; }

void ScriptReset() {
  Script.clear();
  ScriptBreak = false;
}

bool StartTerminal(std::string*) { return true; }

void ShowScreen(const Screen&) {}

TypedKeys ReadTerminal(bool wait) {
  TypedKeys typed;
  typed.bytes.swap(Script);
  // The break is pressed once the program waits for a key beyond those typed before it.
  if (wait && ScriptBreak && typed.bytes.empty()) {
    ScriptBreak = false;
    typed.brk = true;
  }
  if (wait && typed.bytes.empty() && !typed.brk) throw ScriptKeysRanOut{};
  return typed;
}

// Nothing reaches the scripted run from outside while it works.
void BeginLongWork() {}
void EndLongWork() {}

void EndTerminalRun(int code, std::string_view last_words) {
  throw ScriptProgramEnded{code, std::string(last_words)};
}
