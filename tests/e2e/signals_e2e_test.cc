// Signals, stops and limits on the real program: stops and continues in any order leave it idle
// and redrawn; Ctrl-Z suspends it as other full-screen programs are suspended; a write cut off by
// a file size limit or by a closed pipe is an I/O error and nothing more; the break and
// termination signals end long work on a large data file at once, the terminal given back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/datagen.h"
#include "tests/e2e/operator.h"
#include "tests/e2e/tmux_driver.h"
#include "tests/records.h"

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

ProcessTimes TimesOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return {};
  // From the state on: state is field 3 of the line, utime and stime are fields 14 and 15.
  std::istringstream fields(stat.substr(name_end + 1));
  std::vector<std::string> f(13);
  for (std::string& field : f) fields >> field;
  return {f[0].empty() ? '?' : f[0][0], std::stol(f[11]) + std::stol(f[12])};
}

// Expects the process running (not stopped) and idle: no CPU time used over a second once it has
// settled. A process that polls in a loop uses the whole second.
void ExpectIdle(int pid) {
  for (int waited = 0; TimesOf(pid).state == 'T' && waited < 3000; waited += 10) SleepMs(10);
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
  for (int waited = 0; pane.Stops() < 2 && waited < 3000; waited += 10) SleepMs(10);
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

// Long work on a data file of three million applicants: the load, the sort and the report each
// take long enough here that a signal or the break comes while nobody reads keys. Each must end
// the run at once, by that signal (SIGTERM) or as the break does (Ctrl-C: "^C", exit code 255),
// with the terminal given back, well before the work could have finished.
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
    std::filesystem::create_symlink(Directory + "/vermola.dat", pane.dir() + "/vermola.dat");
  }

  static inline std::string Directory;
  static inline uint64_t LiveRecords = 0;
};

// How the work is cut short.
enum class Interruption { kTerm, kBreak };

void Interrupt(TmuxPane& pane, Interruption how) {
  if (how == Interruption::kTerm) {
    kill(pane.ProgramPid(), SIGTERM);
  } else {
    pane.SendKeys({"C-c"});
  }
}

// Waits for the end of the run; true when the screen never showed marker meanwhile.
bool EndsWithout(TmuxPane& pane, std::string_view marker, int timeout_ms = 5000) {
  bool shown = false;
  const int64_t deadline = NowMs() + timeout_ms;
  while (pane.ExitCode() == -1 && NowMs() < deadline) {
    shown = shown || pane.Screen().find(marker) != std::string::npos;
    SleepMs(5);
  }
  return !shown;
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

// Goes from the menu through the load and on to the sort's direction question, by surname.
::testing::AssertionResult ToTheSort(TmuxPane& pane) {
  if (auto r = AtMenu(pane); !r) return r;
  pane.SendKeys({"5"});
  if (auto r = Answer(pane, kNamePrompt, "/dev/null"); !r) return r;
  if (auto r = Press(pane, kSortQuestion, "Enter"); !r) return r;
  if (!pane.WaitForText("7.Speciality")) return ::testing::AssertionFailure() << pane.Screen();
  pane.SendKeys({"2"});
  return WaitForPrompt(pane, kDirectionQuestion);
}

// The load and the sort, undisturbed: how long each takes here, from its key to the next prompt.
struct Durations {
  int64_t load_ms = 0;
  int64_t sort_ms = 0;
};

::testing::AssertionResult Measure(void (*link)(TmuxPane&), Durations* d) {
  TmuxPane pane;
  link(pane);
  if (auto r = AtMenu(pane); !r) return r;
  int64_t start = NowMs();
  pane.SendKeys({"5"});
  if (auto r = WaitForPrompt(pane, kNamePrompt, 30000); !r) return r;
  d->load_ms = NowMs() - start;
  pane.Type("/dev/null");
  pane.SendKeys({"Enter"});
  if (auto r = Press(pane, kSortQuestion, "Enter"); !r) return r;
  if (!pane.WaitForText("7.Speciality")) return ::testing::AssertionFailure() << pane.Screen();
  pane.SendKeys({"2"});
  if (auto r = WaitForPrompt(pane, kDirectionQuestion); !r) return r;
  start = NowMs();
  pane.SendKeys({"Enter"});
  if (auto r = WaitForPrompt(pane, kSelectionQuestion, 60000); !r) return r;
  d->sort_ms = NowMs() - start;
  return ::testing::AssertionSuccess();
}

// The size of a file; 0 while it is missing.
uint64_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The time from the start of a phase of phase_ms, interrupted at a quarter of it, by which the
// run has ended if it ended at once: before half of the rest of the work could have been done.
int64_t EndedEarly(int64_t phase_ms) {
  const int64_t interrupted_at = phase_ms / 4;
  return interrupted_at + (phase_ms - interrupted_at) / 2;
}

// Too short a phase cannot show that the run ended before the phase did.
constexpr int64_t kShortestPhaseMs = 300;

TEST_F(LongWorkE2e, TheLoadAndTheSortEndAtOnce) {
  Durations took;
  ASSERT_TRUE(Measure(LinkDataFile, &took));
  std::printf("load %lld ms, sort %lld ms\n", static_cast<long long>(took.load_ms),
              static_cast<long long>(took.sort_ms));
  // A phase too quick to be cut short is passed over; with neither left the test has nothing to
  // show.
  if (took.load_ms < kShortestPhaseMs && took.sort_ms < kShortestPhaseMs) {
    GTEST_SKIP() << "the load and the sort are both too quick here to be cut short";
  }
  for (Interruption how : {Interruption::kTerm, Interruption::kBreak}) {
    SCOPED_TRACE(how == Interruption::kTerm ? "SIGTERM" : "Ctrl-C");
    if (took.load_ms >= kShortestPhaseMs) {
      SCOPED_TRACE("during the load");
      TmuxPane pane;
      LinkDataFile(pane);
      ASSERT_TRUE(AtMenu(pane));
      const int64_t start = NowMs();
      pane.SendKeys({"5"});
      SleepMs(static_cast<int>(took.load_ms / 4));
      Interrupt(pane, how);
      EXPECT_TRUE(EndsWithout(pane, kNamePrompt));
      EXPECT_LT(NowMs() - start, EndedEarly(took.load_ms));
      ExpectEndedBy(pane, how);
    }
    if (took.sort_ms >= kShortestPhaseMs) {
      SCOPED_TRACE("during the sort");
      TmuxPane pane;
      LinkDataFile(pane);
      ASSERT_TRUE(ToTheSort(pane));
      const int64_t start = NowMs();
      pane.SendKeys({"Enter"});
      SleepMs(static_cast<int>(took.sort_ms / 4));
      Interrupt(pane, how);
      EXPECT_TRUE(EndsWithout(pane, kSelectionQuestion));
      EXPECT_LT(NowMs() - start, EndedEarly(took.sort_ms));
      ExpectEndedBy(pane, how);
    }
  }
}

// The report is cut short once it has begun: the file holds less than the whole report.
TEST_F(LongWorkE2e, TheReportEndsAtOnce) {
  const uint64_t whole = (167 + 2) + (170 + 2) + LiveRecords * (169 + 2);
  for (Interruption how : {Interruption::kTerm, Interruption::kBreak}) {
    SCOPED_TRACE(how == Interruption::kTerm ? "SIGTERM" : "Ctrl-C");
    TmuxPane pane;
    LinkDataFile(pane);
    ASSERT_TRUE(AtMenu(pane));
    pane.SendKeys({"5"});
    ASSERT_TRUE(Answer(pane, kNamePrompt, "report.txt"));
    ASSERT_TRUE(Press(pane, kSortQuestion, "Escape"));
    const std::string report = pane.dir() + "/report.txt";
    for (int waited = 0; SizeOf(report) == 0 && waited < 5000; ++waited) SleepMs(1);
    Interrupt(pane, how);
    EXPECT_TRUE(EndsWithout(pane, "Данные записаны"));
    ExpectEndedBy(pane, how);
    const uint64_t written = SizeOf(report);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, whole) << "the report was written whole before the run ended";
  }
}

}  // namespace
