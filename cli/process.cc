#include "cli/process.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "cli/commands.h"
#include "cli/language.h"
#include "file/temporary.h"

namespace {

volatile sig_atomic_t Committing = 0;

// The commands that make a new file beside another, and the line that says what an
// interruption by a signal (%s, its name) left.
struct MakesAFile {
  std::string_view command;
  const char* last_words;
};
constexpr MakesAFile kMakers[] = {
    {"import", TrNoop("interrupted by %s; nothing was added")},
    {"compact", TrNoop("interrupted by %s; nothing was changed")},
    {"backup", TrNoop("interrupted by %s; no copy was made")},
};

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

// The lines that EndMaking writes, one for each of kEndings, made before any signal is caught:
// the handler only writes them.
std::string Interrupted[std::size(kEndings)];

// The out-of-memory handler's line: in English until PrepareRun has it in the user's language.
const char* OutOfMemoryLine = "vermola-data: out of memory\n";
std::string OutOfMemoryInLanguage;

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
  size_t line = 0;  // EndMaking catches the signals of kEndings alone
  for (size_t i = 0; i < std::size(kEndings); ++i) {
    if (kEndings[i].sig == sig) line = i;
  }
  Say(Interrupted[line].c_str());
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
  OutOfMemoryInLanguage = "vermola-data: " + LineForPeople(Tr("out of memory"));
  OutOfMemoryLine = OutOfMemoryInLanguage.c_str();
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
  for (size_t i = 0; i < std::size(kEndings); ++i) {
    const char* name = kEndings[i].name;
    Interrupted[i] = "vermola-data: " +
                     LineForPeople(FillFormat(Tr(maker->last_words), maker->last_words, {name}));
  }
  SetAction(SIGPIPE, SIG_IGN);
  for (const Ending& e : kEndings) CatchUnlessIgnored(e.sig, EndMaking);
}

bool BeginCommit() {
  Committing = 1;
  return true;
}

void EndOutOfMemory() {
  if (!Committing) RemoveUnfinishedTemporaries();
  Say(OutOfMemoryLine);
  _exit(1);
}
