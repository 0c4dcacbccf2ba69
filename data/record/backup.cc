/*
 * Copies whole records into a temporary beside the target and gives it the target's name only once
 * the copy is synced. Failures gather in the shared IoStatus, so a run of steps is checked once at
 * its end. BackupDataFile takes the read lock that WriteBackup expects its caller to hold.
 */
#include "data/record/backup.h"

#include <cerrno>
#include <string>

#include "data/record/applicant.h"
#include "data/record/data_file.h"
#include "file/io_status.h"
#include "file/temporary.h"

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
  ReadRecordPieces(from, 0, count, [&copy](const Applicant* records, int64_t n) {
    WriteRecords(&copy, records, n);
  });
  (void)CopyOwnerAndMode(&copy, *from);  // as far as the user may
  SyncWholeFile(&copy);
  // before_rename runs only when no failure is pending; its false discards the copy with no status
  // set here.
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
      // The name was free at the first look but was taken before the rename: reported as kExists,
      // with no status put back.
      if (!replace && failure.error == EEXIST) return Backup::kExists;
      FailIo(failure);
      return Backup::kFailed;
    }
    case Renamed::kUnknown:
      // The temporary is closed but not discarded, as it may already be the target.
      DropDataFile(&copy);
      return Backup::kUnknown;
  }
  TakeIoStatus();  // named all the same
  SyncDirectoryOf(path);
  // The status was cleared above, so one pending here comes from the directory sync.
  const Backup done = IoStatusPending() ? Backup::kNotSynced : Backup::kDone;
  DropDataFile(&copy);
  return done;
}

Backup BackupDataFile(File* data_file, std::string_view target, bool replace, int64_t* records,
                      int64_t* left_bytes, const BeforeRename& before_rename) {
  *records = 0;
  *left_bytes = 0;
  if (IoStatusPending()) return Backup::kFailed;
  if (!LockDataFile(data_file, DataFileLock::kRead)) return Backup::kFailed;
  const int64_t length = FileLength(data_file);
  // A length of 300 gives 2 records and 52 left bytes.
  const int64_t count = length / kApplicantSize;
  const Backup done = WriteBackup(data_file, count, target, replace, before_rename);
  if (done == Backup::kDone || done == Backup::kNotSynced) {
    *records = count;
    *left_bytes = length - count * kApplicantSize;
  }
  DropDataFile(data_file);
  return done;
}
