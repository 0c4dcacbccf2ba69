/*
 * Serves waits from the monotonic clock or from a process-wide test counter; UseTestClock restarts
 * that counter at 0.
 */
#include "file/clock.h"

#include <time.h>

namespace {

bool TestClock = false;
int64_t TestNowMs = 0;
void (*AtTestSleep)(int64_t) = nullptr;

}  // namespace

int64_t WaitClockMs() {
  if (TestClock) return TestNowMs;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

void WaitClockSleep(int ms) {
  if (TestClock) {
    // The counter moves before the hook runs, so the first 10 ms sleep reports 10, not 0.
    TestNowMs += ms;
    if (AtTestSleep != nullptr) AtTestSleep(TestNowMs);
    return;
  }
  struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

void UseTestClock(void (*at_sleep)(int64_t now_ms)) {
  TestClock = true;
  TestNowMs = 0;
  AtTestSleep = at_sleep;
}

void UseSystemClock() {
  TestClock = false;
  AtTestSleep = nullptr;
}
