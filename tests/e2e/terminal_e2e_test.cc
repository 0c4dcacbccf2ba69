// The program on a real terminal: what the menu looks like, the ways out, the terminal left as it
// was found, sizes, the locale, and the lack of a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/operator.h"
#include "tests/e2e/tmux_driver.h"

namespace {

const std::vector<std::string>& kMenuRows = MenuRows();
const char kMenuLastRow[] = "0. Закончить работу";

// The menu's rows as a terminal of rows rows shows them, from model row first (1-based) on, and
// blank rows below.
std::vector<std::string> MenuAsShown(int first, int rows) {
  std::vector<std::string> shown;
  for (int row = first; row < first + rows; ++row) {
    shown.push_back(row <= static_cast<int>(kMenuRows.size()) ? kMenuRows[row - 1] : "");
  }
  return shown;
}

std::string Joined(const std::vector<std::string>& rows) {
  std::string text;
  for (size_t i = 0; i < rows.size(); ++i) text += (i > 0 ? "\n" : "") + rows[i];
  return text;
}

// Whether `stty -a` output lists mode as on ("echo", not "-echo").
class TerminalE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!TmuxAvailable(&why)) GTEST_SKIP() << why;
  }
};

TEST_F(TerminalE2e, MenuFillsTheScreenWithTheCursorBelowIt) {
  TmuxPane pane;
  ASSERT_TRUE(pane.WaitForText(kMenuLastRow)) << pane.Screen();
  EXPECT_EQ(pane.Rows(), MenuAsShown(1, 25));
  EXPECT_EQ(pane.Cursor(), std::make_pair(1, 11));
  EXPECT_EQ(pane.Format("#{alternate_on} #{keypad_cursor_flag}"), "1 1");
}

// On a terminal with an alternate screen (tmux-256color) the last words are written on the
// shell's screen after the run; on one without (linux) the run's picture stays. Either way the
// shell goes on in the row below them.
TEST_F(TerminalE2e, LeavingTheMenuSaysGoodByeAndGivesTheTerminalBack) {
  struct Case {
    const char* key;
    const char* term;
  };
  for (const Case& c :
       {Case{"Escape", "tmux-256color"}, Case{"0", "tmux-256color"}, Case{"Escape", "linux"}}) {
    SCOPED_TRACE(std::string(c.key) + " on " + c.term);
    PaneOptions options;
    options.term = c.term;
    TmuxPane pane(options);
    ASSERT_TRUE(pane.WaitForText(kMenuLastRow)) << pane.Screen();
    pane.SendKeys({c.key});
    ASSERT_TRUE(pane.WaitForExit()) << pane.Screen();
    EXPECT_EQ(pane.ExitCode(), 0);
    EXPECT_EQ(pane.Screen(), "Good bye");
    EXPECT_EQ(pane.Cursor(), std::make_pair(1, 2));
    ExpectTerminalGivenBack(pane);
  }
}

TEST_F(TerminalE2e, TheBreakAtTheMenuEndsWith255AndLeavesTheCaret) {
  std::vector<std::string> menu_and_caret = kMenuRows;
  menu_and_caret.push_back("^C");
  struct Case {
    const char* name;
    bool by_signal;
    const char* term;
    std::string screen;
    int cursor_row;
  };
  const Case cases[] = {
      {"Ctrl-C", false, "tmux-256color", "^C", 2},
      {"SIGINT from elsewhere", true, "tmux-256color", "^C", 2},
      {"Ctrl-C, no alternate screen", false, "linux", Joined(menu_and_caret), 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaneOptions options;
    options.term = c.term;
    TmuxPane pane(options);
    ASSERT_TRUE(pane.WaitForText(kMenuLastRow)) << pane.Screen();
    if (c.by_signal) {
      ASSERT_EQ(kill(pane.ProgramPid(), SIGINT), 0);
    } else {
      pane.SendKeys({"C-c"});
    }
    ASSERT_TRUE(pane.WaitForExit()) << pane.Screen();
    EXPECT_EQ(pane.ExitCode(), 255);
    EXPECT_EQ(pane.Screen(), c.screen);
    EXPECT_EQ(pane.Cursor(), std::make_pair(1, c.cursor_row));
    ExpectTerminalGivenBack(pane);
  }
}

TEST_F(TerminalE2e, CtrlLRedrawsOverWhatElseWroteOnTheTerminal) {
  TmuxPane pane;
  ASSERT_TRUE(pane.WaitForText(kMenuLastRow)) << pane.Screen();
  int tty = open(pane.Format("#{pane_tty}").c_str(), O_WRONLY | O_NOCTTY);
  ASSERT_GE(tty, 0);
  const char kScribble[] = "\033[2;1HSCRIBBLE";
  ASSERT_EQ(write(tty, kScribble, sizeof(kScribble) - 1),
            static_cast<ssize_t>(sizeof(kScribble) - 1));
  close(tty);
  ASSERT_TRUE(pane.WaitForText("SCRIBBLE")) << pane.Screen();
  pane.SendKeys({"C-l"});
  EXPECT_TRUE(pane.WaitForRows(MenuAsShown(1, 25))) << pane.Screen();
  EXPECT_EQ(pane.Cursor(), std::make_pair(1, 11));
}

TEST_F(TerminalE2e, ASmallTerminalShowsTheRowsAroundTheCursor) {
  struct Case {
    int rows;
    int first_shown;  // model row at the top of the terminal
  };
  // The cursor waits at row 11, under the menu.
  for (const Case& c : {Case{24, 1}, Case{11, 1}, Case{8, 4}}) {
    SCOPED_TRACE(c.rows);
    PaneOptions options;
    options.rows = c.rows;
    TmuxPane pane(options);
    ASSERT_TRUE(pane.WaitForText(kMenuLastRow)) << pane.Screen();
    EXPECT_EQ(pane.Rows(), MenuAsShown(c.first_shown, c.rows));
    EXPECT_EQ(pane.Cursor(), std::make_pair(1, 11 - c.first_shown + 1));
  }
}

TEST_F(TerminalE2e, ANarrowTerminalFollowsTheCursorSideways) {
  PaneOptions options;
  options.columns = 20;
  TmuxPane pane(options);
  ASSERT_TRUE(pane.WaitForText("0. Закончить работу")) << pane.Screen();
  EXPECT_EQ(pane.Rows()[0], "Vermola 1.0: база да");
  // Browse without a data file: its message on row 11, then the pause on row 12 leaves the
  // cursor at column 26, after its prompt: columns 7 to 26 are shown.
  pane.SendKeys({"1"});
  ASSERT_TRUE(pane.WaitForText("any key to continue")) << pane.Screen();
  std::vector<std::string> rows = pane.Rows();
  EXPECT_EQ(rows[0], "a 1.0: база данных а");
  EXPECT_EQ(rows[10], ": нет данных");
  EXPECT_EQ(rows[11], "any key to continue");
  EXPECT_EQ(pane.Cursor(), std::make_pair(20, 12));
}

TEST_F(TerminalE2e, ResizingRedrawsAtOnce) {
  TmuxPane pane;
  ASSERT_TRUE(pane.WaitForText(kMenuLastRow)) << pane.Screen();
  // Shrinking drops the top rows of the terminal's picture for good; only a redraw brings them
  // back when it grows again.
  pane.Resize(80, 5);
  ASSERT_TRUE(pane.WaitForText("3. Удалить запись\n4.")) << pane.Screen();
  pane.Resize(100, 30);
  ASSERT_TRUE(pane.WaitForText(kMenuRows[0])) << pane.Screen();
  EXPECT_EQ(pane.Rows(), MenuAsShown(1, 30));
  EXPECT_EQ(pane.Cursor(), std::make_pair(1, 11));
}

TEST_F(TerminalE2e, UnsetLocaleStillShowsCyrillic) {
  PaneOptions options;
  options.lang = "";
  TmuxPane pane(options);
  ASSERT_TRUE(pane.WaitForText(kMenuLastRow)) << pane.Screen();
  EXPECT_EQ(pane.Rows(), MenuAsShown(1, 25));
}

TEST_F(TerminalE2e, RedirectedOutputGetsNothingOfTheScreen) {
  PaneOptions options;
  options.redirections = "> report.txt";
  TmuxPane pane(options);
  ASSERT_TRUE(pane.WaitForText(kMenuLastRow)) << pane.Screen();
  pane.SendKeys({"0"});
  ASSERT_TRUE(pane.WaitForExit()) << pane.Screen();
  EXPECT_EQ(pane.ExitCode(), 0);
  EXPECT_EQ(pane.Screen(), "Good bye");
  EXPECT_TRUE(pane.HasFile("report.txt"));
  EXPECT_EQ(pane.ReadFile("report.txt"), "");
}

TEST_F(TerminalE2e, UnknownTerminalTypeGivesOneLineAndExit1) {
  PaneOptions options;
  options.term = "vermola-no-such-terminal";
  TmuxPane pane(options);
  ASSERT_TRUE(pane.WaitForExit()) << pane.Screen();
  EXPECT_EQ(pane.ExitCode(), 1);
  EXPECT_EQ(pane.Screen(), "vermola: unknown terminal type \"vermola-no-such-terminal\" (TERM)");
  ExpectTerminalGivenBack(pane);
}

// Every signal whose default action ends the process ends it by that signal, the terminal given
// back first: 32 and 33 too, which the C library keeps for itself (below its SIGRTMIN). SIGSEGV,
// SIGABRT, SIGSYS, SIGTRAP and SIGXCPU take the fatal path: the terminal is given back from the
// handler.
TEST_F(TerminalE2e, TerminationSignalsEndAtOnceWithTheTerminalGivenBack) {
  for (int sig : {SIGTERM,      SIGHUP,   SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM, SIGVTALRM,
                  SIGPROF,      SIGIO,    SIGPWR,  SIGSTKFLT, 32,      33,      SIGRTMIN,
                  SIGRTMIN + 5, SIGRTMAX, SIGSEGV, SIGABRT,   SIGSYS,  SIGTRAP, SIGXCPU}) {
    SCOPED_TRACE(sig);
    TmuxPane pane;
    ASSERT_TRUE(pane.WaitForText(kMenuLastRow)) << pane.Screen();
    int pid = pane.ProgramPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, sig), 0);
    ASSERT_TRUE(pane.WaitForExit()) << pane.Screen();
    EXPECT_EQ(pane.ExitCode(), 128 + sig);
    ExpectTerminalGivenBack(pane);
  }
}

// SIGPIPE and SIGXFSZ only tell of a failed write, which the write itself reports.
TEST_F(TerminalE2e, SignalsOfAFailedWriteAreIgnored) {
  TmuxPane pane;
  ASSERT_TRUE(pane.WaitForText(kMenuLastRow)) << pane.Screen();
  ASSERT_EQ(kill(pane.ProgramPid(), SIGPIPE), 0);
  ASSERT_EQ(kill(pane.ProgramPid(), SIGXFSZ), 0);
  pane.SendKeys({"1"});
  ASSERT_TRUE(pane.WaitForText("Ошибка: нет данных")) << pane.Screen();
  pane.SendKeys({"Space", "0"});
  ASSERT_TRUE(pane.WaitForExit()) << pane.Screen();
  EXPECT_EQ(pane.ExitCode(), 0);
}

TEST_F(TerminalE2e, StoppedFromElsewhereGivesTheTerminalBackUntilContinued) {
  TmuxPane pane;
  ASSERT_TRUE(pane.WaitForText(kMenuLastRow)) << pane.Screen();
  int pid = pane.ProgramPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  std::string stty = pane.TtyModesWhileStopped();
  EXPECT_TRUE(HasMode(stty, "echo")) << stty;
  EXPECT_TRUE(HasMode(stty, "icanon")) << stty;
  // The shell has continued it: the menu is back and still answers.
  ASSERT_TRUE(pane.WaitForFormat("#{alternate_on} #{keypad_cursor_flag}", "1 1"));
  ASSERT_TRUE(pane.WaitForText(kMenuRows[0])) << pane.Screen();
  EXPECT_EQ(pane.Rows(), MenuAsShown(1, 25));
  pane.SendKeys({"0"});
  ASSERT_TRUE(pane.WaitForExit()) << pane.Screen();
  EXPECT_EQ(pane.ExitCode(), 0);
}

// Closing the other end of a pty that is not its controlling terminal brings no SIGHUP: only the
// tty's hang-up tells the program that the terminal has gone.
TEST(TerminalE2ePty, EndsAsOnSighupWhenItsTerminalGoesAway) {
  PtyRun run;
  ASSERT_TRUE(run.ReadUntil(kMenuLastRow)) << run.output();
  run.CloseTerminal();
  int status = run.Wait(kPatienceMs);
  ASSERT_NE(status, -1) << "still running after its terminal went away";
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGHUP);
}

// A CP866 locale: the screen goes out in CP866, the last words too.
TEST(TerminalE2ePty, Cp866LocaleGetsCp866Bytes) {
  char pattern[] = "/tmp/vermola-locale-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string locales = pattern;
  std::string make = "localedef -i C -f IBM866 " + locales + "/C.IBM866 > /dev/null 2>&1";
  if (std::system(make.c_str()) != 0) {
    std::filesystem::remove_all(locales);
    GTEST_SKIP() << "cannot make a CP866 locale with localedef";
  }
  {
    PtyRun run({{"LOCPATH", locales}, {"LANG", "C.IBM866"}});
    // "0. Закончить работу" in CP866.
    EXPECT_TRUE(run.ReadUntil("0. \x87\xa0\xaa\xae\xad\xe7\xa8\xe2\xec \xe0\xa0\xa1\xae\xe2\xe3"))
        << run.output();
    EXPECT_EQ(run.output().find("Закончить"), std::string::npos);  // no UTF-8
    run.Write("0");
    EXPECT_TRUE(run.ReadUntil("Good bye\r\n")) << run.output();
    int status = run.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::filesystem::remove_all(locales);
}

// No tmux needed: the program runs with no terminal at all.
TEST(TerminalE2eNoTerminal, NoTerminalGivesOneLineOnStderrAndExit1) {
  DetachedRun run = RunWithoutTerminal({VermolaBinary()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "vermola: no terminal: standard input or output is not a terminal and /dev/tty "
            "cannot be opened\n");
}

}  // namespace
