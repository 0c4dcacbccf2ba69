// One run of vermola-data as its command line asks for it: the command and the values of its
// options, in one plain struct that the parser fills and the commands read.
#ifndef VERMOLA_CLI_COMMAND_LINE_INVOCATION_H_
#define VERMOLA_CLI_COMMAND_LINE_INVOCATION_H_

#include <cstdint>
#include <string>
#include <vector>

#include "cli/encodings/encoding.h"
#include "cli/formats/export_format.h"
#include "data/sort/sort_key.h"

// --select: the records whose key field lies in Lower..Upper (a number key) or holds Fragment
// (a text key, CP866), as the selection dialogue has them.
struct SelectOption {
  bool given = false;
  SortKey key = SortKey::kCode;
  int32_t lower = 0;
  int32_t upper = 0;
  std::string fragment;
};

struct SortOption {
  bool given = false;
  SortKey key = SortKey::kCode;
  bool ascending = true;
};

// edit --set: a field of the record by its CSV column name (lower case), and the value as a CSV
// cell would give it (UTF-8).
struct FieldSetting {
  std::string field;
  std::string value;
};

// File names are as given (UTF-8, as the system has them). Positions of records are counted
// from 1, as check shows them.
struct Invocation {
  enum class Action : uint8_t { kRun, kHelp, kVersion };
  Action action = Action::kHelp;
  // The command to run; for kHelp the command whose help is asked for, or empty for the whole.
  std::string command;
  std::string data_file = "vermola.dat";
  bool file_given = false;  // -f: the data file named, whatever VERMOLA_DATABASE says
  std::string output;       // empty: standard output
  bool all = false;
  SortOption sort;
  SelectOption select;
  ExportFormat format = ExportFormat::kCsv;
  SqlDialect dialect = SqlDialect::kPostgresql;
  bool delimiter_given = false;
  char delimiter = ',';
  bool dry_run = false;
  bool cut = false;
  bool encoding_given = false;
  InputEncoding encoding = InputEncoding::kUtf8;
  bool translit = false;
  std::string csv_file;         // "-": standard input
  bool positions = false;       // export: a first column position
  bool russian_header = false;  // export: the columns' Russian headings (--header ru)
  bool csv = false;             // find, stats: CSV rather than a table (format kJson: JSON Lines)
  std::string text;             // find: the text sought, UTF-8; empty: none
  bool by_given = false;        // stats: the values counted are those of by
  SortKey by = SortKey::kSpeciality;
  int64_t position = 0;                // edit, undelete: the record, from 1
  std::vector<FieldSetting> settings;  // edit: --set, in the order given
  std::string backup;  // backup's FILE (with keep, its directory); compact's --backup, or empty
  // backup, compact --backup: an existing FILE is replaced; import, edit, undelete, compact,
  // restore: a file that does not look like a data file is written; import, compact, restore: a
  // data file of several names, or whose owner or attributes cannot be kept, is replaced.
  bool force = false;
  int keep = 0;        // backup: a dated copy into the directory, the newest keep kept; 0: none
  int width = -1;      // find: the columns its table fits; -1: a terminal's; 0: no limit
  bool quiet = false;  // no closing line or counts on standard output
  std::string database_action;  // database: init, load or dump
  std::string database_file;    // database load, dump: the data file
};

#endif  // VERMOLA_CLI_COMMAND_LINE_INVOCATION_H_
