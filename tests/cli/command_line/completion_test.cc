// The bash completion of both programs, asked of bash itself as the shell asks it (the
// bash-completion library loaded, COMP_WORDS and COMP_CWORD set, the function called, COMPREPLY
// read), and held to vermola-data's tables of commands, options and key fields.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_line/command_table.h"
#include "cli/csv/csv_records.h"
#include "data/sort/sort_key.h"
#include "tests/support/harness.h"

namespace {

constexpr char kLibrary[] = "/usr/share/bash-completion/bash_completion";
const std::string kScripts = VERMOLA_COMPLETION_DIR;

using Words = std::set<std::string>;

// A word quoted for bash.
std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The words bash makes of line for completion: blanks part them, and = and : (which bash's
// COMP_WORDBREAKS holds) stand as words of their own; a line ending in a blank completes an
// empty word.
std::vector<std::string> CompletionWords(const std::string& line) {
  std::vector<std::string> words(1);
  for (char c : line) {
    if (c == ' ') {
      if (!words.back().empty()) words.emplace_back();
    } else if (c == '=' || c == ':') {
      if (!words.back().empty() && words.back().back() != c) words.emplace_back();
      words.back().push_back(c);
      words.emplace_back();
    } else {
      words.back().push_back(c);
    }
  }
  return words;
}

// What bash offers for the last word of line, the program's script loaded from the project;
// "(no space after it)" among them when the word is not to be ended with a blank.
Words Complete(const std::string& line) {
  const std::vector<std::string> words = CompletionWords(line);
  const std::string program = line.substr(0, line.find(' '));
  std::string script = "source " + std::string(kLibrary) + "\nsource " +
                       Quoted(kScripts + "/" + program) + "\nCOMP_WORDS=(";
  for (const std::string& w : words) script += " " + Quoted(w);
  script += ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) + "\nCOMP_LINE=" + Quoted(line) +
            "\nCOMP_POINT=${#COMP_LINE}\n" + "function=$(complete -p " + program +
            " | sed -n 's/.*-F \\([^ ]*\\).*/\\1/p')\n" +
            // compopt works only while bash itself completes: here it notes what it was told.
            "compopt() { [[ $* == '-o nospace' ]] && echo '(no space after it)'; }\n" +
            "$function\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
  FILE* pipe = popen(("bash --norc --noprofile -c " + Quoted(script) + " 2>&1").c_str(), "r");
  Words offered;
  if (pipe == nullptr) return offered;
  std::string output;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;) output.append(buffer, n);
  pclose(pipe);
  std::istringstream lines(output);
  for (std::string word; std::getline(lines, word);) {
    if (!word.empty()) offered.insert(word);
  }
  return offered;
}

class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kLibrary, R_OK) != 0) {
      GTEST_SKIP() << kLibrary << " is missing (Debian: bash-completion)";
    }
  }
  ScopedTempDir dir_;
};

Words CommandNames() {
  Words names;
  for (const CommandEntry& command : Commands()) names.emplace(command.name);
  return names;
}

TEST_F(Completion, CommandsWhereverTheyStand) {
  EXPECT_EQ(Complete("vermola-data "), CommandNames());
  EXPECT_EQ(Complete("vermola-data ex"), Words{"export"});
  // After options that stand before the command, their values not taken for it.
  EXPECT_EQ(Complete("vermola-data -f x.dat "), CommandNames());
  EXPECT_EQ(Complete("vermola-data --sort code --file=x.dat im"), Words{"import"});
  EXPECT_EQ(Complete("vermola-data help "), CommandNames());
  EXPECT_EQ(Complete("vermola-data help export "), Words{});
  EXPECT_EQ(Complete("vermola-data export "), Words{});
}

TEST_F(Completion, EachCommandsOptionsAreItsTables) {
  for (const CommandEntry& command : Commands()) {
    SCOPED_TRACE(command.name);
    Words options;
    for (const OptionSpec& option : Options()) {
      if (TakesOption(command, option)) options.emplace(option.name);
    }
    EXPECT_EQ(Complete("vermola-data " + std::string(command.name) + " --"), options);
    EXPECT_EQ(Complete("vermola-data -f x.dat " + std::string(command.name) + " -"), options);
  }
  Words every;
  for (const OptionSpec& option : Options()) every.emplace(option.name);
  EXPECT_EQ(Complete("vermola-data --"), every);
}

TEST_F(Completion, TheValuesOfOptions) {
  Words sorts;
  Words selects;
  for (const KeyField& field : kKeyFields) {
    const std::string name(field.name);
    sorts.insert({name, name + ":desc", name + ":asc"});
    selects.insert(name + (field.is_text ? "~" : "="));
  }
  selects.insert("(no space after it)");
  EXPECT_EQ(Complete("vermola-data export --sort "), sorts);
  EXPECT_EQ(Complete("vermola-data export --sort=sec"),
            (Words{"secname", "secname:desc", "secname:asc"}));
  EXPECT_EQ(Complete("vermola-data report --sort secname:d"), Words{"desc"});
  EXPECT_EQ(Complete("vermola-data export --select "), selects);
  EXPECT_EQ(Complete("vermola-data export --select bi"), (Words{"birth=", "(no space after it)"}));
  EXPECT_EQ(Complete("vermola-data export --select birth=20"), Words{});

  const std::pair<const char*, const char*> worded[] = {{"export", "--delimiter"},
                                                        {"import", "--delimiter"},
                                                        {"export", "--sql"},
                                                        {"import", "--encoding"}};
  for (const auto& [command, name] : worded) {
    SCOPED_TRACE(name);
    Words words;
    std::istringstream table(std::string(FindOption(name)->words));
    for (std::string word; table >> word;) words.insert(word == ";" ? "\\;" : word);
    EXPECT_EQ(Complete("vermola-data " + std::string(command) + " " + name + " "), words);
  }
  EXPECT_EQ(Complete("vermola-data import --encoding w"), Words{"windows-1251"});
  EXPECT_EQ(Complete("vermola-data export --sql p"), Words{"postgresql"});

  // --by takes a key field; --set a field of the record, as the CSV names them.
  Words fields;
  for (const KeyField& field : kKeyFields) fields.emplace(field.name);
  EXPECT_EQ(Complete("vermola-data stats --by "), fields);
  Words sets = {"(no space after it)"};
  std::istringstream header(CsvHeader(/*with_deleted=*/false));
  for (std::string name; std::getline(header, name, ',');) {
    if (name.ends_with("\r\n")) name.resize(name.size() - 2);
    sets.insert(name + "=");
  }
  EXPECT_EQ(Complete("vermola-data edit 3 --set "), sets);
  EXPECT_EQ(Complete("vermola-data edit --set fi"),
            (Words{"firstname=", "fin=", "(no space after it)"}));
  EXPECT_EQ(Complete("vermola-data edit --set fin=20"), Words{});

  // A number is the user's to type; after any option's value comes the command.
  EXPECT_EQ(Complete("vermola-data find --width "), Words{});
  EXPECT_EQ(Complete("vermola-data backup --keep "), Words{});
  for (const OptionSpec& option : Options()) {
    if (option.value == ValueKind::kNone) continue;
    SCOPED_TRACE(option.name);
    EXPECT_EQ(Complete("vermola-data " + std::string(option.name) + " 7 "), CommandNames());
  }
}

TEST_F(Completion, FileNames) {
  WriteFileBytes("new.csv", "");
  WriteFileBytes("new.xlsx", "");
  WriteFileBytes("vermola.dat", "");
  ASSERT_EQ(mkdir("older", 0755), 0);
  EXPECT_EQ(Complete("vermola-data -f "), (Words{"new.csv", "new.xlsx", "vermola.dat", "older"}));
  EXPECT_EQ(Complete("vermola-data export --output=n"), (Words{"new.csv", "new.xlsx"}));
  EXPECT_EQ(Complete("vermola-data import "), (Words{"new.csv", "new.xlsx", "older"}));
  EXPECT_EQ(Complete("vermola-data check -f v"), Words{"vermola.dat"});
  EXPECT_EQ(Complete("vermola-data backup "),
            (Words{"new.csv", "new.xlsx", "vermola.dat", "older"}));
  EXPECT_EQ(Complete("vermola-data backup --keep 7 "), Words{"older"});
  EXPECT_EQ(Complete("vermola-data backup --keep=7 -q o"), Words{"older"});
  EXPECT_EQ(Complete("vermola-data compact --backup o"), Words{"older"});
  // database: what it does with the table, then the data file of load and dump, none for init.
  EXPECT_EQ(Complete("vermola-data database "), (Words{"init", "load", "dump"}));
  EXPECT_EQ(Complete("vermola-data database --force d"), Words{"dump"});
  EXPECT_EQ(Complete("vermola-data database load v"), Words{"vermola.dat"});
  EXPECT_EQ(Complete("vermola-data -q database dump o"), Words{"older"});
  EXPECT_EQ(Complete("vermola-data database init "), Words{});
}

TEST_F(Completion, TheMenuProgramTakesOnlyHelpAndVersion) {
  EXPECT_EQ(Complete("vermola --"), (Words{"--help", "--version"}));
  EXPECT_EQ(Complete("vermola --v"), Words{"--version"});
  EXPECT_EQ(Complete("vermola --help --"), Words{});
}

}  // namespace
