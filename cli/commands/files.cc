// The helpers that the subcommands share: failing, the reasons of failures, the data file.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/commands/commands.h"
#include "cli/encodings/quote.h"
#include "cli/language/language.h"
#include "cli/survey/damage.h"
#include "data/record/applicant.h"
#include "file/sys_calls.h"

namespace {

// True when fd is open on the file that st describes.
bool IsOpenOn(int fd, const struct stat& st) {
  struct stat open;
  // Device and inode number together identify a file, so a descriptor opened through another name
  // or a hard link of it matches too. A descriptor that cannot be examined, such as a closed one,
  // counts as not open on it.
  return SysFstat(fd, &open) == 0 && open.st_dev == st.st_dev && open.st_ino == st.st_ino;
}

// " (a symbolic link that reaches nothing)" when path is one, else nothing.
std::string LinkToNothing(const std::string& path) {
  struct stat st;
  // SysLstat looks at the link itself and SysStat follows it, so only a link whose own entry
  // exists while its target cannot be reached gets past this test. The second call may overwrite
  // st, which is why the link test has to stand between the two.
  if (SysLstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || SysStat(path.c_str(), &st) == 0) {
    return "";
  }
  return Tr(" (a symbolic link that reaches nothing)");
}

// "a directory", "a FIFO", ...
std::string KindWords(FileKind kind) {
  // TRANSLATORS: a kind of file, in "x: is a FIFO" and "x: is a symbolic link to a FIFO".
  switch (kind) {
    case FileKind::kDirectory:
      return TrC("kind of file", "a directory");
    case FileKind::kCharacterDevice:
      return TrC("kind of file", "a character device");
    case FileKind::kBlockDevice:
      return TrC("kind of file", "a block device");
    case FileKind::kFifo:
      return TrC("kind of file", "a FIFO");
    case FileKind::kSocket:
      return TrC("kind of file", "a socket");
    // Any kind without a case of its own gets the general words, so the sentences that embed this
    // result are never left with a gap.
    default:
      return TrC("kind of file", "not a regular file");
  }
}

// Why a target is no place for a backup.
std::string TargetRefused(const BackupTarget& target) {
  const std::string name = ShownName(target.name);
  switch (target.refusal) {
    case TargetRefusal::kNotAFile:
      return Tr("%s: is %s, and a backup goes only into a regular file", name,
                KindWords(target.kind));
    case TargetRefusal::kLinkNotAFile:
      return Tr("%s: is a symbolic link to %s, and a backup goes only into a regular file", name,
                KindWords(target.kind));
    case TargetRefusal::kLinkToNothing:
      return Tr("%s: is a symbolic link that reaches nothing", name);
    case TargetRefusal::kLinkOfAnother:
      return Tr(
          "%s: is a symbolic link of %s to %s, out of its directory, which is followed only "
          "for a link of your own",
          name, UserName(target.link_owner), ShownName(target.path));
    case TargetRefusal::kOtherFileSystem:
      return Tr(
          "%s: is a symbolic link to %s on another file system, where a copy made beside %s "
          "cannot be renamed: name that file itself",
          name, ShownName(target.path), name);
    case TargetRefusal::kTemporaryName:
      // This sentence shows target.path, which the link messages above give as the place the link
      // leads to, rather than target.name.
      return Tr(
          "%s: is named as the temporary files of vermola-data are "
          "(NAME.new-NUMBER-LETTERS), which a later run could take for one left by a killed "
          "run: choose another name",
          ShownName(target.path));
    // Leaves the switch for the general sentence below, so a text comes back even for a target
    // that carries no refusal.
    case TargetRefusal::kNone:
      break;
  }
  return Tr("%s: is no place for a backup", name);
}

// The guard's sample: as many pieces of as many records, spread evenly from the first record to
// the last. A quarter of a megabyte in 8 reads whatever the file's size: a whole pass over a
// 10,000,000-record file would read 1.2 GB before an edit of one record. A file mistaken for the
// data file (a CSV, a report, JSON, zeros) is alike from end to end, so that any piece shows it.
constexpr int64_t kSamplePieces = 8;
constexpr int64_t kSamplePieceRecords = 256;

// Reads count records from record first of fd into *block. False with errno set on a failure.
bool ReadPiece(int fd, int64_t first, int64_t count, std::vector<uint8_t>* block) {
  // The caller hands in the same block for piece after piece, and a short read shrinks it at the
  // end, so each call must set the full size again.
  block->resize(static_cast<size_t>(count * kApplicantSize));
  size_t done = 0;
  // One read may return fewer bytes than asked for, so the loop goes on from done, in the buffer
  // and in the file alike, until the piece is full or the file ends.
  while (done < block->size()) {
    const ssize_t n = SysReadAt(fd, block->data() + done, block->size() - done,
                                static_cast<off_t>(first * kApplicantSize + done));
    // A read interrupted by a signal has failed in nothing and is repeated; any other error
    // returns with errno untouched for the caller to report.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;  // cut short since its length was taken: what is there is looked at
    done += static_cast<size_t>(n);
  }
  // Drops a record of which only a part was read, so that callers can divide the block's size by
  // kApplicantSize without a remainder.
  block->resize(done - done % kApplicantSize);
  return true;
}

// Looks at the sample of the open regular file fd of st.st_size bytes. False with errno set when
// a read failed.
bool LookAtSample(int fd, const struct stat& st, DataFileLook* look) {
  look->bytes = st.st_size;
  // Whole records only: bytes after the last whole one are not sampled, though look->bytes counts
  // them. A file shorter than one record gives 0, and then an empty piece is looked at.
  const int64_t records = st.st_size / kApplicantSize;
  const int64_t piece = kSamplePieceRecords;
  std::vector<uint8_t> block;
  // Up to 8 * 256 = 2048 records, the file is no larger than the sample, so it is read whole and
  // in one piece. Above that the pieces cannot overlap: with 2049 records they start at 0, 256,
  // 512 and so on, and the last at 1793.
  if (records <= kSamplePieces * piece) {
    if (!ReadPiece(fd, 0, records, &block)) return false;
    LookAtRecords(block.data(), static_cast<int64_t>(block.size() / kApplicantSize), look);
    return true;
  }
  for (int64_t k = 0; k < kSamplePieces; ++k) {
    // The first piece starts at record 0 and the last ends exactly at the file's last whole
    // record. With 10,000 records the starts are 9744 * k / 7, that is 0, 1392, 2784 and finally
    // 9744, whose piece ends at 10,000. Multiplying before dividing keeps rounding from adding up
    // over the pieces.
    const int64_t first = k * (records - piece) / (kSamplePieces - 1);
    if (!ReadPiece(fd, first, piece, &block)) return false;
    LookAtRecords(block.data(), static_cast<int64_t>(block.size() / kApplicantSize), look);
  }
  return true;
}

}  // namespace

std::string UserName(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  std::string number = Tr("uid %lld", uid);
  // getpwuid_r returns 0 with found left null when the user has no entry, and an error number when
  // the lookup fails. Both end in the bare number, so a message can be made for an owner this
  // system does not know.
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return number;
  }
  // The strings of the entry lie in buffer, so the name has to be put into the result before the
  // function returns.
  return ShownName(found->pw_name) + " (" + number + ")";
}

namespace {

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  struct group entry;
  struct group* found = nullptr;
  std::string number = Tr("gid %lld", gid);
  // Works as the lookup in UserName does, with the same two ways of falling back to the number.
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return number;
  }
  return ShownName(found->gr_name) + " (" + number + ")";
}

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& items) {
  if (items.empty()) return "";
  std::string text;
  // Joins all but the last item with commas: for a, b and c, text becomes "a, b", and the line
  // below adds "and c". With one item the loop does not run and text stays empty, hence the
  // separate case there.
  for (size_t i = 0; i + 1 < items.size(); ++i) text += (i > 0 ? ", " : "") + items[i];
  return items.size() == 1 ? items[0] : Tr("%s and %s", text, items.back());
}

// What the new file could not be given, one item each: "its owner alice (uid 1001)".
std::vector<std::string> NotKept(const AttributesNotKept& not_kept) {
  std::vector<std::string> items;
  if (not_kept.owner) items.push_back(Tr("its owner %s", UserName(not_kept.uid)));
  if (not_kept.group) items.push_back(Tr("its group %s", GroupName(not_kept.gid)));
  if (not_kept.mode) {
    char mode[16];
    // Four octal digits with leading zeros, as chmod takes them: 0640 shows as 0640, and a
    // set-user-ID 4755 keeps its first digit. Even the largest 32-bit value takes 11 digits, which
    // fits the array.
    std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(not_kept.mode_bits));
    items.push_back(Tr("its mode %s", mode));
  }
  for (const std::string& name : not_kept.attributes) {
    // Linux keeps access control lists as extended attributes under these two names; they are told
    // by what they are, since the raw names would say little to a user.
    if (name == "system.posix_acl_access") {
      items.push_back(Tr("its access control list"));
    } else if (name == "system.posix_acl_default") {
      items.push_back(Tr("its default access control list"));
    } else {
      items.push_back(Tr("its extended attribute %s", ShownName(name)));
    }
  }
  return items;
}

}  // namespace

std::string DataFileFailure(const std::string& path, const IoFailure& failure) {
  std::string text = ShownName(path) + ": " + ReasonOf(failure);
  // A link that leads nowhere fails with the same ENOENT as a name that does not exist, so the
  // text tells the two apart.
  if (failure.error == ENOENT) text += LinkToNothing(path);
  return text;
}

std::string GuardRefusal(const std::string& path, const ReplaceGuard& guard) {
  // Hard links are told first and alone: when links is set, attributes that could not be kept are
  // not mentioned here, whereas WarnForced tells both. The count includes the name being replaced,
  // so 3 means 2 others; exactly 2 has its own sentence, which needs no number for the other name.
  if (guard.links > 0) {
    // TRANSLATORS: the names beside this one, guard.links - 1 of them, which keep the old records.
    return guard.links == 2
               ? Tr("%s has %lld names (hard links): replaced through this one, its other name "
                    "would keep the old records (--force replaces it all the same)",
                    ShownName(path), guard.links)
               : TrN("%s has %lld names (hard links): replaced through this one, its %lld other "
                     "names would keep the old records (--force replaces it all the same)",
                     "%s has %lld names (hard links): replaced through this one, its %lld other "
                     "names would keep the old records (--force replaces it all the same)",
                     guard.links - 1, ShownName(path), guard.links, guard.links - 1);
  }
  const std::vector<std::string> items = NotKept(guard.not_kept);
  // The number of items, not of words in the list, decides between "without it" and "without
  // them".
  return items.size() == 1
             ? Tr("%s: the new file could not be given %s, which this user may not give (--force "
                  "replaces it without it)",
                  ShownName(path), Listed(items))
             : Tr("%s: the new file could not be given %s, which this user may not give (--force "
                  "replaces it without them)",
                  ShownName(path), Listed(items));
}

std::string BackupFailure(Backup backup, const BackupTarget& backup_target,
                          const std::string& rest) {
  // Fetched before the switch for whichever outcome needs it. An existing target and a refused one
  // are explained without it, from the outcome and the target alone.
  const std::string reason = ReasonOf(TakeIoFailure());
  const std::string& target = backup_target.name;
  switch (backup) {
    case Backup::kExists:
      return Tr("%s exists (--force replaces it)", ShownName(target)) + rest;
    case Backup::kRefused:
      return TargetRefused(backup_target) + rest;
    case Backup::kNotSynced:
      return Tr("%s: the copy is made, but its directory could not be synced to the disk (%s): a "
                "power cut now could take it back",
                ShownName(target), reason) +
             rest;
    case Backup::kUnknown:
      return Tr("%s: the copy could not be named, and whether it was cannot be told (%s): %s is "
                "as it was or the whole copy",
                ShownName(target), reason, ShownName(target)) +
             rest;
    // These leave the switch for the plain ending, the target's name followed by the reason of the
    // last failure. In every outcome rest is appended unchanged, so the caller supplies its own
    // separator.
    case Backup::kDone:
    case Backup::kFailed:
      break;
  }
  return ShownName(target) + ": " + reason + rest;
}

void WarnForced(const std::string& path, const ReplaceGuard& guard) {
  std::vector<std::string> lines;
  if (guard.links == 2) {
    lines.push_back(
        Tr("%s was replaced under this name alone; its other name keeps the old "
           "records",
           ShownName(path)));
  } else if (guard.links > 0) {
    lines.push_back(
        TrN("%s was replaced under this name alone; its %lld other names keep the old "
            "records",
            "%s was replaced under this name alone; its %lld other names keep the old "
            "records",
            guard.links - 1, ShownName(path), guard.links - 1));
  }
  const std::vector<std::string> items = NotKept(guard.not_kept);
  // Empty when the new file could be given everything, and then no warning about attributes is
  // made. The link warning above is independent of it, so one replacement can produce two lines.
  if (!items.empty()) {
    lines.push_back(Tr("the new %s is without %s, which this user may not give", ShownName(path),
                       Listed(items)));
  }
  for (const std::string& line : lines) {
    const std::string shown = "vermola-data: " + LineForPeople(Tr("warning: %s", line));
    std::fwrite(shown.data(), 1, shown.size(), stderr);
  }
}

int Fail(std::string_view reason) {
  const std::string line = "vermola-data: " + LineForPeople(reason);
  // Written by length and not as a format, so a percent sign in a file name stays a percent sign.
  // The fixed return value lets callers write "return Fail(...)".
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 1;
}

void SayDone(const Invocation& invocation, std::string_view line) {
  // Quiet silences only these reports of success; Fail and WarnForced do not look at it.
  if (invocation.quiet) return;
  const std::string text = LineForPeople(line);
  std::fwrite(text.data(), 1, text.size(), stdout);
}

std::string ReasonOf(const IoFailure& failure) {
  // Tested before the general errno case, whose system text would speak of a temporarily
  // unavailable resource and not of a lock.
  if (failure.error == EWOULDBLOCK) return Tr("locked by another program for over 3 seconds");
  // A system error number is the more exact reason and wins over the status, which is consulted
  // only when there is no such number.
  if (failure.error != 0) return std::strerror(failure.error);
  switch (failure.status) {
    case kIoAccessDenied:
      return Tr("is not a regular file");
    case kIoReadFault:
      return Tr("it ended before all of it was read");
    case kIoWriteFault:
      return Tr("a write came short");
    case kIoFileNotFound:
      // Borrows the system's own words, so a missing file reads the same whether it was reported
      // by errno or by status.
      return std::strerror(ENOENT);
    case kIoNameMoving:
      return Tr("its name kept reaching another file");
    case kIoDeviceFault:
      return Tr("the device failed");
    default:
      return Tr("error %lld", static_cast<int64_t>(failure.status));
  }
}

int RefuseStandardStreamsOnDataFile(const std::string& path) {
  struct stat st;
  // A path that cannot be examined gives nothing to compare the streams with, so no refusal is
  // made here; opening the file reports its own error.
  if (SysStat(path.c_str(), &st) != 0) return 0;
  const bool out = IsOpenOn(STDOUT_FILENO, st);
  const bool err = IsOpenOn(STDERR_FILENO, st);
  if (!out && !err) return 0;
  const std::string reason =
      out ? Tr("standard output is the data file %s, which anything written there would damage",
               ShownName(path))
          : Tr("standard error is the data file %s, which anything written there would damage",
               ShownName(path));
  // The message must go to a stream that is not the data file, or it would itself do the damage it
  // warns of. Fail writes to standard error, so it serves only when that stream is clear;
  // otherwise standard output is used if it is clear. With both on the file nothing is printed,
  // and the exit code alone tells.
  if (!err) return Fail(reason);
  if (!out) {
    const std::string line = "vermola-data: " + LineForPeople(reason);
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return 1;
}

bool IsReadableDataFile(const std::string& name, std::string* error) {
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO. The kind is then
  // taken from the descriptor, so it describes the very file that was opened.
  const int fd = SysOpen(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  struct stat st;
  if (fd < 0 || SysFstat(fd, &st) != 0) {
    // Saved at once, because building the message and LinkToNothing make calls that may change
    // errno.
    const int reason = errno;
    *error = ShownName(name) + ": " + std::strerror(reason);
    if (reason == ENOENT) *error += LinkToNothing(name);
    if (fd >= 0) SysClose(fd);
    return false;
  }
  SysClose(fd);
  if (S_ISREG(st.st_mode)) return true;
  *error = ShownName(name) + ": " +
           (S_ISDIR(st.st_mode) ? Tr("is a directory") : Tr("is not a regular file"));
  return false;
}

int CheckDataFileToOpen(const std::string& path) {
  // Has to come before the check below: that one reports through Fail, which writes to standard
  // error, and this call has by then made sure that standard error is not the data file.
  if (int code = RefuseStandardStreamsOnDataFile(path); code != 0) return code;
  std::string error;
  if (!IsReadableDataFile(path, &error)) return Fail(error);
  return 0;
}

int RefuseNonDataFile(const std::string& path, bool force, std::string_view unchanged) {
  if (force) return 0;
  const int fd = SysOpen(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return 0;  // nothing there to judge: the command says what it finds
  struct stat st;
  // Only a regular file with something in it is judged. An empty one passes, having no content
  // that could be mistaken for another format, and other kinds are left to the command that opens
  // them.
  if (SysFstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
    SysClose(fd);
    return 0;
  }
  DataFileLook look;
  const bool read = LookAtSample(fd, st, &look);
  // Kept before SysClose, which may set errno itself and so replace the reason of the failed read.
  const int error = errno;
  SysClose(fd);
  if (!read) {
    return Fail(ShownName(path) + ": " + std::strerror(error) + "; " + std::string(unchanged));
  }
  if (IsDataFile(look)) return 0;
  // The suggested command names the file with -f unless the path is exactly vermola.dat; another
  // spelling of it, such as ./vermola.dat, gets the longer form.
  const std::string check =
      path == "vermola.dat" ? "vermola-data check" : "vermola-data check -f " + ShownName(path);
  // The caller's words in unchanged end this message as they do the one for a failed read, so both
  // refusals say what became of the file.
  return Fail(
      Tr("%s does not look like a data file: %s; %s says what it holds, and --force writes "
         "to it all the same; %s",
         ShownName(path), NotDataFileReason(look), check, unchanged));
}
