// The clock that the file layer's waits go by: the lock's, up to 3 seconds for another program
// to let go of the data file. The program's is the system's monotonic clock, and a sleep really
// sleeps. A test may put in a clock of its own instead, which only the waits' sleeps move on, at
// once, so that a wait of seconds takes none and ends at the same point of its clock every run.
//
// Like the fault seam beside it, the clock belongs to the process: a forked child starts with its
// parent's.
#ifndef VERMOLA_FILE_CLOCK_H_
#define VERMOLA_FILE_CLOCK_H_

#include <cstdint>

// Milliseconds on the wait clock since some fixed point; it never goes back.
int64_t WaitClockMs();

// Lets ms milliseconds pass on the wait clock: sleeps that long, or moves the test clock on by ms
// and then calls its hook.
void WaitClockSleep(int ms);

// For tests: from now on the waits go by a clock that stands at 0 and that only WaitClockSleep
// moves on; after each of its moves it calls at_sleep, when given, with the clock's new reading
// (where a test lets go of a lock, say). UseSystemClock puts the system's clock back.
void UseTestClock(void (*at_sleep)(int64_t now_ms) = nullptr);
void UseSystemClock();

#endif  // VERMOLA_FILE_CLOCK_H_
