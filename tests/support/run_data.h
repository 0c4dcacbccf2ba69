// vermola-data run as a real process, as the shell runs it, for the tests: its standard input
// from bytes or a descriptor, its output and error captured, how it ended.
#ifndef VERMOLA_TESTS_SUPPORT_RUN_DATA_H_
#define VERMOLA_TESTS_SUPPORT_RUN_DATA_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/harness.h"

struct DataResult {
  int code = -1;    // the exit code, or -1 when ended by a signal
  int signal = 0;   // the signal that ended it, or 0
  std::string out;  // standard output, unless it was given elsewhere
  std::string err;  // standard error
};

// How to run it.
struct DataRun {
  std::vector<std::string> args;
  std::string program = DataBinary();  // or another that runs it, such as strace
  std::string input;                   // its standard input, unless input_fd is given
  int input_fd = -1;                   // its standard input, when not -1
  int output_fd = -1;                  // its standard output, when not -1 (then out stays empty)
  int error_fd = -1;                   // its standard error, when not -1 (then err stays empty)
  // Called in the child just before exec: limits, signal dispositions, a mount of its own. Only
  // system calls; a false return makes the child end with status 126.
  std::function<bool()> in_child;
  // Its locale: NAME=VALUE settings that take the place of the caller's LANG, LANGUAGE, LC_* and
  // LOCPATH. The C locale unless a test asks for another, so that its messages are English
  // whatever the locale of the one who runs the tests.
  std::vector<std::string> locale = {"LC_ALL=C"};
};

// Runs vermola-data in the current directory with args and input, waits for it.
DataResult RunData(const std::vector<std::string>& args, const std::string& input = "");
DataResult RunData(const DataRun& run);

// Starts vermola-data as RunData does, without waiting; Finish waits for it and reads what it
// wrote. Its standard output and error go to files named after the process.
pid_t StartData(const DataRun& run);
DataResult FinishData(pid_t child);

// What vermola-data writes to its standard output and error when both are a terminal (a
// pseudo-terminal) of columns columns (0: one that does not say its size), with args in the
// current directory, in the C locale. The terminal ends each line with CR LF.
std::string RunDataOnTerminal(const std::vector<std::string>& args, int columns = 0);

// The locale settings of a run in the locale named (ru_RU.UTF-8, ru_RU.KOI8-R), which the build
// made for the tests; empty when it could not be made.
std::vector<std::string> TestLocale(const std::string& name);

// The environment of this process with the locale's variables (LANG, LANGUAGE, LC_*, LOCPATH)
// replaced by locale, as execve takes it: the strings, and pointers to them ending in null.
struct ChildEnvironment {
  std::vector<std::string> settings;
  std::vector<char*> pointers;
};
ChildEnvironment EnvironmentWithLocale(const std::vector<std::string>& locale);

// What a shell command run in the current directory writes on its standard output (its standard
// error is left to the test's); *code gets its exit status when given. For the tools a test looks
// at files with, such as getfacl.
std::string ShellOutput(const std::string& command, int* code = nullptr);

// The names in the current directory that begin with prefix.
std::vector<std::string> NamesStartingWith(const std::string& prefix);

#endif  // VERMOLA_TESTS_SUPPORT_RUN_DATA_H_
