#include "cli/process/process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "file/temporary.h"
#include "signal/signals.h"

namespace {

volatile sig_atomic_t Committing = 0;

// The commands that change a file, and the state that an interruption before the change leaves.
struct Changes {
  std::string_view command;
  std::string_view state;
};
constexpr Changes kChangers[] = {
    {"import", "nothing was added"}, {"compact", "nothing was changed"},
    {"backup", "no copy was made"},  {"edit", "nothing changed"},
    {"undelete", "nothing changed"},
};

// The end of the line that an interruption writes: "; ", the state, LF.
char LastWords[512] = "; nothing was added\n";

// The file that a termination signal removes, when not empty.
char ToRemove[4096] = "";

volatile pid_t EditorProcess = 0;

HeldSignals WhileHeld;  // the mask before HoldSignals

void Say(const char* text) {
  ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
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
  if (ToRemove[0] != '\0') unlink(ToRemove);
  SignalName name;
  Say("vermola-data: interrupted by ");
  Say(NameOf(sig, &name));
  Say(LastWords);
  RaiseByDefault(sig);
}

void OutOfMemory() { EndOutOfMemory(); }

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
  SetLastWords(changer->state);
  SetSignal(SIGPIPE, kIgnore);
  SetSignalsOf(SignalKind::kTermination, kEndChanging, /*keep_ignored=*/true);
  SetSignalsOf(SignalKind::kFault, kEndChanging, /*keep_ignored=*/true);
}

bool BeginCommit() {
  Committing = 1;
  return true;
}

void SetLastWords(std::string_view state) {
  char words[sizeof(LastWords)];
  const size_t n = std::min(state.size(), size_t{400});
  words[0] = ';';
  words[1] = ' ';
  std::memcpy(words + 2, state.data(), n);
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
    if (ToRemove[0] != '\0') unlink(ToRemove);
  }
  Say("vermola-data: out of memory\n");
  _exit(1);
}
