#include "cli/command_line/args.h"

#include <algorithm>

#include "cli/command_line/command_table.h"
#include "cli/language/language.h"

namespace {

constexpr size_t kHelpWidth = 80;

// "export, report, import, check or help".
std::string CommandNames() {
  std::string names;
  const std::span<const CommandEntry> commands = Commands();
  for (size_t i = 0; i + 1 < commands.size(); ++i) {
    names += (i > 0 ? ", " : "") + std::string(commands[i].name);
  }
  // TRANSLATORS: the last of a list of commands, after the others: "export, report, ... or help".
  return Tr("%s or %s", names, commands.back().name);
}

// The columns that text takes on a terminal: one a character of its UTF-8.
size_t Columns(std::string_view text) {
  size_t columns = 0;
  for (char c : text) columns += (static_cast<uint8_t>(c) & 0xC0) != 0x80 ? 1 : 0;
  return columns;
}

// True when word holds no byte beyond ASCII, as every option's name.
bool IsAscii(std::string_view word) {
  return std::all_of(word.begin(), word.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// An option as it stood on the command line, its value not yet read.
struct Given {
  const OptionSpec* option;
  std::string_view spelled;  // the name as typed: -f or --file
  std::string_view value;
};

// Splits args into the command, the options and the operands. Returns false with *error set
// when an option is unknown or its value is missing or not wanted, or a command is not one.
bool SplitArgs(const std::vector<std::string_view>& args, const CommandEntry** command,
               std::vector<Given>* given, std::vector<std::string_view>* operands,
               std::string* error) {
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const std::string prefix = *command != nullptr ? std::string((*command)->name) + ": " : "";
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      if (*command != nullptr) {
        operands->push_back(arg);
        continue;
      }
      *command = FindCommand(arg);
      if (*command == nullptr) {
        *error = Tr("'%s' is not a command (%s; --help lists them)", arg, CommandNames());
        return false;
      }
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    // --name=value or --name value; -xvalue or -x value.
    std::string_view name = arg;
    std::string_view value;
    bool has_value = false;
    if (arg.substr(0, 2) == "--") {
      const size_t equals = arg.find('=');
      if (equals != std::string_view::npos) {
        name = arg.substr(0, equals);
        value = arg.substr(equals + 1);
        has_value = true;
      }
    } else if (arg.size() > 2) {
      name = arg.substr(0, 2);
      value = arg.substr(2);
      has_value = true;
    }
    const OptionSpec* option = FindOption(name);
    if (option == nullptr && !IsAscii(arg.substr(0, name.size()))) {
      // No option has a letter beyond ASCII: the word is a text meant as an operand (find
      // -Тест), named whole rather than cut inside a letter, with the way to give it.
      *error = prefix + (*command != nullptr
                             ? Tr("unknown option '%s' (a text that begins with - goes after --: "
                                  "vermola-data %s -- %s)",
                                  arg, (*command)->name, arg)
                             : Tr("unknown option '%s' (a text that begins with - goes after the "
                                  "command and --)",
                                  arg));
      return false;
    }
    if (option == nullptr) {
      *error = prefix + Tr("unknown option '%s'", name);
      return false;
    }
    if (option->value == ValueKind::kNone && has_value) {
      *error = prefix + Tr("%s takes no value", name);
      return false;
    }
    if (option->value != ValueKind::kNone && !has_value) {
      if (i + 1 >= args.size()) {
        *error = prefix + Tr("%s needs a value", name);
        return false;
      }
      value = args[++i];
    }
    given->push_back({option, name, value});
  }
  return true;
}

// Reads the options given into *invocation, each checked against the command.
bool ApplyOptions(const CommandEntry& command, const std::vector<Given>& given,
                  Invocation* invocation, std::string* error) {
  const std::string prefix = std::string(command.name) + ": ";
  std::vector<const OptionSpec*> seen;
  for (const Given& g : given) {
    if (!TakesOption(command, *g.option)) {
      *error = prefix + Tr("no option %s (see vermola-data help %s)", g.spelled, command.name);
      return false;
    }
    const bool again = std::find(seen.begin(), seen.end(), g.option) != seen.end();
    seen.push_back(g.option);
    if (g.option->apply == nullptr) continue;  // --help, read by the caller
    if (g.option->value == ValueKind::kNone) {
      if (!again && !g.option->apply(g.value, invocation, error)) return false;
      continue;
    }
    if (again && g.option->value != ValueKind::kSetting) {
      *error = prefix + Tr("%s given twice; it takes one value", g.spelled);
      return false;
    }
    if (g.option->value == ValueKind::kFile && g.value.empty()) {
      *error = prefix + Tr("%s needs a file name", g.spelled);
      return false;
    }
    if (!g.option->apply(g.value, invocation, error)) return false;
  }
  return true;
}

bool HasOption(const std::vector<Given>& given, std::string_view name) {
  return std::any_of(given.begin(), given.end(),
                     [name](const Given& g) { return g.option->name == name; });
}

// Appends text to *out in lines of at most kHelpWidth columns, broken at blanks, the first line
// going on from column `column` and the others indented by indent.
void AppendWrapped(std::string_view text, size_t column, size_t indent, std::string* out) {
  bool first_word = true;
  while (!text.empty()) {
    const size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    if (!first_word && column + 1 + Columns(word) > kHelpWidth) {
      out->append("\n" + std::string(indent, ' '));
      column = indent;
    } else if (!first_word) {
      out->push_back(' ');
      ++column;
    }
    out->append(word);
    column += Columns(word);
    first_word = false;
  }
  out->push_back('\n');
}

// "-f, --file DATAFILE" or "    --all".
std::string OptionLabel(const OptionSpec& option) {
  std::string label = option.short_name != 0 ? std::string("-") + option.short_name + ", " : "    ";
  label += option.name;
  if (!option.value_name.empty()) label += " " + std::string(option.value_name);
  return label;
}

void AppendOptions(const std::vector<const OptionSpec*>& options, std::string* out) {
  size_t width = 0;
  for (const OptionSpec* option : options) width = std::max(width, OptionLabel(*option).size());
  const size_t help_column = 2 + width + 2;
  for (const OptionSpec* option : options) {
    const std::string label = "  " + OptionLabel(*option);
    out->append(label + std::string(help_column - label.size(), ' '));
    AppendWrapped(Tr(option->help.data()), help_column, help_column, out);
  }
}

std::string ProgramHelp() {
  std::string out = Tr("usage: vermola-data COMMAND [OPTIONS]") + std::string("\n\n");
  AppendWrapped(Tr("The applicant records of vermola's data file in and out from the shell. "
                   "Options may stand before or after the command."),
                0, 0, &out);
  out += "\n" + std::string(Tr("Commands:")) + "\n";
  size_t width = 0;
  for (const CommandEntry& command : Commands()) width = std::max(width, command.name.size());
  for (const CommandEntry& command : Commands()) {
    const std::string label = "  " + std::string(command.name);
    out += label + std::string(2 + width + 2 - label.size(), ' ');
    AppendWrapped(Tr(command.summary.data()), 2 + width + 2, 2 + width + 2, &out);
  }
  out += "\n" + std::string(Tr("Options (vermola-data help COMMAND lists those of one command):")) +
         "\n";
  std::vector<const OptionSpec*> options;
  for (const OptionSpec& option : Options()) options.push_back(&option);
  AppendOptions(options, &out);
  out += "\n" + std::string(Tr("The manual: man vermola-data.")) + "\n";
  return out;
}

std::string CommandHelp(const CommandEntry& command) {
  // The usage as words that are kept whole: "[-f DATAFILE]" is one.
  std::vector<std::string> words = {"vermola-data " + std::string(command.name)};
  std::vector<const OptionSpec*> options;
  for (const OptionSpec& option : Options()) {
    if (!TakesOption(command, option)) continue;
    options.push_back(&option);
    if (option.name == "--help") continue;
    std::string word =
        option.short_name != 0 ? std::string("-") + option.short_name : std::string(option.name);
    if (!option.value_name.empty()) word += " " + std::string(option.value_name);
    words.push_back("[" + word + "]");
  }
  if (!command.operand.empty()) words.emplace_back(command.operand);
  // TRANSLATORS: the start of a command's usage line, "usage: vermola-data export [-f DATAFILE]
  // ...", whose words are not translated.
  std::string out = Tr("usage: %s", words[0]);
  const size_t indent = Columns(out) + 1;
  size_t column = Columns(out);
  for (size_t i = 1; i < words.size(); ++i) {
    if (column + 1 + words[i].size() > kHelpWidth) {
      out += "\n" + std::string(indent - 1, ' ');
      column = indent - 1;
    }
    out += " " + words[i];
    column += 1 + words[i].size();
  }
  out += "\n\n";
  AppendWrapped(Tr(command.about.data()), 0, 0, &out);
  out += "\n" + std::string(Tr("Options:")) + "\n";
  AppendOptions(options, &out);
  return out;
}

}  // namespace

bool ParseArgs(const std::vector<std::string_view>& args, Invocation* invocation,
               std::string* error) {
  *invocation = Invocation{};
  const CommandEntry* command = nullptr;
  std::vector<Given> given;
  std::vector<std::string_view> operands;
  if (!SplitArgs(args, &command, &given, &operands, error)) return false;
  for (const Given& g : given) {
    if (g.option->name != "--version") continue;
    if (args.size() != 1) {
      *error = Tr("%s takes nothing else", g.spelled);
      return false;
    }
    invocation->action = Invocation::Action::kVersion;
    return true;
  }
  const bool asks_help = HasOption(given, "--help");
  if (command == nullptr) {
    if (asks_help) return true;  // the whole help
    *error = Tr("no command given (%s; --help lists them)", CommandNames());
    return false;
  }
  const std::string prefix = std::string(command->name) + ": ";
  if (command->name == "help") {
    if (operands.size() > 1) {
      *error = prefix + Tr("unexpected argument '%s'", operands[1]);
      return false;
    }
    if (!operands.empty() && FindCommand(operands[0]) == nullptr) {
      *error = prefix + Tr("'%s' is not a command (%s)", operands[0], CommandNames());
      return false;
    }
    invocation->command = !operands.empty() ? std::string(operands[0])
                          : asks_help       ? std::string(command->name)
                                            : "";
    return ApplyOptions(*command, given, invocation, error);
  }
  if (asks_help) {
    invocation->command = std::string(command->name);
    return true;
  }
  if (!ApplyOptions(*command, given, invocation, error)) return false;
  // An operand of two words ("init|load|dump [FILE]") is two operands.
  const size_t most = command->operand.empty()
                          ? 0
                          : 1 + static_cast<size_t>(std::count(command->operand.begin(),
                                                               command->operand.end(), ' '));
  if (operands.size() > most) {
    *error = prefix + Tr("unexpected argument '%s'", operands[most]);
    return false;
  }
  if (!command->operand.empty() && command->operand[0] != '[' && operands.empty()) {
    *error = prefix + Tr("give %s", Tr(command->operand_help.data()));
    return false;
  }
  for (const std::string_view operand : operands) {
    if (!command->apply_operand(operand, invocation, error)) {
      *error = prefix + *error;
      return false;
    }
  }
  invocation->action = Invocation::Action::kRun;
  invocation->command = std::string(command->name);
  return true;
}

std::string HelpText(std::string_view command) {
  const CommandEntry* entry = FindCommand(command);
  return entry == nullptr ? ProgramHelp() : CommandHelp(*entry);
}
