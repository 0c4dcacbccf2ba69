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
#include "cli/commands/database_commands.h"
#include "cli/encodings/quote.h"
#include "cli/language/language.h"
#include "cli/process/process.h"
#include "data/record/backup.h"
#include "data/record/dated_backup.h"
#include "data/store/store.h"
#include "file/clock.h"
#include "file/file.h"
#include "file/io_status.h"
#include "file/sys_calls.h"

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
  std::string line = TrN("%s: %lld record copied to %s", "%s: %lld records copied to %s", records,
                         StoreName(invocation), records, ShownName(target));
  if (left > 0) {
    line += TrN("; the partial record at its end (%lld byte) left out",
                "; the partial record at its end (%lld bytes) left out", left, left);
  }
  return line;
}

// backup --keep: a dated copy into the directory, then the older dated copies there removed but
// the newest. Nothing is removed unless the new copy is in place and on the disk.
int RunDatedBackup(const Invocation& invocation) {
  if (int code = CheckStoreToOpen(invocation); code != 0) return code;
  // The dated copies of the table are named as those of a data file applicants.dat would be.
  const std::string name = OnDatabase() ? std::string(kRecordTable) + ".dat" : invocation.data_file;
  const std::string& directory = invocation.backup;
  struct stat st;
  if (SysStat(directory.c_str(), &st) != 0) {
    return Fail(ShownName(directory) + ": " + std::strerror(errno) + Tr("; no copy was made"));
  }
  if (!S_ISDIR(st.st_mode)) {
    return Fail(
        Tr("%s: is not a directory, which --keep writes its dated copies into; no copy was "
           "made",
           ShownName(directory)));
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
    copy = DatedCopyPath(directory, name, std::time(nullptr));
    if (copy.empty()) return Fail(Tr("the clock's time is not a date; no copy was made"));
    if (!OnDatabase()) {
      done = BackupDataFile(&data_file, &target, &records, &left, BeginCommit);
    } else if (done = CopyDatabaseTo(&target, &records); records < 0) {
      TakeIoStatus();
      return Fail(Tr("%s; no copy was made", StoreDatabase()->error));
    }
  }
  if (done == Backup::kExists) {
    return Fail(Tr("%s exists, as did each dated name tried for %lld seconds; no copy was made",
                   ShownName(copy), kNameWaitMs / 1000));
  }
  if (done != Backup::kDone) {
    const bool none = done == Backup::kFailed || done == Backup::kRefused;
    return Fail(BackupFailure(done, target, none ? Tr("; no copy was made") : ""));
  }
  std::string line = CopiedLine(invocation, copy, records, left);
  RemoveLeftDatedTemporaries(directory, name, started - kLeftAfterSeconds);
  int64_t removed = 0;
  std::string not_removed;
  KeepNewestCopies(directory, name, invocation.keep, copy, &removed, &not_removed);
  const IoFailure failure = TakeIoFailure();
  if (removed > 0) {
    line += TrN("; %lld older copy removed", "; %lld older copies removed", removed, removed);
  }
  if (failure.status != 0) {
    // TRANSLATORS: the form for the number of copies to keep; English says "copies" for 1 too.
    return Fail(TrN("%s; %s: %s, so more than %lld dated copies may be kept",
                    "%s; %s: %s, so more than %lld dated copies may be kept", invocation.keep, line,
                    not_removed.empty() ? ShownName(directory) : ShownName(not_removed),
                    ReasonOf(failure), invocation.keep));
  }
  SayDone(invocation, line);
  return 0;
}

}  // namespace

int RunBackup(const Invocation& invocation) {
  if (invocation.keep > 0) return RunDatedBackup(invocation);
  if (OnDatabase()) return BackupDatabase(invocation, invocation.backup);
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
    return Fail(BackupFailure(done, target, none ? Tr("; no copy was made") : ""));
  }
  SayDone(invocation, CopiedLine(invocation, target.name, records, left));
  return 0;
}
