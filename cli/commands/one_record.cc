/*
 * Checks and wording for a command that changes a single record. The check and the failure message
 * branch on OnDatabase, since only a data file goes through the wrong-file guard and has its name
 * put first. Hold and Release act as a pair around the write, sharing the held flag.
 */
#include "cli/commands/one_record.h"

#include "cli/commands/commands.h"
#include "cli/commands/database_commands.h"
#include "cli/encodings/quote.h"
#include "cli/language/language.h"
#include "cli/process/process.h"

int CheckStoreForOneRecord(const Invocation& invocation) {
  if (int code = CheckStoreToOpen(invocation); code != 0) return code;
  if (OnDatabase()) return 0;
  return RefuseNonDataFile(invocation.data_file, invocation.force, Tr("nothing changed"));
}

std::string RecordName(const Invocation& invocation) {
  return Tr("record %lld of %s", invocation.position, StoreName(invocation));
}

std::string NothingChanged(const Invocation& invocation, const std::string& reason,
                           const std::string& more) {
  if (OnDatabase()) return Tr("%s; nothing changed%s", reason, more);
  return Tr("%s: %s; nothing changed%s", ShownName(invocation.data_file), reason, more);
}

BeforeWriting HeldWhileWriting::Hold() {
  // The callback captures this, so the object must outlive it. If the change never reaches its
  // first write, held stays false and Release releases nothing.
  return [this] {
    HoldSignals();
    held = true;
  };
}

void HeldWhileWriting::Release(RecordChange change, std::string_view done,
                               std::string_view partly) const {
  // Set before ReleaseSignals, because a signal held meanwhile ends the run there.
  SetLastWords(change == RecordChange::kDone     ? done
               : change == RecordChange::kPartly ? partly
                                                 : std::string_view(Tr("nothing changed")));
  if (held) ReleaseSignals();
}
