#include "cli/commands/copies.h"

#include <sys/stat.h>

#include "cli/commands/commands.h"
#include "cli/encodings/quote.h"
#include "file/io_status.h"

namespace {

// Refuses a backup's target that is the data file itself, however reached. Returns 0, or the
// exit code of the refusal it has said.
int RefuseTarget(const std::string& data_file, const std::string& target) {
  struct stat data;
  struct stat named;
  if (stat(target.c_str(), &named) != 0) return 0;
  if (stat(data_file.c_str(), &data) == 0 && data.st_dev == named.st_dev &&
      data.st_ino == named.st_ino) {
    return Fail(ShownName(target) + ": is the data file; a backup goes into a file of its own");
  }
  return 0;
}

// "a directory", "a FIFO", ...
std::string KindWords(FileKind kind) {
  switch (kind) {
    case FileKind::kDirectory:
      return "a directory";
    case FileKind::kCharacterDevice:
      return "a character device";
    case FileKind::kBlockDevice:
      return "a block device";
    case FileKind::kFifo:
      return "a FIFO";
    case FileKind::kSocket:
      return "a socket";
    default:
      return "not a regular file";
  }
}

// Why a target is no place for a backup.
std::string TargetRefused(const BackupTarget& target) {
  const std::string name = ShownName(target.name);
  const std::string only = ", and a backup goes only into a regular file";
  switch (target.refusal) {
    case TargetRefusal::kNotAFile:
      return name + ": is " + KindWords(target.kind) + only;
    case TargetRefusal::kLinkNotAFile:
      return name + ": is a symbolic link to " + KindWords(target.kind) + only;
    case TargetRefusal::kLinkToNothing:
      return name + ": is a symbolic link that reaches nothing";
    case TargetRefusal::kLinkOfAnother:
      return name + ": is a symbolic link of " + UserName(target.link_owner) + " to " +
             ShownName(target.path) +
             ", out of its directory, which is followed only for a link of your own";
    case TargetRefusal::kOtherFileSystem:
      return name + ": is a symbolic link to " + ShownName(target.path) +
             " on another file system, where a copy made beside " + name +
             " cannot be renamed: name that file itself";
    case TargetRefusal::kTemporaryName:
      return ShownName(target.path) +
             ": is named as the temporary files of vermola-data are (NAME.new-NUMBER-LETTERS), "
             "which a later run could take for one left by a killed run: choose another name";
    case TargetRefusal::kNone:
      break;
  }
  return name + ": is no place for a backup";
}

}  // namespace

std::string Plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

int PrepareCopy(const Invocation& invocation) {
  const std::string& path = invocation.data_file;
  if (int code = CheckDataFileToOpen(path); code != 0) return code;
  if (!invocation.backup.empty()) return RefuseTarget(path, invocation.backup);
  return 0;
}

std::string BackupFailure(Backup backup, const BackupTarget& backup_target,
                          const std::string& rest) {
  const std::string reason = ReasonOf(TakeIoFailure());
  const std::string& target = backup_target.name;
  switch (backup) {
    case Backup::kExists:
      return ShownName(target) + " exists (--force replaces it)" + rest;
    case Backup::kRefused:
      return TargetRefused(backup_target) + rest;
    case Backup::kNotSynced:
      return ShownName(target) +
             ": the copy is made, but its directory could not be synced to "
             "the disk (" +
             reason + "): a power cut now could take it back" + rest;
    case Backup::kUnknown:
      return ShownName(target) +
             ": the copy could not be named, and whether it was cannot be "
             "told (" +
             reason + "): " + ShownName(target) + " is as it was or the whole copy" + rest;
    case Backup::kDone:
    case Backup::kFailed:
      break;
  }
  return ShownName(target) + ": " + reason + rest;
}
