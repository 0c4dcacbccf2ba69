// IoStatus: the one status of every console and file operation. 0 means no failure; otherwise it
// holds the code of the first failure since the status was last taken. While it is not 0, output
// writes nothing, entries give empty values and file steps do nothing.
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

// Returns the status and sets it to 0.
int TakeIoStatus();

// Records a failure with code (not 0). An earlier failure not yet taken is kept.
void FailIo(int code);

// True while a failure waits to be taken. For the layer's own operations only: a command learns
// of failures through TakeIoStatus.
bool IoStatusPending();

#endif  // VERMOLA_FILE_IO_STATUS_H_
