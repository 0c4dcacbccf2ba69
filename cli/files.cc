// The helpers that the subcommands share: failing, the reasons of failures, the data file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/commands.h"
#include "cli/damage.h"
#include "cli/quote.h"
#include "data/record/applicant.h"

namespace {

// True when fd is open on the file that st describes.
bool IsOpenOn(int fd, const struct stat& st) {
  // Device and inode together identify a file, so another name, a link or a redirection to it is
  // recognised too. A closed descriptor fails fstat and counts as not open on it.
  struct stat open;
  return fstat(fd, &open) == 0 && open.st_dev == st.st_dev && open.st_ino == st.st_ino;
}

// The guard's sample: as many pieces of as many records, spread evenly from the first record to
// the last. A quarter of a megabyte in 8 reads whatever the file's size: a whole pass over a
// 10,000,000-record file would read 1.2 GB before an edit of one record. A file mistaken for the
// data file (a CSV, a report, JSON, zeros) is alike from end to end, so that any piece shows it.
constexpr int64_t kSamplePieces = 8;
constexpr int64_t kSamplePieceRecords = 256;

// Reads count records from record first of fd into *block. False with errno set on a failure.
bool ReadPiece(int fd, int64_t first, int64_t count, std::vector<uint8_t>* block) {
  block->resize(static_cast<size_t>(count * kApplicantSize));
  size_t done = 0;
  while (done < block->size()) {
    const ssize_t n = pread(fd, block->data() + done, block->size() - done,
                            static_cast<off_t>(first * kApplicantSize + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;  // cut short since its length was taken: what is there is looked at
    done += static_cast<size_t>(n);
  }
  block->resize(done - done % kApplicantSize);
  return true;
}

// Looks at the sample of the open regular file fd of st.st_size bytes. False with errno set when
// a read failed.
bool LookAtSample(int fd, const struct stat& st, DataFileLook* look) {
  look->bytes = st.st_size;
  const int64_t records = st.st_size / kApplicantSize;
  const int64_t piece = kSamplePieceRecords;
  std::vector<uint8_t> block;
  if (records <= kSamplePieces * piece) {
    if (!ReadPiece(fd, 0, records, &block)) return false;
    LookAtRecords(block.data(), static_cast<int64_t>(block.size() / kApplicantSize), look);
    return true;
  }
  for (int64_t k = 0; k < kSamplePieces; ++k) {
    const int64_t first = k * (records - piece) / (kSamplePieces - 1);
    if (!ReadPiece(fd, first, piece, &block)) return false;
    LookAtRecords(block.data(), static_cast<int64_t>(block.size() / kApplicantSize), look);
  }
  return true;
}

}  // namespace

// Returns the exit status 1, so that a command can end with return Fail(...).
int Fail(std::string_view reason) {
  const std::string line = "vermola-data: " + Printable(reason) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 1;
}

void SayDone(const Invocation& invocation, std::string_view line) {
  if (invocation.quiet) return;
  const std::string text = Printable(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
}

std::string ReasonOf(const IoFailure& failure) {
  // Tested before the general errno case, whose text would not mention the lock.
  if (failure.error == EWOULDBLOCK) return "locked by another program for over 3 seconds";
  if (failure.error != 0) return std::strerror(failure.error);
  switch (failure.status) {
    case kIoAccessDenied:
      return "is not a regular file";
    case kIoReadFault:
      return "it ended before all of it was read";
    case kIoWriteFault:
      return "a write came short";
    case kIoFileNotFound:
      return std::strerror(ENOENT);
    case kIoDeviceFault:
      return "its name kept reaching another file";
    default:
      return "error " + std::to_string(failure.status);
  }
}

// Returns 0 to go on and 1 to stop. A path that stat cannot reach gives 0, leaving that failure to
// whoever opens the file.
int RefuseStandardStreamsOnDataFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  const bool out = IsOpenOn(STDOUT_FILENO, st);
  const bool err = IsOpenOn(STDERR_FILENO, st);
  if (!out && !err) return 0;
  const std::string reason = std::string(out ? "standard output" : "standard error") +
                             " is the data file " + ShownName(path) +
                             ", which anything written there would damage";
  // The message goes to whichever stream is not the data file; when both are, nothing is printed
  // and the status alone tells.
  if (!err) return Fail(reason);
  if (!out) std::printf("vermola-data: %s\n", Printable(reason).c_str());
  return 1;
}

bool IsReadableDataFile(const std::string& name, std::string* error) {
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, which the type
  // check then refuses.
  const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    *error = ShownName(name) + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  close(fd);
  if (S_ISREG(st.st_mode)) return true;
  *error = ShownName(name) + (S_ISDIR(st.st_mode) ? ": is a directory" : ": is not a regular file");
  return false;
}

int CheckDataFileToOpen(const std::string& path) {
  // Comes first because the next check reports through standard error, which must be known not to
  // be the data file.
  if (int code = RefuseStandardStreamsOnDataFile(path); code != 0) return code;
  std::string error;
  if (!IsReadableDataFile(path, &error)) return Fail(error);
  return 0;
}

int RefuseNonDataFile(const std::string& path, bool force, std::string_view unchanged) {
  if (force) return 0;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;  // nothing there to judge: the command says what it finds
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
    close(fd);
    return 0;
  }
  DataFileLook look;
  const bool read = LookAtSample(fd, st, &look);
  const int error = errno;
  close(fd);
  if (!read) {
    return Fail(ShownName(path) + ": " + std::strerror(error) + "; " + std::string(unchanged));
  }
  if (IsDataFile(look)) return 0;
  const std::string check =
      path == "vermola.dat" ? "vermola-data check" : "vermola-data check -f " + ShownName(path);
  return Fail(ShownName(path) + " does not look like a data file: " + NotDataFileReason(look) +
              "; " + check + " says what it holds, and --force writes to it all the same; " +
              std::string(unchanged));
}
