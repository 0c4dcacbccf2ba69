// The commands of vermola-data and their options, as two tables: the parser, the help and the
// test that holds the bash completion to them all read these. A new option is one entry in the
// options table and its name in the commands that take it; a new command is one entry in the
// commands table, and its run function one in cli/commands/commands.h's (RunnerOf).
#ifndef VERMOLA_CLI_COMMAND_LINE_COMMAND_TABLE_H_
#define VERMOLA_CLI_COMMAND_LINE_COMMAND_TABLE_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cli/command_line/invocation.h"

// What an option's value is, for the help and for the shell's completion.
enum class ValueKind : uint8_t {
  kNone,     // a flag: no value
  kFile,     // a file name
  kSort,     // a key field's name, optionally with :desc or :asc
  kSelect,   // FIELD=... or FIELD~...
  kWords,    // one of the blank-separated words in OptionSpec::words
  kField,    // a key field's name
  kSetting,  // a record's field and its value, FIELD=VALUE; the one option given more than once
  kNumber,   // a count: decimal digits
};

// The texts of the help (an option's help, a command's summary, about and operand_help) are
// English, marked with TrNoop (cli/language/language.h) and translated where they are shown.
struct OptionSpec {
  std::string_view name;        // the long form, "--file"
  char short_name;              // 'f' for -f, or 0
  std::string_view value_name;  // as the help shows the value, "DATAFILE"; empty for a flag
  std::string_view help;        // one sentence without its full stop
  ValueKind value;
  std::string_view words;  // for kWords
  // Stores the option (value is empty for a flag) into *invocation. Returns false with *error
  // set when the value is not one the option takes, or the option cannot go with one given
  // before it. Null for --help and --version, which the parser itself reads.
  bool (*apply)(std::string_view value, Invocation* invocation, std::string* error);
};

struct CommandEntry {
  std::string_view name;
  std::string_view summary;                   // its line in the list of commands
  std::string_view about;                     // what its own help says of it, sentences
  std::span<const std::string_view> options;  // the long names of the options it takes
  // The word it takes after its options, as the help shows it (in brackets when it may be left
  // out), or empty for none; what it is, for the message when it is missing; and where it goes,
  // false with *error set when it is not one the command takes.
  std::string_view operand;
  std::string_view operand_help;
  bool (*apply_operand)(std::string_view operand, Invocation* invocation, std::string* error);
};

// Every option, in the order the help lists them; --help and --version last.
std::span<const OptionSpec> Options();

// Every command, in the order the help lists them; help last.
std::span<const CommandEntry> Commands();

// The command named name exactly, or null.
const CommandEntry* FindCommand(std::string_view name);

// The option spelled as its long form ("--file") or its short one ("-f"), or null.
const OptionSpec* FindOption(std::string_view spelled);

// True when command takes option; every command takes --help.
bool TakesOption(const CommandEntry& command, const OptionSpec& option);

#endif  // VERMOLA_CLI_COMMAND_LINE_COMMAND_TABLE_H_
