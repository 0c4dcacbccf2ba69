/*
 * Ties each command's name to the function that runs it, in one constant table that can be listed
 * whole or searched.
 */
#include <span>
#include <string_view>

#include "cli/commands/commands.h"

namespace {

constexpr CommandRunner kRunners[] = {
    {"export", RunExport},     {"report", RunReport},   {"find", RunFind},
    {"stats", RunStats},       {"import", RunImport},   {"edit", RunEdit},
    {"undelete", RunUndelete}, {"check", RunCheck},     {"backup", RunBackup},
    {"compact", RunCompact},   {"restore", RunRestore}, {"database", RunDatabase},
};

}  // namespace

std::span<const CommandRunner> Runners() { return kRunners; }

// Matches the exact name; null when the table has none.
CommandRun RunnerOf(std::string_view name) {
  for (const CommandRunner& runner : kRunners) {
    if (runner.name == name) return runner.run;
  }
  return nullptr;
}
