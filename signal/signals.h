// The signals of a process, for both programs: which of them end it and how, their names, the
// actions a program gives them (every signal of a kind at once, the C library's own real-time
// signals too), the signals held while a change is written, the actions put back as they were
// found, and the end of the process by a signal's default action.
//
// The signals from the kernel's first real-time signal up to the C library's SIGRTMIN (32 and 33
// with glibc) are the library's own: its calls refuse them, yet another process may send them,
// and by default they end the process. Here they are set and held through the kernel directly.
// The programs have one thread and never use what the library keeps them for.
#ifndef VERMOLA_SIGNAL_SIGNALS_H_
#define VERMOLA_SIGNAL_SIGNALS_H_

#include <signal.h>

#include <cstdint>

// The signal numbers run from 1 to below this.
inline constexpr int kSignalLimit = NSIG;

// What a signal's default action does, and so what a program must see to.
enum class SignalKind : uint8_t {
  kTermination,  // ends the process from outside: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
                 // SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGXCPU and
                 // every real-time signal, the C library's own among them
  kFault,        // ends the process for a fault of its own: SIGSEGV, SIGBUS, SIGFPE, SIGILL,
                 // SIGABRT, SIGSYS, SIGTRAP
  kFailedWrite,  // SIGPIPE and SIGXFSZ: a write that cannot be made, which a program ignores so
                 // that the write fails and is reported instead
  kOther,        // neither ends the process (SIGCHLD, SIGWINCH, SIGCONT, SIGURG, the stops) nor
                 // can be caught (SIGKILL, SIGSTOP)
};

// The kind of sig. REQUIRES: 1 <= sig < kSignalLimit.
SignalKind KindOf(int sig);

// Room for a signal's name.
struct SignalName {
  char text[16];
};

// sig's name for a message, in *name, which it returns: "SIGTERM", "SIGRTMIN+2", "SIGRTMAX-1",
// and "signal 32" for one of the C library's own. Async-signal-safe.
const char* NameOf(int sig, SignalName* name);

// An action for a signal.
struct SignalAction {
  void (*handler)(int) = SIG_DFL;  // a function, SIG_IGN or SIG_DFL
  unsigned flags = 0;              // for sigaction: SA_RESTART, SA_RESETHAND
  bool hold_others = false;        // every other signal held while the handler runs
};

// Gives sig the action. The first change of any signal notes first how the process found every
// signal and the mask, for IgnoredAtStart and PutBackSignals. False when the system refuses; one
// of the C library's own signals is set only by SetSignalsOf.
bool SetSignal(int sig, const SignalAction& action);

// A signal's action as it stood before a change, for PutSignal.
struct StoodAction {
  struct sigaction action;
};

// As SetSignal, keeping in *stood the action it replaces.
bool SetSignal(int sig, const SignalAction& action, StoodAction* stood);

// Puts back the action that SetSignal replaced.
void PutSignal(int sig, const StoodAction& stood);

// Gives every signal of kind the action, the C library's own among them (with the action the
// library made for the first other one of the kind); with keep_ignored, not a signal that was
// ignored when the program started, as nohup and a shell's background jobs have them.
void SetSignalsOf(SignalKind kind, const SignalAction& action, bool keep_ignored);

// True when sig was ignored when the program started (before the first change here). Never for
// one of the C library's own, which no shell can ignore.
bool IgnoredAtStart(int sig);

// Puts back every action changed here and the mask, as the first change found them, so that the
// next change notes them afresh. Async-signal-safe: also for a child just made by fork, before it
// runs another program.
void PutBackSignals();

// The mask as it was before HoldSignalsOf.
struct HeldSignals {
  uint64_t before[2] = {};
};

// Holds back every signal of kind, the C library's own among them, until LetSignalsThrough: one
// that comes meanwhile takes effect then. Async-signal-safe.
void HoldSignalsOf(SignalKind kind, HeldSignals* held);
void LetSignalsThrough(const HeldSignals& held);

// Lets sig through, should it be held. Async-signal-safe.
void UnblockSignal(int sig);

// Ends the process by sig's default action, sig let through first; where that does not end it,
// exits with 128 + sig. Async-signal-safe.
[[noreturn]] void RaiseByDefault(int sig);

#endif  // VERMOLA_SIGNAL_SIGNALS_H_
