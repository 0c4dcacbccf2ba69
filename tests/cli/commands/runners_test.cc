// The commands' runners against the command line's table: a command that the parser takes but
// that nothing runs, or a runner under a name the parser never gives, is a fault of the tables.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "cli/command_line/command_table.h"
#include "cli/commands/commands.h"

namespace {

TEST(Runners, AreTheCommandLinesCommandsButHelpInItsOrder) {
  std::vector<std::string_view> commands;
  for (const CommandEntry& command : Commands()) {
    if (command.name != "help") commands.push_back(command.name);
    SCOPED_TRACE(command.name);
    EXPECT_EQ(RunnerOf(command.name) == nullptr, command.name == "help");
  }
  std::vector<std::string_view> runners;
  for (const CommandRunner& runner : Runners()) {
    runners.push_back(runner.name);
    EXPECT_EQ(RunnerOf(runner.name), runner.run) << runner.name;
  }
  EXPECT_EQ(runners, commands);
  EXPECT_EQ(RunnerOf("nonesuch"), nullptr);
  EXPECT_EQ(RunnerOf(""), nullptr);
}

}  // namespace
