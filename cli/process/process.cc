#include "cli/process/process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "file/temporary.h"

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

struct Ending {
  int sig;
  const char* name;
};

// The termination signals that a command that changes a file takes as an interruption.
constexpr Ending kEndings[] = {
    {SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"},
    {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"}, {SIGVTALRM, "SIGVTALRM"},
    {SIGPROF, "SIGPROF"}, {SIGXCPU, "SIGXCPU"}, {SIGIO, "SIGIO"},
#ifdef SIGPWR
    {SIGPWR, "SIGPWR"},
#endif
};

// What the program started with, for the children it runs: the signals then ignored among those
// it changes (the endings, SIGPIPE and SIGXFSZ), and the mask.
bool Prepared = false;
sigset_t IgnoredAtStart;
sigset_t MaskAtStart;
sigset_t MaskWhileHeld;  // before HoldSignals

void Say(const char* text) {
  ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

// Ends the process by sig's default action, sig unblocked first. Async-signal-safe.
[[noreturn]] void RaiseByDefault(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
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

void EndChanging(int sig) {
  if (Committing) return;  // the change is being made: it is done, and said so, in a moment
  EndEditor(sig);
  RemoveUnfinishedTemporaries();
  if (ToRemove[0] != '\0') unlink(ToRemove);
  const char* name = "a signal";
  for (const Ending& e : kEndings) {
    if (e.sig == sig) name = e.name;
  }
  Say("vermola-data: interrupted by ");
  Say(name);
  Say(LastWords);
  RaiseByDefault(sig);
}

void OutOfMemory() { EndOutOfMemory(); }

void SetAction(int sig, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);  // one handler at a time
  sigaction(sig, &action, nullptr);
}

// As SetAction, but a signal ignored when the program started stays ignored, as nohup and a
// shell's background jobs have it.
void CatchUnlessIgnored(int sig, void (*handler)(int)) {
  if (sigismember(&IgnoredAtStart, sig) == 1) return;
  SetAction(sig, handler);
}

// The termination signals, as a set.
sigset_t Endings() {
  sigset_t set;
  sigemptyset(&set);
  for (const Ending& e : kEndings) sigaddset(&set, e.sig);
  return set;
}

// Copies text into a buffer of the handler's while no signal can reach the handler.
template <size_t N>
void PutForHandler(std::string_view text, char (&buffer)[N]) {
  const sigset_t endings = Endings();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &endings, &before);
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

void PrepareRun(std::string_view command) {
  Prepared = true;
  sigprocmask(SIG_SETMASK, nullptr, &MaskAtStart);
  sigemptyset(&IgnoredAtStart);
  const auto note = [](int sig) {
    struct sigaction found;
    if (sigaction(sig, nullptr, &found) == 0 && found.sa_handler == SIG_IGN) {
      sigaddset(&IgnoredAtStart, sig);
    }
  };
  for (const Ending& e : kEndings) note(e.sig);
  note(SIGPIPE);
  note(SIGXFSZ);
  std::set_new_handler(OutOfMemory);
  SetAction(SIGXFSZ, SIG_IGN);
  const Changes* changer = nullptr;
  for (const Changes& c : kChangers) {
    if (c.command == command) changer = &c;
  }
  if (changer == nullptr) {
    SetAction(SIGPIPE, SIG_DFL);
    return;
  }
  SetLastWords(changer->state);
  SetAction(SIGPIPE, SIG_IGN);
  for (const Ending& e : kEndings) CatchUnlessIgnored(e.sig, EndChanging);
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

void HoldSignals() {
  const sigset_t endings = Endings();
  sigprocmask(SIG_BLOCK, &endings, &MaskWhileHeld);
}

void ReleaseSignals() { sigprocmask(SIG_SETMASK, &MaskWhileHeld, nullptr); }

void RemoveOnSignal(std::string_view path) {
  // A name cut short could be another file's: one too long is not kept.
  PutForHandler(path.size() < sizeof(ToRemove) ? path : "", ToRemove);
}

void ForgetOnSignal() { PutForHandler("", ToRemove); }

void SetEditorProcess(pid_t pid) { EditorProcess = pid; }

void ResetSignalsForChild() {
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  sigemptyset(&action.sa_mask);
  const auto reset = [&action](int sig) {
    action.sa_handler = Prepared && sigismember(&IgnoredAtStart, sig) == 1 ? SIG_IGN : SIG_DFL;
    sigaction(sig, &action, nullptr);
  };
  for (const Ending& e : kEndings) reset(e.sig);
  reset(SIGPIPE);
  reset(SIGXFSZ);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, Prepared ? &MaskAtStart : &none, nullptr);
}

void EndOutOfMemory() {
  if (!Committing) {
    RemoveUnfinishedTemporaries();
    if (ToRemove[0] != '\0') unlink(ToRemove);
  }
  Say("vermola-data: out of memory\n");
  _exit(1);
}
