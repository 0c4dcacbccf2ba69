// vermola-data: the applicant records in and out from the shell, beside the interactive program.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/process.h"
#include "vermola/version.h"

namespace {

constexpr std::string_view kHelp =
    "usage: vermola-data COMMAND [OPTIONS]\n"
    "\n"
    "  export [-f DATAFILE] [-o FILE] [--all] [--sort FIELD[:desc]] [--select SELECTION]\n"
    "      the live records (with --all every record and a deleted column) as CSV, UTF-8\n"
    "  report [-f DATAFILE] [-o FILE] [--sort FIELD[:desc]] [--select SELECTION]\n"
    "      the 170-column CP866 report, as the program's command 5 writes it\n"
    "  import [-f DATAFILE] [--dry-run] [--cut] CSVFILE|-\n"
    "      appends the rows of a CSV file, all of them or, on any error, none\n"
    "  check [-f DATAFILE]\n"
    "      what the data file holds; exit status 1 when it is damaged\n"
    "\n"
    "  -f DATAFILE           the data file (default: vermola.dat)\n"
    "  -o FILE               the output file (default: standard output)\n"
    "  --sort FIELD[:desc]   sort by code, secname, birth, school, fin, address or speciality\n"
    "  --select F=LOW..HIGH  only the records whose number field F lies in LOW..HIGH\n"
    "  --select F~TEXT       only the records whose text field F holds TEXT (any case)\n"
    "  --dry-run             check the rows, add nothing\n"
    "  --cut                 cut texts longer than their fields instead of refusing them\n"
    "  --help, --version\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  Invocation invocation;
  std::string error;
  if (!ParseArgs(args, &invocation, &error)) {
    Fail(error);  // the words of the command line quoted, as every message has them
    return 2;
  }
  PrepareRun(invocation.command);
  switch (invocation.command) {
    case Subcommand::kHelp:
      std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
      return 0;
    case Subcommand::kVersion:
      std::printf("vermola-data %s\n", VERMOLA_VERSION);
      return 0;
    case Subcommand::kExport:
      return RunExport(invocation);
    case Subcommand::kReport:
      return RunReport(invocation);
    case Subcommand::kImport:
      return RunImport(invocation);
    case Subcommand::kCheck:
      return RunCheck(invocation);
  }
  return 2;
}
