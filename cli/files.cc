// The helpers that the subcommands share: failing, the reasons of failures, the data file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/commands.h"
#include "cli/quote.h"

namespace {

// True when fd is open on the file that st describes.
bool IsOpenOn(int fd, const struct stat& st) {
  struct stat open;
  return fstat(fd, &open) == 0 && open.st_dev == st.st_dev && open.st_ino == st.st_ino;
}

}  // namespace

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

int RefuseStandardStreamsOnDataFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  const bool out = IsOpenOn(STDOUT_FILENO, st);
  const bool err = IsOpenOn(STDERR_FILENO, st);
  if (!out && !err) return 0;
  const std::string reason = std::string(out ? "standard output" : "standard error") +
                             " is the data file " + ShownName(path) +
                             ", which anything written there would damage";
  if (!err) return Fail(reason);
  if (!out) std::printf("vermola-data: %s\n", Printable(reason).c_str());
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
  *error = ShownName(name) + (S_ISDIR(st.st_mode) ? ": is a directory" : ": is not a regular file");
  return false;
}

int CheckDataFileToOpen(const std::string& path) {
  if (int code = RefuseStandardStreamsOnDataFile(path); code != 0) return code;
  std::string error;
  if (!IsReadableDataFile(path, &error)) return Fail(error);
  return 0;
}
