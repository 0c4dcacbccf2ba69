// Runs console code against the screen model with scripted keys and no terminal, and reads the
// screen back as text. The scripted terminal (script_terminal.cc) stands in for the tty. The
// temporary directory, whole files and the runs as another user, from ScopedTempDir on, are made
// in scratch.cc, which needs no room of the program: the tests of any room may use them.
#ifndef VERMOLA_TESTS_SUPPORT_HARNESS_H_
#define VERMOLA_TESTS_SUPPORT_HARNESS_H_

#include <functional>
#include <string>
#include <string_view>

// The main menu as ScreenPicture shows it.
inline constexpr char kMenuPicture[] =
    "Vermola 1.0: база данных абитуриентов\n"
    "\n"
    "--- Основное меню ---\n"
    "\n"
    "1. Просмотреть базу\n"
    "2. Добавить запись\n"
    "3. Удалить запись\n"
    "4. Просмотреть запись\n"
    "5. Вывести в файл\n"
    "0. Закончить работу";

// How a scripted run ended.
struct RunOutcome {
  enum Kind { kReturned, kProgramEnded, kWaitingForKeys } kind = kReturned;
  int exit_code = 0;       // with kProgramEnded
  std::string last_words;  // with kProgramEnded, CP866
};

// A fresh console and kit, as at program start: a cleared screen, no keys typed, no status
// pending, prompts erased once answered, the data file bound.
void StartScriptedConsole();

// Types console key bytes (CP866; 0 and a scan code for a key without a character code).
void TypeKeys(std::string_view console_bytes);

// Presses the break key as soon as the program waits for a key beyond those typed so far.
void TypeBreak();

// Runs fn until it returns, ends the program, or waits for a key that was not typed.
RunOutcome RunScript(const std::function<void()>& fn);

// Runs the main menu on a fresh console with keys typed, until it waits for more (a run that
// ends otherwise fails the test), releases any table left loaded, and returns the screen below
// the menu, as ScreenPicture shows it.
std::string MenuBelow(const std::string& keys);

// The screen as UTF-8 text: its 25 rows with trailing blanks cut, joined by '\n', with trailing
// empty rows left out.
std::string ScreenPicture();

// One row of the screen as UTF-8, all 80 columns, 1-based.
std::string ScreenRow(int row);

// A fresh empty directory, made the current one for the test's lifetime.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// Runs check as a user without the power to write every file: directly when the tests do not
// run as root, otherwise in a child process that has given up root for the user "nobody". That
// user may reach nothing of the checkout, which may lie in a directory only its owner can enter
// (a clone in root's home), so first the current directory is opened to everyone (check reads
// its data there, by relative names) and vermola-data is copied where everyone can run it (see
// DataBinary). Returns what check returned; false with *why_not set when no such user could be
// had.
bool RunUnprivileged(const std::function<bool()>& check, std::string* why_not);

// The vermola-data for the tests to run: the build tree's, or, once RunUnprivileged has run as
// root, its copy in a directory of mode 0755 under /tmp, which goes when the test process ends.
const char* DataBinary();

// DataBinary, made reachable for every user first when the tests run as root, as
// RunUnprivileged does: for a test that runs vermola-data as other users (setpriv).
const char* DataBinaryForEveryone();

// A file's whole content, and writing one.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, std::string_view bytes);

// Standard output and error written into the files out and err (made anew) while one lives, for
// a command run in the test's own process; given back, flushed, by Restore or when it goes.
struct StandardStreamsInFiles {
  StandardStreamsInFiles(const std::string& out, const std::string& err);
  ~StandardStreamsInFiles() { Restore(); }
  StandardStreamsInFiles(const StandardStreamsInFiles&) = delete;
  StandardStreamsInFiles& operator=(const StandardStreamsInFiles&) = delete;
  void Restore();

  int saved_out = -1;
  int saved_err = -1;
};

#endif  // VERMOLA_TESTS_SUPPORT_HARNESS_H_
