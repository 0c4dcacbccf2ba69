// Controls of the scripted terminal that the tests link in place of the tty.
#ifndef VERMOLA_TESTS_SUPPORT_SCRIPT_TERMINAL_H_
#define VERMOLA_TESTS_SUPPORT_SCRIPT_TERMINAL_H_

#include <string>
#include <string_view>

// Thrown out of a key wait when the script has no more keys.
struct ScriptKeysRanOut {};

// Thrown where the program would end.
struct ScriptProgramEnded {
  int code;
  std::string last_words;
};

void ScriptTypeKeys(std::string_view bytes);
void ScriptTypeBreak();
void ScriptReset();

#endif  // VERMOLA_TESTS_SUPPORT_SCRIPT_TERMINAL_H_
