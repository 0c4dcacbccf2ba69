// Shell commands, files and scratch directories for the tests of the installation and the project
// files.
#ifndef VERMOLA_TESTS_PACKAGE_SHELL_H_
#define VERMOLA_TESTS_PACKAGE_SHELL_H_

#include <filesystem>
#include <string>

struct CommandResult {
  int exit_code = -1;  // -1 when the command did not exit normally
  std::string output;  // standard output and standard error together
};

// Runs command through the shell, standard error into the same output.
CommandResult RunShell(const std::string& command);

// True when the shell finds program on PATH.
bool Installed(const std::string& program);

// A single-quoted shell word.
std::string Quoted(const std::string& s);

// The file's bytes; empty when it cannot be read.
std::string FileContent(const std::filesystem::path& path);

// A fresh empty directory, removed with everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

#endif  // VERMOLA_TESTS_PACKAGE_SHELL_H_
