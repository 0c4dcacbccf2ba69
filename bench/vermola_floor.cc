// vermola-floor INPUT OUTPUT BYTES [--sync]: the least that a command reading INPUT whole and
// writing BYTES bytes into a new file OUTPUT can cost, as a program of its own that the
// benchmark driver times from outside, from fork to wait4, as it times vermola-data and the
// peers. INPUT is read through one buffer of 1 MiB and BYTES bytes are written into OUTPUT,
// created anew, from another (with --sync, also forced to the disk before it is closed); OUTPUT
// "-" writes nothing. No buffer grows with the files: a command that streams needs no more.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kBufferBytes = size_t{1} << 20;

bool ReadAll(const char* path, char* buffer) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  ssize_t n;
  while ((n = read(fd, buffer, kBufferBytes)) > 0) {
  }
  return close(fd) == 0 && n == 0;
}

bool WriteAll(const char* path, const char* buffer, size_t size, bool sync) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, buffer, std::min(kBufferBytes, size - done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool synced = !sync || fsync(fd) == 0;
  return close(fd) == 0 && synced && done == size;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5 || (argc == 5 && std::strcmp(argv[4], "--sync") != 0)) {
    std::fprintf(stderr, "usage: vermola-floor INPUT OUTPUT BYTES [--sync]\n");
    return 2;
  }
  const char* input = argv[1];
  const char* output = argv[2];
  const bool writes = std::strcmp(output, "-") != 0;
  const size_t out_bytes = writes ? std::strtoull(argv[3], nullptr, 10) : 0;
  // On a page's start: a copy to or from the page cache at 16 bytes past it, where malloc puts a
  // buffer this large, took three times as long on the development machine.
  const std::unique_ptr<char, decltype(&std::free)> in(
      static_cast<char*>(std::aligned_alloc(4096, kBufferBytes)), &std::free);
  const std::unique_ptr<char, decltype(&std::free)> out(
      static_cast<char*>(std::aligned_alloc(4096, kBufferBytes)), &std::free);
  if (in == nullptr || out == nullptr) {
    std::fprintf(stderr, "vermola-floor: out of memory\n");
    return 1;
  }
  std::memset(out.get(), 'x', kBufferBytes);
  if (!ReadAll(input, in.get())) {
    std::perror(input);
    return 1;
  }
  if (writes && !WriteAll(output, out.get(), out_bytes, argc == 5)) {
    std::perror(output);
    return 1;
  }
  return 0;
}
