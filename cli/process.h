// The process of a run of vermola-data: its memory and its signals.
//
// Running out of memory ends the run with "vermola-data: out of memory" and exit code 1
// (the name of a new data file in the making removed), not with an exception nobody catches.
//
// An import, a compaction or a backup ends at once on a termination signal (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT and the others whose default ends the process, unless ignored when the program
// started, as nohup has them), with nothing changed: the handler removes the name of the new file
// in the making, says so in one line on the standard error, and ends the process by the signal;
// this holds up to the moment the command commits itself to its change (BeginCommit), after
// which a signal no longer stops it. A write that passes a file size limit fails (SIGXFSZ
// ignored) and is reported like a full disk. A reading command whose reader has gone (SIGPIPE)
// ends quietly by that signal, as other shell tools do; the commands that make a file, which
// write only their last words to the standard output, go on and report the truth on the
// standard error.
#ifndef VERMOLA_CLI_PROCESS_H_
#define VERMOLA_CLI_PROCESS_H_

#include <string_view>

// Sets the process up, as above, for a run of command (as the command line names it).
void PrepareRun(std::string_view command);

// From here on a termination signal no longer ends the command: it is about to make its change.
// Returns true, for BeforeRename.
bool BeginCommit();

// The out-of-memory handler's last words and end, for a test to call. Async-signal-safe.
[[noreturn]] void EndOutOfMemory();

#endif  // VERMOLA_CLI_PROCESS_H_
