// One run of vermola-data as its command line asks for it: the command and the values of its
// options, in one plain struct that the parser fills and the commands read.
#ifndef VERMOLA_CLI_INVOCATION_H_
#define VERMOLA_CLI_INVOCATION_H_

#include <cstdint>
#include <string>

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

// What export writes: CSV (with Delimiter between fields; Excel's flavour of it), JSON Lines, or
// a script for a database server.
enum class ExportFormat : uint8_t { kCsv, kExcel, kJson, kSql };
enum class SqlDialect : uint8_t { kPostgresql, kSqlite };

// File names are as given (UTF-8, as the system has them).
struct Invocation {
  enum class Action : uint8_t { kRun, kHelp, kVersion };
  Action action = Action::kHelp;
  // The command to run; for kHelp the command whose help is asked for, or empty for the whole.
  std::string command;
  std::string data_file = "vermola.dat";
  std::string output;  // empty: standard output
  bool all = false;
  SortOption sort;
  SelectOption select;
  ExportFormat format = ExportFormat::kCsv;
  SqlDialect dialect = SqlDialect::kPostgresql;
  bool delimiter_given = false;
  char delimiter = ',';
  bool dry_run = false;
  bool cut = false;
  std::string csv_file;  // "-": standard input
};

#endif  // VERMOLA_CLI_INVOCATION_H_
