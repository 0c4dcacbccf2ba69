// What edit and undelete share: the checks before the store is opened, a record named by its
// position for a message, a failure said with "nothing changed", and the termination signals held
// while the change is being written.
#ifndef VERMOLA_CLI_COMMANDS_ONE_RECORD_H_
#define VERMOLA_CLI_COMMANDS_ONE_RECORD_H_

#include <string>
#include <string_view>

#include "cli/command_line/invocation.h"
#include "data/record/record_change.h"

// The checks before edit or undelete opens the store (CheckStoreToOpen, and on a data file the
// wrong-file guard, RefuseNonDataFile, with "nothing changed"). Returns 0, or the exit code of
// what it has said.
int CheckStoreForOneRecord(const Invocation& invocation);

// The record of invocation for a message: "record 7 of vermola.dat", or of the table.
std::string RecordName(const Invocation& invocation);

// A step on the store that failed for reason, said with "nothing changed" and then more (where
// the edit is kept): on a data file after its name, on the table the database's reason alone.
std::string NothingChanged(const Invocation& invocation, const std::string& reason,
                           const std::string& more = "");

// The termination signals held from a change's first write (CorrectRecord's and UndeleteRecord's
// before_writing) until Release, which first says what the file then holds (cli/process/process.h),
// so that only a kill or a power cut can stop the change half made.
struct HeldWhileWriting {
  bool held = false;

  // The before_writing step that holds the signals.
  BeforeWriting Hold();

  // A signal held meanwhile, if any, ends the run now, saying what the change came to: done,
  // partly, or that nothing changed.
  void Release(RecordChange change, std::string_view done, std::string_view partly) const;
};

#endif  // VERMOLA_CLI_COMMANDS_ONE_RECORD_H_
