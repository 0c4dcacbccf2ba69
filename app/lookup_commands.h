// Record lookup by registration number, used by the delete and view commands (DeleteCommand and
// ViewCommand are in app/commands.h).
#ifndef VERMOLA_APP_LOOKUP_COMMANDS_H_
#define VERMOLA_APP_LOOKUP_COMMANDS_H_

#include <cstdint>

#include "data/record/applicant.h"

// What FindByCode returns when it finds no record: none is live with that number, the data file
// is missing or may not be opened for reading and writing, or a status was pending at the call.
inline constexpr int32_t kNoRecord = -1;
// What FindByCode returns when the data file could not be read: it is a device, a FIFO or a
// socket, its shared lock was not had, or opening or reading it failed for a reason of the device.
inline constexpr int32_t kLookupFailed = -2;

// The position of the first live record (Deleted 0) whose Code is code, read under the shared
// lock, or kNoRecord or kLookupFailed. Opens and closes the data file itself.
// Invariant: IoStatus is 0 when it returns.
int32_t FindByCode(uint16_t code);

// Writes a's card at the cursor: the title, an empty line and one line per field, each value after
// its 23-character label as stored (a damaged length counts as the capacity).
void WriteCard(const Applicant& a);

#endif  // VERMOLA_APP_LOOKUP_COMMANDS_H_
