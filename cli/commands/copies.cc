/*
 * Brackets a replacement of the data file: PrepareCopy can stop a command before it starts, and
 * SayReplacement turns the outcome into messages and an exit code, working from the failure its
 * caller has already taken.
 */
#include "cli/commands/copies.h"

#include <sys/stat.h>

#include <string>

#include "cli/commands/commands.h"
#include "cli/encodings/quote.h"
#include "cli/language/language.h"
#include "file/sys_calls.h"

namespace {

// Refuses a backup's target that is the data file itself, however reached. Returns 0, or the
// exit code of the refusal it has said.
int RefuseTarget(const std::string& data_file, const std::string& target) {
  struct stat data;
  struct stat named;
  // A target that does not exist yet passes here, since it cannot be the data file.
  if (SysStat(target.c_str(), &named) != 0) return 0;
  // Device and inode together identify a file, so a hard link under another name is caught where
  // comparing paths would miss it.
  if (SysStat(data_file.c_str(), &data) == 0 && data.st_dev == named.st_dev &&
      data.st_ino == named.st_ino) {
    return Fail(
        Tr("%s: is the data file; a backup goes into a file of its own", ShownName(target)));
  }
  return 0;
}

}  // namespace

int PrepareCopy(const Invocation& invocation) {
  const std::string& path = invocation.data_file;
  if (int code = CheckDataFileToOpen(path); code != 0) return code;
  if (!invocation.backup.empty()) return RefuseTarget(path, invocation.backup);
  return 0;
}

int SayReplacement(const Invocation& invocation, const std::string& path, const ReplaceGuard& guard,
                   Replacement done, const IoFailure& failure, const std::string& line,
                   const std::string& unknown, const std::string& more) {
  switch (done) {
    case Replacement::kReplaced:
      SayDone(invocation, line);
      WarnForced(path, guard);
      return 0;
    case Replacement::kNotSynced:
      // The new file is in place here, so the warnings apply as they do for kReplaced, though the
      // exit code is 1.
      WarnForced(path, guard);
      return Fail(
          Tr("%s, but its directory could not be synced to the disk (%s): a power cut now "
             "could bring the old file back",
             line, ReasonOf(failure)));
    case Replacement::kUnknown:
      return Fail(unknown);
    case Replacement::kUnchanged:
    case Replacement::kRefused:
      break;
  }
  // The text in more comes last, so that compact can still say its backup was made although the
  // data file stayed as it was.
  return Fail(DataFileFailure(path, failure) + Tr("; nothing was changed") + more);
}
