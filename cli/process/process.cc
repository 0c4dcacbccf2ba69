#include "cli/process/process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "cli/encodings/quote.h"
#include "cli/language/language.h"
#include "file/sys_calls.h"
#include "file/temporary.h"
#include "signal/signals.h"

namespace {

volatile sig_atomic_t Committing = 0;

// The commands that change a file, and the state that an interruption before the change leaves
// (English, translated where it is set).
struct Changes {
  std::string_view command;
  const char* state;
};
constexpr Changes kChangers[] = {
    {"import", TrNoop("nothing was added")}, {"compact", TrNoop("nothing was changed")},
    {"backup", TrNoop("no copy was made")},  {"edit", TrNoop("nothing changed")},
    {"undelete", TrNoop("nothing changed")},
};

// The end of the line that an interruption writes: "; ", the state, LF.
char LastWords[512] = "; nothing was added\n";

// The file that a termination signal removes, when not empty.
char ToRemove[4096] = "";

volatile pid_t EditorProcess = 0;

HeldSignals WhileHeld;  // the mask before HoldSignals

// The line that an interruption writes, "vermola-data: interrupted by SIGINT", in the user's
// language: the words before the signal's name and those after it, made before any signal is
// caught, so that the handler only writes them; and the out-of-memory handler's line, in English
// until PrepareRun has it in the user's language. Plain buffers, like the others here, since a
// signal may come while exit flushes the standard output, after the program's static objects
// are gone.
char InterruptedBefore[256] = "vermola-data: interrupted by ";
char InterruptedAfter[256] = "";
char OutOfMemoryLine[256] = "vermola-data: out of memory\n";

void Say(const char* text) {
  ssize_t ignored = SysWrite(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

// Ends the editor that is open, if one is: sig's own way for SIGHUP, SIGTERM for any other, so
// that it may put the terminal back; SIGKILL when it has not ended two seconds later.
// Async-signal-safe.
void EndEditor(int sig) {
  const pid_t editor = EditorProcess;
  if (editor <= 0) return;
  kill(editor, sig == SIGHUP ? SIGHUP : SIGTERM);
  for (int waits = 0; waits < 100; ++waits) {
    if (waitpid(editor, nullptr, WNOHANG) != 0) return;  // ended, or not ours to wait for
    poll(nullptr, 0, 20);
  }
  kill(editor, SIGKILL);
  waitpid(editor, nullptr, 0);
}

// Every signal that ends the process, a termination or a fault, before the command commits
// itself: the editor ended, the new files' names removed, the interruption said, then the end by
// the signal. Once committed, a termination waits for the change to be done and said; a fault
// ends the process at once, since its cause would only come again.
void EndChanging(int sig) {
  if (Committing) {
    if (KindOf(sig) == SignalKind::kFault) RaiseByDefault(sig);
    return;  // the change is being made: it is done, and said so, in a moment
  }
  EndEditor(sig);
  RemoveUnfinishedTemporaries();
  if (ToRemove[0] != '\0') SysUnlink(ToRemove);
  SignalName name;
  Say(InterruptedBefore);
  Say(NameOf(sig, &name));  // ASCII, the same in every encoding
  Say(InterruptedAfter);
  Say(LastWords);
  RaiseByDefault(sig);
}

void OutOfMemory() { EndOutOfMemory(); }

// Where the signal's name goes in the translated line of an interruption.
constexpr char kSignalMark[] = "@SIGNAL@";

// The action of the signals that end a command that changes a file: one handler at a time.
const SignalAction kEndChanging = {EndChanging, 0, /*hold_others=*/true};
const SignalAction kIgnore = {SIG_IGN, 0, false};

// Copies text into a buffer of the handler's while no termination can reach the handler.
template <size_t N>
void PutForHandler(std::string_view text, char (&buffer)[N]) {
  HeldSignals held;
  HoldSignalsOf(SignalKind::kTermination, &held);
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  LetSignalsThrough(held);
}

}  // namespace

void PrepareRun(std::string_view command) {
  PutForHandler("vermola-data: " + LineForPeople(Tr("out of memory")), OutOfMemoryLine);
  std::set_new_handler(OutOfMemory);
  SetSignal(SIGXFSZ, kIgnore);
  const Changes* changer = nullptr;
  for (const Changes& c : kChangers) {
    if (c.command == command) changer = &c;
  }
  if (changer == nullptr) {
    SetSignal(SIGPIPE, SignalAction{});  // its default: a reader gone ends a reading command
    return;
  }
  // TRANSLATORS: the start of a line that ends with "; " and what the data file holds then.
  const std::string words = ForPeople(Tr("interrupted by %s", kSignalMark));
  const size_t mark = words.find(kSignalMark);
  if (mark != std::string::npos) {
    PutForHandler("vermola-data: " + words.substr(0, mark), InterruptedBefore);
    PutForHandler(words.substr(mark + std::strlen(kSignalMark)), InterruptedAfter);
  }
  SetLastWords(Tr(changer->state));
  SetSignal(SIGPIPE, kIgnore);
  SetSignalsOf(SignalKind::kTermination, kEndChanging, /*keep_ignored=*/true);
  SetSignalsOf(SignalKind::kFault, kEndChanging, /*keep_ignored=*/true);
}

bool BeginCommit() {
  Committing = 1;
  return true;
}

void SetLastWords(std::string_view state_in_language) {
  const std::string state = ForPeople(state_in_language);
  char words[sizeof(LastWords)];
  const size_t n = std::min(state.size(), size_t{400});
  words[0] = ';';
  words[1] = ' ';
  std::copy_n(state.data(), n, words + 2);
  words[2 + n] = '\n';
  PutForHandler(std::string_view(words, n + 3), LastWords);
}

void HoldSignals() { HoldSignalsOf(SignalKind::kTermination, &WhileHeld); }

void ReleaseSignals() { LetSignalsThrough(WhileHeld); }

void RemoveOnSignal(std::string_view path) {
  // A name cut short could be another file's: one too long is not kept.
  PutForHandler(path.size() < sizeof(ToRemove) ? path : "", ToRemove);
}

void ForgetOnSignal() { PutForHandler("", ToRemove); }

void SetEditorProcess(pid_t pid) { EditorProcess = pid; }

void ResetSignalsForChild() { PutBackSignals(); }

void EndOutOfMemory() {
  if (!Committing) {
    RemoveUnfinishedTemporaries();
    if (ToRemove[0] != '\0') SysUnlink(ToRemove);
  }
  Say(OutOfMemoryLine);
  _exit(1);
}
