// compact: the data file replaced by one of its live records alone, in their order, in one step
// under its exclusive lock (data/record/replace.h), so that no kill, full disk or power cut leaves
// half of it; with --backup, after a copy of the old file made whole first (data/record/backup.h).
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands/commands.h"
#include "cli/commands/copies.h"
#include "cli/encodings/quote.h"
#include "cli/process/process.h"
#include "data/record/applicant.h"
#include "data/record/backup.h"
#include "data/record/replace.h"
#include "file/file.h"
#include "file/io_status.h"

namespace {

constexpr int64_t kPieceRecords = 2048;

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

}  // namespace

int RunCompact(const Invocation& invocation) {
  if (int code = PrepareCopy(invocation); code != 0) return code;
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
