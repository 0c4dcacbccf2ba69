// vermola-data: the applicant records in and out from the shell, beside the interactive program.
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line/args.h"
#include "cli/command_line/command_table.h"
#include "cli/commands/commands.h"
#include "cli/encodings/quote.h"
#include "cli/language/language.h"
#include "cli/process/process.h"
#include "data/store/store.h"
#include "data/table/table.h"
#include "text/isa.h"
#include "vermola/version.h"

namespace {

// Memory short already while the program's static objects are made (an address space limit
// just above what loading it takes) ends as it does later, by the same one line: before any of
// them, the out-of-memory handler is in place.
[[gnu::constructor(101)]] void HandleShortMemoryFromTheStart() {
  std::set_new_handler([] { EndOutOfMemory(); });
}

// Writes text for a person on the standard output; returns the exit code, 1 when it could not
// be written.
int Answer(const std::string& text) {
  const std::string shown = ForPeople(text);
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// Makes the instruction set that VERMOLA_ISA names the one every kernel follows (text/isa.h);
// without it, the best this processor has. Returns 0, or the exit code of what it has said.
int ChooseIsaOfEnvironment() {
  const char* forced = std::getenv("VERMOLA_ISA");
  if (forced == nullptr) return 0;
  switch (ChooseIsa(forced)) {
    case IsaChoice::kChosen:
      return 0;
    case IsaChoice::kUnknown:
      Fail(Tr("VERMOLA_ISA=%s is none of %s", Quoted(forced),
              IsaNames(std::vector<Isa>(std::begin(kIsas), std::end(kIsas)))));
      return 2;
    case IsaChoice::kLacking:
      Fail(Tr("VERMOLA_ISA=%s: this processor lacks it; it has %s", Quoted(forced),
              IsaNames(IsasHere())));
      return 2;
  }
  return 2;
}

// Makes the way to sort that VERMOLA_SORT names the table's (data/sort/sort.h). Returns 0, or
// the exit code of what it has said.
int ChooseSortOfEnvironment() {
  if (SortWayFromEnvironment(&TableSortWay)) return 0;
  Fail(Tr("VERMOLA_SORT=%s is none of %s", Quoted(std::getenv("VERMOLA_SORT")),
          std::string(kSortWayNames)));
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  StartLanguage();
  if (const int code = ChooseIsaOfEnvironment(); code != 0) return code;
  if (const int code = ChooseSortOfEnvironment(); code != 0) return code;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  Invocation invocation;
  std::string error;
  if (!ParseArgs(args, &invocation, &error)) {
    Fail(error);  // the words of the command line quoted, as every message has them
    return 2;
  }
  PrepareRun(invocation.command);
  // The records are in the database that VERMOLA_DATABASE names, unless -f names a data file.
  ChooseStore(invocation.file_given ? nullptr : DatabaseOfEnvironment(), "vermola-data");
  switch (invocation.action) {
    case Invocation::Action::kHelp:
      return Answer(HelpText(invocation.command));
    case Invocation::Action::kVersion:
      return Answer("vermola-data " VERMOLA_VERSION "\n");
    case Invocation::Action::kRun:
      break;
  }
  return RunnerOf(invocation.command)(invocation);
}
