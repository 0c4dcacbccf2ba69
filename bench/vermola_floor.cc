// vermola-floor INPUT OUTPUT BYTES [--sync]: the least that a command reading INPUT whole and
// writing BYTES bytes into a new file OUTPUT can cost. Both buffers are made and touched before
// the clock starts; then INPUT is read into the one and BYTES bytes are written from the other
// into OUTPUT, created anew (with --sync, also forced to the disk before it is closed). OUTPUT
// "-" writes nothing. Prints the seconds between on standard output, for the benchmark driver.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool ReadAll(const char* path, char* buffer, size_t size) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, buffer + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return close(fd) == 0 && done == size;
}

bool WriteAll(const char* path, const char* buffer, size_t size, bool sync) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, buffer + done, size - done);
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
  struct stat st;
  if (stat(input, &st) != 0) {
    std::perror(input);
    return 1;
  }
  const auto in_bytes = static_cast<size_t>(st.st_size);
  // memset, not the vector's own zeroing, which may take fresh zero pages without touching them.
  std::vector<char> in(in_bytes);
  std::vector<char> out(out_bytes);
  std::memset(in.data(), 1, in.size());
  std::memset(out.data(), 'x', out.size());

  const auto start = std::chrono::steady_clock::now();
  if (!ReadAll(input, in.data(), in_bytes)) {
    std::perror(input);
    return 1;
  }
  if (writes && !WriteAll(output, out.data(), out_bytes, argc == 5)) {
    std::perror(output);
    return 1;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("%.6f\n", elapsed.count());
  return 0;
}
