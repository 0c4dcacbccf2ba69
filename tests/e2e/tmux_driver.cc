/*
 * Runs a program on terminals that the tests control and reads back what it did there. The tmux
 * route starts a private server whose pane runs a generated shell script; the script leaves the
 * pid, the exit status and the terminal modes as files, which the query methods poll against a
 * deadline, while tmux commands send keys and capture the screen. The bare pty route keeps the raw
 * bytes the program wrote instead of a rendered picture. The route without a terminal collects
 * output through pipes, using the same fork-and-wait helper that carries every tmux command.
 */
#include "tests/e2e/tmux_driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr int kPollStepMs = 10;

// Reads fds until both end or the time is up.
void ReadUntilClosed(int out_fd, int err_fd, int timeout_ms, std::string* out, std::string* err) {
  int64_t deadline = NowMs() + timeout_ms;
  struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {out, err};
  while ((fds[0].fd >= 0 || fds[1].fd >= 0) && NowMs() < deadline) {
    // A timeout or an interrupted poll just goes round again; the loop condition decides when to
    // give up. Entries whose fd is -1 are skipped by poll, so one closed stream does not disturb
    // the other.
    if (poll(fds, 2, static_cast<int>(deadline - NowMs())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not only POLLIN: a hang-up without data must reach read, whose 0 is what
      // closes the entry.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  for (const struct pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
}

// Runs argv to its end and returns its exit status (-1 when it could not run); its standard
// output goes to *out. With detach, it runs in a session of its own with no terminal at all.
int RunProcess(const std::vector<std::string>& argv, std::string* out, std::string* err,
               bool detach = false, int timeout_ms = kPatienceMs) {
  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return -1;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    // A new session has no controlling terminal, so /dev/tty cannot be opened from it. Without
    // this the child would inherit the one of the test run.
    if (detach) setsid();
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, STDIN_FILENO);
    // The pipe ends are close-on-exec, but dup2 clears that flag on the copies, so just the
    // standard descriptors survive the exec.
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    // With TMUX set, a tmux started inside another tmux session would take itself for a nested
    // one.
    unsetenv("TMUX");
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // A command that cannot be executed shows up as status 127, which is how TmuxAvailable notices
    // that tmux is absent. _exit keeps the child from running the test process's exit handlers.
    _exit(127);
  }
  // The parent must drop its write ends, or the reads would not see end of file after the child
  // exits.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return -1;
  }
  int64_t deadline = NowMs() + timeout_ms;
  std::string ignored;
  ReadUntilClosed(out_pipe[0], err_pipe[0], timeout_ms, out != nullptr ? out : &ignored,
                  err != nullptr ? err : &ignored);
  int status = 0;
  // Closed pipes do not prove that the child has ended, so it is polled up to the deadline, then
  // killed and reaped so that no zombie stays behind.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (NowMs() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    SleepMs(1);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// text inside single quotes for sh.
std::string ShellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // A quote cannot be escaped inside single quotes, so the string is closed, an escaped quote
      // added and the string reopened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// A file that does not exist reads as an empty string, which the polling methods take as "not
// written yet".
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace

// The monotonic clock keeps deadlines right when the system time is changed during a run.
int64_t NowMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void SleepMs(int ms) {
  // Whole seconds are split off because nanosleep rejects a nanosecond part of 1000000000 or more:
  // 1500 ms becomes 1 s and 500000000 ns.
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

const char* VermolaBinary() { return VERMOLA_BINARY; }

const char* KeyEchoBinary() { return VERMOLA_KEY_ECHO_BINARY; }

bool TmuxAvailable(std::string* why) {
  std::string out;
  if (RunProcess({"tmux", "-V"}, &out, nullptr) != 0) {
    *why = "tmux is not installed";
    return false;
  }
  return true;
}

TmuxPane::TmuxPane(const PaneOptions& options) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vermola-e2e-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the real directory name
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a temporary directory";
  // The program's directory holds only what it makes; the pane's own files sit beside it.
  root_ = pattern;
  dir_ = root_ + "/work";
  std::filesystem::create_directory(dir_);
  socket_ = root_ + "/tmux.sock";
  // The pane's shell runs the program as a person would, then notes how it ended and what the
  // terminal's modes were left at, and stays so that the screen can still be read.
  std::string script = "unset LC_ALL LC_CTYPE LC_MESSAGES LANGUAGE LANG TMUX\n";
  // An empty lang leaves LANG unset instead of exporting an empty value.
  if (!options.lang.empty()) script += "export LANG=" + ShellQuoted(options.lang) + "\n";
  script += "export TERM=" + ShellQuoted(options.term) + "\n";
  // These come after LANG and TERM, so an entry with the same name overrides them.
  for (const auto& [name, value] : options.env) {
    script += "export " + name + "=" + ShellQuoted(value) + "\n";
  }
  script += "cd " + ShellQuoted(dir_) + "\n";
  script += "control=" + ShellQuoted(root_) + "\n";
  // With job control the program is the terminal's foreground job, as from an interactive
  // shell; a stop (status 128 + SIGSTOP, SIGTSTP, SIGTTIN or SIGTTOU) is noted and the job
  // continued at once.
  script += "set -m\n";
  // Fatal signals must not leave core files in the work directory.
  script += "ulimit -c 0\n";
  // The inner sh gets the program as $0 and the control directory as $1. It writes its own pid and
  // then execs, which keeps the pid, so the file names the program itself. The rename makes the
  // pid appear whole: a polling reader cannot catch a half-written file.
  script += "sh -c '" + options.limits +
            " echo $$ > \"$1/pid.tmp\" && mv \"$1/pid.tmp\" \"$1/pid\" && exec \"$0\"' " +
            ShellQuoted(options.program) + " \"$control\" " + options.redirections + "\n";
  script += "status=$?\n";
  script += "stops=0\n";
  // On Linux 147 to 150 are 128 plus signals 19 to 22. A program that exits by itself with one of
  // these numbers would be taken for stopped.
  script += "while [ \"$status\" -ge 147 ] && [ \"$status\" -le 150 ]; do\n";
  script += "  stty -a > \"$control/stty-stopped.tmp\" 2>&1\n";
  script += "  mv \"$control/stty-stopped.tmp\" \"$control/stty-stopped.txt\"\n";
  // The count is published after the modes, so whoever sees the new count finds the modes of that
  // stop already in place.
  script += "  stops=$((stops + 1)); echo $stops > \"$control/stops.tmp\"\n";
  script += "  mv \"$control/stops.tmp\" \"$control/stops\"\n";
  // fg waits for the job again, so the status read next tells of its end or of another stop, which
  // repeats the loop.
  script += "  fg > /dev/null 2>&1\n";
  script += "  status=$?\n";
  script += "done\n";
  // The status is written first but renamed last, after stty has finished: once ExitCode sees it,
  // the modes file is complete.
  script += "echo $status > \"$control/status.tmp\"\n";
  script += "stty -a > \"$control/stty.txt\" 2>&1\n";
  script += "mv \"$control/status.tmp\" \"$control/status\"\n";
  script += "exec sleep 3600\n";
  std::ofstream(root_ + "/run.sh") << script;
  Tmux({"new-session", "-d", "-s", "e2e", "-x", std::to_string(options.columns), "-y",
        std::to_string(options.rows), "/bin/sh " + ShellQuoted(root_ + "/run.sh")});
}

TmuxPane::~TmuxPane() {
  // The server goes first, because its socket lies under root_ and could no longer be reached once
  // the directory is removed.
  Tmux({"kill-server"});
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

bool TmuxPane::HasFile(std::string_view name) const {
  return std::filesystem::exists(dir_ + "/" + std::string(name));
}

std::string TmuxPane::ReadFile(std::string_view name) const {
  return ReadWholeFile(dir_ + "/" + std::string(name));
}

std::string TmuxPane::Tmux(std::vector<std::string> args) const {
  // A socket of its own and an empty configuration keep the user's tmux sessions and settings out
  // of the test; -u makes tmux treat the output as UTF-8. The exit status is dropped, so a failed
  // command mostly shows as empty output.
  std::vector<std::string> argv = {"tmux", "-u", "-S", socket_, "-f", "/dev/null"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  RunProcess(argv, &out, nullptr);
  return out;
}

void TmuxPane::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", "e2e"};
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
}

void TmuxPane::Type(std::string_view text) {
  // With -l the text is sent literally, so a word such as Escape is typed out and not taken as a
  // key name.
  Tmux({"send-keys", "-t", "e2e", "-l", std::string(text)});
}

void TmuxPane::SendBytes(std::string_view bytes) {
  std::vector<std::string> args = {"send-keys", "-t", "e2e", "-H"};
  for (char c : bytes) {
    char hex[3];
    // The cast to uint8_t prevents sign extension: where char is signed, byte 0x87 would otherwise
    // print as ffffff87 and be cut to "ff" by the three-byte buffer.
    std::snprintf(hex, sizeof(hex), "%02x", static_cast<unsigned>(static_cast<uint8_t>(c)));
    args.emplace_back(hex);
  }
  Tmux(args);
}

std::vector<std::string> TmuxPane::Rows() {
  std::vector<std::string> rows;
  std::istringstream lines(Tmux({"capture-pane", "-p", "-t", "e2e"}));
  for (std::string line; std::getline(lines, line);) {
    // For a row of spaces find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row
    // is erased. Blank rows stay in the result as empty strings.
    line.erase(line.find_last_not_of(' ') + 1);
    rows.push_back(line);
  }
  return rows;
}

std::string TmuxPane::Screen() {
  std::vector<std::string> rows = Rows();
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::string screen;
  for (size_t i = 0; i < rows.size(); ++i) screen += (i > 0 ? "\n" : "") + rows[i];
  return screen;
}

bool TmuxPane::WaitForText(std::string_view text, int timeout_ms) {
  int64_t deadline = NowMs() + timeout_ms;
  for (;;) {
    // Rows are joined by newlines, so text may span several rows if it contains "\n". The screen
    // is checked before the deadline, so even a timeout of 0 gets one look.
    if (Screen().find(text) != std::string::npos) return true;
    if (NowMs() >= deadline) return false;
    SleepMs(kPollStepMs);
  }
}

bool TmuxPane::WaitForRows(const std::vector<std::string>& rows, int timeout_ms) {
  int64_t deadline = NowMs() + timeout_ms;
  for (;;) {
    if (Rows() == rows) return true;
    if (NowMs() >= deadline) return false;
    SleepMs(kPollStepMs);
  }
}

bool TmuxPane::WaitForFormat(std::string_view format, std::string_view value, int timeout_ms) {
  int64_t deadline = NowMs() + timeout_ms;
  for (;;) {
    if (Format(format) == value) return true;
    if (NowMs() >= deadline) return false;
    SleepMs(kPollStepMs);
  }
}

bool TmuxPane::WaitForExit(int timeout_ms) {
  int64_t deadline = NowMs() + timeout_ms;
  for (;;) {
    if (ExitCode() != -1) return true;
    if (NowMs() >= deadline) return false;
    SleepMs(kPollStepMs);
  }
}

int TmuxPane::ExitCode() {
  std::string status = ReadWholeFile(root_ + "/status");
  // -1 means that the program has not ended; the statuses the shell writes are not negative, so
  // the two cannot be confused.
  if (status.empty()) return -1;
  return std::atoi(status.c_str());
}

int TmuxPane::ProgramPid(int timeout_ms) {
  int64_t deadline = NowMs() + timeout_ms;
  for (;;) {
    std::string pid = ReadWholeFile(root_ + "/pid");
    if (!pid.empty()) return std::atoi(pid.c_str());
    // 0 means that no pid appeared in time. kill takes 0 as the caller's own process group, so it
    // is no usable target.
    if (NowMs() >= deadline) return 0;
    SleepMs(kPollStepMs);
  }
}

// Without a stop there is no file, and atoi of the empty string gives 0.
int TmuxPane::Stops() { return std::atoi(ReadWholeFile(root_ + "/stops").c_str()); }

// Complete only after WaitForExit has returned true; before that it may be empty or partial.
std::string TmuxPane::TtyModesAfterExit() { return ReadWholeFile(root_ + "/stty.txt"); }

std::string TmuxPane::TtyModesWhileStopped(int timeout_ms) {
  int64_t deadline = NowMs() + timeout_ms;
  for (;;) {
    // The file stays after the shell has continued the program, so a brief stop can still be
    // examined afterwards.
    std::string modes = ReadWholeFile(root_ + "/stty-stopped.txt");
    if (!modes.empty() || NowMs() >= deadline) return modes;
    SleepMs(kPollStepMs);
  }
}

std::pair<int, int> TmuxPane::Cursor() {
  std::istringstream in(Format("#{cursor_x} #{cursor_y}"));
  int x = -1;
  int y = -1;
  in >> x >> y;
  // tmux counts from 0 and the tests from 1, column first: "0 10" becomes {1, 11}. If tmux printed
  // nothing, the result is {0, 0}, which is no valid position.
  return {x + 1, y + 1};
}

std::string TmuxPane::Format(std::string_view format) {
  std::string out = Tmux({"display-message", "-p", "-t", "e2e", std::string(format)});
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void TmuxPane::Resize(int columns, int rows) {
  Tmux({"resize-window", "-t", "e2e", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

DetachedRun RunWithoutTerminal(const std::vector<std::string>& argv, int timeout_ms) {
  DetachedRun run;
  run.exit_code = RunProcess(argv, &run.out, &run.err, true, timeout_ms);
  return run;
}

PtyRun::PtyRun(const std::vector<std::pair<std::string, std::string>>& env, int columns, int rows) {
  // Close-on-exec matters here: if the program kept a copy of the master, closing ours would not
  // hang up its terminal.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    ADD_FAILURE() << "cannot make a pseudo-terminal";
    return;
  }
  std::string slave_name = ptsname(master_);
  struct winsize size = {static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0,
                         0};
  ioctl(master_, TIOCSWINSZ, &size);
  pid_ = fork();
  if (pid_ == 0) {
    setsid();
    // After setsid, O_NOCTTY keeps the pty from becoming the controlling terminal, so its closing
    // is noticed through the descriptors and not by a SIGHUP.
    int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
    setenv("TERM", "xterm", 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    // Applied last, so the caller's entries can replace the TERM and LANG set above.
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    execl(VermolaBinary(), VermolaBinary(), nullptr);
    _exit(127);
  }
}

PtyRun::~PtyRun() {
  // Wait(0) reaps a program that has already ended; one still running is killed, so none outlives
  // the test.
  if (pid_ > 0 && Wait(0) == -1) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  CloseTerminal();
}

bool PtyRun::ReadUntil(std::string_view bytes, int timeout_ms) {
  int64_t deadline = NowMs() + timeout_ms;
  // The search covers everything received since the start and consumes nothing, so bytes that
  // arrived before this call match at once.
  while (output_.find(bytes) == std::string::npos) {
    int64_t left = deadline - NowMs();
    if (master_ < 0 || left <= 0) return false;
    struct pollfd p = {master_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(master_, buffer, sizeof(buffer));
    // On Linux, reading the master after the last slave descriptor is closed fails with EIO
    // instead of returning 0, hence the test for both.
    if (n <= 0) return false;  // the program has closed its end
    output_.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

void PtyRun::Write(std::string_view bytes) {
  if (master_ >= 0 && write(master_, bytes.data(), bytes.size()) < 0) ADD_FAILURE() << "write";
}

void PtyRun::CloseTerminal() {
  if (master_ >= 0) close(master_);
  // The -1 makes a second call harmless and tells ReadUntil and Write that the terminal is gone.
  master_ = -1;
}

int PtyRun::Wait(int timeout_ms) {
  int64_t deadline = NowMs() + timeout_ms;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // The pid may be reused once reaped, so it is forgotten here and the destructor will not
      // signal a stranger. The value returned is the raw wait status, to be read with WIFEXITED
      // and the like.
      pid_ = -1;
      return status;
    }
    if (done < 0 || NowMs() >= deadline) return -1;
    SleepMs(kPollStepMs);
  }
}
