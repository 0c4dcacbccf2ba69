/*
 * Holds the option and command tables from which the command line is both parsed and explained.
 * ParseArgs finds rows through FindOption and FindCommand, checks with TakesOption that they go
 * together, runs the option handlers in the order typed and then the operand handlers, which all
 * write into one Invocation. A handler sees only what came before it, so options that exclude each
 * other are tested in the handlers of both, through the state left in the Invocation. HelpText
 * prints the same rows in table order.
 */
#include "cli/command_line/command_table.h"

#include <iterator>

#include "cli/command_line/option_values.h"
#include "cli/language/language.h"

namespace {

// Names the option behind a format for the "cannot go with" messages. CSV is the format when no
// option chose another, so it has no name here; callers ask only once they know the format is a
// different one.
std::string_view FormatOption(ExportFormat format) {
  switch (format) {
    case ExportFormat::kExcel:
      return "--excel";
    case ExportFormat::kJson:
      return "--json";
    case ExportFormat::kSql:
      return "--sql";
    case ExportFormat::kXlsx:
      return "--xlsx";
    case ExportFormat::kCsv:
      break;
  }
  return "";
}

// One export format a run: a second one, or a delimiter with a format that has no fields to
// part, is a mistake to say rather than one to resolve silently.
bool SetFormat(ExportFormat format, Invocation* invocation, std::string* error) {
  // Every test comes before the one assignment at the end, so a refused format leaves the
  // Invocation as it was. The tests look at options typed earlier; for the reverse order, --csv,
  // --width, --delimiter, --encoding and --header test the format in their own handlers.
  const std::string_view name = FormatOption(format);
  if (invocation->csv) {
    *error = Tr("%s cannot go with %s", name, "--csv");
    return false;
  }
  // A width of 0 is a real choice (as wide as needed), so only a negative value means that --width
  // was not given.
  if (invocation->width >= 0) {
    *error = Tr("%s cannot go with %s", name, "--width");
    return false;
  }
  // kCsv here means that no format was chosen yet. "--json --xlsx" fails on the second option,
  // with the message naming both.
  if (invocation->format != ExportFormat::kCsv && invocation->format != format) {
    *error = Tr("%s cannot go with %s", name, FormatOption(invocation->format));
    return false;
  }
  // Excel output is still CSV with fields to part, so it alone keeps a delimiter given before it.
  if (invocation->delimiter_given && format != ExportFormat::kExcel) {
    *error = Tr("%s cannot go with %s", name, "--delimiter");
    return false;
  }
  // JSON, the scripts and the workbook are UTF-8, and their keys and columns are the English
  // names.
  if (format != ExportFormat::kExcel &&
      (invocation->encoding_given || invocation->russian_header)) {
    *error =
        Tr("%s cannot go with %s", name, invocation->encoding_given ? "--encoding" : "--header");
    return false;
  }
  invocation->format = format;
  return true;
}

bool SetDelimiter(std::string_view value, Invocation* invocation, std::string* error) {
  // Passes for plain CSV and for --excel. When no format has been typed yet the format is still
  // kCsv, and a later --json is then refused by SetFormat through delimiter_given.
  if (invocation->format != ExportFormat::kCsv && invocation->format != ExportFormat::kExcel) {
    *error = Tr("%s cannot go with %s", "--delimiter", FormatOption(invocation->format));
    return false;
  }
  if (!ParseDelimiter(value, &invocation->delimiter, error)) return false;
  // Set only after the value parsed. --excel reads this flag to decide whether its own default
  // delimiter applies.
  invocation->delimiter_given = true;
  return true;
}

// One row an option, and the order of the rows is the order in the help. The help texts must be
// string literals, since the help code passes their data() to Tr and so needs the ending NUL. The
// handlers capture nothing and keep all state in the Invocation. ApplyOptions refuses an empty
// value for kFile and a second use of an option with a value, unless it is kSetting, before a
// handler runs, so handlers needn't test for these.
constexpr OptionSpec kOptions[] = {
    {"--file", 'f', "DATAFILE", TrNoop("the data file (default: vermola.dat)"), ValueKind::kFile,
     "",
     [](std::string_view value, Invocation* invocation, std::string*) {
       invocation->data_file = std::string(value);
       // Tells a typed "-f vermola.dat" from the default of the same name, which data_file alone
       // can't show.
       invocation->file_given = true;
       return true;
     }},
    {"--output", 'o', "FILE", TrNoop("the output file (default, and for -: the standard output)"),
     ValueKind::kFile, "",
     [](std::string_view value, Invocation* invocation, std::string*) {
       invocation->output = std::string(value);
       return true;
     }},
    {"--all", 0, "", TrNoop("also the deleted records, and a last column deleted"),
     ValueKind::kNone, "",
     [](std::string_view, Invocation* invocation, std::string*) {
       invocation->all = true;
       return true;
     }},
    {"--sort", 0, "FIELD[:desc]",
     TrNoop("sort by code, secname, birth, school, fin, address or speciality"), ValueKind::kSort,
     "",
     [](std::string_view value, Invocation* invocation, std::string* error) {
       return ParseSort(value, &invocation->sort, error);
     }},
    {"--select", 0, "SELECTION",
     TrNoop("only the records whose number field F is F=LOW..HIGH or F=VALUE, or whose "
            "text field F holds F~TEXT (in any case)"),
     ValueKind::kSelect, "",
     [](std::string_view value, Invocation* invocation, std::string* error) {
       return ParseSelect(value, &invocation->select, error);
     }},
    {"--delimiter", 0, "CHAR",
     TrNoop(
         "between the fields: , ; or tab (by default , on export, and on import the one that parts "
         "the header's names)"),
     ValueKind::kWords, ", ; tab", SetDelimiter},
    {"--excel", 0, "",
     TrNoop("CSV for a spreadsheet: a byte order mark, ; between the fields, a ' "
            "before a cell that would be taken for a formula (which import takes off)"),
     ValueKind::kNone, "",
     [](std::string_view, Invocation* invocation, std::string* error) {
       if (!SetFormat(ExportFormat::kExcel, invocation, error)) return false;
       // Gives the semicolon only when no delimiter came first. "--delimiter , --excel" keeps the
       // comma, and "--excel --delimiter ," ends with it too, because SetDelimiter runs later and
       // overwrites this one.
       if (!invocation->delimiter_given) invocation->delimiter = ';';
       return true;
     }},
    {"--json", 0, "", TrNoop("JSON Lines: one object a line, UTF-8"), ValueKind::kNone, "",
     [](std::string_view, Invocation* invocation, std::string* error) {
       return SetFormat(ExportFormat::kJson, invocation, error);
     }},
    {"--sql", 0, "DATABASE",
     TrNoop("a script that creates and loads a table, for psql -f (postgresql) or "
            "sqlite3 (sqlite)"),
     ValueKind::kWords, "postgresql sqlite",
     [](std::string_view value, Invocation* invocation, std::string* error) {
       // The format goes first, so a clash with another option is reported before a wrong database
       // name. && keeps the dialect from being read after a refusal.
       return SetFormat(ExportFormat::kSql, invocation, error) &&
              ParseSqlDialect(value, &invocation->dialect, error);
     }},
    {"--xlsx", 0, "",
     TrNoop("an .xlsx workbook: one sheet, the texts as text cells, the numbers as numbers; to a "
            "file, never to a terminal"),
     ValueKind::kNone, "",
     [](std::string_view, Invocation* invocation, std::string* error) {
       return SetFormat(ExportFormat::kXlsx, invocation, error);
     }},
    {"--encoding", 0, "NAME",
     TrNoop(
         "the CSV's encoding: utf-8 (the default), windows-1251, cp866, koi8-r, utf-16 (with its "
         "byte order mark, which import also reads without this), utf-16le or utf-16be"),
     ValueKind::kWords, "utf-8 windows-1251 cp1251 cp866 koi8-r utf-16 utf-16le utf-16be",
     [](std::string_view value, Invocation* invocation, std::string* error) {
       // Catches a format typed before --encoding. One typed after it is caught by SetFormat,
       // which looks at encoding_given.
       if (invocation->format != ExportFormat::kCsv && invocation->format != ExportFormat::kExcel) {
         *error = Tr("%s cannot go with %s", "--encoding", FormatOption(invocation->format));
         return false;
       }
       // Needed beside the encoding itself: an explicit "--encoding utf-8" names the default, yet
       // must still clash with a later --json.
       invocation->encoding_given = true;
       return ParseEncoding(value, &invocation->encoding, error);
     }},
    {"--header", 0, "LANGUAGE",
     TrNoop("the header line's names: en, the columns' names (the default), or ru, their Russian "
            "headings"),
     ValueKind::kWords, "en ru",
     [](std::string_view value, Invocation* invocation, std::string* error) {
       if (invocation->format != ExportFormat::kCsv && invocation->format != ExportFormat::kExcel) {
         *error = Tr("%s cannot go with %s", "--header", FormatOption(invocation->format));
         return false;
       }
       // Compared exactly, so "RU" is refused. The words must stay the same as in the list "en ru"
       // of this row.
       if (value != "en" && value != "ru") {
         *error = Tr("--header %s: give en or ru", value);
         return false;
       }
       // SetFormat looks at this flag for a clash, so it is the Russian header that keeps a later
       // --json, --sql or --xlsx out.
       invocation->russian_header = value == "ru";
       return true;
     }},
    {"--translit", 0, "",
     TrNoop("put look-alikes for the characters that CP866 (on export: the encoding) lacks: \" for "
            "«», "
            "- for —, I for І, N for №, and the like"),
     ValueKind::kNone, "",
     [](std::string_view, Invocation* invocation, std::string*) {
       invocation->translit = true;
       return true;
     }},
    {"--positions", 0, "",
     TrNoop("a first column position: the record's place in the file, from 1"), ValueKind::kNone,
     "",
     [](std::string_view, Invocation* invocation, std::string*) {
       invocation->positions = true;
       return true;
     }},
    {"--csv", 0, "", TrNoop("CSV rather than a table"), ValueKind::kNone, "",
     [](std::string_view, Invocation* invocation, std::string* error) {
       // The format is kCsv when nothing was chosen, so any other value means that a format option
       // came earlier.
       if (invocation->format != ExportFormat::kCsv) {
         *error = Tr("%s cannot go with %s", "--csv", FormatOption(invocation->format));
         return false;
       }
       if (invocation->width >= 0) {
         *error = Tr("%s cannot go with %s", "--csv", "--width");
         return false;
       }
       // A flag of its own, since format can't carry the choice: kCsv is also its value when a
       // table is wanted.
       invocation->csv = true;
       return true;
     }},
    {"--width", 0, "COLUMNS",
     TrNoop("fit the table into COLUMNS columns, texts cut, or a record a block of lines below 80 "
            "(default: a terminal's width; 0: as wide as it needs)"),
     ValueKind::kNumber, "",
     [](std::string_view value, Invocation* invocation, std::string* error) {
       // Tests both ways of leaving the table form, --csv and a format option. When csv is false
       // the format can't be kCsv here, so FormatOption has a name to give.
       if (invocation->csv || invocation->format != ExportFormat::kCsv) {
         *error = Tr("%s cannot go with %s", "--width",
                     invocation->csv ? "--csv" : FormatOption(invocation->format));
         return false;
       }
       // The lower limit is 0 because 0 is a meaningful width. The other handlers rely on this
       // when they take any width from 0 up as given.
       return ParseCount("--width", value, 0, 9999, &invocation->width, error);
     }},
    {"--by", 0, "FIELD", TrNoop("count by this key field (default: speciality)"), ValueKind::kField,
     "",
     [](std::string_view value, Invocation* invocation, std::string* error) {
       // Records that the field was asked for, which by can't show when the field typed is the
       // default one.
       invocation->by_given = true;
       return ParseKeyField(value, &invocation->by, error);
     }},
    {"--set", 0, "FIELD=VALUE",
     TrNoop("store VALUE in FIELD, without an editor; may be given for several fields"),
     ValueKind::kSetting, "",
     [](std::string_view value, Invocation* invocation, std::string* error) {
       // Parsed into a local first, so that neither a bad value nor a repeated field adds anything
       // to the settings.
       FieldSetting setting;
       if (!ParseSetting(value, &setting, error)) return false;
       // ApplyOptions lets a kSetting option be repeated, so this loop is what stops two values
       // for one field. Settings for different fields pile up in the order typed.
       for (const FieldSetting& given : invocation->settings) {
         if (given.field == setting.field) {
           *error = Tr("--set %s given twice", setting.field);
           return false;
         }
       }
       invocation->settings.push_back(setting);
       return true;
     }},
    {"--backup", 0, "FILE", TrNoop("first write a copy of the data file to FILE, as backup does"),
     ValueKind::kFile, "",
     [](std::string_view value, Invocation* invocation, std::string*) {
       // The same member takes the operand of backup and restore. They don't collide, as only
       // compact lists --backup and compact has no operand.
       invocation->backup = std::string(value);
       return true;
     }},
    {"--force", 0, "",
     TrNoop(
         "replace FILE when it exists (backup, compact --backup); write to a data file that does "
         "not look like one (import, edit, undelete, compact, restore); replace one that has "
         "other names (hard links), or whose owner, group or extended attributes the new file "
         "cannot be given (import, compact, restore)"),
     ValueKind::kNone, "",
     [](std::string_view, Invocation* invocation, std::string* error) {
       // Works as a test for --keep because that option's lowest count is 1, so a keep of 0 can
       // only mean that it wasn't given.
       if (invocation->keep > 0) {
         *error = Tr("%s cannot go with %s", "--force", "--keep");
         return false;
       }
       invocation->force = true;
       return true;
     }},
    {"--keep", 0, "N",
     TrNoop(
         "write a copy named by the date and time into the directory given, and keep the newest N "
         "such copies there"),
     ValueKind::kNumber, "",
     [](std::string_view value, Invocation* invocation, std::string* error) {
       // The other half of the test in --force: whichever of the two comes second is refused, and
       // the message names it first.
       if (invocation->force) {
         *error = Tr("%s cannot go with %s", "--keep", "--force");
         return false;
       }
       return ParseCount("--keep", value, 1, 9999, &invocation->keep, error);
     }},
    {"--dry-run", 0, "", TrNoop("check the rows, add nothing"), ValueKind::kNone, "",
     [](std::string_view, Invocation* invocation, std::string*) {
       invocation->dry_run = true;
       return true;
     }},
    {"--cut", 0, "", TrNoop("cut overlong texts to their fields instead of refusing them"),
     ValueKind::kNone, "",
     [](std::string_view, Invocation* invocation, std::string*) {
       invocation->cut = true;
       return true;
     }},
    {"--quiet", 'q', "",
     TrNoop("no closing line or counts on the standard output; errors still said"),
     ValueKind::kNone, "",
     [](std::string_view, Invocation* invocation, std::string*) {
       invocation->quiet = true;
       return true;
     }},
    {"--help", 'h', "", TrNoop("this help, or a command's"), ValueKind::kNone, "", nullptr},
    {"--version", 'V', "", TrNoop("the version"), ValueKind::kNone, "", nullptr},
};

// These lists hold the long names exactly as in kOptions, also for options with a short form.
// TakesOption compares the strings and nothing checks the lists, so a misspelt name shows up only
// as an option that the command refuses. --help is left out because TakesOption grants it
// everywhere, --version because it stands without a command.
constexpr std::string_view kExportOptions[] = {
    "--file",  "--output", "--all", "--sort", "--select",   "--positions", "--delimiter",
    "--excel", "--json",   "--sql", "--xlsx", "--encoding", "--translit",  "--header"};
constexpr std::string_view kReportOptions[] = {"--file", "--output", "--sort", "--select"};
constexpr std::string_view kFindOptions[] = {"--file", "--select", "--all",  "--csv",
                                             "--json", "--width",  "--quiet"};
constexpr std::string_view kStatsOptions[] = {"--file", "--by", "--select", "--csv", "--json"};
// --excel and --delimiter run the same handlers as on export, so --excel also sets the semicolon
// here unless a delimiter was given.
constexpr std::string_view kImportOptions[] = {"--file",     "--dry-run",  "--cut",
                                               "--encoding", "--translit", "--delimiter",
                                               "--excel",    "--force",    "--quiet"};
constexpr std::string_view kEditOptions[] = {"--file", "--set", "--force", "--quiet"};
constexpr std::string_view kFileAndQuiet[] = {"--file", "--quiet"};
// undelete and restore.
constexpr std::string_view kRecordOptions[] = {"--file", "--force", "--quiet"};
// Takes both --force and --keep, though not in one run: their handlers refuse each other.
constexpr std::string_view kBackupOptions[] = {"--file", "--force", "--keep", "--quiet"};
constexpr std::string_view kCompactOptions[] = {"--file", "--backup", "--force", "--quiet"};
// No --file here: the data file of load and dump is an operand, read by TakeDatabaseOperand.
constexpr std::string_view kDatabaseOptions[] = {"--force", "--quiet"};

// Shared by edit and undelete, so that both read a position by the same rules.
bool TakePosition(std::string_view operand, Invocation* invocation, std::string* error) {
  return ParsePosition(operand, &invocation->position, error);
}

// database's operands: the action, then the data file of load and dump.
bool TakeDatabaseOperand(std::string_view operand, Invocation* invocation, std::string* error) {
  // Called once for each operand, in order, and an empty database_action marks the first call. For
  // "load a.dat" the first call stores "load" and the second stores "a.dat" as the file. A third
  // operand never gets here, since ParseArgs allows two for this command.
  if (!invocation->database_action.empty()) {
    invocation->database_file = std::string(operand);
    return true;
  }
  // Refuses an empty word too, so the action is never empty once stored, which the test above
  // depends on.
  if (operand != "init" && operand != "load" && operand != "dump") {
    *error = Tr("'%s' is not init, load or dump", operand);
    return false;
  }
  invocation->database_action = std::string(operand);
  return true;
}

// The operand's text is also its rule. ParseArgs allows one operand more than the text has blanks,
// and takes a leading '[' to mean that none is needed: "[TEXT]" allows none or one, "POSITION"
// needs exactly one, "init|load|dump [FILE]" needs one and allows two. A blank added for looks
// would let another operand in. A row with an operand needs a handler, except help, whose operand
// ParseArgs reads itself. help stays last, as the messages that list the commands put "or" before
// the last row.
const CommandEntry kCommands[] = {
    {"export",
     TrNoop("the live records (with --all every record) as CSV, JSON Lines, SQL or .xlsx"),
     TrNoop(
         "Writes the live records (with --all every record and a deleted column) as CSV: UTF-8, "
         "a header line naming the columns, a line ended by CR LF for each record, in the file's "
         "order or sorted. --excel, --json and --sql write them for a spreadsheet, for a script or "
         "for a database server; --xlsx writes a spreadsheet's own file."),
     kExportOptions, "", "", nullptr},
    {"report", TrNoop("the 170-column CP866 report, as the menu's command 5 writes it"),
     TrNoop(
         "Writes the report byte for byte as the menu's command 5 writes it for the same sort and "
         "selection: CP866, CR LF, a heading, a rule and a line for each record."),
     kReportOptions, "", "", nullptr},
    {"find", TrNoop("records that hold a text or match --select, and their positions"),
     TrNoop(
         "Shows the records that hold TEXT in any of their texts (the Cyrillic yo as ye, letters "
         "in "
         "either case), or that --select matches (both, when both are given; every live record "
         "when neither is), each with its position: its place in the file, counted from 1 as "
         "check shows it, which edit and undelete take. An aligned table, fitted to a terminal's "
         "width; --csv and --json write the columns of export --positions. The exit status is 1 "
         "when no record is found."),
     kFindOptions, "[TEXT]", TrNoop("the text sought"),
     [](std::string_view operand, Invocation* invocation, std::string*) {
       invocation->text = std::string(operand);
       return true;
     }},
    {"stats", TrNoop("the counts: records, medallists, and per speciality or another field"),
     TrNoop(
         "Counts the records, the live and the deleted ones and the medallists, and for each value "
         "of a key field (--by, speciality unless given) the live applicants, their medallists and "
         "their earliest and latest year of birth, the most applicants first. --select counts only "
         "the records it matches."),
     kStatsOptions, "", "", nullptr},
    {"import",
     TrNoop("adds a CSV's (or .xlsx's) rows or corrects the records they name, all or none"),
     TrNoop(
         "Appends a record for each row of a CSV file (- for the standard input) whose header line "
         "names some of the export's columns, with commas, semicolons or tabs between the fields, "
         "or of the first sheet of an .xlsx workbook, which is known by its content. "
         "A file with the column position, as export --positions writes it, corrects "
         "the records at those positions instead, as edit does, and appends the rows without one. "
         "Every row is checked first; on any error nothing is changed and each fault is said with "
         "its line. --dry-run also says how the file was read."),
     kImportOptions, "CSVFILE|-",
     TrNoop("the CSV file or .xlsx workbook, or - for the standard input"),
     [](std::string_view operand, Invocation* invocation, std::string*) {
       // "-" is stored as it stands, like any file name.
       invocation->csv_file = std::string(operand);
       return true;
     }},
    {"edit", TrNoop("corrects one record in an editor, or by --set FIELD=VALUE"),
     TrNoop(
         "Opens the record at POSITION (counted from 1, as check and find show it) as field: value "
         "lines in $VISUAL, $EDITOR, editor or vi. On a clean save the values are checked as "
         "import "
         "checks them; the corrected record is appended and the old one marked deleted, and the "
         "new position is said. --set FIELD=VALUE does the same without an editor. A record that "
         "another program changed meanwhile is left alone."),
     kEditOptions, "POSITION", TrNoop("the record's position, as check and find show it"),
     TakePosition},
    {"undelete", TrNoop("brings back a deleted record"),
     TrNoop("Makes the deleted record at POSITION (counted from 1, as check and find show it) live "
            "again; a live record is refused."),
     kRecordOptions, "POSITION", TrNoop("the record's position, as check and find show it"),
     TakePosition},
    {"check", TrNoop("what the data file holds; exit status 1 when it is damaged"),
     TrNoop("Says what the data file holds, live and deleted records, damaged bytes and shared "
            "registration numbers; the exit status is 1 when the file is damaged. With --quiet it "
            "says it only of a damaged file."),
     kFileAndQuiet, "", "", nullptr},
    {"backup", TrNoop("a copy of the data file, whole, to FILE or dated into DIR"),
     TrNoop(
         "Copies the data file's whole records to FILE under the shared lock, so that the copy "
         "holds no half-written record, through a new file renamed into place once it is on the "
         "disk. An existing FILE is replaced only with --force. With --keep N the copy goes into "
         "the directory DIR under a name of the date and time (vermola-2027-01-03T012530.dat for "
         "vermola.dat), and of such copies of the data file there the newest N are kept, the older "
         "ones removed."),
     kBackupOptions, "FILE|DIR",
     TrNoop("the file to write the copy to (with --keep, the directory)"),
     [](std::string_view operand, Invocation* invocation, std::string*) {
       // With --keep this is the directory and not a file; which of the two it is can be told only
       // from keep, once all is parsed.
       invocation->backup = std::string(operand);
       return true;
     }},
    {"compact", TrNoop("removes the deleted records from the data file"),
     TrNoop(
         "Replaces the data file, in one step that no kill can leave half done, by one that holds "
         "its live records in their order and nothing else: no deleted record and no partial "
         "record at the end. The positions of the records after a removed one change. --backup "
         "FILE first writes the old file as backup does."),
     kCompactOptions, "", "", nullptr},
    {"restore", TrNoop("puts a backup's records in the place of the data file's"),
     TrNoop("Replaces the data file, in one step that no kill can leave half done, by the whole "
            "records of FILE, a copy that backup made (read under its shared lock; a partial "
            "record at "
            "its end is left out). A FILE or a data file that does not look like a data file is "
            "refused unless --force is given."),
     kRecordOptions, "FILE", TrNoop("the backup to restore"),
     [](std::string_view operand, Invocation* invocation, std::string*) {
       // For restore this member names the file to read from, where backup and compact write to
       // it.
       invocation->backup = std::string(operand);
       return true;
     }},
    {"database", TrNoop("the table applicants of VERMOLA_DATABASE: init, load FILE, dump FILE"),
     TrNoop("Works on the PostgreSQL database that VERMOLA_DATABASE names (a libpq connection "
            "string), in which both programs keep the records when it is set. init makes the "
            "table applicants and says what an operator's role is to be granted; load FILE "
            "copies the records of a data file into the empty table, in their order, all or none; "
            "dump FILE writes the table's records as a data file, never over an existing FILE "
            "without --force."),
     kDatabaseOptions, "init|load|dump [FILE]", TrNoop("init, load FILE or dump FILE"),
     TakeDatabaseOperand},
    {"help",
     TrNoop("a command's help: vermola-data help COMMAND"),
     TrNoop("Writes the help of COMMAND, or without it the list of commands and options."),
     {},
     "[COMMAND]",
     TrNoop("a command"),
     nullptr},
};

}  // namespace

// The span looks at a static table, so it and pointers to its rows stay valid for the whole run.
std::span<const OptionSpec> Options() { return kOptions; }

// In table order, which the program's help and the list of commands in error messages follow.
std::span<const CommandEntry> Commands() { return kCommands; }

// An exact match in lower case, with no abbreviations. Returns null for an unknown or empty name,
// which HelpText turns into the help of the whole program.
const CommandEntry* FindCommand(std::string_view name) {
  for (const CommandEntry& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// Takes the name alone, without a value: SplitArgs has already cut "-fa.dat" down to "-f" and
// "--file=a.dat" to "--file". Both spellings give the same row, and ApplyOptions compares these
// pointers to notice "-f a --file b" as one option given twice.
const OptionSpec* FindOption(std::string_view spelled) {
  for (const OptionSpec& option : kOptions) {
    // A short_name of 0 means that there is only the long form. It is tested first so that such a
    // row can't match a two-byte word whose second byte is NUL.
    if (option.name == spelled || (option.short_name != 0 && spelled.size() == 2 &&
                                   spelled[0] == '-' && spelled[1] == option.short_name)) {
      return &option;
    }
  }
  return nullptr;
}

// Decides both what ApplyOptions accepts and which options CommandHelp lists, so the help of a
// command and its parsing can't drift apart.
bool TakesOption(const CommandEntry& command, const OptionSpec& option) {
  // Granted to each command here, so that a new command's list needn't name it.
  if (option.name == "--help") return true;
  for (std::string_view name : command.options) {
    if (name == option.name) return true;
  }
  return false;
}
