/*
 * Turns the words of an export, report, import or check command line into one Invocation.
 * ParseArgs resets the result, fixes the subcommand from the first word, asks AllowedFor which
 * options go with it and walks the other words once, left to right. The values of --sort and
 * --select go to ParseSort and ParseSelect, which find their field through KeyNamed. The first
 * mistake ends the parse with false and a one-line *error; *invocation may be partly filled by
 * then, so its contents count only after true.
 */
#include "cli/args.h"

#include "cli/csv_records.h"
#include "text/text.h"

namespace {

constexpr size_t kFragmentCapacity = 255;

// Changes only the bytes A to Z, whatever the locale; bytes of UTF-8 letters beyond ASCII pass
// through untouched.
std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Matches the lowered name against kKeyFields, so "CODE" finds "code". On a miss *key is left
// alone and the error lists every field of the table.
bool KeyNamed(std::string_view name, SortKey* key, std::string* error) {
  const std::string lower = LowerAscii(name);
  for (const KeyField& field : kKeyFields) {
    if (field.name == lower) {
      *key = field.key;
      return true;
    }
  }
  std::string names;
  for (const KeyField& field : kKeyFields) {
    names += (names.empty() ? "" : ", ") + std::string(field.name);
  }
  *error = "'" + std::string(name) + "' is not a key field (" + names + ")";
  return false;
}

// AllowedFor fills these by position, and the compiler can't tell one bool from another: a new
// member needs its place in every row there.
struct Allowed {
  bool data_file, output, all, sort, select, dry_run, cut, csv_file;
};

// The options each subcommand takes.
Allowed AllowedFor(Subcommand command) {
  switch (command) {
    case Subcommand::kExport:
      return {true, true, true, true, true, false, false, false};
    case Subcommand::kReport:
      return {true, true, false, true, true, false, false, false};
    case Subcommand::kImport:
      return {true, false, false, false, false, true, true, true};
    case Subcommand::kCheck:
      return {true, false, false, false, false, false, false, false};
    // Help and version take no options: all false. ParseArgs returns before asking for them.
    default:
      return {};
  }
}

}  // namespace

bool ParseSort(std::string_view value, SortOption* sort, std::string* error) {
  std::string_view name = value;
  // Resets what an earlier --sort may have set, so "--sort code:desc --sort fin" ends ascending.
  sort->ascending = true;
  const size_t colon = value.find(':');
  if (colon != std::string_view::npos) {
    name = value.substr(0, colon);
    const std::string direction = LowerAscii(value.substr(colon + 1));
    if (direction != "desc" && direction != "asc") {
      *error = "--sort " + std::string(value) + ": the direction is asc or desc";
      return false;
    }
    sort->ascending = direction == "asc";
  }
  if (!KeyNamed(name, &sort->key, error)) return false;
  // Set last, so a value that fails never marks the option as given, though other members may have
  // changed.
  sort->given = true;
  return true;
}

bool ParseSelect(std::string_view value, SelectOption* select, std::string* error) {
  // The first of the two marks splits the value, so a text after ~ may itself hold = or ~.
  const size_t mark = value.find_first_of("=~");
  if (mark == std::string_view::npos) {
    *error = "--select " + std::string(value) + ": give FIELD=LOW..HIGH or FIELD~TEXT";
    return false;
  }
  if (!KeyNamed(value.substr(0, mark), &select->key, error)) return false;
  const std::string_view rest = value.substr(mark + 1);
  if (value[mark] == '~') {
    if (!IsTextKey(select->key)) {
      *error = "--select: " + std::string(KeyFieldOf(select->key).name) +
               " is a number field: give " + std::string(KeyFieldOf(select->key).name) +
               "=LOW..HIGH";
      return false;
    }
    std::string reason;
    if (!Cp866FromUtf8(rest, &select->fragment, &reason)) {
      *error = "--select: " + reason;
      return false;
    }
    // Measured after the conversion: CP866 has one byte a character, so 255 Cyrillic letters pass
    // although they took 510 bytes of UTF-8.
    if (select->fragment.size() > kFragmentCapacity) {
      *error = "--select: the text is longer than 255 characters";
      return false;
    }
  } else {
    if (IsTextKey(select->key)) {
      *error = "--select: " + std::string(KeyFieldOf(select->key).name) +
               " is a text field: give " + std::string(KeyFieldOf(select->key).name) + "~TEXT";
      return false;
    }
    // For "10..25" dots is 2: the lower bound is read from "10", the upper from position 4, "25".
    // Both bounds must be present.
    const size_t dots = rest.find("..");
    if (dots == std::string_view::npos || !ParseNumber(rest.substr(0, dots), &select->lower) ||
        !ParseNumber(rest.substr(dots + 2), &select->upper)) {
      *error = "--select " + std::string(value) +
               ": give the bounds as LOW..HIGH, signed 32-bit numbers";
      return false;
    }
  }
  select->given = true;
  return true;
}

bool ParseArgs(const std::vector<std::string_view>& args, Invocation* invocation,
               std::string* error) {
  *invocation = Invocation{};
  if (args.empty()) {
    *error = "no command given (export, report, import or check; --help lists them)";
    return false;
  }
  const std::string_view first = args[0];
  if (first == "--help" || first == "-h") {
    invocation->command = Subcommand::kHelp;
    // The comma operator sets *error and yields false, and runs only when more words follow.
    return args.size() == 1 || (*error = "--help takes nothing after it", false);
  }
  if (first == "--version") {
    invocation->command = Subcommand::kVersion;
    return args.size() == 1 || (*error = "--version takes nothing after it", false);
  }
  if (first == "export") {
    invocation->command = Subcommand::kExport;
  } else if (first == "report") {
    invocation->command = Subcommand::kReport;
  } else if (first == "import") {
    invocation->command = Subcommand::kImport;
  } else if (first == "check") {
    invocation->command = Subcommand::kCheck;
  } else {
    *error = "'" + std::string(first) +
             "' is not a command (export, report, import or check; --help lists them)";
    return false;
  }
  const std::string command(first);
  const Allowed allowed = AllowedFor(invocation->command);
  bool csv_given = false;
  bool options_ended = false;
  for (size_t i = 1; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // A lone "-" is an operand, which import takes as standard input; after "--" every word is an
    // operand.
    const bool is_option = !options_ended && arg.size() > 1 && arg[0] == '-';
    if (!is_option) {
      if (!allowed.csv_file || csv_given) {
        *error = command + ": unexpected argument '" + std::string(arg) + "'";
        return false;
      }
      invocation->csv_file = std::string(arg);
      csv_given = true;
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      invocation->command = Subcommand::kHelp;
      return true;
    }
    // --name=value, or --name value; -f and -o take the next word or the rest of this one.
    std::string_view name = arg;
    std::string_view value;
    // Kept apart from value because "--sort=" has a value, an empty one, while "--sort" must take
    // the next word.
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
    const bool takes_value = name == "-f" || name == "-o" || name == "--sort" || name == "--select";
    const bool known = (name == "-f" && allowed.data_file) || (name == "-o" && allowed.output) ||
                       (name == "--all" && allowed.all) || (name == "--sort" && allowed.sort) ||
                       (name == "--select" && allowed.select) ||
                       (name == "--dry-run" && allowed.dry_run) || (name == "--cut" && allowed.cut);
    if (!known) {
      *error = command + ": unknown option '" + std::string(name) + "'";
      return false;
    }
    if (takes_value && !has_value) {
      if (i + 1 >= args.size()) {
        *error = command + ": " + std::string(name) + " needs a value";
        return false;
      }
      // The next word is taken whatever it looks like: "-o --all" names the output file "--all".
      value = args[++i];
    } else if (!takes_value && has_value) {
      *error = command + ": " + std::string(name) + " takes no value";
      return false;
    }
    if (name == "-f") {
      invocation->data_file = std::string(value);
    } else if (name == "-o") {
      invocation->output = std::string(value);
    } else if (name == "--all") {
      invocation->all = true;
    } else if (name == "--sort") {
      if (!ParseSort(value, &invocation->sort, error)) return false;
    } else if (name == "--select") {
      if (!ParseSelect(value, &invocation->select, error)) return false;
    } else if (name == "--dry-run") {
      invocation->dry_run = true;
    } else if (name == "--cut") {
      invocation->cut = true;
    }
    // An empty output means standard output in Invocation, so an empty name is refused rather than
    // taken for that.
    if ((name == "-f" || name == "-o") && value.empty()) {
      *error = command + ": " + std::string(name) + " needs a file name";
      return false;
    }
  }
  if (allowed.csv_file && !csv_given) {
    *error = "import: give the CSV file, or - for standard input";
    return false;
  }
  return true;
}
