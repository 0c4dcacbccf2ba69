/*
 * Sets, holds and restores the signals of the process by two routes: sigaction for ordinary
 * signals, direct system calls for the C library's own and for the mask. Before the first action
 * is changed, NoteOnce records every action and the mask in the tables below. Changed then marks
 * which signals were altered, and PutBackSignals restores those, puts the mask back and drops the
 * record. The tables are plain globals without a lock, so they rely on the program having one
 * thread.
 */
#include "signal/signals.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace {

// The C library's own real-time signals are those from here to SIGRTMIN.
constexpr int kKernelFirstRealTime = 32;
// The kernel's signal set: a bit a signal, signal n at bit n - 1.
constexpr long kKernelSigsetBytes = (NSIG - 1) / 8;
// With NSIG at 65 the set is (65 - 1) / 8 = 8 bytes, within the 16 of before. The other masks here
// are also two 64-bit words, so this check covers them too.
static_assert(kKernelSigsetBytes <= static_cast<long>(sizeof(HeldSignals::before)));

// A sigaction as the kernel holds it, whatever its layout; copied whole, never read.
struct KernelAction {
  alignas(16) unsigned char bytes[128];  // larger than the kernel's sigaction on any machine
};

// SIGRTMIN is a call in glibc, not a constant, so the range is tested at run time. With SIGRTMIN
// at 34 it holds for 32 and 33.
bool IsLibrarySignal(int sig) { return sig >= kKernelFirstRealTime && sig < SIGRTMIN; }

// A null action changes nothing and only reads the present one into found.
bool SetKernelAction(int sig, const KernelAction* action, KernelAction* found) {
  return syscall(SYS_rt_sigaction, sig, action != nullptr ? action->bytes : nullptr,
                 found != nullptr ? found->bytes : nullptr, kKernelSigsetBytes) == 0;
}

// With a null set the kernel ignores how and only reports the present mask.
void SetKernelMask(int how, const uint64_t* set, uint64_t* before) {
  syscall(SYS_rt_sigprocmask, how, set, before, kKernelSigsetBytes);
}

// Signal 1 is bit 0 of the first word, signal 64 its bit 63, and signal 65 would start the second
// word. Needs sig >= 1, since 0 would give a negative shift.
void AddToKernelSet(int sig, uint64_t* set) {
  set[(sig - 1) / 64] |= uint64_t{1} << ((sig - 1) % 64);
}

// How the process found its signals, from the first change on.
bool Noted = false;
bool Changed[NSIG];
// Filled for ordinary signals; the entries of the library's own stay unused here and are kept in
// FoundKernel.
struct sigaction Found[NSIG];
KernelAction FoundKernel[NSIG];
uint64_t FoundMask[2];

void NoteOnce() {
  if (Noted) return;
  Noted = true;
  SetKernelMask(SIG_SETMASK, nullptr, FoundMask);
  for (int sig = 1; sig < NSIG; ++sig) {
    Changed[sig] = false;
    if (IsLibrarySignal(sig)) {
      SetKernelAction(sig, nullptr, &FoundKernel[sig]);
    } else if (sigaction(sig, nullptr, &Found[sig]) != 0) {
      // A signal that cannot be queried counts as default, so IgnoredAtStart answers false for it.
      Found[sig] = {};
      Found[sig].sa_handler = SIG_DFL;
    }
  }
}

// Copies text (NUL-terminated) into *name from offset at, and the decimal n after it when n >= 0.
const char* Put(SignalName* name, const char* text, int n = -1) {
  size_t at = 0;
  while (*text != '\0' && at + 1 < sizeof(name->text)) name->text[at++] = *text++;
  if (n >= 0) {
    char digits[12];
    int count = 0;
    // The digits come out lowest first and are copied back in reverse. The body runs once even for
    // 0, which gives "0".
    do {
      digits[count++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n > 0);
    while (count > 0 && at + 1 < sizeof(name->text)) name->text[at++] = digits[--count];
  }
  name->text[at] = '\0';
  return name->text;
}

}  // namespace

SignalKind KindOf(int sig) {
  switch (sig) {
    case SIGINT:
    case SIGTERM:
    case SIGHUP:
    case SIGQUIT:
    case SIGUSR1:
    case SIGUSR2:
    case SIGALRM:
    case SIGVTALRM:
    case SIGPROF:
    case SIGIO:
    case SIGXCPU:
#ifdef SIGPWR
    case SIGPWR:
#endif
#ifdef SIGSTKFLT
    case SIGSTKFLT:
#endif
      return SignalKind::kTermination;
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGABRT:
    case SIGSYS:
    case SIGTRAP:
      return SignalKind::kFault;
    case SIGPIPE:
    case SIGXFSZ:
      return SignalKind::kFailedWrite;
    default:
      // Starting at the kernel's first real-time signal, not at SIGRTMIN, takes in the library's
      // own signals.
      return sig >= kKernelFirstRealTime && sig <= SIGRTMAX ? SignalKind::kTermination
                                                            : SignalKind::kOther;
  }
}

const char* NameOf(int sig, SignalName* name) {
  struct Named {
    int sig;
    const char* name;
  };
  static const Named kNames[] = {
      {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},   {SIGILL, "SIGILL"},
      {SIGTRAP, "SIGTRAP"},     {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},     {SIGFPE, "SIGFPE"},
      {SIGKILL, "SIGKILL"},     {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"},   {SIGUSR2, "SIGUSR2"},
      {SIGPIPE, "SIGPIPE"},     {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"},   {SIGCHLD, "SIGCHLD"},
      {SIGCONT, "SIGCONT"},     {SIGSTOP, "SIGSTOP"}, {SIGTSTP, "SIGTSTP"},   {SIGTTIN, "SIGTTIN"},
      {SIGTTOU, "SIGTTOU"},     {SIGURG, "SIGURG"},   {SIGXCPU, "SIGXCPU"},   {SIGXFSZ, "SIGXFSZ"},
      {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGWINCH, "SIGWINCH"}, {SIGIO, "SIGIO"},
      {SIGSYS, "SIGSYS"},
#ifdef SIGPWR
      {SIGPWR, "SIGPWR"},
#endif
#ifdef SIGSTKFLT
      {SIGSTKFLT, "SIGSTKFLT"},
#endif
  };
  for (const Named& named : kNames) {
    if (named.sig == sig) return Put(name, named.name);
  }
  // The real-time signals as kill(1) and the shells name them: the lower half from SIGRTMIN up,
  // the upper from SIGRTMAX down.
  if (sig >= SIGRTMIN && sig <= SIGRTMAX) {
    if (sig == SIGRTMIN) return Put(name, "SIGRTMIN");
    if (sig == SIGRTMAX) return Put(name, "SIGRTMAX");
    // With SIGRTMIN 34 and SIGRTMAX 64 the half is 15: signal 49 is "SIGRTMIN+15" and signal 50 is
    // "SIGRTMAX-14".
    if (sig - SIGRTMIN <= (SIGRTMAX - SIGRTMIN) / 2) return Put(name, "SIGRTMIN+", sig - SIGRTMIN);
    return Put(name, "SIGRTMAX-", SIGRTMAX - sig);
  }
  return Put(name, "signal ", sig);
}

bool SetSignal(int sig, const SignalAction& action) { return SetSignal(sig, action, nullptr); }

bool SetSignal(int sig, const SignalAction& action, StoodAction* stood) {
  if (IsLibrarySignal(sig)) return false;
  NoteOnce();
  struct sigaction set;
  std::memset(&set, 0, sizeof(set));
  set.sa_handler = action.handler;
  set.sa_flags = static_cast<int>(action.flags);
  if (action.hold_others) {
    sigfillset(&set.sa_mask);
  } else {
    sigemptyset(&set.sa_mask);
  }
  if (sigaction(sig, &set, stood != nullptr ? &stood->action : nullptr) != 0) return false;
  // Marked only after success, so PutBackSignals passes over a signal the system refused to
  // change.
  Changed[sig] = true;
  return true;
}

// Leaves Changed set, so a later PutBackSignals still restores the action first found.
void PutSignal(int sig, const StoodAction& stood) { sigaction(sig, &stood.action, nullptr); }

void SetSignalsOf(SignalKind kind, const SignalAction& action, bool keep_ignored) {
  NoteOnce();
  // The library's own signals get the kernel's form of the action of the first other one.
  int model = 0;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (IsLibrarySignal(sig) || KindOf(sig) != kind) continue;
    if (keep_ignored && IgnoredAtStart(sig)) continue;
    if (SetSignal(sig, action) && model == 0) model = sig;
  }
  if (model == 0) return;
  KernelAction made;
  // Reading the action back from the kernel also picks up whatever the library adds when it
  // installs a handler, which a hand-made structure would lack.
  if (!SetKernelAction(model, nullptr, &made)) return;
  for (int sig = kKernelFirstRealTime; sig < NSIG && IsLibrarySignal(sig); ++sig) {
    if (KindOf(sig) == kind && SetKernelAction(sig, &made, nullptr)) Changed[sig] = true;
  }
}

bool IgnoredAtStart(int sig) {
  if (IsLibrarySignal(sig)) return false;
  // Once noted, the answer must come from Found, because the program may since have set SIG_IGN
  // itself.
  if (!Noted) {
    struct sigaction now;
    return sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
  }
  return Found[sig].sa_handler == SIG_IGN;
}

void PutBackSignals() {
  if (!Noted) return;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!Changed[sig]) continue;
    if (IsLibrarySignal(sig)) {
      SetKernelAction(sig, &FoundKernel[sig], nullptr);
    } else {
      sigaction(sig, &Found[sig], nullptr);
    }
    Changed[sig] = false;
  }
  // The mask goes back after the actions, so a pending signal that this lets through meets the
  // restored action.
  SetKernelMask(SIG_SETMASK, FoundMask, nullptr);
  Noted = false;
}

void HoldSignalsOf(SignalKind kind, HeldSignals* held) {
  uint64_t set[2] = {};
  for (int sig = 1; sig < NSIG; ++sig) {
    if (KindOf(sig) == kind) AddToKernelSet(sig, set);
  }
  SetKernelMask(SIG_BLOCK, set, held->before);
}

void LetSignalsThrough(const HeldSignals& held) {
  // Setting the whole mask, rather than unblocking the kind, keeps held whatever was already held
  // before HoldSignalsOf.
  SetKernelMask(SIG_SETMASK, held.before, nullptr);
}

void UnblockSignal(int sig) {
  uint64_t set[2] = {};
  AddToKernelSet(sig, set);
  SetKernelMask(SIG_UNBLOCK, set, nullptr);
}

void RaiseByDefault(int sig) {
  if (IsLibrarySignal(sig)) {
    // The library's calls refuse its own signals: the kernel's are made directly.
    const KernelAction by_default = {};  // a null handler is SIG_DFL
    SetKernelAction(sig, &by_default, nullptr);
  } else {
    signal(sig, SIG_DFL);
  }
  // The default action must be in place first: a signal already pending is delivered as soon as it
  // is unblocked, and would otherwise run the old handler.
  UnblockSignal(sig);
  kill(getpid(), sig);
  // Reached when the default action does not end the process, as with SIGCHLD. _exit skips the
  // atexit handlers, which are not fit to run inside a signal handler.
  _exit(128 + sig);
}
