// restore: the data file replaced by the whole records of a backup, in one step under its exclusive
// lock (data/record/replace.h), so that no kill, full disk or power cut leaves half of it; neither
// file is taken unless it looks like a data file.
#include <sys/stat.h>

#include <string>

#include "cli/commands/commands.h"
#include "cli/commands/copies.h"
#include "cli/commands/database_commands.h"
#include "cli/encodings/quote.h"
#include "cli/language/language.h"
#include "cli/process/process.h"
#include "data/record/applicant.h"
#include "data/record/replace.h"
#include "file/file.h"
#include "file/io_status.h"
#include "file/sys_calls.h"

int RunRestore(const Invocation& invocation) {
  if (OnDatabase()) return RestoreDatabase(invocation);
  const std::string& path = invocation.data_file;
  const std::string& source = invocation.backup;
  const std::string shown = ShownName(path);
  if (int code = RefuseStandardStreamsOnDataFile(path); code != 0) return code;
  std::string error;
  if (!IsReadableDataFile(source, &error)) return Fail(error + Tr("; nothing was changed"));
  if (SameFile(source, path)) {
    return Fail(Tr("%s: is the data file %s; nothing to restore", ShownName(source), shown));
  }
  struct stat st;
  if (SysStat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return Fail(shown + ": " +
                (S_ISDIR(st.st_mode) ? Tr("is a directory") : Tr("is not a regular file")) +
                Tr("; nothing was changed"));
  }
  // Neither a wrong FILE nor a wrong -f: the one would be written over the other.
  for (const std::string* file : {&source, &path}) {
    if (int code = RefuseNonDataFile(*file, invocation.force, Tr("nothing was changed"));
        code != 0) {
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
    return Fail(Tr("%s: %s; nothing was changed", ShownName(source), ReasonOf(failure)));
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
    return Fail(GuardRefusal(path, guard) + Tr("; nothing was changed"));
  }
  std::string line = TrN("%s restored from %s: %lld record in place of %lld",
                         "%s restored from %s: %lld records in place of %lld", records, shown,
                         ShownName(source), records, old_records);
  if (left > 0) {
    line += TrN("; the partial record at the end of %s (%lld byte) left out",
                "; the partial record at the end of %s (%lld bytes) left out", left,
                ShownName(source), left);
  }
  return SayReplacement(
      invocation, path, guard, done, failure, line,
      Tr("%s: the restored file could not be put in place, and whether it was cannot "
         "be told (%s): the data file is the old one or the backup's copy, each whole; "
         "run vermola-data check",
         shown, ReasonOf(failure)),
      "");
}
