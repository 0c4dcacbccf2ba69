// The command line of vermola-data, read into one plain struct. Pure: nothing is opened here.
#ifndef VERMOLA_CLI_ARGS_H_
#define VERMOLA_CLI_ARGS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/sort/sort_key.h"

enum class Subcommand { kHelp, kVersion, kExport, kReport, kImport, kCheck };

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

// File names are as given (UTF-8, as the system has them).
struct Invocation {
  Subcommand command = Subcommand::kHelp;
  std::string data_file = "vermola.dat";
  std::string output;  // empty: standard output
  bool all = false;
  SortOption sort;
  SelectOption select;
  bool dry_run = false;
  bool cut = false;
  std::string csv_file;  // "-": standard input
};

// Reads args (without the program's name) into *invocation. Returns false with *error set to one
// line saying what is wrong when they are not a command line that vermola-data takes. A
// subcommand followed by --help gives kHelp.
[[nodiscard]] bool ParseArgs(const std::vector<std::string_view>& args, Invocation* invocation,
                             std::string* error);

// --sort's value: a key field's name in any case, then optionally ":desc" or ":asc".
[[nodiscard]] bool ParseSort(std::string_view value, SortOption* sort, std::string* error);

// --select's value: FIELD=LOW..HIGH for a number field, the bounds signed 32-bit numbers as the
// dialogue reads them; FIELD~TEXT for a text field, TEXT UTF-8 of at most 255 CP866 characters.
[[nodiscard]] bool ParseSelect(std::string_view value, SelectOption* select, std::string* error);

#endif  // VERMOLA_CLI_ARGS_H_
