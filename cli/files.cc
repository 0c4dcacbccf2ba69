// The helpers that the subcommands share: failing, file names, whole files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/commands.h"
#include "text/cp866.h"

int Fail(std::string_view reason) {
  std::fprintf(stderr, "vermola-data: %.*s\n", static_cast<int>(reason.size()), reason.data());
  return 1;
}

bool LayerName(const std::string& name, std::string* cp866_name, std::string* error) {
  *cp866_name = cp866::FromUtf8(name);
  if (cp866::ToUtf8(*cp866_name) == name) return true;
  *error = name + ": a file name with characters that CP866 lacks";
  return false;
}

bool ReadWholeFile(const std::string& name, std::string* bytes, std::string* error) {
  bytes->clear();
  const bool from_stdin = name == "-";
  const int fd = from_stdin ? STDIN_FILENO : open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = name + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) bytes->reserve(static_cast<size_t>(st.st_size));
  char buffer[1 << 16];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = (from_stdin ? std::string("standard input") : name) + ": " + std::strerror(errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    bytes->append(buffer, static_cast<size_t>(n));
  }
  if (!from_stdin) close(fd);
  return ok;
}

bool IsReadableDataFile(const std::string& name, std::string* error) {
  const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    *error = name + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  close(fd);
  if (S_ISREG(st.st_mode)) return true;
  *error = name + (S_ISDIR(st.st_mode) ? ": is a directory" : ": is not a regular file");
  return false;
}
