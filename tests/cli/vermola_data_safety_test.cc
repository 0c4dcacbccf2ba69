// vermola-data as an attacker or a careless user would try it, run as a real process: signals
// during an import, kills at random moments, a file size limit and a full disk, a reader that
// goes away, standard output onto the data file, hostile texts on a terminal and in messages,
// endless and overlong inputs, running out of memory, and file names as the shell gives them.
// After each, the data file holds all of the change or none of it, and the user is told which.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands/commands.h"
#include "cli/process/process.h"
#include "data/record/applicant.h"
#include "data/record/data_file.h"
#include "file/clock.h"
#include "file/io_status.h"
#include "tests/support/harness.h"
#include "tests/support/records.h"
#include "tests/support/run_data.h"

namespace {

// A data file of count records numbered from 1, some deleted.
std::string OldFile(int count) {
  std::string bytes;
  for (int i = 1; i <= count; ++i) {
    bytes += DataFileBytes({MakeApplicant({.deleted = static_cast<uint8_t>(i % 7 == 0),
                                           .code = static_cast<uint16_t>(i),
                                           .sec_name = "Старов",
                                           .address = "Тверь, ул. Мира, 1"})});
  }
  return bytes;
}

// A CSV of rows numbered from 10000, and the records it stands for.
std::string Rows(int rows) {
  std::string csv = "code,secname,address,medal\r\n";
  for (int i = 0; i < rows; ++i) {
    csv += std::to_string(10000 + i) + ",Новиков,\"Клин, ул. Ленина, 5\"," + std::to_string(i % 2) +
           "\r\n";
  }
  return csv;
}

std::string RowRecords(int rows) {
  std::string bytes;
  for (int i = 0; i < rows; ++i) {
    bytes += DataFileBytes({MakeApplicant({.code = static_cast<uint16_t>(10000 + i),
                                           .sec_name = "Новиков",
                                           .address = "Клин, ул. Ленина, 5",
                                           .medal = static_cast<uint8_t>(i % 2)})});
  }
  return bytes;
}

std::vector<std::string> Temporaries() { return NamesStartingWith("vermola.dat.new-"); }

// Waits, for a generous while, until done() holds; false when it never did.
bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// True while process pid has the file name open (its real path under the current directory).
bool HasOpen(pid_t pid, const std::string& name) {
  char cwd[4096];
  if (getcwd(cwd, sizeof(cwd)) == nullptr) return false;
  const std::string want = std::string(cwd) + "/" + name;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
  for (int fd = 0; fd < 64; ++fd) {
    char target[4096];
    const ssize_t n = readlink((fds + std::to_string(fd)).c_str(), target, sizeof(target));
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == want) return true;
  }
  return false;
}

// The one-letter state of process pid ('S' sleeping, 'R' running, ...).
char StateOf(pid_t pid) {
  const std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
}

class VermolaDataSafety : public ::testing::Test {
 protected:
  ScopedTempDir dir_;
};

// Every signal whose default action ends the process (but SIGKILL, and SIGPIPE and SIGXFSZ,
// which an import ignores), the real-time ones and the C library's own two among them, while the
// import reads its input, and while it waits for the lock with its rows kept aside: it ends by
// that signal, says so in one line, adds nothing and leaves no file behind. The signal is named
// as bash's kill -l names it ("SIGRTMIN+2"), or by its number where bash has no name for it.
TEST_F(VermolaDataSafety, EverySignalThatEndsAProcessEndsAnImportWithNothingAdded) {
  const std::string old = OldFile(50);
  // Those whose default is to go on, to stop, or that cannot be caught; and the two ignored.
  const std::vector<int> passed_over = {SIGCHLD, SIGCONT, SIGURG,  SIGWINCH, SIGSTOP, SIGTSTP,
                                        SIGTTIN, SIGTTOU, SIGKILL, SIGPIPE,  SIGXFSZ};
  std::vector<int> ending;
  for (int sig = 1; sig <= SIGRTMAX; ++sig) {
    if (std::find(passed_over.begin(), passed_over.end(), sig) == passed_over.end()) {
      ending.push_back(sig);
    }
  }
  ASSERT_GE(ending.size(), 50u);
  for (int sig : ending) {
    std::string name = ShellOutput("bash -c 'kill -l " + std::to_string(sig) + "'");
    name.erase(name.find_last_not_of('\n') + 1);
    name = name.empty() ? "signal " + std::to_string(sig) : "SIG" + name;
    for (bool at_the_lock : {false, true}) {
      SCOPED_TRACE(name + (at_the_lock ? " at the lock" : " while reading"));
      WriteFileBytes("vermola.dat", old);
      int input[2];
      ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
      const int held = open("vermola.dat", O_RDONLY | O_CLOEXEC);
      if (at_the_lock) {
        ASSERT_EQ(flock(held, LOCK_EX), 0);
      }
      DataRun run;
      run.args = {"import", "-"};
      run.input_fd = input[0];
      const pid_t child = StartData(run);
      ASSERT_GT(child, 0);
      const std::string csv = Rows(300);
      ASSERT_EQ(write(input[1], csv.data(), csv.size()), static_cast<ssize_t>(csv.size()));
      if (at_the_lock) {
        close(input[1]);
        ASSERT_TRUE(WaitUntil([&] { return HasOpen(child, "vermola.dat"); }));
      } else {
        // Every byte taken, and the import asleep in its next read.
        ASSERT_TRUE(WaitUntil([&] {
          int unread = -1;
          return ioctl(input[0], FIONREAD, &unread) == 0 && unread == 0 && StateOf(child) == 'S';
        }));
      }
      ASSERT_EQ(kill(child, sig), 0);
      const DataResult r = FinishData(child);
      close(input[0]);
      if (!at_the_lock) close(input[1]);
      close(held);
      EXPECT_EQ(r.signal, sig) << r.err;
      EXPECT_EQ(r.err, "vermola-data: interrupted by " + name + "; nothing was added\n");
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(ReadFileBytes("vermola.dat"), old);
      EXPECT_TRUE(Temporaries().empty());
    }
  }
}

// The line of an interruption is made before any signal comes, in the user's language.
TEST_F(VermolaDataSafety, AnInterruptionIsSaidInTheUsersLanguage) {
  DataRun run;
  run.locale = TestLocale("ru_RU.UTF-8");
  if (run.locale.empty()) GTEST_SKIP() << "localedef could not make ru_RU.UTF-8 for the tests";
  const std::string old = OldFile(5);
  WriteFileBytes("vermola.dat", old);
  int input[2];
  ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
  run.args = {"import", "-"};
  run.input_fd = input[0];
  const pid_t child = StartData(run);
  ASSERT_GT(child, 0);
  const std::string csv = Rows(3);
  ASSERT_EQ(write(input[1], csv.data(), csv.size()), static_cast<ssize_t>(csv.size()));
  ASSERT_TRUE(WaitUntil([&] {
    int unread = -1;
    return ioctl(input[0], FIONREAD, &unread) == 0 && unread == 0 && StateOf(child) == 'S';
  }));
  ASSERT_EQ(kill(child, SIGTERM), 0);
  const DataResult r = FinishData(child);
  close(input[0]);
  close(input[1]);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(r.err, "vermola-data: прервано сигналом SIGTERM; ничего не добавлено\n");
  EXPECT_EQ(ReadFileBytes("vermola.dat"), old);
}

// An import killed at random moments, by SIGKILL or by a termination signal: the data file is
// the old one or the old one with every row, never anything between, and check finds no damage;
// a catchable signal that ended it means nothing was added, an exit code of 0 that all was. The
// moments spread over a run as long as one undisturbed import takes here.
TEST_F(VermolaDataSafety, KilledAtRandomMomentsTheFileIsTheOldOneOrTheOldOneWithEveryRow) {
  const std::string old = OldFile(3000);
  constexpr int kRows = 20000;
  const std::string all = old + RowRecords(kRows);
  WriteFileBytes("rows.csv", Rows(kRows));
  WriteFileBytes("vermola.dat", old);
  const auto start = std::chrono::steady_clock::now();
  const DataResult undisturbed = RunData({"import", "rows.csv"});
  const auto span = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(undisturbed.code, 0) << undisturbed.err;
  ASSERT_EQ(ReadFileBytes("vermola.dat"), all);

  // Files of the user's named like the import's temporaries: none is ever removed.
  const std::vector<std::string> look_alikes = {"vermola.dat.new-AbC123",
                                                "vermola.dat.new-1234-AbC123"};
  for (const std::string& name : look_alikes) WriteFileBytes(name, "a user's");
  std::mt19937 random(20261223);
  const int signals[] = {SIGKILL, SIGKILL, SIGKILL, SIGINT, SIGTERM, SIGHUP};
  int old_seen = 0;
  int all_seen = 0;
  for (int round = 0; round < 36; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    WriteFileBytes("vermola.dat", old);
    const int sig = signals[round % std::size(signals)];
    DataRun run;
    run.args = {"import", "rows.csv"};
    const pid_t child = StartData(run);
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(
        span * std::uniform_real_distribution<double>(0, 1.2)(random)));
    kill(child, sig);
    const DataResult r = FinishData(child);
    const std::string now = ReadFileBytes("vermola.dat");
    ASSERT_TRUE(now == old || now == all) << now.size() << " bytes";
    (now == old ? old_seen : all_seen)++;
    if (r.signal != 0 && r.signal != SIGKILL) {
      // Said in its one line, unless the signal came before the program had begun to run.
      EXPECT_EQ(now, old);
      if (!r.err.empty()) {
        EXPECT_EQ(r.err, "vermola-data: interrupted by SIG" + std::string(sigabbrev_np(sig)) +
                             "; nothing was added\n");
      }
    }
    if (r.code == 0) {
      EXPECT_EQ(now, all);
      EXPECT_EQ(r.out, std::to_string(kRows) + " records added to vermola.dat\n");
    }
    const DataResult check = RunData({"check"});
    EXPECT_EQ(check.code, 0) << check.out;
  }
  EXPECT_EQ(old_seen + all_seen, 36);
  // Whatever the kills left beside the data file, the next import removes, and nothing else.
  WriteFileBytes("vermola.dat", old);
  ASSERT_EQ(RunData({"import", "rows.csv"}).code, 0);
  EXPECT_EQ(Temporaries(), look_alikes);
  for (const std::string& name : look_alikes) EXPECT_EQ(ReadFileBytes(name), "a user's");
}

// Runs fn in a child process on a tmpfs of size bytes, mounted in a mount namespace of the
// child's own as the current directory; returns fn's verdict, or false with *why_not set when no
// such disk can be had (not root, no namespaces).
bool OnSmallDisk(const char* size, const std::function<bool()>& fn, std::string* why_not) {
  if (mkdir("disk", 0755) != 0) {
    *why_not = "cannot make the mount point";
    return false;
  }
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const std::string options = std::string("size=") + size;
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount("tmpfs", "disk", "tmpfs", 0, options.c_str()) != 0 || chdir("disk") != 0) {
      _exit(2);
    }
    _exit(fn() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) {
    *why_not = "cannot mount a tmpfs here (needs root and mount namespaces)";
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file size limit (SIGXFSZ) and a full disk while the new file is written: a failed write,
// exit code 1, nothing added, nothing left behind.
TEST_F(VermolaDataSafety, AFileSizeLimitOrAFullDiskIsAFailedWriteWithNothingAdded) {
  const std::string old = OldFile(300);  // 37,200 bytes
  WriteFileBytes("vermola.dat", old);
  WriteFileBytes("rows.csv", Rows(200));
  DataRun limited;
  limited.args = {"import", "rows.csv"};
  limited.in_child = [] {
    const struct rlimit limit = {50000, 50000};  // the new file would be 62,000 bytes
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
  };
  const DataResult r = RunData(limited);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "vermola-data: vermola.dat: File too large; nothing was added\n");
  EXPECT_EQ(ReadFileBytes("vermola.dat"), old);
  EXPECT_TRUE(Temporaries().empty());

  std::string why_not;
  const bool held = OnSmallDisk(
      "96k",  // the data file, the CSV and the rows kept aside fit; the new file does not
      [&] {
        WriteFileBytes("vermola.dat", old);
        WriteFileBytes("rows.csv", Rows(200));
        DataRun run;
        run.args = {"import", "rows.csv"};
        run.error_fd = open("../full-disk-err", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const DataResult full = RunData(run);
        return full.code == 1 &&
               ReadFileBytes("../full-disk-err") ==
                   "vermola-data: vermola.dat: No space left on device; nothing was added\n" &&
               ReadFileBytes("vermola.dat") == old && Temporaries().empty();
      },
      &why_not);
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  EXPECT_TRUE(held);
}

// A full $TMPDIR while export --xlsx makes its workbook there: one line saying so, exit code 1,
// and no output file, rather than a workbook cut short.
TEST_F(VermolaDataSafety, AFullScratchFolderMakesNoWorkbook) {
  WriteFileBytes("vermola.dat", OldFile(30000));  // rows of megabytes before they are packed
  std::string why_not;
  std::string err;
  const bool held = OnSmallDisk(
      "256k",
      [&] {
        char here[4096];
        if (getcwd(here, sizeof(here)) == nullptr || setenv("TMPDIR", here, 1) != 0) return false;
        DataRun run;
        run.args = {"export", "--xlsx", "--all", "-f", "../vermola.dat", "-o", "../out.xlsx"};
        run.error_fd = open("../full-err", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const DataResult r = RunData(run);
        close(run.error_fd);
        return r.code == 1 && access("../out.xlsx", F_OK) != 0;
      },
      &why_not);
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  EXPECT_TRUE(held) << "exit code 1 and no workbook";
  err = ReadFileBytes("full-err");
  EXPECT_EQ(err.rfind("vermola-data: the workbook could not be made in ", 0), 0u) << err;
  EXPECT_NE(err.find("(No space left on device)\n"), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
}

// `vermola-data export | head`: the reader goes away, the command ends by SIGPIPE and says
// nothing, as other shell tools do; also when SIGPIPE came ignored from its parent.
TEST_F(VermolaDataSafety, AReaderThatGoesAwayEndsAReadingCommandQuietly) {
  WriteFileBytes("vermola.dat", OldFile(5000));
  for (const char* command : {"export", "report"}) {
    for (bool ignored : {false, true}) {
      SCOPED_TRACE(std::string(command) + (ignored ? ", SIGPIPE ignored" : ""));
      int output[2];
      ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
      DataRun run;
      run.args = {command};
      run.output_fd = output[1];
      if (ignored) run.in_child = [] { return signal(SIGPIPE, SIG_IGN) != SIG_ERR; };
      const pid_t child = StartData(run);
      close(output[1]);
      char head[100];
      ASSERT_GT(read(output[0], head, sizeof(head)), 0);
      close(output[0]);
      const DataResult r = FinishData(child);
      EXPECT_EQ(r.signal, SIGPIPE);
      EXPECT_EQ(r.err, "");
    }
  }
}

// Failures made by strace in the real program's system calls: what the user is told is what the
// data file holds. The old file is never written, so a failure before the rename leaves it as it
// was; one after it leaves every row added, and says so.
TEST_F(VermolaDataSafety, AFailureIsToldAsItIs) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace (Debian: strace)";
  const std::string old = OldFile(10);
  const std::string all = old + RowRecords(5);
  WriteFileBytes("rows.csv", Rows(5));
  const struct {
    std::vector<std::string> injections;
    int code;
    const char* told;
    const std::string& holds;
  } cases[] = {
      // The import of the issue: it makes neither call, and what it says is done is done.
      {{"fdatasync:error=EIO:when=1", "ftruncate:error=EIO"},
       0,
       "5 records added to vermola.dat",
       all},
      // The new file's syncs: of the rows, before the lock; of the old records, under it.
      {{"fsync:error=EIO:when=1"}, 1, "vermola.dat: Input/output error; nothing was added", old},
      {{"fsync:error=EIO:when=2"}, 1, "vermola.dat: Input/output error; nothing was added", old},
      {{"write:error=ENOSPC:when=1"},  // the rows put into the new file, before the lock
       1,
       "vermola.dat: No space left on device; nothing was added",
       old},
      {{"write:error=ENOSPC:when=2"},  // the old records put before them, under the lock
       1,
       "vermola.dat: No space left on device; nothing was added",
       old},
      {{"rename:error=EIO"}, 1, "vermola.dat: Input/output error; nothing was added", old},
      {{"fsync:error=EIO:when=3"},
       1,
       "vermola.dat: 5 records added, but its directory could not be synced to the disk "
       "(Input/output error): a power cut now could take them back",
       all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.injections[0]);
    WriteFileBytes("vermola.dat", old);
    DataRun traced;
    traced.program = "/usr/bin/strace";
    traced.args = {"-f", "-o", "/dev/null"};
    for (const std::string& injection : c.injections) {
      traced.args.push_back("-e");
      traced.args.push_back("inject=" + injection);
    }
    traced.args.insert(traced.args.end(), {VERMOLA_DATA_BINARY, "import", "rows.csv"});
    const DataResult r = RunData(traced);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE((r.out + r.err).find(c.told), std::string::npos) << r.out << r.err;
    EXPECT_EQ(ReadFileBytes("vermola.dat"), c.holds);
    EXPECT_TRUE(Temporaries().empty());
  }
}

// Standard output (or, for an import, standard error) that is the data file, however reached,
// is refused before anything is written.
TEST_F(VermolaDataSafety, StandardOutputOnTheDataFileIsRefusedByEveryCommand) {
  const std::string data = OldFile(5);
  WriteFileBytes("rows.csv", Rows(5));
  ASSERT_EQ(symlink("vermola.dat", "link.dat"), 0);
  const std::vector<std::vector<std::string>> commands = {
      {"export"},
      {"export", "-o", "-"},
      {"export", "-o", "/dev/stdout"},
      {"export", "-o", "/proc/self/fd/1"},
      {"report"},
      {"report", "-o", "-"},
      {"report", "-o", "/dev/stdout"},
      {"check"},
      {"import", "rows.csv"},
      {"import", "-f", "link.dat", "rows.csv"},
  };
  for (bool by_stderr : {false, true}) {
    for (const std::vector<std::string>& args : commands) {
      if (by_stderr && args[0] != "import") continue;
      SCOPED_TRACE(args[0] + " " + (args.size() > 2 ? args[2] : "") +
                   (by_stderr ? " 2>> vermola.dat" : " >> vermola.dat"));
      WriteFileBytes("vermola.dat", data);
      const int appended = open("link.dat", O_WRONLY | O_APPEND | O_CLOEXEC);
      DataRun run;
      run.args = args;
      (by_stderr ? run.error_fd : run.output_fd) = appended;
      const DataResult r = RunData(run);
      close(appended);
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(ReadFileBytes("vermola.dat"), data);
      EXPECT_NE((by_stderr ? r.out : r.err).find("is the data file"), std::string::npos)
          << r.out << r.err;
    }
  }
}

// Nothing that vermola-data writes to a terminal can act on it: a stored CR or LF shows as its
// glyph, not as a line end that writes over the number and the name; a hostile header, value or
// file name in a message is quoted with escapes; C1 controls too.
TEST_F(VermolaDataSafety, NothingReachesATerminalButGlyphsAndQuotedText) {
  Applicant overwriting = MakeApplicant({.code = 517});
  SetText(&overwriting, SecName, "AAAAAAAA\rFAKE");
  SetText(&overwriting, Address, "line\nbreak\x1b[2J\x07");
  WriteFileBytes("vermola.dat", DataFileBytes({overwriting}));
  WriteFileBytes("header.csv", "code,secname\r\n\x1b]2;PWNED\x07\x1b[2J,x\r\n");
  WriteFileBytes("c1.csv",
                 "code,secname\r\n1,\xC2\x9B"
                 "2J\r\n");
  // A right-to-left override, which turns the rest of the line around, and a byte order mark.
  WriteFileBytes("bidi.csv", "code,secname\r\n\u202E12\uFEFF,x\r\n");
  const struct {
    std::vector<std::string> args;
    const char* shown;
  } cases[] = {
      {{"export"}, "AAAAAAAA♪FAKE"},
      {{"report"}, "AAAAAAAA♪FAKE"},
      {{"export"}, "line◙break←[2J•"},
      {{"import", "--dry-run", "header.csv"},
       "\"\\x1b]2;PWNED\\a\\x1b[2J\" is not a decimal number"},
      {{"import", "--dry-run", "c1.csv"}, "\"\\u009b\" (U+009B) is not in CP866"},
      {{"import", "--dry-run", "bidi.csv"}, "\"\\u202e12\\ufeff\" is not a decimal number"},
      {{"import", "a\u2028b\u2066.csv"}, "\"a\\u2028b\\u2066.csv\": No such file or directory"},
      {{"import", "\x1b]2;PWNED\x07.csv"}, "\"\\x1b]2;PWNED\\a.csv\": No such file or directory"},
      {{"export", "-f",
        "\xC2\x9B"
        "2J"},
       "\"\\u009b2J\": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const std::string shown = RunDataOnTerminal(c.args);
    EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
    // Only line ends: a CR stands before a CR or an LF, as the terminal makes CR LF of an LF.
    for (size_t i = 0; i < shown.size(); ++i) {
      const auto b = static_cast<unsigned char>(shown[i]);
      if (b == '\r') {
        EXPECT_TRUE(i + 1 < shown.size() && (shown[i + 1] == '\r' || shown[i + 1] == '\n'));
      } else if (b != '\n') {
        EXPECT_TRUE(b >= 0x20 && b != 0x7F) << "byte " << int{b} << " at " << i << ": " << shown;
      }
      EXPECT_FALSE(b == 0xC2 && i + 1 < shown.size() &&
                   static_cast<unsigned char>(shown[i + 1]) <= 0x9F)
          << "a C1 control at " << i;
    }
    for (const char* raw : {"\u202E", "\uFEFF", "\u2028", "\u2066"}) {
      EXPECT_EQ(shown.find(raw), std::string::npos) << "a format character or separator: " << shown;
    }
  }
  // Into a file, every byte as stored.
  ASSERT_EQ(RunData({"export", "-o", "out.csv"}).code, 0);
  EXPECT_NE(ReadFileBytes("out.csv").find("\"AAAAAAAA\rFAKE\""), std::string::npos);
}

// Memory bounded by what is stored: a value longer than any field is refused as soon as that is
// known, without the rest being read, however long the input (an endless one included), within
// 64 MiB of address space; many bad rows give a hundred lines and a count.
TEST_F(VermolaDataSafety, AnOverlongOrEndlessInputEndsWithAnErrorInLittleMemory) {
  WriteFileBytes("vermola.dat", OldFile(5));
  const std::string old = ReadFileBytes("vermola.dat");
  for (bool dry_run : {false, true}) {
    SCOPED_TRACE(dry_run ? "--dry-run" : "import");
    int input[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    DataRun run;
    run.args = {"import", "-"};
    if (dry_run) run.args.insert(run.args.begin() + 1, "--dry-run");
    run.input_fd = input[0];
    // Far less than the input; running out of it would end the import with another message.
    run.in_child = [] {
      const struct rlimit limit = {64 << 20, 64 << 20};
      return setrlimit(RLIMIT_AS, &limit) == 0;
    };
    const pid_t child = StartData(run);
    close(input[0]);
    // A line without end, of one field: written until the import stops reading.
    std::thread writer([fd = input[1]] {
      signal(SIGPIPE, SIG_IGN);
      const std::string piece = "secname\r\n" + std::string(1 << 16, 'x');
      while (write(fd, piece.data(), piece.size()) > 0) {
      }
      close(fd);
    });
    const DataResult r = FinishData(child);
    writer.join();
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("stdin:2: a field of more than 1024 bytes; the rest of the input is not "
                         "read"),
              std::string::npos)
        << r.err;
  }
  const DataResult zero = RunData({"import", "/dev/zero"});
  EXPECT_EQ(zero.code, 1);
  EXPECT_NE(zero.err.find("a field of more than 1024 bytes"), std::string::npos) << zero.err;
  EXPECT_EQ(ReadFileBytes("vermola.dat"), old);

  std::string bad = "code,birth\r\n";
  for (int i = 0; i < 1000; ++i) bad += "x,y\r\n";
  WriteFileBytes("bad.csv", bad);
  const DataResult refused = RunData({"import", "bad.csv"});
  EXPECT_EQ(refused.code, 1);
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = refused.err.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(refused.err.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 102u);
  EXPECT_EQ(lines[0], "bad.csv:2: code: \"x\" is not a decimal number");
  EXPECT_EQ(lines[99], "bad.csv:51: birth: \"y\" is not a decimal number");
  EXPECT_EQ(lines[100], "bad.csv: 950 more rows refused, their faults not written");
  EXPECT_EQ(lines[101], "vermola-data: bad.csv: 2000 errors; nothing was added");
  EXPECT_EQ(ReadFileBytes("vermola.dat"), old);
}

// Out of memory is one line and exit code 1, never an exception nobody catches: at whatever
// limit of its address space, an import or an export ends by its own word.
TEST_F(VermolaDataSafety, OutOfMemoryIsOneLineAndExitCodeOne) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, STDERR_FILENO);
    PrepareRun("import");
    std::get_new_handler()();  // what a failed allocation calls
    _exit(99);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_EQ(ReadFileBytes("err.txt"), "vermola-data: out of memory\n");

  WriteFileBytes("vermola.dat", OldFile(20000));
  WriteFileBytes("rows.csv", Rows(1000));
  for (const char* command : {"export", "import"}) {
    for (rlim_t mib = 2; mib <= 24; ++mib) {
      SCOPED_TRACE(std::string(command) + " in " + std::to_string(mib) + " MiB");
      DataRun run;
      run.args = {command, "--all"};
      if (std::string(command) == "import") run.args = {command, "--dry-run", "rows.csv"};
      run.in_child = [mib] {
        const struct rlimit limit = {mib << 20, mib << 20};
        return setrlimit(RLIMIT_AS, &limit) == 0;
      };
      // Below what the kernel and the loader need to start the program, it never runs at all:
      // the kernel gives up on the exec with SIGSEGV, or the loader says so; --version, which
      // needs nothing more, tells where that is.
      DataRun start;
      start.args = {"--version"};
      start.in_child = run.in_child;
      if (const DataResult started = RunData(start); started.signal != 0 || started.code != 0) {
        continue;
      }
      const DataResult r = RunData(run);
      EXPECT_EQ(r.signal, 0) << "ended by a signal";
      if (r.code == 0 || r.err.find("error while loading") != std::string::npos) continue;
      EXPECT_EQ(r.code, 1);
      EXPECT_TRUE(r.err == "vermola-data: out of memory\n" ||
                  r.err.find("memory is short") != std::string::npos)
          << r.err;
    }
  }
}

// File names are the system's bytes, whatever CP866 can spell; only what is stored is CP866. A
// data file that is not a regular file is named so, and a CSV with no row makes no data file.
TEST_F(VermolaDataSafety, FileNamesAreTheSystemsBytes) {
  WriteFileBytes("rows.csv", Rows(3));
  ASSERT_EQ(mkdir("josé", 0755), 0);
  const DataResult made = RunData({"import", "-f", "josé/x.dat", "rows.csv"});
  EXPECT_EQ(made.code, 0) << made.err;
  EXPECT_EQ(made.out, "3 records added to josé/x.dat\n");
  EXPECT_EQ(ReadFileBytes("josé/x.dat"), RowRecords(3));
  EXPECT_EQ(RunData({"export", "-f", "josé/x.dat", "-o", "café.csv"}).code, 0);
  EXPECT_EQ(ReadFileBytes("café.csv").substr(0, 5), "code,");
  const std::string odd = "\xFF\xFE.dat";  // no UTF-8 at all
  const DataResult odd_made = RunData({"import", "-f", odd, "rows.csv"});
  EXPECT_EQ(odd_made.code, 0) << odd_made.err;
  EXPECT_EQ(odd_made.out, "3 records added to \"\\xff\\xfe.dat\"\n");
  EXPECT_EQ(ReadFileBytes(odd), RowRecords(3));
  EXPECT_EQ(RunData({"report", "-f", odd, "-o", odd + ".txt"}).code, 0);

  const DataResult device = RunData({"import", "-f", "/dev/null", "rows.csv"});
  EXPECT_EQ(device.err, "vermola-data: /dev/null: is not a regular file; nothing was added\n");
  const DataResult directory = RunData({"import", "-f", "josé", "rows.csv"});
  EXPECT_EQ(directory.err, "vermola-data: josé: is a directory; nothing was added\n");

  WriteFileBytes("header.csv", "code,secname\r\n");
  const DataResult empty = RunData({"import", "header.csv"});
  EXPECT_EQ(empty.code, 0);
  EXPECT_EQ(empty.out, "no row in header.csv; nothing was added\n");
  EXPECT_NE(access("vermola.dat", F_OK), 0);
}

// An import from an input that pauses holds no lock while it waits: an operator's add (the
// menu's append, which waits for the lock only 3 seconds) goes through meanwhile, and the import,
// once its input ends, keeps it.
TEST_F(VermolaDataSafety, AnImportFromASlowInputLetsAnAddThroughWhileItWaits) {
  const std::string old = OldFile(20);
  WriteFileBytes("vermola.dat", old);
  int input[2];
  ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
  DataRun run;
  run.args = {"import", "-"};
  run.input_fd = input[0];
  const pid_t child = StartData(run);
  ASSERT_GT(child, 0);
  const std::string csv = Rows(300);
  const size_t half = csv.find("\r\n", csv.size() / 2) + 2;
  ASSERT_EQ(write(input[1], csv.data(), half), static_cast<ssize_t>(half));
  // Every byte so far taken, and the import asleep in its next read: the writer pauses.
  ASSERT_TRUE(WaitUntil([&] {
    int unread = -1;
    return ioctl(input[0], FIONREAD, &unread) == 0 && unread == 0 && StateOf(child) == 'S';
  }));
  const int probe = open("vermola.dat", O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(flock(probe, LOCK_EX | LOCK_NB), 0) << "the import holds the lock while it reads";
  close(probe);
  UseTestClock();  // a lock held would fail the add at once rather than in 3 seconds
  const Applicant added = MakeApplicant({.code = 777, .sec_name = "Оператор"});
  File data_file;
  AssignPath(&data_file, "vermola.dat");
  EXPECT_TRUE(AppendRecords(&data_file, &added, 1));
  EXPECT_EQ(TakeIoStatus(), 0);
  UseSystemClock();
  data_file = File{};
  ASSERT_EQ(write(input[1], csv.data() + half, csv.size() - half),
            static_cast<ssize_t>(csv.size() - half));
  close(input[1]);
  const DataResult r = FinishData(child);
  close(input[0]);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "300 records added to vermola.dat\n");
  EXPECT_EQ(ReadFileBytes("vermola.dat"), old + DataFileBytes({added}) + RowRecords(300));
}

// The commands that write the data file, on OldFile(10), whose record 7 is deleted.
const std::vector<std::vector<std::string>> kWriters = {
    {"import", "rows.csv"}, {"compact"}, {"edit", "1", "--set", "birth=2000"}, {"undelete", "7"}};

// Whether err gives the data file's failure in the system's words, and only those.
bool SaysReason(const std::string& err, const std::string& reason) {
  const bool said = err.rfind("vermola-data: vermola.dat: " + reason, 0) == 0 &&
                    err.find("kept reaching") == std::string::npos;
  if (!said) std::fprintf(stderr, "not \"%s\": %s", reason.c_str(), err.c_str());
  return said;
}

// A data file that cannot be opened, or not as a writer needs it, is told by the system's own
// reason, never as a name that kept reaching another file: a link to nothing, a file the user may
// only read, a read-only file system, and failures made by strace.
TEST_F(VermolaDataSafety, ADataFileThatCannotBeOpenedIsToldByTheSystemsReason) {
  const std::string old = OldFile(10);
  WriteFileBytes("rows.csv", Rows(3));
  ASSERT_EQ(symlink("missing.dat", "vermola.dat"), 0);
  std::vector<std::vector<std::string>> all = kWriters;
  for (const char* reader : {"export", "report", "find", "stats", "check"}) all.push_back({reader});
  all.push_back({"backup", "b.dat"});
  for (const std::vector<std::string>& args : all) {
    SCOPED_TRACE(args[0]);
    const DataResult r = RunData(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(
        SaysReason(r.err, "No such file or directory (a symbolic link that reaches nothing)"));
    EXPECT_NE(access("missing.dat", F_OK), 0) << "a file made through the link";
  }
  unlink("vermola.dat");

  // The user's own file, which the user may only read.
  std::string why_not;
  const bool refused = RunUnprivileged(
      [&] {
        bool all_said = true;
        for (const std::vector<std::string>& args : kWriters) {
          WriteFileBytes("vermola.dat", old);
          chmod("vermola.dat", 0444);
          const DataResult r = RunData(args);
          all_said = all_said && r.code == 1 && SaysReason(r.err, "Permission denied") &&
                     ReadFileBytes("vermola.dat") == old;
          unlink("vermola.dat");
        }
        return all_said;
      },
      &why_not);
  if (why_not.empty()) {
    EXPECT_TRUE(refused);
  }

  // A file system mounted read-only.
  const bool read_only = OnSmallDisk(
      "1m",
      [&] {
        WriteFileBytes("vermola.dat", old);
        WriteFileBytes("rows.csv", Rows(3));
        if (mount(nullptr, ".", nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return false;
        bool all_said = true;
        for (const std::vector<std::string>& args : kWriters) {
          DataRun run;
          run.args = args;
          run.input_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
          run.output_fd = open("../ro-out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
          run.error_fd = open("../ro-err", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
          const DataResult r = RunData(run);
          all_said = all_said && r.code == 1 &&
                     SaysReason(ReadFileBytes("../ro-err"), "Read-only file system");
        }
        return all_said && ReadFileBytes("vermola.dat") == old;
      },
      &why_not);
  if (why_not.empty()) {
    EXPECT_TRUE(read_only);
  }

  // Every open of the data file failing, or every one after the first (the check that reads it).
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace (Debian: strace)";
  for (const char* error : {"EIO", "EACCES", "EROFS"}) {
    for (const char* when : {"1+", "2+"}) {
      for (const std::vector<std::string>& args : kWriters) {
        SCOPED_TRACE(std::string(error) + " from open " + when + ", " + args[0]);
        WriteFileBytes("vermola.dat", old);
        DataRun traced;
        traced.program = "/usr/bin/strace";
        traced.args = {"-f",
                       "-o",
                       "/dev/null",
                       "-P",
                       "vermola.dat",
                       "-e",
                       std::string("inject=openat:error=") + error + ":when=" + when,
                       VERMOLA_DATA_BINARY};
        traced.args.insert(traced.args.end(), args.begin(), args.end());
        DataResult r = RunData(traced);
        // strace's own word on the path it traces comes first.
        if (r.err.rfind("/usr/bin/strace: ", 0) == 0) r.err.erase(0, r.err.find('\n') + 1);
        const int number = std::string(error) == "EIO"      ? EIO
                           : std::string(error) == "EACCES" ? EACCES
                                                            : EROFS;
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(SaysReason(r.err, std::strerror(number)));
        EXPECT_EQ(ReadFileBytes("vermola.dat"), old);
      }
    }
  }
}

// The replacing commands, import, compact and restore, on a data file that they could not replace
// without losing something: refused before anything is read or written, naming what would be
// lost, unless --force, which goes on and says what was lost. Another user is played by setpriv
// (the tests as root), in a directory that user may write in.
TEST_F(VermolaDataSafety, WhatTheNewFileCouldNotKeepStopsTheReplacementUnlessForced) {
  const std::string old = OldFile(10);
  std::string compacted;
  for (size_t i = 0; i < 10; ++i) {
    if (old[i * kApplicantSize] == 0) compacted += old.substr(i * kApplicantSize, kApplicantSize);
  }
  WriteFileBytes("rows.csv", Rows(3));
  const std::string backup = OldFile(4);
  WriteFileBytes("backup.dat", backup);
  chmod(".", 0777);
  const std::string binary = DataBinaryForEveryone();
  const bool root = geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0;
  const auto stat_of = [](const char* name) {
    struct stat st = {};
    stat(name, &st);
    return st;
  };
  struct Case {
    const char* what;
    bool other_user;  // run as uid 4002 of the group 4000, not as the test
    std::function<bool()> setup;
    std::string refused;  // what it says before "; nothing was ..."; empty: nothing is lost
    std::string warning;  // with --force, on the standard error
    std::function<bool()> forced_left;  // what a forced run is to leave
  };
  const Case cases[] = {
      {"a data file of two names", false,
       [] {
         return unlink("other.dat") == 0 || errno == ENOENT ? link("vermola.dat", "other.dat") == 0
                                                            : false;
       },
       "vermola.dat has 2 names (hard links): replaced through this one, its other name would "
       "keep the old records (--force replaces it all the same)",
       "vermola-data: warning: vermola.dat was replaced under this name alone; its other name "
       "keeps the old records\n",
       [&] { return ReadFileBytes("other.dat") == old; }},
      {"another user's file, changed by a user of its group", true,
       [] { return chown("vermola.dat", 4001, 4000) == 0 && chmod("vermola.dat", 0660) == 0; },
       "vermola.dat: the new file could not be given its owner " + UserName(4001) +
           ", which this user may not give (--force replaces it without it)",
       "vermola-data: warning: the new vermola.dat is without its owner " + UserName(4001) +
           ", which this user may not give\n",
       [&] {
         const struct stat st = stat_of("vermola.dat");
         return st.st_uid == 4002 && st.st_gid == 4000 && (st.st_mode & 07777) == 0660;
       }},
      {"an attribute that only root may give", true,
       [] {
         return chown("vermola.dat", 4002, 4002) == 0 &&
                setxattr("vermola.dat", "security.vermola-test", "x", 1, 0) == 0;
       },
       "vermola.dat: the new file could not be given its extended attribute "
       "security.vermola-test, which this user may not give (--force replaces it without it)",
       "vermola-data: warning: the new vermola.dat is without its extended attribute "
       "security.vermola-test, which this user may not give\n",
       [&] {
         char value[8];
         return getxattr("vermola.dat", "security.vermola-test", value, sizeof(value)) < 0 &&
                stat_of("vermola.dat").st_uid == 4002;
       }},
      {"an access control list that its owner gives", true,
       [] {
         int code = 0;
         ShellOutput("chown 4002:4002 vermola.dat && setfacl -m u:4001:rw- vermola.dat", &code);
         return code == 0;
       },
       "", "", nullptr},
  };
  for (const Case& c : cases) {
    if (c.other_user && !root) continue;  // needs root and setpriv
    for (const char* command : {"import", "compact", "restore"}) {
      for (bool force : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + ", " + command + (force ? " --force" : ""));
        WriteFileBytes("vermola.dat", old);
        chmod("vermola.dat", 0644);
        ASSERT_TRUE(c.setup());
        const std::string acl = ShellOutput("getfacl -cpn vermola.dat 2>/dev/null");
        const struct stat before = stat_of("vermola.dat");
        DataRun run;
        run.args = {command};
        if (std::string(command) == "import") run.args.push_back("rows.csv");
        if (std::string(command) == "restore") run.args.push_back("backup.dat");
        if (force) run.args.push_back("--force");
        if (c.other_user) {
          run.program = "/usr/bin/setpriv";
          run.args.insert(run.args.begin(),
                          {"--reuid=4002", "--regid=4002", "--groups=4000", "--", binary});
        }
        const DataResult r = RunData(run);
        const std::string changed = std::string(command) == "import"    ? old + RowRecords(3)
                                    : std::string(command) == "compact" ? compacted
                                                                        : backup;
        if (c.refused.empty() || force) {
          EXPECT_EQ(r.code, 0) << r.err;
          EXPECT_EQ(r.err, c.refused.empty() ? "" : c.warning);
          EXPECT_EQ(ReadFileBytes("vermola.dat"), changed);
          if (c.refused.empty()) {
            const struct stat after = stat_of("vermola.dat");
            EXPECT_EQ(ShellOutput("getfacl -cpn vermola.dat 2>/dev/null"), acl);
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_EQ(after.st_mode, before.st_mode);
          } else {
            EXPECT_TRUE(c.forced_left());
          }
        } else {
          EXPECT_EQ(r.code, 1);
          EXPECT_EQ(r.err, "vermola-data: " + c.refused +
                               (std::string(command) == "import" ? "; nothing was added\n"
                                                                 : "; nothing was changed\n"));
          EXPECT_EQ(ReadFileBytes("vermola.dat"), old);
          EXPECT_EQ(stat_of("vermola.dat").st_ino, before.st_ino);
        }
        EXPECT_TRUE(Temporaries().empty());
      }
    }
  }
}

}  // namespace
