/*
 * Holds the command line's two tables, one of options and one of subcommands, and the lookups over
 * them. An option's row carries its help texts and a function that checks its value and writes it
 * into the Invocation; a command's row names the options it takes, what to do with its operand and
 * the function that runs it. A caller finds a command and an option by name, asks TakesOption
 * whether the two go together, and only then applies the option. The export format and the
 * delimiter constrain each other through fields of the Invocation, so the options can come in
 * either order.
 */
#include "cli/command_table.h"

#include <iterator>

#include "cli/commands.h"
#include "cli/option_values.h"

namespace {

// The option that asks for a format, for the error messages. CSV is what a run gets without such
// an option, so it gives an empty text. With no default label, a compiler that checks switches can
// point out a format added later.
std::string_view FormatOption(ExportFormat format) {
  switch (format) {
    case ExportFormat::kExcel:
      return "--excel";
    case ExportFormat::kJson:
      return "--json";
    case ExportFormat::kSql:
      return "--sql";
    case ExportFormat::kCsv:
      break;
  }
  return "";
}

// One export format a run: a second one, or a delimiter with a format that has no fields to
// part, is a mistake to say rather than one to resolve silently.
bool SetFormat(ExportFormat format, Invocation* invocation, std::string* error) {
  const std::string_view name = FormatOption(format);
  // The same format twice passes, so --json --json is accepted, while --json --sql fails here with
  // both names in the message. Nothing has been stored yet when a check fails.
  if (invocation->format != ExportFormat::kCsv && invocation->format != format) {
    *error = std::string(name) + " cannot go with " + std::string(FormatOption(invocation->format));
    return false;
  }
  // Catches a delimiter given before the format; SetDelimiter catches the other order. --excel
  // passes because its output still has delimited fields.
  if (invocation->delimiter_given && format != ExportFormat::kExcel) {
    *error = std::string(name) + " cannot go with --delimiter";
    return false;
  }
  invocation->format = format;
  return true;
}

bool SetDelimiter(std::string_view value, Invocation* invocation, std::string* error) {
  // The counterpart of the check in SetFormat: --json --delimiter ";" is refused here, --delimiter
  // ";" --json there.
  if (invocation->format == ExportFormat::kJson || invocation->format == ExportFormat::kSql) {
    *error = "--delimiter cannot go with " + std::string(FormatOption(invocation->format));
    return false;
  }
  if (!ParseDelimiter(value, &invocation->delimiter, error)) return false;
  // Set only once the value has parsed. It sets a delimiter the user chose apart from a default,
  // which SetFormat and --excel both rely on.
  invocation->delimiter_given = true;
  return true;
}

// A row is the long name, the short letter (0 for none), the value's name in the help, the help
// text, the kind of value, the words it can be and the function that stores it. That function is
// null for --help and --version, so a caller must deal with these two before applying an option.
constexpr OptionSpec kOptions[] = {
    {"--file", 'f', "DATAFILE", "the data file (default: vermola.dat)", ValueKind::kFile, "",
     [](std::string_view value, Invocation* invocation, std::string*) {
       invocation->data_file = std::string(value);
       return true;
     }},
    {"--output", 'o', "FILE", "the output file (default, and for -: the standard output)",
     ValueKind::kFile, "",
     [](std::string_view value, Invocation* invocation, std::string*) {
       invocation->output = std::string(value);
       return true;
     }},
    {"--all", 0, "", "also the deleted records, and a last column deleted", ValueKind::kNone, "",
     [](std::string_view, Invocation* invocation, std::string*) {
       invocation->all = true;
       return true;
     }},
    {"--sort", 0, "FIELD[:desc]",
     "sort by code, secname, birth, school, fin, address or speciality", ValueKind::kSort, "",
     [](std::string_view value, Invocation* invocation, std::string* error) {
       return ParseSort(value, &invocation->sort, error);
     }},
    {"--select", 0, "SELECTION",
     "only the records whose number field F is F=LOW..HIGH or F=VALUE, or whose "
     "text field F holds F~TEXT (in any case)",
     ValueKind::kSelect, "",
     [](std::string_view value, Invocation* invocation, std::string* error) {
       return ParseSelect(value, &invocation->select, error);
     }},
    {"--delimiter", 0, "CHAR", "between the fields: , (the default), ; or tab", ValueKind::kWords,
     ", ; tab", SetDelimiter},
    {"--excel", 0, "",
     "CSV for a spreadsheet: a byte order mark, ; between the fields, a ' "
     "before a cell that would be taken for a formula",
     ValueKind::kNone, "",
     [](std::string_view, Invocation* invocation, std::string* error) {
       // Comes before the delimiter is touched, so a refused --excel leaves it as it was.
       if (!SetFormat(ExportFormat::kExcel, invocation, error)) return false;
       // A semicolon only where the user chose nothing: --delimiter tab --excel keeps the tab, and
       // --excel --delimiter , ends with the comma because SetDelimiter overwrites this default.
       if (!invocation->delimiter_given) invocation->delimiter = ';';
       return true;
     }},
    {"--json", 0, "", "JSON Lines: one object a record, UTF-8", ValueKind::kNone, "",
     [](std::string_view, Invocation* invocation, std::string* error) {
       return SetFormat(ExportFormat::kJson, invocation, error);
     }},
    {"--sql", 0, "DATABASE",
     "a script that creates and loads a table, for psql -f (postgresql) or "
     "sqlite3 (sqlite)",
     ValueKind::kWords, "postgresql sqlite",
     [](std::string_view value, Invocation* invocation, std::string* error) {
       // A clash of formats is reported before a bad dialect, since the dialect is parsed only if
       // SetFormat succeeds.
       return SetFormat(ExportFormat::kSql, invocation, error) &&
              ParseSqlDialect(value, &invocation->dialect, error);
     }},
    {"--dry-run", 0, "", "check the rows, add nothing", ValueKind::kNone, "",
     [](std::string_view, Invocation* invocation, std::string*) {
       invocation->dry_run = true;
       return true;
     }},
    {"--cut", 0, "", "cut overlong texts to their fields instead of refusing them",
     ValueKind::kNone, "",
     [](std::string_view, Invocation* invocation, std::string*) {
       invocation->cut = true;
       return true;
     }},
    {"--help", 'h', "", "this help, or a command's", ValueKind::kNone, "", nullptr},
    {"--version", 'V', "", "the version", ValueKind::kNone, "", nullptr},
};

// These lists hold long names spelled exactly as in kOptions. TakesOption compares the text, so a
// misspelled name compiles but makes the command refuse that option. --help is left out because
// TakesOption grants it to every command.
constexpr std::string_view kExportOptions[] = {"--file",  "--output", "--all",
                                               "--sort",  "--select", "--delimiter",
                                               "--excel", "--json",   "--sql"};
constexpr std::string_view kReportOptions[] = {"--file", "--output", "--sort", "--select"};
constexpr std::string_view kImportOptions[] = {"--file", "--dry-run", "--cut"};
constexpr std::string_view kCheckOptions[] = {"--file"};

// A row is the name, a one-line summary, the longer help, the options, the operand's name and
// help, the function that stores the operand and the one that runs the command. The storing
// function is null where no operand is stored. help has no run function either, so a caller must
// handle it before calling one.
const CommandSpec kCommands[] = {
    {"export", "the live records (with --all every record) as CSV, JSON Lines or SQL",
     "Writes the live records (with --all every record and a deleted column) as CSV: UTF-8, "
     "a header line naming the columns, a line ended by CR LF for each record, in the file's "
     "order or sorted. --excel, --json and --sql write them for a spreadsheet, for a script or "
     "for a database server.",
     kExportOptions, "", "", nullptr, RunExport},
    {"report", "the 170-column CP866 report, as the menu's command 5 writes it",
     "Writes the report byte for byte as the menu's command 5 writes it for the same sort and "
     "selection: CP866, CR LF, a heading, a rule and a line for each record.",
     kReportOptions, "", "", nullptr, RunReport},
    {"import", "appends the rows of a CSV file: all of them, or on any error none",
     "Appends a record for each row of a CSV file (- for the standard input) whose header line "
     "names some of the export's columns. Every row is checked first; on any error nothing is "
     "added and each fault is said with its line.",
     kImportOptions, "CSVFILE|-", "the CSV file, or - for the standard input",
     [](std::string_view operand, Invocation* invocation) {
       invocation->csv_file = std::string(operand);
     },
     RunImport},
    {"check", "what the data file holds; exit status 1 when it is damaged",
     "Says what the data file holds, live and deleted records, damaged bytes and shared "
     "registration numbers; the exit status is 1 when the file is damaged.",
     kCheckOptions, "", "", nullptr, RunCheck},
    {"help",
     "a command's help: vermola-data help COMMAND",
     "Writes the help of COMMAND, or without it the list of commands and options.",
     {},
     "[COMMAND]",
     "a command",
     nullptr,
     nullptr},
};

}  // namespace

std::span<const OptionSpec> Options() { return kOptions; }

std::span<const CommandSpec> Commands() { return kCommands; }

// Matches the whole name, case included, and returns null for an unknown one. The result points
// into the table and is not to be freed.
const CommandSpec* FindCommand(std::string_view name) {
  for (const CommandSpec& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

const OptionSpec* FindOption(std::string_view spelled) {
  for (const OptionSpec& option : kOptions) {
    // Takes the long name or a dash and one letter: -f finds --file, but --file=x and -fx find
    // nothing, so a value must be split off first. The test for 0 keeps options without a letter
    // from matching a NUL character, and the size test guards the two indexed reads.
    if (option.name == spelled || (option.short_name != 0 && spelled.size() == 2 &&
                                   spelled[0] == '-' && spelled[1] == option.short_name)) {
      return &option;
    }
  }
  return nullptr;
}

// Since no command lists --version, this is false for it with every command.
bool TakesOption(const CommandSpec& command, const OptionSpec& option) {
  if (option.name == "--help") return true;
  for (std::string_view name : command.options) {
    if (name == option.name) return true;
  }
  return false;
}
