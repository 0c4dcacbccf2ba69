// IoStatus: the one status of every console and file operation. 0 means no failure; otherwise it
// holds the code of the first failure since the status was last taken, and beside it the
// system's reason for that failure (its errno), when a system call failed. While it is not 0,
// output writes nothing, entries give empty values and file steps do nothing.
#ifndef VERMOLA_FILE_IO_STATUS_H_
#define VERMOLA_FILE_IO_STATUS_H_

// Status codes the layer sets. Only zero against non-zero is ever tested by the commands.
inline constexpr int kIoFileNotFound = 2;
inline constexpr int kIoPathNotFound = 3;
inline constexpr int kIoAccessDenied = 5;
inline constexpr int kIoReadFault = 100;   // fewer bytes than asked for could be read
inline constexpr int kIoWriteFault = 101;  // fewer bytes than asked for could be written
inline constexpr int kIoFileNotOpen = 103;
inline constexpr int kIoBadNumber = 106;    // a number entry that is not a number
inline constexpr int kIoOutOfMemory = 203;  // the table's block could not be allocated
inline constexpr int kIoDeviceFault = 162;  // device errors are 150 and up
inline constexpr int kIoNameMoving = 163;   // a name that kept reaching another file

// The first failure since the status was last taken: its code (0: none) and the system's error
// number that caused it (0 when the failure was not a failed system call, or for no failure).
struct IoFailure {
  int status = 0;
  int error = 0;
};

// Returns the status and sets it to 0.
int TakeIoStatus();

// Returns the failure, code and reason, and sets the status to 0.
IoFailure TakeIoFailure();

// Records a failure with code (not 0) and the system's reason for it (errno; 0 when none). An
// earlier failure not yet taken is kept, with its reason.
void FailIo(int code, int error = 0);

// Records failure again, as taken by TakeIoFailure; nothing when its status is 0. An earlier
// failure not yet taken is kept.
void FailIo(const IoFailure& failure);

// True while a failure waits to be taken. For the layer's own operations only: a command learns
// of failures through TakeIoStatus.
bool IoStatusPending();

#endif  // VERMOLA_FILE_IO_STATUS_H_
