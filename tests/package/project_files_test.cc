// The project files that must agree with each other: the version in the CMake project, the Debian
// changelog and NEWS; the two package lists and the Debian package's Build-Depends; the README's
// test command and the one CI runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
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
  EXPECT_EQ(news[0].rfind("vermola " VERMOLA_VERSION " (", 0), 0u)
      << "NEWS begins with " << news[0];
}

// The packages under each [section] heading of packages.txt, in their order.
std::map<std::string, std::vector<std::string>> PackageLists() {
  std::map<std::string, std::vector<std::string>> lists;
  std::string section;
  for (std::string line : Lines(FileContent(kSource + "/packages.txt"))) {
    line = line.substr(0, line.find('#'));
    for (const std::string& word : Words(line)) {
      if (word.size() > 2 && word.front() == '[' && word.back() == ']') {
        section = word.substr(1, word.size() - 2);
      } else {
        lists[section].push_back(word);
      }
    }
  }
  return lists;
}

// debian/control's Build-Depends: each package's name and whether it is needed only for the
// package's tests (<!nocheck>).
std::vector<std::pair<std::string, bool>> BuildDepends() {
  std::string field;
  bool in_field = false;
  for (const std::string& line : Lines(FileContent(kSource + "/debian/control"))) {
    if (line.rfind("Build-Depends:", 0) == 0) {
      in_field = true;
      field += line.substr(line.find(':') + 1);
    } else if (in_field && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      field += line;
    } else {
      in_field = false;
    }
  }
  std::vector<std::pair<std::string, bool>> depends;
  std::istringstream entries(field);
  for (std::string entry; std::getline(entries, entry, ',');) {
    const std::vector<std::string> words = Words(entry);
    if (words.empty()) continue;
    depends.emplace_back(words[0], entry.find("<!nocheck>") != std::string::npos);
  }
  return depends;
}

std::string Joined(const std::set<std::string>& words) {
  std::string joined;
  for (const std::string& word : words) joined += " " + word;
  return joined;
}

TEST(ProjectFiles, PackagesTxtHasTheBuildListAndTheTestList) {
  std::map<std::string, std::vector<std::string>> lists = PackageLists();
  EXPECT_FALSE(lists["build"].empty());
  EXPECT_FALSE(lists["test"].empty());
  lists.erase("build");
  lists.erase("test");
  for (const auto& [section, packages] : lists) {
    ADD_FAILURE() << "packages.txt: " << packages.size() << " packages under \"" << section
                  << "\", which ./setup never installs; the sections are [build] and [test]";
  }
}

// The package is built from the build list and tested with packages of the test list, so that
// what ./setup installs is what dpkg-buildpackage asks for.
TEST(ProjectFiles, BuildDependsAreThePackageLists) {
  std::map<std::string, std::vector<std::string>> lists = PackageLists();
  std::set<std::string> build(lists["build"].begin(), lists["build"].end());
  const std::set<std::string> test(lists["test"].begin(), lists["test"].end());
  // Debian's build-essential, which Build-Depends never name, brings the compiler.
  build.erase("g++");
  std::set<std::string> depends;
  std::set<std::string> test_only;
  for (const auto& [name, for_tests] : BuildDepends()) {
    (for_tests ? test_only : depends).insert(name);
  }
  ASSERT_FALSE(depends.empty()) << "debian/control has no Build-Depends";
  // debhelper provides debhelper-compat; it is in the test list for the package test's build.
  EXPECT_EQ(depends.erase("debhelper-compat"), 1u);
  EXPECT_TRUE(test.count("debhelper")) << "packages.txt [test] should list debhelper";

  std::set<std::string> not_depended, not_listed, not_for_tests;
  std::set_difference(build.begin(), build.end(), depends.begin(), depends.end(),
                      std::inserter(not_depended, not_depended.end()));
  std::set_difference(depends.begin(), depends.end(), build.begin(), build.end(),
                      std::inserter(not_listed, not_listed.end()));
  std::set_difference(test_only.begin(), test_only.end(), test.begin(), test.end(),
                      std::inserter(not_for_tests, not_for_tests.end()));
  EXPECT_TRUE(not_depended.empty())
      << "in packages.txt [build] but not in debian/control's Build-Depends:"
      << Joined(not_depended);
  EXPECT_TRUE(not_listed.empty()) << "in debian/control's Build-Depends but not in packages.txt "
                                     "[build] (or marked <!nocheck> while the build needs it):"
                                  << Joined(not_listed);
  EXPECT_TRUE(not_for_tests.empty())
      << "marked <!nocheck> in debian/control but not in packages.txt [test]:"
      << Joined(not_for_tests);
}

TEST(ProjectFiles, CiRunsTheReadmesTestCommand) {
  ASSERT_EQ(ReadmeCommands("./setup run").size(), 1u) << "README.md: ./setup run";
  const std::vector<std::string> commands = ReadmeCommands("./setup test");
  ASSERT_EQ(commands.size(), 1u) << "README.md: ./setup test";
  bool ci_runs_it = false;
  for (const std::string& line : Lines(FileContent(kSource + "/.ci/run"))) {
    ci_runs_it = ci_runs_it || line == commands[0] || line == "time " + commands[0];
  }
  EXPECT_TRUE(ci_runs_it) << ".ci/run should hold the line: " << commands[0];
}

}  // namespace
