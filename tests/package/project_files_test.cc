// The project files that must agree with each other: the version in the CMake project, the Debian
// changelog and NEWS; the two package lists and the Debian package's Build-Depends; the README's
// test command and the one CI runs; the rooms of doc/architecture.md, the build's and the tree's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <regex>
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

// The rooms that the root CMakeLists.txt declares, each with the rooms it uses:
// vermola_room(NAME USES A B ... [LINKS ...] [INCLUDES ...] [PROGRAM ...]), over several lines.
std::map<std::string, std::set<std::string>> DeclaredRooms() {
  const std::string cmake = FileContent(kSource + "/CMakeLists.txt");
  std::map<std::string, std::set<std::string>> rooms;
  const std::regex declaration(R"(\nvermola_room\(([^)]*)\))");
  for (auto it = std::sregex_iterator(cmake.begin(), cmake.end(), declaration);
       it != std::sregex_iterator(); ++it) {
    const std::vector<std::string> words = Words((*it)[1].str());
    if (words.empty()) continue;
    std::set<std::string>& uses = rooms[words[0]];
    bool in_uses = false;
    for (size_t i = 1; i < words.size(); ++i) {
      if (words[i] == "USES") {
        in_uses = true;
      } else if (words[i] == "LINKS" || words[i] == "INCLUDES" || words[i] == "PROGRAM") {
        in_uses = false;
      } else if (in_uses) {
        uses.insert(words[i]);
      }
    }
  }
  return rooms;
}

// A room's section of doc/architecture.md: the rooms of its "Uses:" line and the files it names.
struct RoomSection {
  std::set<std::string> uses;
  bool uses_said = false;
  std::set<std::string> names;  // as written: "cp866.*", "main.cc"
};

// The sections of doc/architecture.md headed "### `room/`", by room.
std::map<std::string, RoomSection> DocumentedRooms() {
  std::map<std::string, RoomSection> rooms;
  const std::regex heading(R"(^### `([a-z_/]+)/`$)");
  const std::regex quoted("`([^`]+)`");
  const std::regex file_name(R"(^[A-Za-z0-9_]+\.(cc|h|\*)$)");
  RoomSection* section = nullptr;
  bool in_uses = false;
  for (const std::string& line : Lines(FileContent(kSource + "/doc/architecture.md"))) {
    std::smatch match;
    if (std::regex_match(line, match, heading)) {
      section = &rooms[match[1].str()];
      continue;
    }
    if (line.rfind("## ", 0) == 0) section = nullptr;
    if (section == nullptr) continue;
    if (line.rfind("Uses:", 0) == 0) {
      in_uses = true;
      section->uses_said = true;
    } else if (line.empty()) {
      in_uses = false;
    }
    for (auto it = std::sregex_iterator(line.begin(), line.end(), quoted);
         it != std::sregex_iterator(); ++it) {
      const std::string word = (*it)[1].str();
      if (in_uses && word.size() > 1 && word.back() == '/') {
        section->uses.insert(word.substr(0, word.size() - 1));
      } else if (!in_uses && std::regex_match(word, file_name)) {
        section->names.insert(word);
      }
    }
  }
  return rooms;
}

// doc/architecture.md is the newcomer's map: it must name every room the build declares, with the
// rooms it may use as the build has them, and every source file of each room in that room's
// section, and no file that is not there.
TEST(ProjectFiles, TheArchitectureNamesEveryRoomItsUsesAndEverySourceFile) {
  const std::map<std::string, std::set<std::string>> declared = DeclaredRooms();
  const std::map<std::string, RoomSection> documented = DocumentedRooms();
  ASSERT_GT(declared.size(), 1u) << "no vermola_room(...) lines read from CMakeLists.txt";
  for (const auto& [room, uses] : declared) {
    SCOPED_TRACE(room);
    const auto found = documented.find(room);
    if (found == documented.end()) {
      ADD_FAILURE() << "doc/architecture.md has no section \"### `" << room << "/`\"";
      continue;
    }
    const RoomSection& section = found->second;
    EXPECT_TRUE(section.uses_said) << "its section has no \"Uses:\" line";
    EXPECT_EQ(section.uses, uses) << "the rooms of its \"Uses:\" line against CMakeLists.txt";
    std::set<std::string> named;
    for (const std::string& name : section.names) {
      if (name.size() > 2 && name.compare(name.size() - 2, 2, ".*") == 0) {
        const std::string stem = name.substr(0, name.size() - 1);
        bool any = false;
        for (const char* extension : {"cc", "h"}) {
          if (std::filesystem::exists(kSource + "/" + room + "/" + stem + extension)) {
            named.insert(stem + extension);
            any = true;
          }
        }
        EXPECT_TRUE(any) << "names " << name << ", which has no file";
      } else {
        EXPECT_TRUE(std::filesystem::exists(kSource + "/" + room + "/" + name))
            << "names " << name << ", which is not there";
        named.insert(name);
      }
    }
    for (const auto& entry : std::filesystem::directory_iterator(kSource + "/" + room)) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || (extension != ".cc" && extension != ".h")) continue;
      EXPECT_EQ(named.count(entry.path().filename().string()), 1u)
          << entry.path().filename().string() << " is not named in its room's section";
    }
  }
  for (const auto& [room, section] : documented) {
    EXPECT_EQ(declared.count(room), 1u) << "doc/architecture.md describes a room " << room
                                        << " that CMakeLists.txt does not declare";
  }
}

}  // namespace
