// backup, compact and restore: a new file made whole beside another and put in its place in one
// step, so that no kill, full disk or power cut leaves half of it. backup copies the data file's
// whole records under its shared lock (data/record/backup.h), with --keep into a directory under a
// dated name, the older dated copies there removed but the newest few
// (data/record/dated_backup.h); compact replaces the data file by one of its live records alone
// (data/record/replace.h), under its exclusive lock, after a backup first when asked; restore
// replaces it by the whole records of a backup, by the same step.
#include "data/record/backup.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands/commands.h"
#include "cli/encodings/quote.h"
#include "cli/process/process.h"
#include "data/record/applicant.h"
#include "data/record/data_file.h"
#include "data/record/dated_backup.h"
#include "data/record/replace.h"
#include "file/clock.h"
#include "file/file.h"
#include "file/io_status.h"

namespace {

constexpr int64_t kPieceRecords = 2048;

// How long a dated backup waits for a second whose name is free, and how often it looks.
constexpr int kNameWaitMs = 3000;
constexpr int kNameRetryMs = 100;
// How long before a dated backup the new files that killed ones left beside their names are
// surely left, and removed: a copy names its file within moments of taking its name's time.
constexpr std::time_t kLeftAfterSeconds = 60;

std::string Plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Refuses a backup's target that is the data file itself, however reached. Returns 0, or the
// exit code of the refusal it has said.
int RefuseTarget(const std::string& data_file, const std::string& target) {
  struct stat data;
  struct stat named;
  if (stat(target.c_str(), &named) != 0) return 0;
  if (stat(data_file.c_str(), &data) == 0 && data.st_dev == named.st_dev &&
      data.st_ino == named.st_ino) {
    return Fail(ShownName(target) + ": is the data file; a backup goes into a file of its own");
  }
  return 0;
}

// The checks before a command that makes a file: the data file there and readable, the target
// not the data file. Returns 0, or the exit code of what it has said.
int Prepare(const Invocation& invocation) {
  const std::string& path = invocation.data_file;
  if (int code = CheckDataFileToOpen(path); code != 0) return code;
  if (!invocation.backup.empty()) return RefuseTarget(path, invocation.backup);
  return 0;
}

// "a directory", "a FIFO", ...
std::string KindWords(FileKind kind) {
  switch (kind) {
    case FileKind::kDirectory:
      return "a directory";
    case FileKind::kCharacterDevice:
      return "a character device";
    case FileKind::kBlockDevice:
      return "a block device";
    case FileKind::kFifo:
      return "a FIFO";
    case FileKind::kSocket:
      return "a socket";
    default:
      return "not a regular file";
  }
}

// Why a target is no place for a backup.
std::string TargetRefused(const BackupTarget& target) {
  const std::string name = ShownName(target.name);
  const std::string only = ", and a backup goes only into a regular file";
  switch (target.refusal) {
    case TargetRefusal::kNotAFile:
      return name + ": is " + KindWords(target.kind) + only;
    case TargetRefusal::kLinkNotAFile:
      return name + ": is a symbolic link to " + KindWords(target.kind) + only;
    case TargetRefusal::kLinkToNothing:
      return name + ": is a symbolic link that reaches nothing";
    case TargetRefusal::kLinkOfAnother:
      return name + ": is a symbolic link of " + UserName(target.link_owner) + " to " +
             ShownName(target.path) +
             ", out of its directory, which is followed only for a link of your own";
    case TargetRefusal::kOtherFileSystem:
      return name + ": is a symbolic link to " + ShownName(target.path) +
             " on another file system, where a copy made beside " + name +
             " cannot be renamed: name that file itself";
    case TargetRefusal::kTemporaryName:
      return ShownName(target.path) +
             ": is named as the temporary files of vermola-data are (NAME.new-NUMBER-LETTERS), "
             "which a later run could take for one left by a killed run: choose another name";
    case TargetRefusal::kNone:
      break;
  }
  return name + ": is no place for a backup";
}

// What a backup that did not come to kDone says; the failure is taken from IoStatus.
std::string BackupFailure(Backup backup, const BackupTarget& backup_target,
                          const std::string& rest) {
  const std::string reason = ReasonOf(TakeIoFailure());
  const std::string& target = backup_target.name;
  switch (backup) {
    case Backup::kExists:
      return ShownName(target) + " exists (--force replaces it)" + rest;
    case Backup::kRefused:
      return TargetRefused(backup_target) + rest;
    case Backup::kNotSynced:
      return ShownName(target) +
             ": the copy is made, but its directory could not be synced to "
             "the disk (" +
             reason + "): a power cut now could take it back" + rest;
    case Backup::kUnknown:
      return ShownName(target) +
             ": the copy could not be named, and whether it was cannot be "
             "told (" +
             reason + "): " + ShownName(target) + " is as it was or the whole copy" + rest;
    case Backup::kDone:
    case Backup::kFailed:
      break;
  }
  return ShownName(target) + ": " + reason + rest;
}

// What compaction found and kept.
struct Compaction {
  int64_t old_length = 0;
  int64_t old_records = 0;
  int64_t removed = 0;
  int64_t first_removed = -1;  // position, from 0
  bool nothing_to_do = false;
  std::optional<Backup> backup;  // what the backup came to, once tried
};

// Puts the live records of the old file into the new one, in their order.
void PutLiveRecords(File* old_file, int64_t old_count, NewDataFile* out, Compaction* found) {
  SeekRecord(old_file, 0);
  std::vector<Applicant> piece(static_cast<size_t>(kPieceRecords));
  std::vector<Applicant> live;
  for (int64_t start = 0; start < old_count && !IoStatusPending(); start += kPieceRecords) {
    const int64_t wanted = std::min(kPieceRecords, old_count - start);
    int64_t got = 0;
    ReadRecords(old_file, piece.data(), wanted, &got);
    if (got < wanted) return;  // the read failed, and said so
    live.clear();
    for (int64_t i = 0; i < got; ++i) {
      if (!IsDeleted(piece[i])) {
        live.push_back(piece[i]);
      } else if (found->removed++ == 0) {
        found->first_removed = start + i;
      }
    }
    PutRecords(out, live.data(), static_cast<int64_t>(live.size()));
  }
}

// What a backup says it copied, and where to.
std::string CopiedLine(const Invocation& invocation, const std::string& target, int64_t records,
                       int64_t left) {
  std::string line = ShownName(invocation.data_file) + ": " + Plural(records, "record", "records") +
                     " copied to " + ShownName(target);
  if (left > 0) {
    line += "; the partial record at its end (" + Plural(left, "byte", "bytes") + ") left out";
  }
  return line;
}

// backup --keep: a dated copy into the directory, then the older dated copies there removed but
// the newest. Nothing is removed unless the new copy is in place and on the disk.
int RunDatedBackup(const Invocation& invocation) {
  if (int code = CheckDataFileToOpen(invocation.data_file); code != 0) return code;
  const std::string& directory = invocation.backup;
  struct stat st;
  if (stat(directory.c_str(), &st) != 0) {
    return Fail(ShownName(directory) + ": " + std::strerror(errno) + "; no copy was made");
  }
  if (!S_ISDIR(st.st_mode)) {
    return Fail(
        ShownName(directory) +
        ": is not a directory, which --keep writes its dated copies into; no copy was made");
  }
  File data_file;
  AssignPath(&data_file, invocation.data_file, /*read_only=*/true);
  BackupTarget target;
  std::string& copy = target.name;
  int64_t records = 0;
  int64_t left = 0;
  Backup done = Backup::kExists;
  const std::time_t started = std::time(nullptr);
  // A name taken (a copy made in the same second) is tried again in the next second, so that the
  // name stays the copy's time and sorts after the one before.
  for (int ms = 0; done == Backup::kExists && ms <= kNameWaitMs; ms += kNameRetryMs) {
    if (ms > 0) WaitClockSleep(kNameRetryMs);
    copy = DatedCopyPath(directory, invocation.data_file, std::time(nullptr));
    if (copy.empty()) return Fail("the clock's time is not a date; no copy was made");
    done = BackupDataFile(&data_file, &target, &records, &left, BeginCommit);
  }
  if (done == Backup::kExists) {
    return Fail(ShownName(copy) + " exists, as did each dated name tried for " +
                std::to_string(kNameWaitMs / 1000) + " seconds; no copy was made");
  }
  if (done != Backup::kDone) {
    const bool none = done == Backup::kFailed || done == Backup::kRefused;
    return Fail(BackupFailure(done, target, none ? "; no copy was made" : ""));
  }
  std::string line = CopiedLine(invocation, copy, records, left);
  RemoveLeftDatedTemporaries(directory, invocation.data_file, started - kLeftAfterSeconds);
  int64_t removed = 0;
  std::string not_removed;
  KeepNewestCopies(directory, invocation.data_file, invocation.keep, copy, &removed, &not_removed);
  const IoFailure failure = TakeIoFailure();
  if (removed > 0) line += "; " + Plural(removed, "older copy", "older copies") + " removed";
  if (failure.status != 0) {
    return Fail(line + "; " +
                (not_removed.empty() ? ShownName(directory) : ShownName(not_removed)) + ": " +
                ReasonOf(failure) + ", so more than " + std::to_string(invocation.keep) +
                " dated copies may be kept");
  }
  SayDone(invocation, line);
  return 0;
}

}  // namespace

int RunBackup(const Invocation& invocation) {
  if (invocation.keep > 0) return RunDatedBackup(invocation);
  if (int code = Prepare(invocation); code != 0) return code;
  BackupTarget target;
  target.name = invocation.backup;
  target.replace = invocation.force;
  File data_file;
  AssignPath(&data_file, invocation.data_file, /*read_only=*/true);
  int64_t records = 0;
  int64_t left = 0;
  const Backup done = BackupDataFile(&data_file, &target, &records, &left, BeginCommit);
  if (done != Backup::kDone) {
    const bool none =
        done == Backup::kExists || done == Backup::kRefused || done == Backup::kFailed;
    return Fail(BackupFailure(done, target, none ? "; no copy was made" : ""));
  }
  SayDone(invocation, CopiedLine(invocation, target.name, records, left));
  return 0;
}

int RunCompact(const Invocation& invocation) {
  if (int code = Prepare(invocation); code != 0) return code;
  const std::string& path = invocation.data_file;
  if (int code = RefuseNonDataFile(path, invocation.force, "nothing was changed"); code != 0) {
    return code;
  }
  const std::string shown = ShownName(path);
  BackupTarget backup;
  backup.name = invocation.backup;
  backup.replace = invocation.force;
  Compaction found;
  const FillNewDataFile fill = [&](File* old_file, int64_t old_count, NewDataFile* out) {
    found.old_length = FileLength(old_file);
    found.old_records = old_count;
    if (!backup.name.empty()) {
      found.backup = WriteBackup(old_file, old_count, &backup);
      if (found.backup != Backup::kDone) return false;
    }
    PutLiveRecords(old_file, old_count, out, &found);
    found.nothing_to_do =
        !IoStatusPending() && found.removed == 0 && found.old_length == old_count * kApplicantSize;
    return !IoStatusPending() && !found.nothing_to_do;
  };
  File data_file;
  AssignPath(&data_file, path);
  ReplaceGuard guard;
  guard.force = invocation.force;
  const Replacement done = ReplaceDataFile(&data_file, fill, BeginCommit, &guard);
  // The backup is named only once it is made.
  const std::string copied = found.backup == Backup::kDone
                                 ? " (its records copied to " + ShownName(backup.name) + " first)"
                                 : "";
  if (found.backup.has_value() && found.backup != Backup::kDone) {
    return Fail(BackupFailure(*found.backup, backup, "; nothing was changed"));
  }
  if (done == Replacement::kRefused) {
    TakeIoStatus();
    return Fail(GuardRefusal(path, guard) + "; nothing was changed");
  }
  if (done == Replacement::kUnchanged && found.nothing_to_do) {
    SayDone(invocation,
            shown + " holds no deleted record and no partial record; nothing to remove" + copied);
    return 0;
  }
  const IoFailure failure = TakeIoFailure();
  const int64_t kept = found.old_records - found.removed;
  const int64_t left = found.old_length - found.old_records * kApplicantSize;
  std::string what = Plural(found.removed, "deleted record", "deleted records");
  if (left > 0) {
    const std::string partial = "a partial record of " + Plural(left, "byte", "bytes");
    what = found.removed == 0 ? partial : what + " and " + partial;
  }
  std::string line = shown + " compacted" + copied + ": " + what + " removed, " +
                     std::to_string(kept) + " kept, " +
                     Plural(found.old_length - kept * kApplicantSize, "byte", "bytes") + " saved";
  if (found.first_removed >= 0 && found.first_removed < kept) {
    line += "; the positions from record " + std::to_string(found.first_removed + 1) +
            " on have changed";
  }
  switch (done) {
    case Replacement::kReplaced:
      SayDone(invocation, line);
      WarnForced(path, guard);
      return 0;
    case Replacement::kNotSynced:
      WarnForced(path, guard);
      return Fail(line + ", but its directory could not be synced to the disk (" +
                  ReasonOf(failure) + "): a power cut now could bring the old file back");
    case Replacement::kUnknown:
      return Fail(shown +
                  ": the compacted file could not be put in place, and whether it was "
                  "cannot be told (" +
                  ReasonOf(failure) +
                  "): the data file is the old one or "
                  "the compacted one, each whole; run vermola-data check");
    case Replacement::kUnchanged:
    case Replacement::kRefused:
      break;
  }
  return Fail(DataFileFailure(path, failure) + "; nothing was changed" + copied);
}

int RunRestore(const Invocation& invocation) {
  const std::string& path = invocation.data_file;
  const std::string& source = invocation.backup;
  const std::string shown = ShownName(path);
  if (int code = RefuseStandardStreamsOnDataFile(path); code != 0) return code;
  std::string error;
  if (!IsReadableDataFile(source, &error)) return Fail(error + "; nothing was changed");
  if (SameFile(source, path)) {
    return Fail(ShownName(source) + ": is the data file " + shown + "; nothing to restore");
  }
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return Fail(shown + (S_ISDIR(st.st_mode) ? ": is a directory" : ": is not a regular file") +
                "; nothing was changed");
  }
  // Neither a wrong FILE nor a wrong -f: the one would be written over the other.
  for (const std::string* file : {&source, &path}) {
    if (int code = RefuseNonDataFile(*file, invocation.force, "nothing was changed"); code != 0) {
      return code;
    }
  }
  File backup;
  AssignPath(&backup, source, /*read_only=*/true);
  OpenExisting(&backup, kApplicantSize);
  LockFile(&backup, /*exclusive=*/false);  // so that no record is half added to it meanwhile
  const int64_t records = FileRecordCount(&backup);
  const int64_t left = FileLength(&backup) - records * kApplicantSize;
  if (const IoFailure failure = TakeIoFailure(); failure.status != 0) {
    return Fail(ShownName(source) + ": " + ReasonOf(failure) + "; nothing was changed");
  }
  int64_t old_records = 0;
  const FillNewDataFile fill = [&](File*, int64_t old_count, NewDataFile* out) {
    old_records = old_count;
    CopyRecords(&backup, 0, records, out);
    return !IoStatusPending();
  };
  File data_file;
  AssignPath(&data_file, path);
  ReplaceGuard guard;
  guard.force = invocation.force;
  const Replacement done = ReplaceDataFile(&data_file, fill, BeginCommit, &guard);
  const IoFailure failure = TakeIoFailure();
  if (done == Replacement::kRefused) {
    return Fail(GuardRefusal(path, guard) + "; nothing was changed");
  }
  std::string line = shown + " restored from " + ShownName(source) + ": " +
                     Plural(records, "record", "records") + " in place of " +
                     std::to_string(old_records);
  if (left > 0) {
    line += "; the partial record at the end of " + ShownName(source) + " (" +
            Plural(left, "byte", "bytes") + ") left out";
  }
  switch (done) {
    case Replacement::kReplaced:
      SayDone(invocation, line);
      WarnForced(path, guard);
      return 0;
    case Replacement::kNotSynced:
      WarnForced(path, guard);
      return Fail(line + ", but its directory could not be synced to the disk (" +
                  ReasonOf(failure) + "): a power cut now could bring the old file back");
    case Replacement::kUnknown:
      return Fail(shown +
                  ": the restored file could not be put in place, and whether it was "
                  "cannot be told (" +
                  ReasonOf(failure) +
                  "): the data file is the old one or the backup's copy, each whole; run "
                  "vermola-data check");
    case Replacement::kUnchanged:
    case Replacement::kRefused:
      break;
  }
  return Fail(DataFileFailure(path, failure) + "; nothing was changed");
}
