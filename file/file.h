// The file layer: files in the current directory, reached by name. Record files are read and
// written in fixed-size records; text files are written in lines ending in CR LF. Every step that
// fails sets IoStatus (a device error with a code of 150 or more) and never prompts or throws;
// while IoStatus is not 0, every step does nothing, so that a failed step stops the later steps
// of a command until the command takes the status.
//
// Names are CP866, as the operator typed them; the file system sees them as UTF-8.
//
// This layer knows nothing of the console: where a report on a terminal should go through the
// screen, the caller asks FileIsTerminal and decides.
#ifndef VERMOLA_FILE_FILE_H_
#define VERMOLA_FILE_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>

// A file handle. It closes itself when it goes out of scope or is bound anew, dropping text not
// yet handed to the system; CloseFile is the close that writes that text and reports failures.
struct File {
  std::string name;  // CP866, as bound
  int fd = -1;       // -1 while closed
  int record_size = 1;
  bool is_stdout = false;  // text output on standard output, which closing leaves open
  std::string pending;     // text output not yet handed to the system

  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();
};

// Binds f to name, without touching any file. An empty name means standard output, and only
// text output may be opened on it.
void AssignFile(File* f, std::string_view name);

// Opens the existing file for reading and writing, at position 0. Fails when it is missing or
// cannot be opened for both.
void OpenExisting(File* f, int record_size);

// Creates the file empty (an existing one is cut to length 0) for reading and writing.
void CreateFile(File* f, int record_size);

// Whole records in the file: its length divided by the record size, any remainder dropped.
int64_t FileRecordCount(File* f);

// Moves to record n (n may be the count: the end).
void SeekRecord(File* f, int64_t n);

// Reads count whole records at the position into records and advances past them. Fails, with
// *records_read telling how many came whole, when the file ends first or the read fails.
void ReadRecords(File* f, void* records, int64_t count, int64_t* records_read);

// Reads one record at the position into record and advances.
void ReadRecord(File* f, void* record);

// Writes one record at the position, advances, and has the disk hold it before returning.
// Invariant: a write that fails part-way leaves no partial record at the end of the file.
void WriteRecord(File* f, const void* record);

// Creates (or empties) the file for text output. On standard output nothing is created. Never
// waits: a FIFO that no one reads fails.
void CreateText(File* f);

// True while f is open on a terminal (standard output, or a named tty).
bool FileIsTerminal(const File& f);

// True while f is open.
bool FileIsOpen(const File& f);

// Text output, buffered.
void WriteText(File* f, std::string_view bytes);
void WriteTextLineEnd(File* f);  // CR LF

// Hands any buffered text to the system and closes the file. Standard output stays open.
void CloseFile(File* f);

// True when a file of that name can be opened for reading and writing. Always leaves IoStatus at
// 0; a status already pending makes it false.
bool FileExists(std::string_view name);

// True when both names reach one existing file, also through another path or a link; an empty
// name stands for standard output, as in AssignFile. Touches no file and no status.
bool SameFile(std::string_view name, std::string_view other);

#endif  // VERMOLA_FILE_FILE_H_
