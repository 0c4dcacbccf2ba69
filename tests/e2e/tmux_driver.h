// Drives the real program in a real terminal: a private tmux server with one pane, keys typed
// with send-keys as a person would type them, the screen read back with capture-pane.
//
//   TmuxPane pane;                                   // vermola in a fresh temporary directory
//   ASSERT_TRUE(pane.WaitForText("Основное меню")) << pane.Screen();
//   pane.SendKeys({"2"});
//   pane.Type("Иванов");
//   pane.SendKeys({"Enter"});
//   pane.SendKeys({"Escape"});
//   ASSERT_TRUE(pane.WaitForExit());
//   EXPECT_EQ(pane.ExitCode(), 0);
//
// Each pane has its own tmux server, with its socket in the pane's temporary directory, so tests
// may run in parallel; the server and the directory go when the pane does.
#ifndef VERMOLA_TESTS_E2E_TMUX_DRIVER_H_
#define VERMOLA_TESTS_E2E_TMUX_DRIVER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The program under test (build/vermola), and the key echo (key_echo_main.cc), which runs the
// same terminal and notes each key byte it reads in keys.txt.
// Milliseconds of a clock that only goes forward, and a sleep, for the waits of the tests.
int64_t NowMs();
void SleepMs(int ms);

// How long a wait for the program gives up after: far longer than it ever takes, so that a small
// or busy machine makes a test slower but never fails it. A wait that is answered returns at once.
inline constexpr int kPatienceMs = 10000;

const char* VermolaBinary();
const char* KeyEchoBinary();

// True when tmux can be run here; otherwise false with the reason, for GTEST_SKIP.
bool TmuxAvailable(std::string* why);

// How the pane is set up and what it runs.
struct PaneOptions {
  int columns = 80;
  int rows = 25;
  std::string term = "tmux-256color";  // TERM inside the pane
  std::string lang = "C.UTF-8";        // LANG inside the pane; "" leaves the locale unset
  std::vector<std::pair<std::string, std::string>> env;  // more variables set inside
  std::string program = VermolaBinary();
  std::string redirections;  // shell redirections for the program, such as "> report.txt"
  std::string limits;        // shell commands run just before it, such as "ulimit -f 1;"
};

class TmuxPane {
 public:
  // Starts the program in a pane, in a fresh temporary directory which is its current one.
  explicit TmuxPane(const PaneOptions& options = {});
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // The temporary directory the program runs in, and its files.
  const std::string& dir() const { return dir_; }
  bool HasFile(std::string_view name) const;
  std::string ReadFile(std::string_view name) const;  // "" when missing

  // Presses keys by their tmux names, one after another: "Escape", "Enter", "C-c", "F1", "Up",
  // "BSpace", or a single character such as "1".
  void SendKeys(const std::vector<std::string>& keys);

  // Types text (UTF-8) literally.
  void Type(std::string_view text);

  // Sends bytes exactly as they are, as a terminal would pass them on: malformed UTF-8 too.
  void SendBytes(std::string_view bytes);

  // The pane's rows as UTF-8, trailing blanks cut; Rows() has one entry a row.
  std::vector<std::string> Rows();
  // The rows joined by '\n', with trailing empty rows left out.
  std::string Screen();

  // Polls the screen until it contains text; false at the timeout.
  bool WaitForText(std::string_view text, int timeout_ms = kPatienceMs);

  // Polls until Rows() is rows; false at the timeout.
  bool WaitForRows(const std::vector<std::string>& rows, int timeout_ms = kPatienceMs);

  // Polls until the tmux format gives value; false at the timeout.
  bool WaitForFormat(std::string_view format, std::string_view value, int timeout_ms = kPatienceMs);

  // Polls until the program has ended; false at the timeout.
  bool WaitForExit(int timeout_ms = kPatienceMs);

  // The program's exit status as the shell saw it (128 + N when killed by signal N); -1 while it
  // still runs.
  int ExitCode();

  // The program's process id; 0 when it is not known yet.
  int ProgramPid(int timeout_ms = kPatienceMs);

  // How many times the shell has seen the program stop and continued it.
  int Stops();

  // `stty -a` of the pane's terminal, taken right after the program ended.
  std::string TtyModesAfterExit();

  // `stty -a` taken by the shell when the program last stopped (by SIGTSTP, SIGSTOP, SIGTTIN or
  // SIGTTOU), after which the shell continues it at once with fg; "" when it did not stop within
  // the timeout.
  std::string TtyModesWhileStopped(int timeout_ms = kPatienceMs);

  // The cursor as 1-based (column, row).
  std::pair<int, int> Cursor();

  // A tmux format for the pane, such as "#{alternate_on}".
  std::string Format(std::string_view format);

  // Resizes the terminal.
  void Resize(int columns, int rows);

 private:
  // Runs a tmux command on this pane's server; returns what it printed.
  std::string Tmux(std::vector<std::string> args) const;

  std::string root_;  // the temporary directory: the pane's script, socket and notes
  std::string dir_;   // root_/work, the program's current directory
  std::string socket_;
};

// A run with no terminal at all: standard input from /dev/null, output to pipes, in a session of
// its own so that /dev/tty cannot be opened.
struct DetachedRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};
DetachedRun RunWithoutTerminal(const std::vector<std::string>& argv, int timeout_ms = kPatienceMs);

// The program on a pseudo-terminal whose other end the test holds, for checks of the very bytes
// it sends. The pty is not its controlling terminal, so closing the other end sends no SIGHUP.
class PtyRun {
 public:
  // Starts the program with TERM=xterm, LANG=C.UTF-8 and LC_ALL unset, then env on top.
  explicit PtyRun(const std::vector<std::pair<std::string, std::string>>& env = {},
                  int columns = 80, int rows = 25);
  ~PtyRun();  // kills the program if it still runs
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  // Reads the program's output until it contains bytes; false at the timeout.
  bool ReadUntil(std::string_view bytes, int timeout_ms = kPatienceMs);
  const std::string& output() const { return output_; }  // all read so far

  void Write(std::string_view bytes);  // as typed on the keyboard

  // Closes the other end: the terminal goes away.
  void CloseTerminal();

  // Waits for the program to end and returns its wait status (see <sys/wait.h>); -1 at the
  // timeout.
  int Wait(int timeout_ms = kPatienceMs);

 private:
  int master_ = -1;
  int pid_ = -1;
  std::string output_;
};

#endif  // VERMOLA_TESTS_E2E_TMUX_DRIVER_H_
