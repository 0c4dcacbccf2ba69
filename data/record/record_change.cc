#include "data/record/record_change.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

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

// The first live record from position from to count (exclusive) of the open file that wanted
// takes, read a piece at a time; -1 when there is none or a read failed (the status set).
int64_t FindLive(File* f, int64_t from, int64_t count, const RecordWanted& wanted) {
  constexpr int64_t kPiece = 2048;  // 254 KiB a read
  if (from >= count || IoStatusPending()) return -1;
  std::vector<Applicant> piece(static_cast<size_t>(std::min(kPiece, count - from)));
  SeekRecord(f, from);
  for (int64_t first = from; first < count;) {
    const int64_t wanted_count =
        std::min<int64_t>(count - first, static_cast<int64_t>(piece.size()));
    int64_t got = 0;
    ReadRecords(f, piece.data(), wanted_count, &got);
    if (IoStatusPending()) return -1;
    for (int64_t k = 0; k < got; ++k) {
      if (!IsDeleted(piece[k]) && wanted(piece[k], first + k)) return first + k;
    }
    if (got < wanted_count) return -1;  // the file was cut short meanwhile: no more records
    first += got;
  }
  return -1;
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

bool FindLiveRecordAfter(File* data_file, int64_t position, const RecordWanted& wanted,
                         int64_t* found) {
  *found = -1;
  OpenExisting(data_file, kApplicantSize);
  LockFile(data_file, false);
  if (!IoStatusPending()) {
    *found = FindLive(data_file, position + 1, FileRecordCount(data_file), wanted);
  }
  const IoFailure failure = TakeIoFailure();
  CloseFile(data_file);  // only read
  TakeIoStatus();
  FailIo(failure);
  return failure.status == 0;
}

RecordChange CorrectRecord(File* data_file, int64_t position, const Applicant& as_seen,
                           const Applicant& corrected, const BeforeWriting& before_writing,
                           CorrectedAt* at) {
  int64_t count = 0;
  Applicant now{};
  RecordChange refused = RecordChange::kFailed;
  if (!LockAndRead(data_file, position, &count, &now, &refused)) return refused;
  if (std::memcmp(now.bytes, as_seen.bytes, kApplicantSize) != 0) {
    return Given(data_file, RecordChange::kNotAsSeen);
  }
  // A correction that stored its record and was stopped before its mark: the same correction
  // again makes only the mark, so that the record is not there twice.
  const int64_t there = FindLive(data_file, position + 1, count, [&](const Applicant& a, int64_t) {
    return std::memcmp(a.bytes, corrected.bytes, kApplicantSize) == 0;
  });
  if (IoStatusPending()) return Given(data_file, RecordChange::kFailed);
  if (before_writing) before_writing();
  bool lost = false;
  if (there >= 0) {
    if (!SetDeletedByte(data_file, position, 1, GetFlag(now, Deleted), &lost)) {
      return Given(data_file, lost ? RecordChange::kPartly : RecordChange::kFailed);
    }
    *at = {there, true};
    DropDataFile(data_file);
    TakeIoStatus();
    return RecordChange::kDone;
  }
  // First the corrected record, then the mark on the old one: between the two the file holds
  // both, never neither.
  SeekRecord(data_file, count);
  WriteRecords(data_file, &corrected, 1);
  SyncFile(data_file);
  if (!IoStatusPending()) {
    if (SetDeletedByte(data_file, position, 1, GetFlag(now, Deleted), &lost)) {
      *at = {count, false};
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

RecordChange UndeleteRecord(File* data_file, int64_t position,
                            const BeforeWriting& before_writing) {
  int64_t count = 0;
  Applicant now{};
  RecordChange refused = RecordChange::kFailed;
  if (!LockAndRead(data_file, position, &count, &now, &refused)) return refused;
  if (!IsDeleted(now)) return Given(data_file, RecordChange::kNotAsSeen);
  if (before_writing) before_writing();
  bool lost = false;
  if (!SetDeletedByte(data_file, position, 0, GetFlag(now, Deleted), &lost)) {
    return Given(data_file, lost ? RecordChange::kPartly : RecordChange::kFailed);
  }
  DropDataFile(data_file);
  TakeIoStatus();
  return RecordChange::kDone;
}
