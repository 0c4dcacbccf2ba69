// What backup, compact and restore share: the checks before a copy is made.
#ifndef VERMOLA_CLI_COMMANDS_COPIES_H_
#define VERMOLA_CLI_COMMANDS_COPIES_H_

#include "cli/command_line/invocation.h"

// The checks before a command that makes a file: the data file there and readable, the backup
// named (if any) not the data file itself, however reached. Returns 0, or the exit code of what
// it has said.
int PrepareCopy(const Invocation& invocation);

#endif  // VERMOLA_CLI_COMMANDS_COPIES_H_
