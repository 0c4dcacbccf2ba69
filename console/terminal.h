// The device under the console: it shows the screen model and turns what the operator types into
// console key bytes. terminal.cc drives the user's tty and is the only code that touches it; the
// tests link a scripted device in its place.
#ifndef VERMOLA_CONSOLE_TERMINAL_H_
#define VERMOLA_CONSOLE_TERMINAL_H_

#include <string>
#include <string_view>

struct Screen;

// What has been typed since the last read.
struct TypedKeys {
  std::string bytes;  // console key bytes in typed order; a key without a character code is 0
                      // followed by its scan code
  bool brk = false;   // the break key came (Ctrl-C, or SIGINT from elsewhere)
};

// Takes the terminal over. Returns false, with a one-line reason in *reason and nothing changed,
// when there is no usable terminal.
bool StartTerminal(std::string* reason);

// Shows s. The painting may be put off briefly during a burst of output; a wait for keys and
// the end of the run always show the latest screen first.
void ShowScreen(const Screen& s);

// Collects what has been typed. With wait, first sleeps, using no CPU, until at least one key
// byte or the break is there. A resize redraws the screen at once; a lost terminal or a
// termination signal ends the run from here.
TypedKeys ReadTerminal(bool wait);

// Long work, during which nobody reads keys (loading, sorting, a long report): from BeginLongWork
// to EndLongWork the break key and termination signals end the run at once, from the signal
// handlers, with the terminal given back; the break's last words are "^C" and exit code 255.
// Key bytes typed meanwhile wait for the next read. Outside, both are acted on at the next read.
void BeginLongWork();
void EndLongWork();

// Ends the run: gives the terminal back as it was found, leaves last_words (CP866, one line)
// visible on it and exits with code.
[[noreturn]] void EndTerminalRun(int code, std::string_view last_words);

#endif  // VERMOLA_CONSOLE_TERMINAL_H_
