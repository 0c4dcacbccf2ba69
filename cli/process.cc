#include "cli/process.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "file/temporary.h"

namespace {

volatile sig_atomic_t Committing = 0;

// The commands that make a new file beside another, and the end of the line that says what an
// interruption left.
struct MakesAFile {
  std::string_view command;
  const char* last_words;
};
constexpr MakesAFile kMakers[] = {
    {"import", "; nothing was added\n"},
    {"compact", "; nothing was changed\n"},
    {"backup", "; no copy was made\n"},
};
const char* LastWords = kMakers[0].last_words;

struct Ending {
  int sig;
  const char* name;
};

// The termination signals that an import takes as an interruption.
constexpr Ending kEndings[] = {
    {SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"},
    {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"}, {SIGVTALRM, "SIGVTALRM"},
    {SIGPROF, "SIGPROF"}, {SIGXCPU, "SIGXCPU"}, {SIGIO, "SIGIO"},
#ifdef SIGPWR
    {SIGPWR, "SIGPWR"},
#endif
};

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

void EndMaking(int sig) {
  if (Committing) return;  // the change is being made: it is done, and said so, in a moment
  RemoveUnfinishedTemporaries();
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
  struct sigaction found;
  if (sigaction(sig, nullptr, &found) == 0 && found.sa_handler == SIG_IGN) return;
  SetAction(sig, handler);
}

}  // namespace

void PrepareRun(std::string_view command) {
  std::set_new_handler(OutOfMemory);
  SetAction(SIGXFSZ, SIG_IGN);
  const MakesAFile* maker = nullptr;
  for (const MakesAFile& m : kMakers) {
    if (m.command == command) maker = &m;
  }
  if (maker == nullptr) {
    SetAction(SIGPIPE, SIG_DFL);
    return;
  }
  LastWords = maker->last_words;
  SetAction(SIGPIPE, SIG_IGN);
  for (const Ending& e : kEndings) CatchUnlessIgnored(e.sig, EndMaking);
}

bool BeginCommit() {
  Committing = 1;
  return true;
}

void EndOutOfMemory() {
  if (!Committing) RemoveUnfinishedTemporaries();
  Say("vermola-data: out of memory\n");
  _exit(1);
}
