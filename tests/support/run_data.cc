/*
 * Runs programs as child processes and collects what they write. StartData forks with the standard
 * streams on files or given descriptors, and FinishData waits, reads the output files and removes
 * them; the child's pid, which names those files, is all that links the two. RunDataOnTerminal
 * uses a pseudo-terminal instead and reads it directly. Both build the child's environment before
 * the fork.
 */
#include "tests/support/run_data.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "tests/support/harness.h"

namespace {

// StartData's child formats the same names from its own pid with snprintf, so a change here must
// be made there too.
std::string OutName(pid_t child) { return ".out-" + std::to_string(child); }
std::string ErrName(pid_t child) { return ".err-" + std::to_string(child); }

bool IsLocaleSetting(std::string_view setting) {
  // The name is compared without its value: "LC_ALL=C" gives "LC_ALL". With no '=' the whole
  // setting is the name.
  const std::string_view name = setting.substr(0, setting.find('='));
  return name == "LANG" || name == "LANGUAGE" || name == "LOCPATH" || name.starts_with("LC_");
}

}  // namespace

std::vector<std::string> TestLocale(const std::string& name) {
  const std::string folder = VERMOLA_TEST_LOCALES;
  // Without this check a test could not tell a locale that was not built; the empty result lets
  // it.
  if (access((folder + "/" + name + "/LC_CTYPE").c_str(), R_OK) != 0) return {};
  return {"LOCPATH=" + folder, "LANG=" + name};
}

ChildEnvironment EnvironmentWithLocale(const std::vector<std::string>& locale) {
  ChildEnvironment env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!IsLocaleSetting(*e)) env.settings.emplace_back(*e);
  }
  env.settings.insert(env.settings.end(), locale.begin(), locale.end());
  // Pointers are taken only once settings is complete, since a later insertion could move the
  // strings and leave them dangling.
  for (std::string& setting : env.settings) env.pointers.push_back(setting.data());
  env.pointers.push_back(nullptr);
  return env;
}

pid_t StartData(const DataRun& run) {
  std::vector<char*> argv = {const_cast<char*>(run.program.c_str())};
  for (const std::string& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ChildEnvironment env = EnvironmentWithLocale(run.locale);
  // The input is a file made beforehand, so that the child only opens it.
  static int runs = 0;
  // The pid keeps test processes sharing a directory apart, the counter keeps runs within one
  // process apart.
  const std::string in_name = ".in-" + std::to_string(getpid()) + "-" + std::to_string(++runs);
  if (run.input_fd < 0) WriteFileBytes(in_name, run.input);
  std::fflush(nullptr);
  int ready[2];
  // Nothing is ever written to this pipe. Close-on-exec shuts the child's write end when exec
  // succeeds, and an _exit shuts it otherwise, so end of file tells the parent that the child has
  // got past opening its input.
  if (pipe2(ready, O_CLOEXEC) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {  // nothing but system calls until exec
    close(ready[0]);
    char name[64];
    const int in = run.input_fd >= 0 ? run.input_fd : open(in_name.c_str(), O_RDONLY);
    std::snprintf(name, sizeof(name), ".out-%d", static_cast<int>(getpid()));
    const int out =
        run.output_fd >= 0 ? run.output_fd : open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::snprintf(name, sizeof(name), ".err-%d", static_cast<int>(getpid()));
    const int err =
        run.error_fd >= 0 ? run.error_fd : open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (run.in_child && !run.in_child()) _exit(126);
    // execve returns only on failure, so 127 means the program could not be started, as in a
    // shell.
    execve(argv[0], argv.data(), env.pointers.data());
    _exit(127);
  }
  // The child has its input open (or has gone) once the pipe closes at its exec.
  close(ready[1]);
  char byte;
  while (read(ready[0], &byte, 1) > 0) {
  }
  close(ready[0]);
  if (run.input_fd < 0) unlink(in_name.c_str());
  return child;
}

DataResult FinishData(pid_t child) {
  DataResult result;
  int status = 0;
  // The check on child matters: after a failed start it is -1, and waitpid(-1) would wait for any
  // other child. The code then stays -1 with signal 0.
  if (child > 0 && waitpid(child, &status, 0) == child) {
    if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  // When the stream went to a given descriptor there is no such file, and ReadFileBytes gives an
  // empty string.
  result.out = ReadFileBytes(OutName(child));
  result.err = ReadFileBytes(ErrName(child));
  unlink(OutName(child).c_str());
  unlink(ErrName(child).c_str());
  return result;
}

DataResult RunData(const DataRun& run) { return FinishData(StartData(run)); }

DataResult RunData(const std::vector<std::string>& args, const std::string& input) {
  DataRun run;
  run.args = args;
  run.input = input;
  return RunData(run);
}

std::string RunDataOnTerminal(const std::vector<std::string>& args, int columns) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no pseudo-terminal";
  struct winsize size = {};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  // Set before the fork, so the child finds the size in place from its start.
  if (columns > 0 && ioctl(master, TIOCSWINSZ, &size) != 0) return "no window size";
  const std::string slave = ptsname(master);
  std::vector<char*> argv = {const_cast<char*>(DataBinary())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ChildEnvironment env = EnvironmentWithLocale({"LC_ALL=C"});
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // A new session detaches the child from the test's own controlling terminal. Its standard
    // input is left as the test's.
    setsid();
    const int tty = open(slave.c_str(), O_RDWR);
    dup2(tty, STDOUT_FILENO);
    dup2(tty, STDERR_FILENO);
    close(master);
    execve(argv[0], argv.data(), env.pointers.data());
    _exit(127);
  }
  std::string shown;
  char buffer[4096];
  for (;;) {  // until the child's side closes: EIO
    const ssize_t n = read(master, buffer, sizeof(buffer));
    if (n <= 0) break;
    shown.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  // Waited for only after reading to the end, since a child with much to write would block on a
  // full terminal buffer and never exit.
  waitpid(child, &status, 0);
  close(master);
  return shown;
}

std::vector<std::string> NamesStartingWith(const std::string& prefix) {
  std::vector<std::string> names;
  DIR* dir = opendir(".");
  if (dir == nullptr) return names;
  while (const struct dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // Matches only at position 0; an empty prefix matches every entry, "." and ".." included.
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  closedir(dir);
  return names;
}

std::string ShellOutput(const std::string& command, int* code) {
  std::fflush(nullptr);
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  if (pipe == nullptr) {
    if (code != nullptr) *code = -1;
    return out;
  }
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  // A shell ended by a signal gives -1, as does a failed pclose.
  if (code != nullptr) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}
