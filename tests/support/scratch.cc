// The parts of the test harness that need no room of the program: the temporary directory, files
// read and written whole, and vermola-data run as another user (tests/support/harness.h).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/harness.h"

ScopedTempDir::ScopedTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vermola-test-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  if (made == nullptr) ADD_FAILURE() << "cannot make a temporary directory";
  path_ = pattern;
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

ScopedTempDir::~ScopedTempDir() {
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

StandardStreamsInFiles::StandardStreamsInFiles(const std::string& out, const std::string& err) {
  std::fflush(nullptr);
  saved_out = dup(STDOUT_FILENO);
  saved_err = dup(STDERR_FILENO);
  const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  dup2(out_fd, STDOUT_FILENO);
  dup2(err_fd, STDERR_FILENO);
  close(out_fd);
  close(err_fd);
}

void StandardStreamsInFiles::Restore() {
  if (saved_out < 0) return;
  std::fflush(nullptr);
  dup2(saved_out, STDOUT_FILENO);
  dup2(saved_err, STDERR_FILENO);
  close(saved_out);
  close(saved_err);
  saved_out = saved_err = -1;
}

namespace {

// vermola-data copied, with its mode, into a directory that everyone may enter; removed with it
// when the process ends.
class ReachableDataBinary {
 public:
  ReachableDataBinary() {
    char pattern[] = "/tmp/vermola-bin-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    const std::string copy = std::string(pattern) + "/vermola-data";
    std::error_code error;
    if (chmod(pattern, 0755) == 0 && std::filesystem::copy_file(VERMOLA_DATA_BINARY, copy, error)) {
      path_ = copy;
    }
    directory_ = pattern;
  }
  ~ReachableDataBinary() {
    std::error_code ignored;
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
  }
  // The copy's path; empty when it could not be made.
  const std::string& path() const { return path_; }

 private:
  std::string directory_;
  std::string path_;
};

// Made by the first run as nobody, before the fork: that user cannot read the original.
const ReachableDataBinary* ReachableCopy = nullptr;

}  // namespace

const char* DataBinary() {
  return ReachableCopy != nullptr && !ReachableCopy->path().empty() ? ReachableCopy->path().c_str()
                                                                    : VERMOLA_DATA_BINARY;
}

const char* DataBinaryForEveryone() {
  if (geteuid() == 0) {
    static const ReachableDataBinary kCopy;
    ReachableCopy = &kCopy;
  }
  return DataBinary();
}

bool RunUnprivileged(const std::function<bool()>& check, std::string* why_not) {
  if (geteuid() != 0) return check();
  constexpr uid_t kNobody = 65534;
  DataBinaryForEveryone();
  chmod(".", 0777);
  pid_t child = fork();
  if (child < 0) {
    *why_not = "fork failed";
    return false;
  }
  if (child == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) {
    *why_not = "cannot become the user nobody";
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
