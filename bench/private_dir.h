// A benchmark run's private directory: made by mkdtemp under $TMPDIR (else /tmp) with the name
// given and six letters after it, and removed with all it holds when it goes out of scope, also
// when a step fails, unless kept. Two runs at once never touch each other's files.
#ifndef VERMOLA_BENCH_PRIVATE_DIR_H_
#define VERMOLA_BENCH_PRIVATE_DIR_H_

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class PrivateDir {
 public:
  // Makes the directory, or says why not and ends the program with 1.
  PrivateDir(const std::string& name, bool keep) : keep_(keep) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + name + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror(pattern.c_str());
      std::exit(1);
    }
    path_ = pattern;
  }
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  ~PrivateDir() {
    std::error_code ignored;
    if (keep_) {
      std::fprintf(stderr, "kept %s\n", path_.c_str());
    } else {
      std::filesystem::remove_all(path_, ignored);
    }
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool keep_;
};

#endif  // VERMOLA_BENCH_PRIVATE_DIR_H_
