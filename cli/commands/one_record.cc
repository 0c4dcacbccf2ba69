#include "cli/commands/one_record.h"

#include "cli/encodings/quote.h"
#include "cli/process/process.h"

std::string RecordName(const Invocation& invocation) {
  return "record " + std::to_string(invocation.position) + " of " + ShownName(invocation.data_file);
}

BeforeWriting HeldWhileWriting::Hold() {
  return [this] {
    HoldSignals();
    held = true;
  };
}

void HeldWhileWriting::Release(RecordChange change, std::string_view done,
                               std::string_view partly) const {
  SetLastWords(change == RecordChange::kDone     ? done
               : change == RecordChange::kPartly ? partly
                                                 : "nothing changed");
  if (held) ReleaseSignals();
}
