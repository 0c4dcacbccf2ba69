// The data file loaded into the record table for a command that only reads it (find, stats), as
// export and report load it: under the shared lock, whole, for reading only.
#ifndef VERMOLA_CLI_LOADED_TABLE_H_
#define VERMOLA_CLI_LOADED_TABLE_H_

#include <cstdint>
#include <vector>

#include "cli/invocation.h"

// Releases the table when the command ends, however it ends.
struct TableGuard {
  TableGuard() = default;
  TableGuard(const TableGuard&) = delete;
  TableGuard& operator=(const TableGuard&) = delete;
  ~TableGuard();
};

// Loads invocation's data file into the table in file order. Returns 0, or the exit code of the
// failure it has already reported (a missing or unreadable file, one read only in part).
int LoadForReading(const Invocation& invocation);

// Hides the records of the table that the selection leaves out, as the dialogue does.
void SelectLoaded(const SelectOption& option);

// Takes the Deleted bytes out of the loaded table into the returned list, by position, and
// makes every record live: for --all, where a selection alone decides what is shown.
std::vector<uint8_t> TakeDeletedBytes();

#endif  // VERMOLA_CLI_LOADED_TABLE_H_
