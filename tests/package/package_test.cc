// What an installation gives the user: manual pages that man reads without a warning, an install
// that writes the two programs and their manual pages and nothing else, and a Debian package that
// declares the libraries the programs need and runs from where it unpacks.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/tmux_driver.h"

namespace {

namespace fs = std::filesystem;

const std::string kManualPage = std::string(VERMOLA_SOURCE_DIR) + "/doc/vermola.1";
const std::string kDataManualPage = std::string(VERMOLA_SOURCE_DIR) + "/doc/vermola-data.1";

struct CommandResult {
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};

// Runs command through the shell.
CommandResult RunShell(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool Installed(const std::string& program) {
  return RunShell("command -v " + program + " >/dev/null").exit_code == 0;
}

// A single-quoted shell word.
std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string FileContent(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// A fresh empty directory, removed with everything in it at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "vermola-package-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a scratch directory";
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Every file and link under root, as paths relative to it.
std::set<std::string> FilesUnder(const fs::path& root) {
  std::set<std::string> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_directory() || e.is_symlink()) files.insert(fs::relative(e.path(), root).string());
  }
  return files;
}

TEST(ManualPage, ManReadsBothWithoutAWarning) {
  if (!Installed("groff")) GTEST_SKIP() << "groff is not installed (Debian: groff-base)";
  for (const std::string& page : {kManualPage, kDataManualPage}) {
    SCOPED_TRACE(page);
    const CommandResult groff = RunShell("groff -k -Tutf8 -man -ww -z " + Quoted(page));
    EXPECT_EQ(groff.exit_code, 0);
    EXPECT_EQ(groff.output, "") << "groff";
    if (!Installed("mandoc")) continue;  // the stricter check where it is installed
    const CommandResult mandoc = RunShell("mandoc -T lint " + Quoted(page));
    EXPECT_EQ(mandoc.exit_code, 0);
    EXPECT_EQ(mandoc.output, "") << "mandoc -T lint";
  }
}

TEST(Install, WritesTheProgramAndItsManualPageOnly) {
  ScratchDir prefix;
  const CommandResult install =
      RunShell(std::string(VERMOLA_CMAKE) + " --install " + Quoted(VERMOLA_BUILD_DIR) +
               " --prefix " + Quoted(prefix.path().string()));
  ASSERT_EQ(install.exit_code, 0) << install.output;
  EXPECT_EQ(FilesUnder(prefix.path()),
            (std::set<std::string>{"bin/vermola", "bin/vermola-data", "share/man/man1/vermola.1",
                                   "share/man/man1/vermola-data.1"}));
  for (const char* name : {"bin/vermola", "bin/vermola-data"}) {
    struct stat program;
    ASSERT_EQ(stat((prefix.path() / name).c_str(), &program), 0) << name;
    EXPECT_TRUE(S_ISREG(program.st_mode) && (program.st_mode & S_IXUSR) != 0) << name;
  }
  EXPECT_EQ(FileContent(prefix.path() / "share/man/man1/vermola.1"), FileContent(kManualPage));
  EXPECT_EQ(FileContent(prefix.path() / "share/man/man1/vermola-data.1"),
            FileContent(kDataManualPage));
}

// The package names of a Debian relationship field such as Depends: "libc6 (>= 2.34), a | b"
// gives libc6, a and b.
std::set<std::string> PackageNames(const std::string& field) {
  std::set<std::string> names;
  std::string name;
  bool in_version = false;
  for (char c : field + ",") {
    if (c == '(') in_version = true;
    if (!in_version && c != ',' && c != '|' && c != ' ' && c != '\n') name += c;
    if (c == ')') in_version = false;
    if ((c == ',' || c == '|' || c == ' ') && !name.empty()) {
      names.insert(name);
      name.clear();
    }
  }
  return names;
}

TEST(DebianPackage, DeclaresTheTerminalLibrariesAndRunsFromAScratchRoot) {
  for (const char* tool : {"dpkg", "dpkg-deb", "dpkg-shlibdeps"}) {
    if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed (Debian: dpkg-dev)";
  }
  ScratchDir scratch;
  const fs::path out = scratch.path() / "out";
  const fs::path root = scratch.path() / "root";
  const CommandResult cpack =
      RunShell(std::string(VERMOLA_CPACK) + " -G DEB --config " +
               Quoted(std::string(VERMOLA_BUILD_DIR) + "/CPackConfig.cmake") + " -B " +
               Quoted(out.string()));
  ASSERT_EQ(cpack.exit_code, 0) << cpack.output;
  std::vector<fs::path> packages;
  for (const fs::directory_entry& e : fs::directory_iterator(out)) {
    if (e.path().extension() == ".deb") packages.push_back(e.path());
  }
  ASSERT_EQ(packages.size(), 1u) << cpack.output;
  const std::string deb = Quoted(packages[0].string());

  const CommandResult depends = RunShell("dpkg-deb -f " + deb + " Depends");
  ASSERT_EQ(depends.exit_code, 0) << depends.output;
  const std::set<std::string> needed = PackageNames(depends.output);
  EXPECT_TRUE(needed.count("libncursesw6") == 1 && needed.count("libtinfo6") == 1)
      << "Depends: " << depends.output;

  const CommandResult unpack = RunShell("dpkg -x " + deb + " " + Quoted(root.string()));
  ASSERT_EQ(unpack.exit_code, 0) << unpack.output;
  EXPECT_EQ(FilesUnder(root),
            (std::set<std::string>{"usr/bin/vermola", "usr/bin/vermola-data",
                                   "usr/share/man/man1/vermola.1",
                                   "usr/share/man/man1/vermola-data.1"}));
  EXPECT_EQ(FileContent(root / "usr/share/man/man1/vermola.1"), FileContent(kManualPage));
  const CommandResult version = RunShell(Quoted((root / "usr/bin/vermola-data").string()) +
                                         " --version");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.output, "vermola-data 1.0\n");

  std::string why;
  if (!TmuxAvailable(&why)) GTEST_SKIP() << "the package is not run: " << why;
  PaneOptions options;
  options.program = (root / "usr/bin/vermola").string();
  TmuxPane pane(options);
  ASSERT_TRUE(pane.WaitForText("--- Основное меню ---")) << pane.Screen();
  pane.SendKeys({"Escape"});
  ASSERT_TRUE(pane.WaitForExit()) << pane.Screen();
  EXPECT_EQ(pane.ExitCode(), 0);
  EXPECT_TRUE(pane.WaitForText("Good bye")) << pane.Screen();
}

}  // namespace
