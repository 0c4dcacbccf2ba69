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

}  // namespace
