// vermola: the applicant database of an admissions office, on an 80x25 console menu.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "app/menu.h"
#include "console/console.h"
#include "data/table/table.h"
#include "vermola/version.h"

namespace {

constexpr char kUsage[] = "usage: vermola [--help | --version]\n";

constexpr char kHelp[] =
    "usage: vermola [--help | --version]\n"
    "\n"
    "The applicant database of a university admissions office: a full-screen menu of\n"
    "80x25 in the terminal, to browse, add, delete and view applicants and to write a\n"
    "report. It works on the data file vermola.dat (CP866) in the current directory,\n"
    "which the first applicant added creates.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Environment:\n"
    "  VERMOLA_DATABASE  a PostgreSQL connection string (postgresql://... or\n"
    "                    key=value words): the records are kept in the table\n"
    "                    applicants of that database instead, which several desks\n"
    "                    share (vermola-data database init makes it)\n"
    "\n"
    "The records from the shell, without a terminal (CSV, JSON Lines, SQL for a\n"
    "database server, the report, import from CSV, a check): vermola-data --help.\n"
    "\n"
    "The manual: man vermola (in Russian: man -L ru vermola).\n";

// Text in double quotes, each byte that is not printable ASCII as \xHH, so that a value from
// the environment cannot act on the terminal.
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
      quoted.push_back(c);
    } else {
      char escape[5];
      std::snprintf(escape, sizeof(escape), "\\x%02x", byte);
      quoted += escape;
    }
  }
  return quoted + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  // The options are read before the terminal is touched: they need none.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kHelp, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs("vermola " VERMOLA_VERSION "\n", stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  if (argc > 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // A wrong VERMOLA_SORT is said while the standard error is still the shell's.
  if (!SortWayFromEnvironment(&TableSortWay)) {
    std::fprintf(stderr, "vermola: VERMOLA_SORT=%s is none of %.*s\n",
                 Quoted(std::getenv("VERMOLA_SORT")).c_str(),
                 static_cast<int>(kSortWayNames.size()), kSortWayNames.data());
    return 1;
  }
  std::string reason;
  if (!StartConsole(&reason)) {
    std::fprintf(stderr, "vermola: %s\n", reason.c_str());
    return 1;
  }
  MainMenu();
}
