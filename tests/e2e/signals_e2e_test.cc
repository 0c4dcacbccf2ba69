// Signals, stops and limits on the real program: stops and continues in any order leave it idle
// and redrawn; Ctrl-Z suspends it as other full-screen programs are suspended; a write cut off by
// a file size limit or by a closed pipe is an I/O error and nothing more; the break and
// termination signals end long work on a large data file at once, the terminal given back.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/datagen.h"
#include "tests/e2e/operator.h"
#include "tests/e2e/tmux_driver.h"
#include "tests/support/records.h"

namespace {

constexpr char kIoError[] = "Ошибка ввода-вывода";

class SignalsE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!TmuxAvailable(&why)) GTEST_SKIP() << why;
  }
};

// The process's state letter (R, S, T, ...) and the CPU time it has used, in clock ticks; '?'
// when it is gone.
struct ProcessTimes {
  char state = '?';
  long ticks = -1;
};

// The whole of a file under /proc; empty when it cannot be read, as once its process has gone,
// which may happen in the middle of the read.
std::string ProcFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string content;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof(buffer))) > 0) content.append(buffer, static_cast<size_t>(n));
  close(fd);
  return n < 0 ? "" : content;
}

ProcessTimes TimesOf(int pid) {
  const std::string stat = ProcFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return {};
  // From the state on: state is field 3 of the line, utime and stime are fields 14 and 15.
  std::istringstream fields(stat.substr(name_end + 1));
  char state = '?';
  std::string skipped;
  long user = 0;
  long system = 0;
  fields >> state;
  for (int i = 0; i < 10; ++i) fields >> skipped;
  if (!(fields >> user >> system)) return {};
  return {state, user + system};
}

// Expects the process running (not stopped) and idle: no CPU time used over a second once it has
// settled. A process that polls in a loop uses the whole second.
void ExpectIdle(int pid) {
  for (const int64_t deadline = NowMs() + kPatienceMs;
       TimesOf(pid).state == 'T' && NowMs() < deadline;) {
    SleepMs(10);
  }
  SleepMs(200);
  const ProcessTimes before = TimesOf(pid);
  EXPECT_NE(before.state, 'T');
  SleepMs(1000);
  const ProcessTimes after = TimesOf(pid);
  EXPECT_EQ(after.ticks, before.ticks) << "CPU time used while waiting for a key";
}

TEST_F(SignalsE2e, StopsAndContinuesInAnyOrderLeaveItIdleWithTheScreenRedrawn) {
  TmuxPane pane;
  ASSERT_TRUE(AtMenu(pane));
  const int pid = pane.ProgramPid();
  ASSERT_GT(pid, 0);
  // The signals of each step go one right after another; the shell continues every stop with
  // fg, as an operator would.
  const std::vector<std::vector<int>> steps = {
      {SIGTSTP},          {SIGSTOP},          {SIGCONT},
      {SIGTSTP, SIGCONT}, {SIGSTOP, SIGTSTP}, {SIGTSTP, SIGTSTP, SIGCONT, SIGSTOP},
  };
  for (const std::vector<int>& signals : steps) {
    std::string name;
    for (int sig : signals) name += std::string(sigabbrev_np(sig)) + " ";
    SCOPED_TRACE(name);
    for (int sig : signals) ASSERT_EQ(kill(pid, sig), 0);
    SleepMs(300);
    ExpectIdle(pid);
    EXPECT_TRUE(AtMenu(pane));
  }
  EXPECT_GE(pane.Stops(), 4);
  pane.SendKeys({"0"});
  ASSERT_TRUE(pane.WaitForExit()) << pane.Screen();
  EXPECT_EQ(pane.ExitCode(), 0);
}

// Ctrl-Z in the middle of an entry line and at a pause: the terminal is given back as the shell
// needs it, and fg brings the screen back where it was; the byte is no key, so the line goes on
// and the pause still waits.
TEST_F(SignalsE2e, CtrlZSuspendsAndFgGoesOnWhereItWas) {
  TmuxPane pane;
  ASSERT_TRUE(AtMenu(pane));
  const int pid = pane.ProgramPid();
  pane.SendKeys({"3"});
  ASSERT_TRUE(WaitForPrompt(pane, "Регистрационный номер: "));
  pane.Type("51");
  ASSERT_TRUE(WaitForPrompt(pane, "Регистрационный номер: 51"));
  pane.SendKeys({"C-z"});
  const std::string stty = pane.TtyModesWhileStopped();
  EXPECT_TRUE(HasMode(stty, "echo")) << stty;
  EXPECT_TRUE(HasMode(stty, "icanon")) << stty;
  EXPECT_TRUE(HasMode(stty, "isig")) << stty;
  ASSERT_TRUE(WaitForPrompt(pane, "Регистрационный номер: 51")) << pane.Screen();
  EXPECT_EQ(pane.Format("#{alternate_on} #{keypad_cursor_flag}"), "1 1");
  ExpectIdle(pid);
  pane.Type("7");
  pane.SendKeys({"Enter"});
  ASSERT_TRUE(WaitForPrompt(pane, kPause)) << pane.Screen();
  EXPECT_NE(pane.Screen().find("Регистрационный номер: 517\nЗапись не найдена"), std::string::npos)
      << pane.Screen();

  pane.SendKeys({"C-z"});
  for (const int64_t deadline = NowMs() + kPatienceMs; pane.Stops() < 2 && NowMs() < deadline;) {
    SleepMs(10);
  }
  EXPECT_EQ(pane.Stops(), 2);
  ExpectIdle(pid);
  EXPECT_TRUE(WaitForPrompt(pane, kPause)) << pane.Screen();
  EXPECT_TRUE(BackAtMenu(pane));
}

std::string EightApplicants() {
  std::string file;
  for (uint16_t code = 1; code <= 8; ++code) {
    file += DataFileBytes({MakeApplicant({.code = code, .sec_name = "Петров"})});
  }
  return file;
}

// Fills the entry form with one applicant and declines to go on.
::testing::AssertionResult FillForm(TmuxPane& pane) {
  for (const char* row :
       {"Регистрационный номер: ", "Фамилия:               ", "Имя:                   ",
        "Отчество:              ", "Год рождения:          ", "Учебное заведение:     ",
        "Год окончания:         ", "Адрес:                 "}) {
    if (auto r = Answer(pane, row, "1"); !r) return r;
  }
  if (auto r = Press(pane, "Медаль [y/n] ?", "Escape"); !r) return r;
  return Answer(pane, "Специальность:         ", "1");
}

// SIGXFSZ and SIGPIPE would end the program with the terminal raw: the write fails instead, and
// the operator is told like for any other failed write.
TEST_F(SignalsE2e, AFileSizeLimitOrAClosedPipeIsAnIoError) {
  {
    SCOPED_TRACE("adding with the data file at its size limit");
    PaneOptions options;
    options.limits = "ulimit -f 2;";  // 1024 bytes: the ninth record fits only in part
    TmuxPane pane(options);
    const std::string data = EightApplicants();
    { std::ofstream(pane.dir() + "/vermola.dat", std::ios::binary) << data; }
    ASSERT_TRUE(AtMenu(pane));
    pane.SendKeys({"2"});
    ASSERT_TRUE(FillForm(pane));
    ASSERT_TRUE(WaitForPrompt(pane, kPause)) << pane.Screen();
    EXPECT_NE(pane.Screen().find(kIoError), std::string::npos) << pane.Screen();
    EXPECT_EQ(pane.ReadFile("vermola.dat"), data) << "a partial record was left";
    ASSERT_TRUE(BackAtMenu(pane));
  }
  {
    SCOPED_TRACE("the report to standard output, a pipe whose reader has gone");
    PaneOptions options;
    options.redirections = "| true";
    TmuxPane pane(options);
    { std::ofstream(pane.dir() + "/vermola.dat", std::ios::binary) << EightApplicants(); }
    ASSERT_TRUE(AtMenu(pane));
    pane.SendKeys({"5"});
    ASSERT_TRUE(Answer(pane, "Имя файла: ", ""));
    ASSERT_TRUE(Press(pane, "Сортировать данные [y/n] ?", "Escape"));
    ASSERT_TRUE(WaitForPrompt(pane, kPause)) << pane.Screen();
    EXPECT_NE(pane.Screen().find(kIoError), std::string::npos) << pane.Screen();
    ASSERT_TRUE(BackAtMenu(pane));
    pane.SendKeys({"0"});
    ASSERT_TRUE(pane.WaitForExit()) << pane.Screen();
    ExpectTerminalGivenBack(pane);
  }
}

// An import from a pipe whose writer pauses holds no lock while it waits for the rest: the
// operator's add goes through at once meanwhile, and the import keeps it.
TEST_F(SignalsE2e, AnAddGoesThroughWhileAnImportWaitsForItsInput) {
  TmuxPane pane;
  const std::string data = EightApplicants();
  const std::string data_file = pane.dir() + "/vermola.dat";
  { std::ofstream(data_file, std::ios::binary) << data; }
  std::string csv = "code,secname\r\n";
  for (int i = 0; i < 200; ++i) csv += std::to_string(1000 + i) + ",Новиков\r\n";
  const size_t half = csv.find("\r\n", csv.size() / 2) + 2;
  int input[2];
  ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
  const std::string said = pane.dir() + "/import-said";
  const pid_t import = fork();
  if (import == 0) {
    const int out = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(input[0], STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    execl(VERMOLA_DATA_BINARY, VERMOLA_DATA_BINARY, "import", "-f", data_file.c_str(), "-",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // However the test ends, the import's input ends and the import is waited for.
  struct Ending {
    int* input;
    pid_t child;
    ~Ending() {
      for (int i = 0; i < 2; ++i) {
        if (input[i] >= 0) close(input[i]);
      }
      if (child > 0) waitpid(child, nullptr, 0);
    }
  } ending{input, import};
  ASSERT_EQ(write(input[1], csv.data(), half), static_cast<ssize_t>(half));
  // The first half read, the import waiting for more.
  for (const int64_t deadline = NowMs() + kPatienceMs; NowMs() < deadline; SleepMs(10)) {
    int unread = -1;
    if (ioctl(input[0], FIONREAD, &unread) == 0 && unread == 0) break;
  }
  ASSERT_TRUE(AtMenu(pane));
  pane.SendKeys({"2"});
  ASSERT_TRUE(FillForm(pane));
  // Stored: the form asks for another (a failed add shows the error and pauses instead).
  ASSERT_TRUE(Press(pane, "Продолжить ввод [y/n] ?", "Escape")) << pane.Screen();
  ASSERT_TRUE(WaitForPrompt(pane, kPause)) << pane.Screen();
  EXPECT_EQ(pane.Screen().find(kIoError), std::string::npos) << pane.Screen();
  const std::string added = pane.ReadFile("vermola.dat");
  EXPECT_EQ(added.size(), data.size() + kApplicantSize) << "the operator's record is not there";
  ASSERT_EQ(write(input[1], csv.data() + half, csv.size() - half),
            static_cast<ssize_t>(csv.size() - half));
  close(input[1]);
  input[1] = -1;
  int status = 0;
  ASSERT_EQ(waitpid(import, &status, 0), import);
  ending.child = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << pane.ReadFile("import-said");
  EXPECT_EQ(pane.ReadFile("import-said"), "200 records added to " + data_file + "\n");
  const std::string after = pane.ReadFile("vermola.dat");
  EXPECT_EQ(after.substr(0, added.size()), added) << "the import lost the operator's record";
  EXPECT_EQ(after.size(), added.size() + size_t{200} * kApplicantSize);
  ASSERT_TRUE(BackAtMenu(pane));
}

// Long work on a data file of three million applicants: the load, the sort and the report each
// run long enough here that a signal or the break comes while nobody reads keys. Each must end
// the run at once, by that signal (SIGTERM) or as the break does (Ctrl-C: "^C", exit code 255),
// with the terminal given back: before the next prompt, and with the work left undone. Ended at
// the next key read instead, the run would show no prompt either, but only after finishing the
// work; so each case looks at what was done: how far the file was read, how much CPU the sort
// used, how much of the report was written. Nothing here goes by the time the work takes, which a
// busy machine stretches at will.
class LongWorkE2e : public ::testing::Test {
 protected:
  static constexpr uint32_t kBlockRecords = 100000;
  static constexpr int kBlocks = 30;

  static void SetUpTestSuite() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vermola-long-work-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    Directory = pattern;
    GeneratorOptions options;
    options.count = kBlockRecords;
    const std::vector<Applicant> block = GenerateApplicants(options);
    std::ofstream out(Directory + "/vermola.dat", std::ios::binary);
    for (int i = 0; i < kBlocks; ++i) {
      out.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(block.size() * sizeof(Applicant)));
    }
    LiveRecords = 0;
    for (const Applicant& a : block) LiveRecords += IsDeleted(a) ? 0 : kBlocks;
  }

  static void TearDownTestSuite() {
    std::error_code ignored;
    if (!Directory.empty()) std::filesystem::remove_all(Directory, ignored);
  }

  void SetUp() override {
    std::string why;
    if (!TmuxAvailable(&why)) GTEST_SKIP() << why;
    ASSERT_FALSE(Directory.empty()) << "cannot make the large data file";
  }

  // A pane at the menu with the large data file as its vermola.dat.
  static void LinkDataFile(TmuxPane& pane) {
    std::filesystem::create_symlink(DataFile(), pane.dir() + "/vermola.dat");
  }

  static std::string DataFile() { return Directory + "/vermola.dat"; }
  static uint64_t DataFileSize() {
    return uint64_t{kBlockRecords} * kBlocks * static_cast<uint64_t>(sizeof(Applicant));
  }

  static inline std::string Directory;
  static inline uint64_t LiveRecords = 0;
};

// How long the tests wait for a stretch of the long work to begin or to end.
constexpr int kLongWorkPatienceMs = 3 * kPatienceMs;

// How the work is cut short.
enum class Interruption { kTerm, kBreak };

const char* NameOf(Interruption how) { return how == Interruption::kTerm ? "SIGTERM" : "Ctrl-C"; }

void Interrupt(TmuxPane& pane, Interruption how) {
  if (how == Interruption::kTerm) {
    kill(pane.ProgramPid(), SIGTERM);
  } else {
    pane.SendKeys({"C-c"});
  }
}

// Waits for the end of the run; true when the screen never showed marker meanwhile.
bool EndsWithout(TmuxPane& pane, std::string_view marker, int timeout_ms = kLongWorkPatienceMs) {
  bool shown = false;
  const int64_t deadline = NowMs() + timeout_ms;
  while (pane.ExitCode() == -1 && NowMs() < deadline) {
    shown = shown || pane.Screen().find(marker) != std::string::npos;
    SleepMs(5);
  }
  return !shown && pane.Screen().find(marker) == std::string::npos;
}

void ExpectEndedBy(TmuxPane& pane, Interruption how) {
  ASSERT_TRUE(pane.WaitForExit(0)) << pane.Screen();
  if (how == Interruption::kTerm) {
    EXPECT_EQ(pane.ExitCode(), 128 + SIGTERM);
  } else {
    EXPECT_EQ(pane.ExitCode(), 255);
    EXPECT_NE(pane.Screen().find("^C"), std::string::npos) << pane.Screen();
  }
  ExpectTerminalGivenBack(pane);
}

constexpr char kNamePrompt[] = "Имя файла: ";
constexpr char kSortQuestion[] = "Сортировать данные [y/n] ?";
constexpr char kDirectionQuestion[] = "Сортировать по возрастанию [y/n] ?";
constexpr char kSelectionQuestion[] = "Делать выборку по ключевому полю [y/n] ?";

// Whether the terminal's signal keys are on. The program turns them on only for its long work,
// when it reads no keys, and off again before it reads the next; so they are on from the moment
// its long work has begun (and again once it has ended and given the terminal back).
bool SignalKeysOn(const std::string& tty) {
  const int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct termios modes;
  const bool on = tcgetattr(fd, &modes) == 0 && (modes.c_lflag & ISIG) != 0;
  close(fd);
  return on;
}

// Waits until the program's long work has begun.
::testing::AssertionResult LongWorkBegun(TmuxPane& pane, int timeout_ms = kLongWorkPatienceMs) {
  const std::string tty = pane.Format("#{pane_tty}");
  const int64_t deadline = NowMs() + timeout_ms;
  while (!SignalKeysOn(tty)) {
    if (pane.ExitCode() != -1 || NowMs() >= deadline) {
      return ::testing::AssertionFailure() << "no long work began\n" << pane.Screen();
    }
    SleepMs(1);
  }
  return ::testing::AssertionSuccess();
}

// How far process pid has read file through the descriptor it holds for it; -1 while it holds
// none.
int64_t ReadOffset(int pid, const std::string& file) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code error;
  const std::string target = std::filesystem::canonical(file, error).string();
  DIR* fds = opendir((proc + "/fd").c_str());
  if (fds == nullptr) return -1;
  int64_t offset = -1;
  while (const dirent* entry = readdir(fds)) {
    char link[4096];
    const ssize_t length = readlink((proc + "/fd/" + entry->d_name).c_str(), link, sizeof(link));
    if (length <= 0 || std::string_view(link, static_cast<size_t>(length)) != target) continue;
    std::istringstream info(ProcFile(proc + "/fdinfo/" + entry->d_name));
    std::string key;
    if (info >> key >> offset && key == "pos:") break;
    offset = -1;
  }
  closedir(fds);
  return offset;
}

// The size of a file; 0 while it is missing.
uint64_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The load of the large file, read in pieces: interrupted once the first piece is in, it stops
// reading within the piece it is in, far from the file's end.
TEST_F(LongWorkE2e, TheLoadEndsAtOnce) {
  for (Interruption how : {Interruption::kTerm, Interruption::kBreak}) {
    SCOPED_TRACE(NameOf(how));
    TmuxPane pane;
    LinkDataFile(pane);
    ASSERT_TRUE(AtMenu(pane));
    const int pid = pane.ProgramPid();
    pane.SendKeys({"5"});
    int64_t offset = -1;
    for (const int64_t deadline = NowMs() + kLongWorkPatienceMs;
         offset <= 0 && NowMs() < deadline;) {
      offset = ReadOffset(pid, DataFile());
    }
    ASSERT_GT(offset, 0) << "the read was not seen under way";
    Interrupt(pane, how);
    // How far the read gets, seen until the program is gone: it had the whole file read were
    // the interruption left for the next key read.
    int64_t furthest = offset;
    while (TimesOf(pid).state != '?' && TimesOf(pid).state != 'Z') {
      furthest = std::max(furthest, ReadOffset(pid, DataFile()));
    }
    EXPECT_LT(static_cast<uint64_t>(furthest), DataFileSize() / 10 * 9)
        << "the load read on after the interruption";
    EXPECT_TRUE(EndsWithout(pane, kNamePrompt));
    ExpectEndedBy(pane, how);
  }
}

// The sort by address ascending, the slowest: interrupted once it has used a tenth of a second of
// CPU, it uses less than that after the interruption. Left to run on, it would use what the rest
// of a whole sort of three million addresses takes, several times that.
TEST_F(LongWorkE2e, TheSortEndsAtOnce) {
  constexpr long kTicksBefore = 10;  // clock ticks of 10 ms
  for (Interruption how : {Interruption::kTerm, Interruption::kBreak}) {
    SCOPED_TRACE(NameOf(how));
    TmuxPane pane;
    LinkDataFile(pane);
    ASSERT_TRUE(AtMenu(pane));
    const int pid = pane.ProgramPid();
    pane.SendKeys({"5"});
    ASSERT_TRUE(Answer(pane, kNamePrompt, "/dev/null"));
    ASSERT_TRUE(Press(pane, kSortQuestion, "Enter"));
    ASSERT_TRUE(pane.WaitForText("7.Speciality")) << pane.Screen();
    pane.SendKeys({"6"});
    ASSERT_TRUE(WaitForPrompt(pane, kDirectionQuestion));
    const long idle = TimesOf(pid).ticks;
    pane.SendKeys({"Enter"});
    ASSERT_TRUE(LongWorkBegun(pane));
    long before = 0;
    for (const int64_t deadline = NowMs() + kLongWorkPatienceMs;
         before < kTicksBefore && pane.ExitCode() == -1 && NowMs() < deadline;) {
      before = TimesOf(pid).ticks - idle;
    }
    ASSERT_GE(before, kTicksBefore) << pane.Screen();
    ASSERT_EQ(pane.Screen().find(kSelectionQuestion), std::string::npos)
        << "the sort ended before it was seen under way";
    Interrupt(pane, how);
    long after = 0;
    for (ProcessTimes t = TimesOf(pid); t.state != '?' && t.state != 'Z'; t = TimesOf(pid)) {
      after = t.ticks - idle - before;
    }
    EXPECT_LT(after, before) << "the sort went on after the interruption";
    EXPECT_TRUE(EndsWithout(pane, kSelectionQuestion));
    ExpectEndedBy(pane, how);
  }
}

// The report is cut short once it has begun: the file holds more than nothing and less than the
// whole report.
TEST_F(LongWorkE2e, TheReportEndsAtOnce) {
  const uint64_t whole = (167 + 2) + (170 + 2) + LiveRecords * (169 + 2);
  for (Interruption how : {Interruption::kTerm, Interruption::kBreak}) {
    SCOPED_TRACE(NameOf(how));
    TmuxPane pane;
    LinkDataFile(pane);
    ASSERT_TRUE(AtMenu(pane));
    pane.SendKeys({"5"});
    ASSERT_TRUE(Answer(pane, kNamePrompt, "report.txt"));
    ASSERT_TRUE(Press(pane, kSortQuestion, "Escape"));
    const std::string report = pane.dir() + "/report.txt";
    for (int64_t deadline = NowMs() + kLongWorkPatienceMs;
         SizeOf(report) == 0 && NowMs() < deadline;) {
      SleepMs(1);
    }
    Interrupt(pane, how);
    EXPECT_TRUE(EndsWithout(pane, "Данные записаны"));
    ExpectEndedBy(pane, how);
    const uint64_t written = SizeOf(report);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, whole) << "the report was written whole before the run ended";
  }
}

}  // namespace
