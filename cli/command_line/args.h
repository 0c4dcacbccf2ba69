// The command line of vermola-data, read into an Invocation by the tables of command_table.h,
// and the help made from the same tables. Pure: nothing is opened here.
//
// Options may stand before or after the command. A long option takes its value as --name=VALUE
// or --name VALUE, a short one as -xVALUE or -x VALUE; "--" ends the options. An option that
// takes a value may be given once.
#ifndef VERMOLA_CLI_COMMAND_LINE_ARGS_H_
#define VERMOLA_CLI_COMMAND_LINE_ARGS_H_

#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line/invocation.h"

// Reads args (without the program's name) into *invocation. Returns false with *error set to one
// line saying what is wrong when they are not a command line that vermola-data takes.
// "help COMMAND", "COMMAND --help" and --help give Action::kHelp with the command (or none);
// --version alone gives Action::kVersion.
[[nodiscard]] bool ParseArgs(const std::vector<std::string_view>& args, Invocation* invocation,
                             std::string* error);

// The help of command, or of the whole program for an empty name: lines of at most 80 columns,
// each ended by LF. REQUIRES: command is empty or names a command.
std::string HelpText(std::string_view command);

#endif  // VERMOLA_CLI_COMMAND_LINE_ARGS_H_
