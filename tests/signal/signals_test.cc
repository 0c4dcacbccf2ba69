// The signal module: the names that messages give, the C library's own real-time signals caught
// and held like the others, and the actions put back as they were found. Each case that changes
// the signals runs in a child process of its own, so that the test program keeps its own.
#include "signal/signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {

TEST(SignalNames, AreTheShellsOrTheNumber) {
  struct Case {
    int sig;
    std::string name;
  };
  const Case cases[] = {
      {SIGTERM, "SIGTERM"},
      {SIGIO, "SIGIO"},
      {SIGSTKFLT, "SIGSTKFLT"},
      {SIGRTMIN, "SIGRTMIN"},
      {SIGRTMIN + 2, "SIGRTMIN+2"},
      {SIGRTMIN + 15, "SIGRTMIN+15"},
      {SIGRTMAX - 14, "SIGRTMAX-14"},
      {SIGRTMAX - 1, "SIGRTMAX-1"},
      {SIGRTMAX, "SIGRTMAX"},
      {32, "signal 32"},
      {33, "signal 33"},
  };
  for (const Case& c : cases) {
    SignalName name;
    EXPECT_EQ(NameOf(c.sig, &name), c.name) << c.sig;
  }
}

// Runs check in a child process; returns how the child ended: its exit code, or 1000 + the
// signal that ended it.
int InChild(const std::function<int()>& check) {
  const pid_t child = fork();
  if (child == 0) _exit(check());
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

volatile sig_atomic_t Caught[NSIG];

void Count(int sig) { Caught[sig] = Caught[sig] + 1; }

TEST(Signals, EveryTerminationIsCaughtAndHeldTheLibrarysOwnAmongThem) {
  for (int sig : {SIGTERM, SIGRTMIN + 2, SIGRTMAX, 32, 33}) {
    SCOPED_TRACE(sig);
    EXPECT_EQ(InChild([sig] {
                SetSignalsOf(SignalKind::kTermination, {Count, 0, false}, false);
                HeldSignals held;
                HoldSignalsOf(SignalKind::kTermination, &held);
                kill(getpid(), sig);
                if (Caught[sig] != 0) return 2;  // it came through the hold
                LetSignalsThrough(held);
                return Caught[sig] == 1 ? 0 : 3;
              }),
              0);
  }
}

TEST(Signals, PutBackAreTheActionsFound) {
  for (int sig : {SIGTERM, SIGRTMIN + 2, 32}) {
    SCOPED_TRACE(sig);
    // Ignored, then put back: the default ends the child by the signal.
    EXPECT_EQ(InChild([sig] {
                SetSignalsOf(SignalKind::kTermination, {SIG_IGN, 0, false}, false);
                kill(getpid(), sig);
                PutBackSignals();
                kill(getpid(), sig);
                return 0;
              }),
              1000 + sig);
  }
  // One that was ignored before stays so with keep_ignored, and is ignored again once put back.
  EXPECT_EQ(InChild([] {
              signal(SIGHUP, SIG_IGN);
              SetSignalsOf(SignalKind::kTermination, {Count, 0, false}, /*keep_ignored=*/true);
              if (!IgnoredAtStart(SIGHUP) || IgnoredAtStart(SIGTERM)) return 2;
              kill(getpid(), SIGHUP);
              kill(getpid(), SIGTERM);
              if (Caught[SIGHUP] != 0 || Caught[SIGTERM] != 1) return 3;
              PutBackSignals();
              kill(getpid(), SIGHUP);
              return 0;
            }),
            0);
}

TEST(Signals, RaiseByDefaultEndsByTheSignalHeldOrCaught) {
  for (int sig : {SIGTERM, SIGSEGV, SIGRTMIN + 1, 33}) {
    SCOPED_TRACE(sig);
    EXPECT_EQ(InChild([sig]() -> int {
                SetSignalsOf(KindOf(sig), {Count, 0, false}, false);
                HeldSignals held;
                HoldSignalsOf(SignalKind::kTermination, &held);
                RaiseByDefault(sig);
              }),
              1000 + sig);
  }
}

}  // namespace
