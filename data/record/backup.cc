#include "data/record/backup.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "data/record/applicant.h"
#include "data/record/data_file.h"
#include "file/io_status.h"
#include "file/temporary.h"

namespace {

Backup Refuse(BackupTarget* target, TargetRefusal refusal) {
  target->refusal = refusal;
  return Backup::kRefused;
}

// Makes the copy of from's first count records beside the target's name, with from's
// attributes: kDone with *copy open, or what stopped it (nothing made).
Backup MakeCopy(File* from, int64_t count, BackupTarget* target, File* copy) {
  const Backup looked = LookAtTarget(target);
  if (looked != Backup::kDone) return looked;
  RemoveLeftTemporaries(target->path);
  CreateTemporary(copy, target->name, kApplicantSize);
  ReadRecordPieces(from, 0, count,
                   [copy](const Applicant* records, int64_t n) { WriteRecords(copy, records, n); });
  // What the user may not give (another user's owner) the copy has of the user's own.
  AttributesNotKept not_kept;
  if (!IoStatusPending()) (void)CopyFileAttributes(copy, *from, &not_kept);
  if (IoStatusPending()) {
    DiscardTemporary(copy);
    return Backup::kFailed;
  }
  return Backup::kDone;
}

// Syncs the copy and names it as the target.
Backup NameCopy(File* copy, const BackupTarget& target, const BeforeRename& before_rename) {
  SyncWholeFile(copy);
  if (IoStatusPending() || (before_rename && !before_rename())) {
    DiscardTemporary(copy);
    return Backup::kFailed;
  }
  const Renamed renamed =
      target.replace ? RenameOver(copy, target.path) : RenameToNew(copy, target.path);
  switch (renamed) {
    case Renamed::kDone:
      break;
    case Renamed::kNotDone: {
      const IoFailure failure = TakeIoFailure();
      DiscardTemporary(copy);
      if (!target.replace && failure.error == EEXIST) return Backup::kExists;
      FailIo(failure);
      return Backup::kFailed;
    }
    case Renamed::kUnknown:
      DropDataFile(copy);
      return Backup::kUnknown;
  }
  TakeIoStatus();  // named all the same
  SyncDirectoryOf(target.path);
  const Backup done = IoStatusPending() ? Backup::kNotSynced : Backup::kDone;
  DropDataFile(copy);
  return done;
}

}  // namespace

Backup LookAtTarget(BackupTarget* target) {
  target->refusal = TargetRefusal::kNone;
  target->kind = FileKind::kNone;
  target->path = target->name;
  if (IoStatusPending()) return Backup::kFailed;
  if (IsTemporaryName(target->name)) return Refuse(target, TargetRefusal::kTemporaryName);
  NameLook named;
  if (!LookAtName(target->name, /*follow=*/false, &named)) return Backup::kFailed;
  target->kind = named.kind;
  switch (named.kind) {
    case FileKind::kNone:
      return Backup::kDone;
    case FileKind::kRegular:
      return target->replace ? Backup::kDone : Backup::kExists;
    case FileKind::kLink:
      break;
    default:
      return Refuse(target, TargetRefusal::kNotAFile);
  }
  NameLook reached;
  if (!LookAtName(target->name, /*follow=*/true, &reached)) return Backup::kFailed;
  target->kind = reached.kind;
  if (reached.kind == FileKind::kNone) return Refuse(target, TargetRefusal::kLinkToNothing);
  if (reached.kind != FileKind::kRegular) return Refuse(target, TargetRefusal::kLinkNotAFile);
  if (!target->replace) return Backup::kExists;
  std::string directory;
  if (!RealPathOf(target->name, &target->path) ||
      !RealPathOf(DirectoryOf(target->name), &directory)) {
    return Backup::kFailed;
  }
  if (IsTemporaryName(target->path)) return Refuse(target, TargetRefusal::kTemporaryName);
  if (DirectoryOf(target->path) == directory) return Backup::kDone;
  // Out of the directory named: only the user's own link is followed, and only where the copy,
  // made beside the name given, can be renamed.
  if (named.owner != geteuid()) {
    target->link_owner = named.owner;
    return Refuse(target, TargetRefusal::kLinkOfAnother);
  }
  NameLook here;
  if (!LookAtName(directory, /*follow=*/true, &here)) return Backup::kFailed;
  if (here.device != reached.device) return Refuse(target, TargetRefusal::kOtherFileSystem);
  return Backup::kDone;
}

Backup WriteBackup(File* from, int64_t count, BackupTarget* target,
                   const BeforeRename& before_rename) {
  if (IoStatusPending()) return Backup::kFailed;
  File copy;
  const Backup made = MakeCopy(from, count, target, &copy);
  if (made != Backup::kDone) return made;
  return NameCopy(&copy, *target, before_rename);
}

Backup BackupDataFile(File* data_file, BackupTarget* target, int64_t* records, int64_t* left_bytes,
                      const BeforeRename& before_rename) {
  *records = 0;
  *left_bytes = 0;
  if (IoStatusPending()) return Backup::kFailed;
  if (!LockDataFile(data_file, DataFileLock::kRead)) return Backup::kFailed;
  const int64_t length = FileLength(data_file);
  const int64_t count = length / kApplicantSize;
  File copy;
  const Backup made = MakeCopy(data_file, count, target, &copy);
  // The copy holds what it is to hold: its sync and its naming need no lock, so that an
  // operator's add does not wait for the disk.
  DropDataFile(data_file);
  if (made != Backup::kDone) return made;
  const Backup done = NameCopy(&copy, *target, before_rename);
  if (done == Backup::kDone || done == Backup::kNotSynced) {
    *records = count;
    *left_bytes = length - count * kApplicantSize;
  }
  return done;
}
