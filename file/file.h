// The file layer: files in the current directory, reached by name. Record files are read and
// written in fixed-size records; text files are written in lines ending in CR LF. Every step that
// fails sets IoStatus (a device error with a code of 150 or more) and never prompts or throws;
// while IoStatus is not 0, every step does nothing, so that a failed step stops the later steps
// of a command until the command takes the status.
//
// A file is named either in CP866, as the operator typed it (AssignFile; the file system sees
// it as UTF-8), or by the system's own bytes, as a command line gives them (AssignPath).
//
// This layer knows nothing of the console: where a report on a terminal should go through the
// screen, the caller asks FileIsTerminal and decides.
//
// The room file/ holds this layer, IoStatus (io_status.h), and the tests' two seams in it: the
// one that fails a chosen system call (fault_injection.h) and the clock that the lock's wait
// goes by (clock.h).
#ifndef VERMOLA_FILE_FILE_H_
#define VERMOLA_FILE_FILE_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A file handle. It closes itself when it goes out of scope or is bound anew, dropping text not
// yet handed to the system; CloseFile is the close that writes that text and reports failures.
struct File {
  std::string path;  // the name as the system has it; empty: standard output (or input)
  int fd = -1;       // -1 while closed
  int record_size = 1;
  bool is_standard = false;  // standard output or input, which closing leaves open
  bool read_only = false;    // OpenExisting opens it for reading only
  std::string pending;       // text output not yet handed to the system

  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();
};

// Binds f to name, CP866, without touching any file. An empty name means standard output, and
// only text output may be opened on it.
void AssignFile(File* f, std::string_view name);

// As AssignFile, for a file that is only read: OpenExisting opens it for reading alone, so that a
// file the user may only read can be opened, and every write to it fails.
void AssignReadOnly(File* f, std::string_view name);

// As AssignFile and AssignReadOnly, for a name in the system's own bytes, taken as they are.
void AssignPath(File* f, std::string_view path, bool read_only = false);

// Opens the existing file for reading and writing (for reading only when bound by
// AssignReadOnly), at position 0. Fails when it is missing, is not a regular file (a device, a
// FIFO, a socket, also through a link), or cannot be opened so. Never blocks.
void OpenExisting(File* f, int record_size);

// Opens the file as OpenExisting does, creating it empty first when there is none. Never empties
// or truncates a file: the create is exclusive, and one that finds a file made meanwhile opens
// that one. Any failure but the file's absence fails the open with the system's reason, nothing
// created or changed; so does a symbolic link that reaches nothing (ENOENT), through which no
// file is made.
void OpenOrCreate(File* f, int record_size);

// Opens the file for reading its bytes as they come (ReadSome): any kind of file, a FIFO or a
// terminal too, which a read then waits on. An empty name is standard input.
void OpenInput(File* f);

// Reads up to size bytes at the position of a file opened by OpenInput; returns how many, 0 at
// the end of the input. A failure sets the status and returns 0.
int64_t ReadSome(File* f, void* bytes, int64_t size);

// Takes an advisory lock (flock) on the open file, shared or exclusive; a lock held against it by
// another open of the file is waited for, up to 3 seconds, after which the step fails. Closing the
// file gives the lock back.
void LockFile(File* f, bool exclusive);

// Gives back the lock that LockFile took.
void UnlockFile(File* f);

// True while f is open and its name still reaches the file it has open (same device and inode):
// false once the name has been removed or made to reach another file. Touches no status.
bool FileStillNamed(const File& f);

// Whole records in the file: its length divided by the record size, any remainder dropped.
int64_t FileRecordCount(File* f);

// The file's length in bytes (0 on a failure, which sets the status).
int64_t FileLength(File* f);

// The number of names (hard links) of the open file (0 on a failure, which sets the status).
int64_t FileLinkCount(File* f);

// Moves to record n (n may be the count: the end).
void SeekRecord(File* f, int64_t n);

// Reads count whole records at the position into records and advances past them. Fails, with
// *records_read telling how many came whole, when the file ends first or the read fails.
void ReadRecords(File* f, void* records, int64_t count, int64_t* records_read);

// Reads one record at the position into record and advances.
void ReadRecord(File* f, void* record);

// Writes count records at the position and advances past them; what it wrote is not yet known to
// be on the disk (SyncFile). A write that fails part-way leaves in the file whatever part of the
// records reached it: the caller cuts it back (CutBack).
void WriteRecords(File* f, const void* records, int64_t count);

// Writes size bytes at byte offset, without syncing.
void WriteBytesAt(File* f, int64_t offset, const void* bytes, size_t size);

// Has the disk hold everything written to the file before returning.
void SyncFile(File* f);

// Cuts the open file back to length bytes when it is longer, and syncs it; a file no longer than
// that is left alone, never lengthened. Runs also while a status is pending, and sets none: it is
// the taking back of a failed write. False when the file could not be cut.
[[nodiscard]] bool CutBack(File* f, int64_t length);

// Creates (or empties) the file for text output. On standard output nothing is created. Never
// waits: a FIFO that no one reads fails.
void CreateText(File* f);

// True while f is open on a terminal (standard output, or a named tty).
bool FileIsTerminal(const File& f);

// The columns of the terminal f is open on, as its window size says; 0 when f is no terminal or
// the terminal does not say.
int TerminalColumns(const File& f);

// True while f is open.
bool FileIsOpen(const File& f);

// Text output, buffered; a piece of 64 KiB or more goes as it is when nothing waits.
void WriteText(File* f, std::string_view bytes);
void WriteTextLineEnd(File* f);  // CR LF

// Hands any buffered text to the system and closes the file. Standard output stays open.
void CloseFile(File* f);

// Opens a file of that name as OpenExisting does and closes it again; returns the status of the
// open, which is 0 when the file can be opened for reading and writing. A status already pending
// is returned instead. Always leaves IoStatus at 0.
int ProbeFile(std::string_view name);

// ProbeFile(name) == 0.
bool FileExists(std::string_view name);

// True for a status that says the file is not there or may not be opened as asked (missing, a
// directory, not a regular file, no permission), as against a failure of the device or system.
bool IsNotThereStatus(int status);

// True when the name reaches something that is neither a regular file nor a directory: a device,
// a FIFO or a socket, also through a link. Touches no file and no status.
bool IsSpecialFile(std::string_view name);

// The directory part of path: "." for a bare name, "/" for a name in the root.
std::string DirectoryOf(const std::string& path);

// What a name is, or what a symbolic link reaches.
enum class FileKind : uint8_t {
  kNone,  // nothing has the name, or a link reaches nothing
  kRegular,
  kDirectory,
  kCharacterDevice,
  kBlockDevice,
  kFifo,
  kSocket,
  kLink,  // a symbolic link (only when not followed)
  kOther,
};

// What LookAtName found.
struct NameLook {
  FileKind kind = FileKind::kNone;
  uid_t owner = 0;   // of what was looked at
  dev_t device = 0;  // the file system it is on
};

// Looks at the name path in the system's bytes: at the name itself (a link is kLink), or with
// follow at what it reaches. False, with the status set, when it cannot be looked at; a name that
// nothing has is kNone.
[[nodiscard]] bool LookAtName(std::string_view path, bool follow, NameLook* look);

// True when the open files a and b are on one file system. Touches no status; false when either
// cannot be looked at.
bool OnOneFileSystem(const File& a, const File& b);

// True when both names reach one existing file, also through another path or a link; an empty
// name stands for standard output, as in AssignFile. Touches no file and no status.
bool SameFile(std::string_view name, std::string_view other);

#endif  // VERMOLA_FILE_FILE_H_
