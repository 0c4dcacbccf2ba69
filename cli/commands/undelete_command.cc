// undelete: a deleted record of the data file, named by its position (counted from 1, as check and
// find show it), made live again under the exclusive lock (data/record/record_change.h), its
// Deleted byte the one byte written. A termination signal is held while it is written
// (cli/commands/one_record.h).
#include <string>

#include "cli/commands/commands.h"
#include "cli/commands/one_record.h"
#include "cli/encodings/quote.h"
#include "data/record/record_change.h"
#include "file/file.h"
#include "file/io_status.h"

int RunUndelete(const Invocation& invocation) {
  const std::string& path = invocation.data_file;
  if (int code = CheckDataFileToOpen(path); code != 0) return code;
  if (int code = RefuseNonDataFile(path, invocation.force, "nothing changed"); code != 0) {
    return code;
  }
  File data_file;
  AssignPath(&data_file, path);
  HeldWhileWriting signals;
  const RecordChange change = UndeleteRecord(&data_file, invocation.position - 1, signals.Hold());
  const std::string reason = ReasonOf(TakeIoFailure());
  const std::string done = RecordName(invocation) + " undeleted: it is live again";
  const std::string partly = "its Deleted byte may have changed: run vermola-data check";
  signals.Release(change, done, partly);
  switch (change) {
    case RecordChange::kDone:
      SayDone(invocation, done);
      return 0;
    case RecordChange::kNoRecord:
      return Fail(ShownName(path) + " has no record " + std::to_string(invocation.position));
    case RecordChange::kNotAsSeen:
      return Fail(RecordName(invocation) + " is live; nothing to undelete");
    case RecordChange::kFailed:
      return Fail(ShownName(path) + ": " + reason + "; nothing changed");
    case RecordChange::kPartly:
      return Fail(ShownName(path) + ": " + reason + "; " + partly);
  }
  return 1;
}
