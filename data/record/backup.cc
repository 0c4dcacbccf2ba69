#include "data/record/backup.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "data/record/applicant.h"
#include "data/record/data_file.h"
#include "file/io_status.h"
#include "file/temporary.h"

namespace {

constexpr int64_t kPieceRecords = 2048;
// How many times the backup follows a name that has moved before it gives up.
constexpr int kLockRounds = 64;

void CopyPieces(File* from, int64_t count, File* to) {
  SeekRecord(from, 0);
  std::vector<Applicant> piece(static_cast<size_t>(std::clamp<int64_t>(count, 1, kPieceRecords)));
  while (count > 0 && !IoStatusPending()) {
    const int64_t wanted = std::min<int64_t>(count, static_cast<int64_t>(piece.size()));
    int64_t got = 0;
    ReadRecords(from, piece.data(), wanted, &got);
    if (got < wanted) return;  // the read failed, and said so
    WriteRecords(to, piece.data(), got);
    count -= got;
  }
}

// Holds the shared lock of the file that the name reaches, opening it for reading. False, with
// the status set and the handle closed, on failure.
bool LockForReading(File* f) {
  for (int round = 0; round < kLockRounds; ++round) {
    OpenExisting(f, kApplicantSize);
    LockFile(f, /*exclusive=*/false);
    if (IoStatusPending()) {
      DropDataFile(f);
      return false;
    }
    if (FileStillNamed(*f)) return true;
    DropDataFile(f);
  }
  FailIo(kIoDeviceFault);  // the name keeps moving under us
  return false;
}

}  // namespace

Backup WriteBackup(File* from, int64_t count, std::string_view target, bool replace,
                   const BeforeRename& before_rename) {
  if (IoStatusPending()) return Backup::kFailed;
  std::string path(target);
  if (NameTaken(target)) {
    if (!replace) return Backup::kExists;
    if (!RealPathOf(target, &path)) return Backup::kFailed;
  }
  if (IoStatusPending()) return Backup::kFailed;
  RemoveLeftTemporaries(path);
  File copy;
  CreateTemporary(&copy, path, kApplicantSize);
  CopyPieces(from, count, &copy);
  (void)CopyOwnerAndMode(&copy, *from);  // as far as the user may
  SyncWholeFile(&copy);
  if (IoStatusPending() || (before_rename && !before_rename())) {
    DiscardTemporary(&copy);
    return Backup::kFailed;
  }
  const Renamed renamed = replace ? RenameOver(&copy, path) : RenameToNew(&copy, path);
  switch (renamed) {
    case Renamed::kDone:
      break;
    case Renamed::kNotDone: {
      const IoFailure failure = TakeIoFailure();
      DiscardTemporary(&copy);
      if (!replace && failure.error == EEXIST) return Backup::kExists;
      FailIo(failure);
      return Backup::kFailed;
    }
    case Renamed::kUnknown:
      DropDataFile(&copy);
      return Backup::kUnknown;
  }
  TakeIoStatus();  // named all the same
  SyncDirectoryOf(path);
  const Backup done = IoStatusPending() ? Backup::kNotSynced : Backup::kDone;
  DropDataFile(&copy);
  return done;
}

Backup BackupDataFile(File* data_file, std::string_view target, bool replace, int64_t* records,
                      int64_t* left_bytes, const BeforeRename& before_rename) {
  *records = 0;
  *left_bytes = 0;
  if (IoStatusPending()) return Backup::kFailed;
  if (!LockForReading(data_file)) return Backup::kFailed;
  const int64_t length = FileLength(data_file);
  const int64_t count = length / kApplicantSize;
  const Backup done = WriteBackup(data_file, count, target, replace, before_rename);
  if (done == Backup::kDone || done == Backup::kNotSynced) {
    *records = count;
    *left_bytes = length - count * kApplicantSize;
  }
  DropDataFile(data_file);
  return done;
}
