// The tests' seam in the file layer. Every system call on files that the file layer, or a room
// above it, makes goes through here by kind (file/sys_calls.h), so that a test can count the calls
// a command makes and have the n-th call of one kind fail once with an error number of its choice,
// without the call being made.
//
// A program that never arms a fault pays one counter increment a call. The counts and the armed
// fault belong to the process: a forked child starts with its parent's.
#ifndef VERMOLA_FILE_FAULT_INJECTION_H_
#define VERMOLA_FILE_FAULT_INJECTION_H_

#include <cstdint>

// The kinds of system call the file layer makes.
enum class SysCall {
  kOpen,      // open, also of a directory; a new descriptor (dup, dup2); mkstemps
  kRead,      // read, pread
  kWrite,     // write
  kSync,      // fsync, fdatasync
  kTruncate,  // ftruncate
  kSeek,      // lseek
  kStat,      // stat, lstat, fstat, realpath, access, readlink, isatty
  kClose,     // close
  kLock,      // flock, taking or giving back a lock
  kRename,    // rename, link, linkat
  kUnlink,    // unlink
  kOwner,     // fchown, fchmod, the extended attributes
  kUnnamed,   // open of a file without a name (O_TMPFILE)
};
inline constexpr int kSysCallKinds = 13;

// Sets every count to 0 and disarms the fault.
void ResetSysCalls();

// Calls of kind made (or failed by the seam) since the last ResetSysCalls.
int64_t SysCallCount(SysCall kind);

// Arms a fault: the nth call of kind counted from the last ResetSysCalls (1 is the first) fails
// with error instead of being made; later calls of that kind are made again, or, with and_later,
// fail too (a device that has died). Faults of several kinds may be armed at once; arming a kind
// again replaces its fault.
void FailSysCall(SysCall kind, int64_t nth, int error, bool and_later = false);

// True once an armed fault has failed a call.
bool SysCallFaultFired();

// For the file layer: counts one call of kind. True, with *error set, when this call is the one to
// fail.
bool InjectedFault(SysCall kind, int* error);

#endif  // VERMOLA_FILE_FAULT_INJECTION_H_
