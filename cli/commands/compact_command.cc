// compact: the data file replaced by one of its live records alone, in their order, in one step
// under its exclusive lock (data/record/replace.h), so that no kill, full disk or power cut leaves
// half of it; with --backup, after a copy of the old file made whole first (data/record/backup.h).
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands/commands.h"
#include "cli/commands/copies.h"
#include "cli/commands/database_commands.h"
#include "cli/encodings/quote.h"
#include "cli/language/language.h"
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
  if (OnDatabase()) return CompactDatabase(invocation);
  if (int code = PrepareCopy(invocation); code != 0) return code;
  const std::string& path = invocation.data_file;
  if (int code = RefuseNonDataFile(path, invocation.force, Tr("nothing was changed")); code != 0) {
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
                                 ? Tr(" (its records copied to %s first)", ShownName(backup.name))
                                 : "";
  if (found.backup.has_value() && found.backup != Backup::kDone) {
    return Fail(BackupFailure(*found.backup, backup, Tr("; nothing was changed")));
  }
  if (done == Replacement::kRefused) {
    TakeIoStatus();
    return Fail(GuardRefusal(path, guard) + Tr("; nothing was changed"));
  }
  if (done == Replacement::kUnchanged && found.nothing_to_do) {
    SayDone(invocation, Tr("%s holds no deleted record and no partial record; nothing to remove%s",
                           shown, copied));
    return 0;
  }
  const IoFailure failure = TakeIoFailure();
  const int64_t kept = found.old_records - found.removed;
  const int64_t left = found.old_length - found.old_records * kApplicantSize;
  std::string what =
      TrN("%lld deleted record", "%lld deleted records", found.removed, found.removed);
  if (left > 0) {
    const std::string partial =
        TrN("a partial record of %lld byte", "a partial record of %lld bytes", left, left);
    what = found.removed == 0 ? partial : Tr("%s and %s", what, partial);
  }
  const int64_t saved = found.old_length - kept * kApplicantSize;
  // TRANSLATORS: "vermola.dat compacted (its records copied to old.dat first): 5 deleted records
  // removed, 24 kept, 620 bytes saved".
  std::string line = TrN("%s compacted%s: %s removed, %lld kept, %lld byte saved",
                         "%s compacted%s: %s removed, %lld kept, %lld bytes saved", saved, shown,
                         copied, what, kept, saved);
  if (found.first_removed >= 0 && found.first_removed < kept) {
    line += Tr("; the positions from record %lld on have changed", found.first_removed + 1);
  }
  return SayReplacement(
      invocation, path, guard, done, failure, line,
      Tr("%s: the compacted file could not be put in place, and whether it was cannot "
         "be told (%s): the data file is the old one or the compacted one, each "
         "whole; run vermola-data check",
         shown, ReasonOf(failure)),
      copied);
}
