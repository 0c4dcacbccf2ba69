// backup: a copy of the data file's whole records made under its shared lock (data/record/backup.h)
// into a new file beside the target and put in its place in one step, so that no kill, full disk
// or power cut leaves half of it; with --keep into a directory under a dated name, the older dated
// copies there removed but the newest few (data/record/dated_backup.h).
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "cli/commands/commands.h"
#include "cli/commands/copies.h"
#include "cli/encodings/quote.h"
#include "cli/process/process.h"
#include "data/record/backup.h"
#include "data/record/dated_backup.h"
#include "file/clock.h"
#include "file/file.h"
#include "file/io_status.h"

namespace {

// How long a dated backup waits for a second whose name is free, and how often it looks.
constexpr int kNameWaitMs = 3000;
constexpr int kNameRetryMs = 100;
// How long before a dated backup the new files that killed ones left beside their names are
// surely left, and removed: a copy names its file within moments of taking its name's time.
constexpr std::time_t kLeftAfterSeconds = 60;

// What a backup says it copied, and where to.
std::string CopiedLine(const Invocation& invocation, const std::string& target, int64_t records,
                       int64_t left) {
  std::string line = ShownName(invocation.data_file) + ": " + Plural(records, "record", "records") +
                     " copied to " + ShownName(target);
  if (left > 0) {
    line += "; the partial record at its end (" + Plural(left, "byte", "bytes") + ") left out";
  }
  return line;
}

// backup --keep: a dated copy into the directory, then the older dated copies there removed but
// the newest. Nothing is removed unless the new copy is in place and on the disk.
int RunDatedBackup(const Invocation& invocation) {
  if (int code = CheckDataFileToOpen(invocation.data_file); code != 0) return code;
  const std::string& directory = invocation.backup;
  struct stat st;
  if (stat(directory.c_str(), &st) != 0) {
    return Fail(ShownName(directory) + ": " + std::strerror(errno) + "; no copy was made");
  }
  if (!S_ISDIR(st.st_mode)) {
    return Fail(
        ShownName(directory) +
        ": is not a directory, which --keep writes its dated copies into; no copy was made");
  }
  File data_file;
  AssignPath(&data_file, invocation.data_file, /*read_only=*/true);
  BackupTarget target;
  std::string& copy = target.name;
  int64_t records = 0;
  int64_t left = 0;
  Backup done = Backup::kExists;
  const std::time_t started = std::time(nullptr);
  // A name taken (a copy made in the same second) is tried again in the next second, so that the
  // name stays the copy's time and sorts after the one before.
  for (int ms = 0; done == Backup::kExists && ms <= kNameWaitMs; ms += kNameRetryMs) {
    if (ms > 0) WaitClockSleep(kNameRetryMs);
    copy = DatedCopyPath(directory, invocation.data_file, std::time(nullptr));
    if (copy.empty()) return Fail("the clock's time is not a date; no copy was made");
    done = BackupDataFile(&data_file, &target, &records, &left, BeginCommit);
  }
  if (done == Backup::kExists) {
    return Fail(ShownName(copy) + " exists, as did each dated name tried for " +
                std::to_string(kNameWaitMs / 1000) + " seconds; no copy was made");
  }
  if (done != Backup::kDone) {
    const bool none = done == Backup::kFailed || done == Backup::kRefused;
    return Fail(BackupFailure(done, target, none ? "; no copy was made" : ""));
  }
  std::string line = CopiedLine(invocation, copy, records, left);
  RemoveLeftDatedTemporaries(directory, invocation.data_file, started - kLeftAfterSeconds);
  int64_t removed = 0;
  std::string not_removed;
  KeepNewestCopies(directory, invocation.data_file, invocation.keep, copy, &removed, &not_removed);
  const IoFailure failure = TakeIoFailure();
  if (removed > 0) line += "; " + Plural(removed, "older copy", "older copies") + " removed";
  if (failure.status != 0) {
    return Fail(line + "; " +
                (not_removed.empty() ? ShownName(directory) : ShownName(not_removed)) + ": " +
                ReasonOf(failure) + ", so more than " + std::to_string(invocation.keep) +
                " dated copies may be kept");
  }
  SayDone(invocation, line);
  return 0;
}

}  // namespace

int RunBackup(const Invocation& invocation) {
  if (invocation.keep > 0) return RunDatedBackup(invocation);
  if (int code = PrepareCopy(invocation); code != 0) return code;
  BackupTarget target;
  target.name = invocation.backup;
  target.replace = invocation.force;
  File data_file;
  AssignPath(&data_file, invocation.data_file, /*read_only=*/true);
  int64_t records = 0;
  int64_t left = 0;
  const Backup done = BackupDataFile(&data_file, &target, &records, &left, BeginCommit);
  if (done != Backup::kDone) {
    const bool none =
        done == Backup::kExists || done == Backup::kRefused || done == Backup::kFailed;
    return Fail(BackupFailure(done, target, none ? "; no copy was made" : ""));
  }
  SayDone(invocation, CopiedLine(invocation, target.name, records, left));
  return 0;
}
