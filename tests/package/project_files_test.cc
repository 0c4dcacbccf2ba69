// The project files that must agree with each other: the version in the CMake project, the Debian
// changelog and NEWS; the package list, the README's apt-get line and what CI installs; the
// README's test command and the one CI runs.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/package/shell.h"
#include "vermola/version.h"

namespace {

const std::string kSource = VERMOLA_SOURCE_DIR;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The blank-separated words of text.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The README's lines that begin with prefix (after the code block's indent), without the indent.
std::vector<std::string> ReadmeCommands(const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : Lines(FileContent(kSource + "/README.md"))) {
    const size_t start = line.find_first_not_of(' ');
    if (start != std::string::npos && line.compare(start, prefix.size(), prefix) == 0) {
      found.push_back(line.substr(start));
    }
  }
  return found;
}

TEST(ProjectFiles, TheChangelogAndNewsCarryTheProjectVersion) {
  const std::vector<std::string> changelog = Lines(FileContent(kSource + "/debian/changelog"));
  ASSERT_FALSE(changelog.empty());
  EXPECT_EQ(changelog[0].rfind("vermola (" VERMOLA_VERSION ") ", 0), 0u)
      << "debian/changelog begins with " << changelog[0];
  const std::vector<std::string> news = Lines(FileContent(kSource + "/NEWS"));
  ASSERT_FALSE(news.empty());
  EXPECT_EQ(news[0].rfind("vermola " VERMOLA_VERSION " (", 0), 0u) << "NEWS begins with " << news[0];
}

TEST(ProjectFiles, TheReadmesAptLineIsThePackageList) {
  std::vector<std::string> listed;
  for (std::string line : Lines(FileContent(kSource + "/packages.txt"))) {
    line = line.substr(0, line.find('#'));
    for (const std::string& word : Words(line)) listed.push_back(word);
  }
  ASSERT_FALSE(listed.empty());
  const std::vector<std::string> apt = ReadmeCommands("sudo apt-get install ");
  ASSERT_EQ(apt.size(), 1u) << "README.md should have one apt-get install line";
  std::vector<std::string> words = Words(apt[0]);
  words.erase(words.begin(), words.begin() + 3);  // sudo apt-get install
  EXPECT_EQ(words, listed) << "README.md's apt-get line and packages.txt";
}

TEST(ProjectFiles, CiRunsTheReadmesTestCommand) {
  const std::vector<std::string> commands = ReadmeCommands("cmake -S . -B build ");
  ASSERT_EQ(commands.size(), 2u) << "README.md: the build-and-start command and the test command";
  EXPECT_NE(commands[0].find("-DBUILD_TESTING=OFF"), std::string::npos) << commands[0];
  const std::string& test_command = commands[1];
  EXPECT_NE(test_command.find("ctest --test-dir build"), std::string::npos) << test_command;
  // The tests in parallel, one job a core (CMake 3.25's ctest wants the number after -j).
  EXPECT_NE(test_command.find(" -j\"$(nproc)\" "), std::string::npos) << test_command;
  bool ci_runs_it = false;
  for (const std::string& line : Lines(FileContent(kSource + "/.ci/run"))) {
    ci_runs_it = ci_runs_it || line == test_command;
  }
  EXPECT_TRUE(ci_runs_it) << ".ci/run should hold the line: " << test_command;
}

}  // namespace
