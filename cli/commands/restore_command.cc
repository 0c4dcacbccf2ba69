// restore: the data file replaced by the whole records of a backup, in one step under its exclusive
// lock (data/record/replace.h), so that no kill, full disk or power cut leaves half of it; neither
// file is taken unless it looks like a data file.
#include <sys/stat.h>

#include <string>

#include "cli/commands/commands.h"
#include "cli/commands/copies.h"
#include "cli/encodings/quote.h"
#include "cli/process/process.h"
#include "data/record/applicant.h"
#include "data/record/replace.h"
#include "file/file.h"
#include "file/io_status.h"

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
