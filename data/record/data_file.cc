#include "data/record/data_file.h"

#include <algorithm>

#include "file/io_status.h"

File DataFile;

namespace {

// The scan reads the file 64 KiB of records at a time, not one system call a record.
constexpr int kScanRecords = 64 * 1024 / kApplicantSize;
Applicant ScanBuffer[kScanRecords];

// How many times LockDataFile follows a name that has moved before it gives up.
constexpr int kLockRounds = 64;

// Gives back the lock of a step that succeeded; when that fails the file is closed instead,
// which gives the lock back all the same. Leaves no status.
void Unlock(File* f) {
  UnlockFile(f);
  if (TakeIoStatus() != 0) DropDataFile(f);
}

}  // namespace

void DropDataFile(File* f) {
  if (!FileIsOpen(*f)) return;
  const IoFailure failure = TakeIoFailure();
  CloseFile(f);
  TakeIoStatus();
  FailIo(failure);
}

bool LockDataFile(File* f, DataFileLock how) {
  // Each round that finds the name moved found another program's replacement done: it ends in
  // the end, however busy the file.
  for (int round = 0; round < kLockRounds; ++round) {
    if (!FileIsOpen(*f)) {
      if (how == DataFileLock::kWriteCreating) {
        OpenOrCreate(f, kApplicantSize);
      } else {
        OpenExisting(f, kApplicantSize);
      }
    }
    LockFile(f, /*exclusive=*/how != DataFileLock::kRead);
    if (IoStatusPending()) {
      DropDataFile(f);
      return false;
    }
    if (FileStillNamed(*f)) return true;
    DropDataFile(f);
  }
  FailIo(kIoNameMoving);
  return false;
}

void BindDataFile(std::string_view name) { AssignFile(&DataFile, name); }

void BindDataFileForReading(std::string_view name) { AssignReadOnly(&DataFile, name); }

void BindDataFilePath(std::string_view path, bool read_only) {
  AssignPath(&DataFile, path, read_only);
}

bool AppendRecords(File* data_file, const Applicant* records, int64_t count) {
  if (IoStatusPending()) return false;
  if (!LockDataFile(data_file, DataFileLock::kWriteCreating)) return false;
  const int64_t end = FileRecordCount(data_file);
  if (IoStatusPending()) {
    DropDataFile(data_file);
    return false;
  }
  SeekRecord(data_file, end);
  WriteRecords(data_file, records, count);
  SyncFile(data_file);
  if (IoStatusPending()) {
    // Still under the lock, so no other program's record can stand after ours yet.
    const IoFailure failure = TakeIoFailure();
    (void)CutBack(data_file, end * kApplicantSize);  // nothing more can be done when it fails
    FailIo(failure);
    DropDataFile(data_file);
    return false;
  }
  Unlock(data_file);
  return true;
}

int64_t ScanForCode(File* data_file, uint16_t code) {
  const int64_t count = FileRecordCount(data_file);
  SeekRecord(data_file, 0);
  for (int64_t start = 0; start < count && !IoStatusPending(); start += kScanRecords) {
    const int64_t wanted = std::min<int64_t>(kScanRecords, count - start);
    int64_t got = 0;
    ReadRecords(data_file, ScanBuffer, wanted, &got);
    if (got < wanted) return -1;  // the read failed
    for (int64_t i = 0; i < got; ++i) {
      const Applicant& a = ScanBuffer[i];
      if (!IsDeleted(a) && GetNumber(a, Code) == code) return start + i;
    }
  }
  return -1;
}

Deletion DeleteRecord(File* data_file, int64_t position, uint16_t code) {
  if (IoStatusPending()) return Deletion::kFailed;
  if (!LockDataFile(data_file, DataFileLock::kWrite)) {
    if (IoStatusPending() && !IsNotThereStatus(TakeIoStatus())) {
      FailIo(kIoDeviceFault);
      return Deletion::kFailed;
    }
    return Deletion::kNotFound;  // the file has gone, and every record with it
  }
  const int64_t count = FileRecordCount(data_file);
  bool still_there = false;
  if (position >= 0 && position < count) {
    Applicant record{};
    SeekRecord(data_file, position);
    ReadRecord(data_file, &record);
    still_there = !IoStatusPending() && !IsDeleted(record) && GetNumber(record, Code) == code;
  }
  if (!still_there) position = ScanForCode(data_file, code);
  if (IoStatusPending()) {
    DropDataFile(data_file);
    return Deletion::kFailed;
  }
  if (position < 0) {
    Unlock(data_file);
    return Deletion::kNotFound;
  }
  // The record is live: its Deleted byte is 0, and only that byte changes.
  const int64_t flag_offset = position * kApplicantSize + Deleted.offset;
  const char deleted = 1;
  WriteBytesAt(data_file, flag_offset, &deleted, 1);
  SyncFile(data_file);
  if (IoStatusPending()) {
    const IoFailure failure = TakeIoFailure();
    const char live = 0;
    WriteBytesAt(data_file, flag_offset, &live, 1);
    SyncFile(data_file);
    TakeIoStatus();  // nothing more can be done when the byte cannot be written back
    FailIo(failure);
    DropDataFile(data_file);
    return Deletion::kFailed;
  }
  Unlock(data_file);
  return Deletion::kDeleted;
}
