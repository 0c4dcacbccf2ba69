// What an installation gives the user: manual pages that man reads without a warning in any
// locale, an install that writes the programs, their manual pages, vermola-data's catalogues and
// their bash completion and nothing else, a build with nothing to do that does nothing, and a
// Debian package built the Debian way that lintian passes, that two builds make byte for byte
// alike, that declares the libraries the program needs and that runs from where it unpacks, its own
// autopkgtest scripts included.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/tmux_driver.h"
#include "tests/package/shell.h"
#include "vermola/version.h"

namespace {

namespace fs = std::filesystem;

const std::string kSource = VERMOLA_SOURCE_DIR;
const std::string kBuild = VERMOLA_BUILD_DIR;

// The files the CMake install writes, relative to the prefix.
std::set<std::string> InstalledFiles() {
  return {"bin/vermola",
          "bin/vermola-data",
          "share/man/man1/vermola.1",
          "share/man/man1/vermola-data.1",
          "share/man/ru/man1/vermola.1",
          "share/man/ru/man1/vermola-data.1",
          "share/locale/ru/LC_MESSAGES/vermola-data.mo",
          "share/bash-completion/completions/vermola",
          "share/bash-completion/completions/vermola-data"};
}

// Every file and link under root, as paths relative to it.
std::set<std::string> FilesUnder(const fs::path& root) {
  std::set<std::string> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_directory() || e.is_symlink()) files.insert(fs::relative(e.path(), root).string());
  }
  return files;
}

std::string MissingTool(const std::vector<std::pair<const char*, const char*>>& tools) {
  for (const auto& tool : tools) {
    if (!Installed(tool.first)) {
      return std::string(tool.first) + " is not installed (Debian: " + tool.second + ")";
    }
  }
  return "";
}

struct ManualPage {
  const char* page;     // in the build tree
  const char* heading;  // a line that man shows in the C locale
  const char* names;    // another page that it names
};

const ManualPage kManualPages[] = {
    {"doc/vermola.1", "1. Browse -- Prosmotret' bazu", "vermola-data(1)"},
    {"doc/ru/vermola.1", "1. Prosmotret' bazu", "vermola-data(1)"},
    {"doc/vermola-data.1", "[--excel] [--translit] [--dry-run] [--cut] [--force] CSVFILE|-",
     "psql(1)"},
    {"doc/ru/vermola-data.1", "[--excel] [--translit] [--dry-run] [--cut] [--force] CSVFILE|-",
     "vermola(1)"},
};

// The name a page's title gives it: its file's name, without the section, in capitals.
std::string PageTitle(const std::string& page) {
  std::string title = fs::path(page).stem().string();
  for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return title;
}

// The .TH lines of a page's source, each up to its section.
std::vector<std::string> TitleLines(const std::string& source) {
  std::vector<std::string> lines;
  std::istringstream in(source);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(".TH ")) continue;
    const size_t section = line.find(' ', line.find(' ', 4) + 1);
    lines.push_back(line.substr(0, section));
  }
  return lines;
}

TEST(ManualPages, ManAndMandocReadThemWithoutAWarningInAnyLocale) {
  const std::string missing =
      MissingTool({{"groff", "groff-base"}, {"man", "man-db"}, {"mandoc", "mandoc"}});
  if (!missing.empty()) GTEST_SKIP() << missing;
  for (const ManualPage& m : kManualPages) {
    const std::string page = Quoted(kBuild + "/" + m.page);
    SCOPED_TRACE(m.page);
    EXPECT_NE(FileContent(kBuild + "/" + m.page).find("\"vermola " VERMOLA_VERSION "\""),
              std::string::npos);
    const CommandResult groff = RunShell("groff -k -Tutf8 -man -ww -z " + page);
    EXPECT_EQ(groff.exit_code, 0);
    EXPECT_EQ(groff.output, "") << "groff";
    // mandoc counts a line's bytes with each Cyrillic letter as an 8-byte escape, so its style
    // note on long lines is left out; every other note counts.
    const CommandResult mandoc =
        RunShell("mandoc -T lint " + page + " | grep -v 'input text line longer than 80 bytes'");
    EXPECT_EQ(mandoc.output, "") << "mandoc -T lint";
    // In the C locale man has no Cyrillic: the page shows it in Latin letters, without warnings.
    const CommandResult c_locale =
        RunShell("LC_ALL=C MANWIDTH=80 man -l " + page + " 2>&1 >/dev/null");
    EXPECT_EQ(c_locale.output, "") << "LC_ALL=C man";
    const CommandResult shown = RunShell("LC_ALL=C MANWIDTH=80 man -l " + page + " 2>/dev/null");
    EXPECT_NE(shown.output.find(m.heading), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find(m.names), std::string::npos) << shown.output;
    // One title, the page's own: a second .TH starts a second page that neither tool minds.
    const std::string title = PageTitle(m.page);
    EXPECT_EQ(shown.output.substr(0, shown.output.find(' ')), title + "(1)") << shown.output;
    EXPECT_EQ(TitleLines(FileContent(kBuild + "/" + m.page)),
              std::vector<std::string>{".TH " + title + " 1"});
  }
}

TEST(Install, WritesTheProgramsTheirManualPagesAndCompletionsOnly) {
  ScratchDir prefix;
  const CommandResult install =
      RunShell(std::string(VERMOLA_CMAKE) + " --install " + Quoted(kBuild) + " --prefix " +
               Quoted(prefix.path().string()));
  ASSERT_EQ(install.exit_code, 0) << install.output;
  EXPECT_EQ(FilesUnder(prefix.path()), InstalledFiles());
  for (const char* name : {"bin/vermola", "bin/vermola-data"}) {
    struct stat program;
    ASSERT_EQ(stat((prefix.path() / name).c_str(), &program), 0) << name;
    EXPECT_TRUE(S_ISREG(program.st_mode) && (program.st_mode & S_IXUSR) != 0) << name;
  }
  EXPECT_EQ(FileContent(prefix.path() / "share/man/ru/man1/vermola.1"),
            FileContent(kBuild + "/doc/ru/vermola.1"));
  EXPECT_EQ(FileContent(prefix.path() / "share/bash-completion/completions/vermola-data"),
            FileContent(kSource + "/completion/vermola-data"));
  // The program finds its catalogue under the prefix it is installed in, whichever that is.
  const CommandResult russian =
      RunShell("LC_ALL=C.UTF-8 LANGUAGE=ru " +
               Quoted((prefix.path() / "bin/vermola-data").string()) + " help");
  EXPECT_EQ(russian.output.rfind("использование: vermola-data", 0), 0u) << russian.output;
}

// The tests that autopkgtest runs against the installed package (debian/tests/control), run here
// against the unpacked one: its programs first on PATH, a fresh AUTOPKGTEST_TMP for each.
void RunAutopkgtests(const fs::path& root) {
  std::vector<std::string> tests;
  std::istringstream control(FileContent(kSource + "/debian/tests/control"));
  for (std::string line; std::getline(control, line);) {
    if (line.rfind("Tests:", 0) != 0) continue;
    std::istringstream names(line.substr(6));
    for (std::string name; std::getline(names, name, ',');) {
      name.erase(0, name.find_first_not_of(' '));
      name.erase(name.find_last_not_of(' ') + 1);
      if (!name.empty()) tests.push_back(name);
    }
  }
  EXPECT_EQ(tests.size(), 4u) << "debian/tests/control names the tests";
  for (const std::string& test : tests) {
    SCOPED_TRACE("debian/tests/" + test);
    ScratchDir tmp;
    const CommandResult run = RunShell(
        "cd " + Quoted(tmp.path().string()) + " && PATH=" + Quoted((root / "usr/bin").string()) +
        ":\"$PATH\" AUTOPKGTEST_TMP=" + Quoted(tmp.path().string()) + " " +
        Quoted(kSource + "/debian/tests/" + test) + " </dev/null");
    EXPECT_EQ(run.exit_code, 0) << run.output;
  }
}

// Run once the build is complete, as the test command does: another build must find nothing to
// do (no step that runs always, no output that is older than its inputs).
TEST(Build, ABuildWithNothingToDoDoesNothing) {
  if (std::string(VERMOLA_GENERATOR) != "Ninja") {
    GTEST_SKIP() << "checked with the Ninja generator only, not " << VERMOLA_GENERATOR;
  }
  const CommandResult build = RunShell(std::string(VERMOLA_CMAKE) + " --build " + Quoted(kBuild));
  EXPECT_EQ(build.exit_code, 0);
  EXPECT_NE(build.output.find("ninja: no work to do."), std::string::npos) << build.output;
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

// Copies the source tree to dest, without build folders, version control and package output.
void CopySource(const fs::path& dest) {
  fs::create_directories(dest);
  const std::set<std::string> left_out_in_debian = {
      "build", "vermola", "vermola-dbgsym", ".debhelper", "files", "debhelper-build-stamp"};
  for (const fs::directory_entry& e : fs::directory_iterator(kSource)) {
    const std::string name = e.path().filename().string();
    if (name == ".git" || name == ".cache" || name.rfind("build", 0) == 0 ||
        name.rfind("obj-", 0) == 0 || name == "compile_commands.json" || name == "vermola.dat") {
      continue;
    }
    if (name != "debian") {
      fs::copy(e.path(), dest / name,
               fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      continue;
    }
    fs::create_directory(dest / name);
    for (const fs::directory_entry& d : fs::directory_iterator(e.path())) {
      const std::string inner = d.path().filename().string();
      if (left_out_in_debian.count(inner) > 0 || d.path().extension() == ".substvars") continue;
      fs::copy(d.path(), dest / name / inner, fs::copy_options::recursive);
    }
  }
}

// Builds the binary packages in a copy of the source at parent/src; they land in parent.
CommandResult BuildPackage(const fs::path& parent) {
  CopySource(parent / "src");
  const unsigned jobs = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  return RunShell("cd " + Quoted((parent / "src").string()) +
                  " && DEB_BUILD_OPTIONS='nocheck parallel=" + std::to_string(jobs) +
                  "' dpkg-buildpackage -us -uc -b");
}

// The tag names of the lintian lines of a severity ("E", "W", "I", "P", "X").
std::vector<std::string> LintianTags(const std::string& output, const std::string& severity) {
  std::vector<std::string> tags;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(severity + ": ", 0) != 0) continue;
    std::istringstream words(line);
    std::string code, package, tag;
    words >> code >> package >> tag;
    tags.push_back(tag);
  }
  return tags;
}

TEST(DebianPackage, BuildsLintianCleanReproduciblyAndRunsFromAScratchRoot) {
  const std::string missing = MissingTool({{"dpkg-buildpackage", "dpkg-dev"},
                                           {"dh", "debhelper"},
                                           {"lintian", "lintian"},
                                           {"file", "file"}});
  if (!missing.empty()) GTEST_SKIP() << missing;
  ScratchDir scratch;
  // Two builds at different paths: the packages must not differ.
  const fs::path first = scratch.path() / "a";
  const fs::path second = scratch.path() / "second" / "build";
  const CommandResult build = BuildPackage(first);
  ASSERT_EQ(build.exit_code, 0) << build.output;
  const std::string deb_name = "vermola_" VERMOLA_VERSION "_amd64.deb";
  const fs::path deb = first / deb_name;
  ASSERT_TRUE(fs::exists(deb)) << build.output;
  const CommandResult rebuild = BuildPackage(second);
  ASSERT_EQ(rebuild.exit_code, 0) << rebuild.output;
  EXPECT_TRUE(FileContent(deb) == FileContent(second / deb_name))
      << "two builds of the same source made different packages";

  const CommandResult lintian =
      RunShell("lintian --pedantic -I -E --no-tag-display-limit " +
               Quoted((first / ("vermola_" VERMOLA_VERSION "_amd64.changes")).string()));
  EXPECT_EQ(LintianTags(lintian.output, "E"), std::vector<std::string>{}) << lintian.output;
  EXPECT_EQ(LintianTags(lintian.output, "W"), std::vector<std::string>{}) << lintian.output;
  // Each info or pedantic note that is left is named in the packaging notes with the reason.
  const std::string notes = FileContent(kSource + "/doc/installing.md");
  for (const char* severity : {"I", "P", "X"}) {
    for (const std::string& tag : LintianTags(lintian.output, severity)) {
      EXPECT_NE(notes.find("`" + tag + "`"), std::string::npos)
          << "lintian's " << tag << " is not explained in doc/installing.md";
    }
  }

  const CommandResult depends = RunShell("dpkg-deb -f " + Quoted(deb.string()) + " Depends");
  ASSERT_EQ(depends.exit_code, 0) << depends.output;
  const std::set<std::string> needed = PackageNames(depends.output);
  EXPECT_TRUE(needed.count("libncursesw6") == 1 && needed.count("libtinfo6") == 1)
      << "Depends: " << depends.output;

  const fs::path root = scratch.path() / "root";
  const CommandResult unpack =
      RunShell("dpkg -x " + Quoted(deb.string()) + " " + Quoted(root.string()));
  ASSERT_EQ(unpack.exit_code, 0) << unpack.output;
  // The completions are where the bash-completion package looks for them.
  EXPECT_EQ(RunShell("pkg-config --variable=completionsdir bash-completion").output,
            "/usr/share/bash-completion/completions\n");
  std::set<std::string> want;
  for (const std::string& file : InstalledFiles()) {
    want.insert("usr/" + file + (file.rfind("share/man/", 0) == 0 ? ".gz" : ""));
  }
  for (const char* doc :
       {"README.md.gz", "menu.md.gz", "vermola-data.md.gz", "formats.md.gz", "installing.md.gz",
        "reliability.md.gz", "benchmarks.md.gz", "architecture.md.gz", "NEWS.gz", "changelog.gz",
        "copyright", "examples/vermola.dat"}) {
    want.insert(std::string("usr/share/doc/vermola/") + doc);
  }
  EXPECT_EQ(FilesUnder(root), want);
  EXPECT_EQ(FileContent(root / "usr/share/doc/vermola/examples/vermola.dat").size() % 124, 0u);
  const CommandResult page =
      RunShell("gzip -dc " + Quoted((root / "usr/share/man/man1/vermola.1.gz").string()));
  EXPECT_EQ(page.output, FileContent(kBuild + "/doc/vermola.1"));

  const std::string program = (root / "usr/bin/vermola").string();
  EXPECT_EQ(RunShell(Quoted(program) + " --version").output, "vermola " VERMOLA_VERSION "\n");
  EXPECT_EQ(RunShell(Quoted((root / "usr/bin/vermola-data").string()) + " --version").output,
            "vermola-data " VERMOLA_VERSION "\n");
  RunAutopkgtests(root);
  std::string why;
  if (!TmuxAvailable(&why)) GTEST_SKIP() << "the package is not run: " << why;
  PaneOptions options;
  options.program = program;
  TmuxPane pane(options);
  ASSERT_TRUE(pane.WaitForText("--- Основное меню ---")) << pane.Screen();
  pane.SendKeys({"Escape"});
  ASSERT_TRUE(pane.WaitForExit()) << pane.Screen();
  EXPECT_EQ(pane.ExitCode(), 0);
  EXPECT_TRUE(pane.WaitForText("Good bye")) << pane.Screen();
}

}  // namespace
