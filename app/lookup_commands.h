// Record lookup by registration number, used by the delete and view commands (DeleteCommand and
// ViewCommand are in app/commands.h).
#ifndef VERMOLA_APP_LOOKUP_COMMANDS_H_
#define VERMOLA_APP_LOOKUP_COMMANDS_H_

#include <cstdint>

#include "data/applicant.h"

// The position of the first live record (Deleted 0) whose Code is code, or -1 when there is
// none, the data file is missing or cannot be opened for reading and writing, or a read fails
// before a match. Opens and closes the data file itself. A status pending when it is called
// makes it find nothing.
// Invariant: IoStatus is 0 when it returns.
int32_t FindByCode(uint16_t code);

// Writes a's card at the cursor: the title, an empty line and one line per field, each value after
// its 23-character label as stored (a damaged length counts as the capacity).
void WriteCard(const Applicant& a);

#endif  // VERMOLA_APP_LOOKUP_COMMANDS_H_
