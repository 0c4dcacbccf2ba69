// The command line: --help and --version answer without a terminal; any other argument is refused
// before the console starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/tmux_driver.h"
#include "vermola/version.h"

namespace {

TEST(CommandLine, HelpNamesTheDataFileTheManualAndTheCompanionAndExits0) {
  const DetachedRun run = RunWithoutTerminal({VermolaBinary(), "--help"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.rfind("usage: vermola [--help | --version]\n", 0), 0u) << run.out;
  for (const char* needed :
       {"vermola.dat", "man vermola", "--version", "vermola-data --help", "VERMOLA_DATABASE"}) {
    EXPECT_NE(run.out.find(needed), std::string::npos) << needed << " in:\n" << run.out;
  }
  for (size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    EXPECT_LE(end - start, 80u) << run.out.substr(start, end - start);
  }
}

TEST(CommandLine, VersionIsTheProjectsAndExits0) {
  const DetachedRun run = RunWithoutTerminal({VermolaBinary(), "--version"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "vermola " VERMOLA_VERSION "\n");
  EXPECT_EQ(run.err, "");
}

// Without a terminal, a refused argument shows as exit code 2 and the usage line, where a run
// that reached the console would end with 1 and "no terminal".
TEST(CommandLine, AnyOtherArgumentGivesOneUsageLineAndExits2) {
  const std::vector<std::vector<std::string>> refused = {{"-h"},
                                                         {"--bogus"},
                                                         {"-"},
                                                         {""},
                                                         {"vermola.dat"},
                                                         {"--help", "--version"},
                                                         {"--version", "x"},
                                                         {"--help="},
                                                         {"--HELP"}};
  for (const std::vector<std::string>& args : refused) {
    std::vector<std::string> argv = {VermolaBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    const DetachedRun run = RunWithoutTerminal(argv);
    std::string shown;
    for (const std::string& a : args) shown += " '" + a + "'";
    EXPECT_EQ(run.exit_code, 2) << shown;
    EXPECT_EQ(run.err, "usage: vermola [--help | --version]\n") << shown;
    EXPECT_EQ(run.out, "") << shown;
  }
}

// A VERMOLA_SORT that names no way to sort is said on the standard error before the terminal is
// touched: without one, a run that got that far would say there is no terminal.
TEST(CommandLine, AnUnknownSortIsRefusedBeforeTheTerminal) {
  const DetachedRun refused =
      RunWithoutTerminal({"/usr/bin/env", "VERMOLA_SORT=fast", VermolaBinary()});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "vermola: VERMOLA_SORT=\"fast\" is none of tuned, plain\n");
  EXPECT_EQ(refused.out, "");
  for (const char* way : {"plain", "tuned", ""}) {
    const DetachedRun run =
        RunWithoutTerminal({"/usr/bin/env", std::string("VERMOLA_SORT=") + way, VermolaBinary()});
    EXPECT_EQ(run.exit_code, 1) << way;
    EXPECT_EQ(run.err.find("VERMOLA_SORT"), std::string::npos) << way << ": " << run.err;
  }
}

}  // namespace
