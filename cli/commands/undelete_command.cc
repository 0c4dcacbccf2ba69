// undelete: a deleted record of the data file, named by its position (counted from 1, as check and
// find show it), made live again under the exclusive lock (data/record/record_change.h), its
// Deleted byte the one byte written. A termination signal is held while it is written
// (cli/commands/one_record.h).
#include <string>

#include "cli/commands/commands.h"
#include "cli/commands/database_commands.h"
#include "cli/commands/one_record.h"
#include "cli/encodings/quote.h"
#include "cli/language/language.h"
#include "data/record/record_change.h"
#include "data/store/store.h"
#include "file/file.h"
#include "file/io_status.h"

int RunUndelete(const Invocation& invocation) {
  const std::string& path = invocation.data_file;
  if (int code = CheckStoreForOneRecord(invocation); code != 0) return code;
  File data_file;
  AssignPath(&data_file, path);
  HeldWhileWriting signals;
  const RecordChange change =
      UndeleteStoreRecord(&data_file, invocation.position - 1, signals.Hold());
  const std::string reason = StoreReason(TakeIoFailure());
  const std::string where = OnDatabase() ? "" : ShownName(path) + ": ";
  const std::string done = Tr("%s undeleted: it is live again", RecordName(invocation));
  const std::string partly = Tr("its Deleted byte may have changed: run vermola-data check");
  signals.Release(change, done, partly);
  switch (change) {
    case RecordChange::kDone:
      SayDone(invocation, done);
      return 0;
    case RecordChange::kNoRecord:
      return Fail(Tr("%s has no record %lld", StoreName(invocation), invocation.position));
    case RecordChange::kNotAsSeen:
      return Fail(Tr("%s is live; nothing to undelete", RecordName(invocation)));
    case RecordChange::kFailed:
      return Fail(NothingChanged(invocation, reason));
    case RecordChange::kPartly:
      return Fail(where + reason + "; " + partly);
  }
  return 1;
}
