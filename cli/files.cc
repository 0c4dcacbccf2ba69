// The helpers that the subcommands share: failing, the reasons of failures, the data file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/commands.h"
#include "cli/language.h"
#include "cli/quote.h"

namespace {

// True when fd is open on the file that st describes.
bool IsOpenOn(int fd, const struct stat& st) {
  struct stat open;
  return fstat(fd, &open) == 0 && open.st_dev == st.st_dev && open.st_ino == st.st_ino;
}

}  // namespace

std::string LineForPeople(std::string_view text) { return ForPeople(Printable(text)) + "\n"; }

int Fail(std::string_view reason) {
  const std::string line = "vermola-data: " + LineForPeople(reason);
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 1;
}

void SayDone(const Invocation& invocation, std::string_view line) {
  if (invocation.quiet) return;
  const std::string text = LineForPeople(line);
  std::fwrite(text.data(), 1, text.size(), stdout);
}

std::string ReasonOf(const IoFailure& failure) {
  if (failure.error == EWOULDBLOCK) return Tr("locked by another program for over 3 seconds");
  if (failure.error != 0) return std::strerror(failure.error);
  switch (failure.status) {
    case kIoAccessDenied:
      return Tr("is not a regular file");
    case kIoReadFault:
      return Tr("it ended before all of it was read");
    case kIoWriteFault:
      return Tr("a write came short");
    case kIoFileNotFound:
      return std::strerror(ENOENT);
    case kIoDeviceFault:
      return Tr("its name kept reaching another file");
    default:
      return Tr("error %lld", static_cast<int64_t>(failure.status));
  }
}

int RefuseStandardStreamsOnDataFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  const bool out = IsOpenOn(STDOUT_FILENO, st);
  const bool err = IsOpenOn(STDERR_FILENO, st);
  if (!out && !err) return 0;
  const std::string reason =
      out ? Tr("standard output is the data file %s, which anything written there would damage",
               ShownName(path))
          : Tr("standard error is the data file %s, which anything written there would damage",
               ShownName(path));
  if (!err) return Fail(reason);
  if (!out) {
    const std::string line = "vermola-data: " + LineForPeople(reason);
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return 1;
}

bool IsReadableDataFile(const std::string& name, std::string* error) {
  const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    *error = ShownName(name) + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  close(fd);
  if (S_ISREG(st.st_mode)) return true;
  *error = ShownName(name) + ": " +
           (S_ISDIR(st.st_mode) ? Tr("is a directory") : Tr("is not a regular file"));
  return false;
}

int CheckDataFileToOpen(const std::string& path) {
  if (int code = RefuseStandardStreamsOnDataFile(path); code != 0) return code;
  std::string error;
  if (!IsReadableDataFile(path, &error)) return Fail(error);
  return 0;
}
