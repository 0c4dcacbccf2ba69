#include "data/record/record_change.h"

#include <cerrno>
#include <cstring>

#include "data/record/data_file.h"
#include "file/io_status.h"

namespace {

// Writes the Deleted byte of the record at position and syncs it; on a failure writes back
// what was there (taking the failure's status) and returns false with the status set. When the
// writing back fails too, *lost is set.
bool SetDeletedByte(File* f, int64_t position, uint8_t value, uint8_t was, bool* lost) {
  const int64_t offset = position * kApplicantSize + Deleted.offset;
  WriteBytesAt(f, offset, &value, 1);
  SyncFile(f);
  if (!IoStatusPending()) return true;
  const IoFailure failure = TakeIoFailure();
  WriteBytesAt(f, offset, &was, 1);
  SyncFile(f);
  if (TakeIoStatus() != 0) *lost = true;
  FailIo(failure);
  return false;
}

// Reads the record at position of the locked file into *record; false when there is none (the
// status set when a step failed).
bool ReadLocked(File* f, int64_t position, int64_t* count, Applicant* record) {
  *count = FileRecordCount(f);
  if (IoStatusPending() || position < 0 || position >= *count) return false;
  SeekRecord(f, position);
  ReadRecord(f, record);
  return !IoStatusPending();
}

// The outcome of a failure under the lock: the handle given up, the status kept.
RecordChange Given(File* f, RecordChange change) {
  DropDataFile(f);
  return change;
}

// The lock not had: no file is no record; anything else is a failure.
RecordChange NotLocked() {
  const IoFailure failure = TakeIoFailure();
  if (IsNotThereStatus(failure.status) && failure.error == ENOENT) return RecordChange::kNoRecord;
  FailIo(failure);
  return RecordChange::kFailed;
}

// Takes the exclusive lock and reads the record at position as it stands under it. False, with
// *refused the outcome and the handle given up, when the lock is not had or there is no such
// record.
bool LockAndRead(File* f, int64_t position, int64_t* count, Applicant* record,
                 RecordChange* refused) {
  if (IoStatusPending()) {
    *refused = RecordChange::kFailed;
    return false;
  }
  if (!LockDataFile(f, DataFileLock::kWrite)) {
    *refused = NotLocked();
    return false;
  }
  if (!ReadLocked(f, position, count, record)) {
    *refused = Given(f, IoStatusPending() ? RecordChange::kFailed : RecordChange::kNoRecord);
    return false;
  }
  return true;
}

}  // namespace

bool ReadRecordAt(File* data_file, int64_t position, Applicant* record, int64_t* count) {
  *count = 0;
  OpenExisting(data_file, kApplicantSize);
  LockFile(data_file, false);
  if (!IoStatusPending()) {
    *count = FileRecordCount(data_file);
    if (!IoStatusPending() && position >= 0 && position < *count) {
      SeekRecord(data_file, position);
      ReadRecord(data_file, record);
    }
  }
  const IoFailure failure = TakeIoFailure();
  CloseFile(data_file);  // only read: a failure to close changes nothing that was read
  TakeIoStatus();
  FailIo(failure);
  return failure.status == 0;
}

RecordChange CorrectRecord(File* data_file, int64_t position, const Applicant& as_seen,
                           const Applicant& corrected, int64_t* new_position) {
  int64_t count = 0;
  Applicant now{};
  RecordChange refused = RecordChange::kFailed;
  if (!LockAndRead(data_file, position, &count, &now, &refused)) return refused;
  if (std::memcmp(now.bytes, as_seen.bytes, kApplicantSize) != 0) {
    return Given(data_file, RecordChange::kNotAsSeen);
  }
  // First the corrected record, then the mark on the old one: between the two the file holds
  // both, never neither.
  SeekRecord(data_file, count);
  WriteRecords(data_file, &corrected, 1);
  SyncFile(data_file);
  bool lost = false;
  if (!IoStatusPending()) {
    if (SetDeletedByte(data_file, position, 1, GetFlag(now, Deleted), &lost)) {
      *new_position = count;
      DropDataFile(data_file);
      TakeIoStatus();  // on the disk already: a failure to close changes nothing
      return RecordChange::kDone;
    }
    // The old record may be marked deleted: the corrected one stays, so that nothing is lost.
    if (lost) return Given(data_file, RecordChange::kPartly);
  }
  // Still under the lock, so no other program's record can stand after ours yet.
  const IoFailure failure = TakeIoFailure();
  const bool cut = CutBack(data_file, count * kApplicantSize);
  FailIo(failure);
  return Given(data_file, cut ? RecordChange::kFailed : RecordChange::kPartly);
}

RecordChange UndeleteRecord(File* data_file, int64_t position) {
  int64_t count = 0;
  Applicant now{};
  RecordChange refused = RecordChange::kFailed;
  if (!LockAndRead(data_file, position, &count, &now, &refused)) return refused;
  if (!IsDeleted(now)) return Given(data_file, RecordChange::kNotAsSeen);
  bool lost = false;
  if (!SetDeletedByte(data_file, position, 0, GetFlag(now, Deleted), &lost)) {
    return Given(data_file, lost ? RecordChange::kPartly : RecordChange::kFailed);
  }
  DropDataFile(data_file);
  TakeIoStatus();
  return RecordChange::kDone;
}
