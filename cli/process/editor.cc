#include "cli/process/editor.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "cli/language/language.h"
#include "cli/process/process.h"
#include "file/sys_calls.h"
#include "signal/signals.h"

namespace {

// True when an executable file of that name is in one of PATH's folders.
bool OnPath(std::string_view program) {
  const char* path = std::getenv("PATH");
  const std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= folders.size();) {
    const size_t end = std::min(folders.find(':', start), folders.size());
    std::string folder(folders.substr(start, end - start));
    start = end + 1;
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + std::string(program);
    struct stat st;
    if (SysStat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        SysAccess(candidate.c_str(), X_OK) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string ChosenEditor() {
  for (const char* name : {"VISUAL", "EDITOR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return OnPath("editor") ? "editor" : "vi";
}

bool RunEditor(const std::string& editor, const std::string& path, std::string* error) {
  // As system() does: the terminal's Ctrl-C and Ctrl-\ reach the editor, which may use them,
  // and do not end this program under it.
  const SignalAction ignore = {SIG_IGN, 0, false};
  StoodAction old_int;
  StoodAction old_quit;
  SetSignal(SIGINT, ignore, &old_int);
  SetSignal(SIGQUIT, ignore, &old_quit);
  // The file's name goes to the shell as an argument of its own, never as part of the command.
  // The shell makes itself the editor (exec), so that a signal sent to the child reaches the
  // editor and not only a shell waiting for it.
  const std::string command = "exec " + editor + " \"$1\"";
  // A termination signal knows of the editor from its start, so that it ends the editor too.
  HoldSignals();
  const pid_t child = fork();
  if (child == 0) {
    ResetSignalsForChild();
    execl("/bin/sh", "sh", "-c", command.c_str(), "sh", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child > 0) SetEditorProcess(child);
  ReleaseSignals();
  int status = 0;
  bool waited = false;
  if (child > 0) {
    while (!(waited = waitpid(child, &status, 0) == child) && errno == EINTR) {
    }
  }
  const int saved = errno;
  SetEditorProcess(0);
  PutSignal(SIGINT, old_int);
  PutSignal(SIGQUIT, old_quit);
  if (child < 0 || !waited) {
    *error = Tr("the editor could not be started: %s", std::strerror(saved));
    return false;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    *error = Tr("the editor \"%s\" could not be run (exit status 127)", editor);
  } else if (WIFEXITED(status)) {
    *error = Tr("the editor ended with exit status %lld", WEXITSTATUS(status));
  } else {
    *error = Tr("the editor was ended by signal %lld", WTERMSIG(status));
  }
  return false;
}
