// ./setup in a scratch copy of the checkout, with a small package list and stand-ins for the
// system's tools on PATH (id, dpkg-query, apt-get, sudo, cmake, ctest, nproc), which note how
// they were called: what it installs, and how, for root, for a user with sudo and for one
// without, and what it builds and starts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/package/shell.h"

namespace {

namespace fs = std::filesystem;

// b1 and b2 to build, t1 for the tests, with the comments and blank lines the real list has.
constexpr char kPackages[] =
    "# What the fixture needs.\n"
    "\n"
    "[build]\n"
    "# The first two.\n"
    "b1\n"
    "  b2   # with a comment\n"
    "\n"
    "[test]\n"
    "t1\n";

// Each stand-in appends its name and arguments to $LOG. dpkg-query knows the packages in
// $INSTALLED; sudo notes itself and runs the rest; cmake --build leaves a build/vermola that
// notes the directory it was started in. Then the real tools that the script uses besides.
constexpr char kTools[] = R"sh(
tool id 'echo "$USER_ID"'
tool dpkg-query 'case " $INSTALLED " in *" ${@: -1} "*) echo "install ok installed" ;; *) exit 1 ;; esac'
tool apt-get 'note apt-get "$@"'
tool sudo 'note sudo "$@"; exec "$@"'
tool cmake 'note cmake "$@"
  if [ "$1" = --build ]; then
    /bin/mkdir -p build
    printf "#!/bin/bash\necho \"vermola in \$PWD\" >>\"\$LOG\"\n" >build/vermola
    /bin/chmod +x build/vermola
  fi'
tool ctest 'note ctest "$@"'
tool nproc 'echo 3'
for real in bash env dirname grep; do ln -s "$(command -v $real)" $real; done
)sh";

struct Case {
  const char* name;
  const char* command;  // run or test
  bool root;
  bool sudo;  // whether sudo is on PATH
  const char* installed;
  int exit_code;
  const char* log;   // what the tools noted, in order
  const char* said;  // a part of the output, or ""
};

const Case kCases[] = {
    {"root, all there, run", "run", true, false, "b1 b2 t1", 0,
     "cmake -S . -B build -G Ninja -DBUILD_TESTING=OFF\n"
     "cmake --build build\n"
     "vermola in CALLER\n",
     ""},
    {"root, a test package missing, run: not wanted", "run", true, false, "b1 b2", 0,
     "cmake -S . -B build -G Ninja -DBUILD_TESTING=OFF\n"
     "cmake --build build\n"
     "vermola in CALLER\n",
     ""},
    {"root, one of each missing, test", "test", true, false, "b1", 0,
     "apt-get update\n"
     "apt-get install -y --no-install-recommends b2 t1\n"
     "cmake -S . -B build -G Ninja -DBUILD_TESTING=ON\n"
     "cmake --build build\n"
     "ctest --test-dir build -j3 --output-on-failure\n",
     "setup: installing b2 t1"},
    {"user with sudo", "run", false, true, "b2 t1", 0,
     "sudo env DEBIAN_FRONTEND=noninteractive apt-get update\n"
     "apt-get update\n"
     "sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends b1\n"
     "apt-get install -y --no-install-recommends b1\n"
     "cmake -S . -B build -G Ninja -DBUILD_TESTING=OFF\n"
     "cmake --build build\n"
     "vermola in CALLER\n",
     ""},
    {"user without sudo, packages missing: told and stopped", "run", false, false, "t1", 1, "",
     "apt-get install b1 b2\n"},
    {"user without sudo, nothing missing", "test", false, false, "t1 b2 b1", 0,
     "cmake -S . -B build -G Ninja -DBUILD_TESTING=ON\n"
     "cmake --build build\n"
     "ctest --test-dir build -j3 --output-on-failure\n",
     ""},
    {"another word", "install", true, false, "", 2, "", "usage: ./setup run | ./setup test"},
};

TEST(SetupScript, InstallsWhatIsMissingThenBuilds) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    const fs::path checkout = scratch.path() / "checkout";
    const fs::path caller = scratch.path() / "caller";
    const fs::path bin = scratch.path() / "bin";
    fs::create_directories(checkout);
    fs::create_directories(caller);
    fs::create_directories(bin);
    fs::copy_file(VERMOLA_SOURCE_DIR "/setup", checkout / "setup");
    std::ofstream(checkout / "packages.txt") << kPackages;

    // The stand-ins, each with note() ahead of its body, and the few real tools the script
    // uses; sudo only where the case has it.
    const std::string tool =
        std::string("tool() { ") + (c.sudo ? "" : "[ $1 = sudo ] && return; ") +
        R"(printf '#!/bin/bash\nnote() { echo "$*" >>"$LOG"; }\n%s\n' "$2" >$1; )" +
        "chmod +x $1; }";
    const CommandResult made = RunShell("cd " + Quoted(bin.string()) + " && " + tool + kTools);
    ASSERT_EQ(made.exit_code, 0) << made.output;

    const fs::path log = scratch.path() / "log";
    std::ofstream(log).close();
    const CommandResult result =
        RunShell("cd " + Quoted(caller.string()) + " && env -i PATH=" + Quoted(bin.string()) +
                 " LOG=" + Quoted(log.string()) + " USER_ID=" + (c.root ? "0" : "1000") +
                 " INSTALLED=" + Quoted(c.installed) + " bash ../checkout/setup " + c.command);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.output;
    std::string expected = c.log;
    if (const size_t at = expected.find("CALLER"); at != std::string::npos) {
      expected.replace(at, 6, caller.string());
    }
    EXPECT_EQ(FileContent(log), expected) << result.output;
    EXPECT_NE(result.output.find(c.said), std::string::npos) << result.output;
  }
}

}  // namespace
