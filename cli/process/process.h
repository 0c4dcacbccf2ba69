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
// ends quietly by that signal, as other shell tools do; the commands that change a file, which
// write only their last words to the standard output, go on and report the truth on the
// standard error.
//
// An edit or an undeletion ends the same way on a termination signal, saying what the data file
// holds then (SetLastWords): the signal is held (HoldSignals) while the change is being written,
// from its first write to its last sync, and takes effect once the change is whole and said. The
// editor's file, the applicant's data, is removed (RemoveOnSignal), and an editor that is open
// (SetEditorProcess) is ended first: given the signal (SIGHUP as it is, any other as SIGTERM),
// and, when it has not ended two seconds later, SIGKILL.
#ifndef VERMOLA_CLI_PROCESS_PROCESS_H_
#define VERMOLA_CLI_PROCESS_PROCESS_H_

#include <sys/types.h>

#include <string_view>

// Sets the process up, as above, for a run of command (as the command line names it).
void PrepareRun(std::string_view command);

// From here on a termination signal no longer ends the command: it is about to make its change.
// Returns true, for BeforeRename.
bool BeginCommit();

// What the line of an interruption says after the signal's name and "; " from now on: the state
// of the data file in the user's language (one printable line without its end; at most 400
// bytes of it are kept, in the user's encoding).
void SetLastWords(std::string_view state_in_language);

// Holds the termination signals back until ReleaseSignals: one that comes meanwhile takes effect
// then. Neither nests.
void HoldSignals();
void ReleaseSignals();

// The file that a termination signal removes, until ForgetOnSignal; one at a time.
void RemoveOnSignal(std::string_view path);
void ForgetOnSignal();

// The editor's process while it runs (0: none), which a termination signal ends first.
void SetEditorProcess(pid_t pid);

// In a child just made by fork, before it runs another program: the signals as they were when
// this program started (ignored where they were ignored then, otherwise their defaults), none
// held. Async-signal-safe.
void ResetSignalsForChild();

// The out-of-memory handler's last words and end, for a test to call. Async-signal-safe.
[[noreturn]] void EndOutOfMemory();

#endif  // VERMOLA_CLI_PROCESS_PROCESS_H_
