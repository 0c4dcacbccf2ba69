// The user's tty. Placeholder: to be replaced by the curses terminal.
#include "console/terminal.h"

#include <unistd.h>

#include <cstdlib>

#include "console/screen.h"

bool StartTerminal(std::string* reason) {
  *reason = "the terminal is not built yet";
  return false;
}

void ShowScreen(const Screen&) {}

TypedKeys ReadTerminal(bool) { return {}; }

void EndTerminalRun(int code, std::string_view) { std::exit(code); }
