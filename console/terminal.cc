// The user's tty: ncursesw shows the screen model; the keyboard is read here, byte by byte.
//
// Keys do not go through curses' getch: getch cannot wait on the tty and on the signal pipe at
// once, and it passes the bytes of escape sequences it does not know on as stray keys. Instead
// poll() waits on the tty and on a self-pipe that the signal handlers write to, and the raw bytes
// go to the pure key decoder (keys.h), which drops unknown sequences whole and is deterministic
// and testable. Of the keyboard, curses only switches the keypad to transmit mode (smkx); the
// terminal's terminfo key strings are taught to the decoder.
//
// Layers below: choosing the tty and the locale; giving the terminal back (the restore);
// signals; painting the model; reading keys; the four entry points.
#define NCURSES_WIDECHAR 1

#include "console/terminal.h"

#include <curses.h>
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/keys.h"
#include "console/screen.h"
#include "signal/signals.h"
#include "text/cp866.h"

// Last: it defines many lower-case macros (lines, columns, ...).
#include <term.h>

namespace {

// Painting waits at least this long after the last paint during a burst of output.
constexpr int64_t kPaintIntervalMs = 20;
// ReadTerminal(false) looks at the tty at most this often; the signal flags it checks every time.
constexpr int64_t kPollIntervalMs = 5;
// How long a lone Esc waits for the rest of a sequence, unless ESCDELAY says otherwise.
constexpr int kDefaultEscDelayMs = 40;

// The tty.
int TtyIn = -1;                   // keys are read from here
int TtyOut = -1;                  // curses writes here
FILE* TtyFile = nullptr;          // TtyOut for curses
struct termios FoundModes;        // the modes of TtyIn as found
volatile sig_atomic_t Taken = 0;  // curses has the terminal; the restore has work to do
bool AlternateScreen = false;     // the terminal shows the run on a screen of its own
SCREEN* Curses = nullptr;

// What the fatal-signal handlers write to undo the terminal settings: keypad transmit off,
// attributes off, cursor normal, the alternate screen left.
char ResetString[256];
size_t ResetLength = 0;

// Signals noted by the handlers, acted on by the main flow.
volatile sig_atomic_t NotedBreak = 0;
volatile sig_atomic_t NotedEnd = 0;  // the number of the termination signal
volatile sig_atomic_t NotedResize = 0;
volatile sig_atomic_t NotedStop = 0;
volatile sig_atomic_t NotedContinue = 0;
int SignalPipe[2] = {-1, -1};  // a byte per signal, so that poll() wakes up

// During long work nobody reads keys or looks at the noted signals: the break and termination
// signals are acted on by the handlers themselves.
volatile sig_atomic_t ActAtOnce = 0;

// Keys.
KeyDecoder Decoder;
bool Utf8 = true;  // the locale and the terminal speak UTF-8; else CP866
int EscDelayMs = kDefaultEscDelayMs;
int64_t LastInputMs = 0;  // when the latest bytes came from the tty
int64_t LastPollMs = 0;

// Painting.
Screen Latest;       // the latest screen handed to ShowScreen
bool Dirty = false;  // Latest is not painted yet
int64_t LastPaintMs = -kPaintIntervalMs;
int Top = 0;          // first model row shown (0-based) when the terminal is short
int Left = 0;         // first model column shown when it is narrow
wchar_t Glyphs[256];  // what each cell byte is drawn as

int64_t NowMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// ---------------------------------------------------------------------------------------------
// The tty and the locale.

// Standard input and output when both are terminals, else /dev/tty: a report sent to standard
// output must get nothing of the screen.
bool ChooseTty(std::string* reason) {
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    TtyIn = STDIN_FILENO;
    TtyOut = STDOUT_FILENO;
    TtyFile = stdout;
    return true;
  }
  int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *reason =
        "no terminal: standard input or output is not a terminal and /dev/tty cannot be "
        "opened";
    return false;
  }
  TtyFile = fdopen(fd, "r+");
  if (TtyFile == nullptr) {
    close(fd);
    *reason = "cannot use /dev/tty";
    return false;
  }
  TtyIn = TtyOut = fd;
  return true;
}

void ForgetTty() {
  if (TtyFile != nullptr && TtyFile != stdout) fclose(TtyFile);
  TtyFile = nullptr;
  TtyIn = TtyOut = -1;
}

// Codeset names compared without case, '-' and '_': "UTF-8" matches "utf8".
bool SameCodeset(const char* a, const char* b) {
  for (;;) {
    while (*a == '-' || *a == '_') ++a;
    while (*b == '-' || *b == '_') ++b;
    if (*a == '\0' || *b == '\0') return *a == *b;
    if ((*a | 0x20) != (*b | 0x20)) return false;
    ++a;
    ++b;
  }
}

// The user's locale when it is UTF-8 or CP866; otherwise (unset, or another code page, as is
// common over ssh) a UTF-8 one, since the terminal most likely speaks UTF-8.
bool ChooseLocale(std::string* reason) {
  std::setlocale(LC_ALL, "");
  const char* codeset = nl_langinfo(CODESET);
  if (SameCodeset(codeset, "UTF-8")) {
    Utf8 = true;
    return true;
  }
  if (SameCodeset(codeset, "IBM866") || SameCodeset(codeset, "CP866")) {
    Utf8 = false;
    return true;
  }
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "ru_RU.UTF-8", "en_GB.UTF-8"}) {
    if (std::setlocale(LC_CTYPE, name) != nullptr && SameCodeset(nl_langinfo(CODESET), "UTF-8")) {
      Utf8 = true;
      return true;
    }
  }
  std::setlocale(LC_ALL, "C");
  *reason = "no UTF-8 locale is installed to show the screen with (see locale -a)";
  return false;
}

// The terminal's entry in terminfo, checked before curses touches anything.
bool CheckTerminalType(const char* type, std::string* reason) {
  if (type == nullptr || *type == '\0') {
    *reason = "TERM is not set";
    return false;
  }
  int error = 0;
  if (setupterm(type, TtyOut, &error) != OK) {
    *reason = error == 0 ? "unknown terminal type \"" + std::string(type) + "\" (TERM)"
                         : "no terminfo database found for TERM \"" + std::string(type) + "\"";
    return false;
  }
  const char* address = tigetstr("cup");
  bool can_address = address != nullptr && address != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  if (!can_address) {
    *reason = "terminal type \"" + std::string(type) + "\" cannot move the cursor";
    return false;
  }
  return true;
}

// A terminfo string, or "" when the terminal has none.
std::string Capability(const char* name) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return s;
}

// s without terminfo padding ("$<5>"), which only tputs understands, for writing it directly.
std::string WithoutPadding(const std::string& s) {
  std::string plain;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '<') {
      size_t end = s.find('>', i);
      if (end != std::string::npos) {
        i = end;
        continue;
      }
    }
    plain += s[i];
  }
  return plain;
}

void PrepareResetString() {
  std::string reset;
  for (const char* name : {"rmkx", "sgr0", "cnorm", "rmcup"}) reset += Capability(name);
  reset = WithoutPadding(reset);
  ResetLength = std::min(reset.size(), sizeof(ResetString));
  std::memcpy(ResetString, reset.data(), ResetLength);
}

// Each cell byte as a glyph the locale can show in one column; '?' where it cannot.
void PrepareGlyphs() {
  for (int b = 0; b < 256; ++b) {
    auto glyph = static_cast<wchar_t>(cp866::DisplayGlyph(static_cast<uint8_t>(b)));
    Glyphs[b] = wcwidth(glyph) == 1 ? glyph : L'?';
  }
}

void PrepareDecoder() {
  StartKeyDecoder(&Decoder, Utf8);
  for (const std::string& name : TerminfoKeyCapabilities()) {
    LearnTerminfoKey(&Decoder, name, Capability(name.c_str()));
  }
  EscDelayMs = kDefaultEscDelayMs;
  if (const char* env = std::getenv("ESCDELAY"); env != nullptr && *env != '\0') {
    char* end = nullptr;
    long ms = std::strtol(env, &end, 10);
    if (*end == '\0' && ms >= 0 && ms <= 10000) EscDelayMs = static_cast<int>(ms);
  }
}

// Raw mode for the keyboard: no echo, no line editing, no signals from keys (Ctrl-C, Ctrl-Z and
// Ctrl-\ come as bytes), no flow control, no CR to LF, 8 bits.
void TakeKeyboard() {
  struct termios modes;
  if (tcgetattr(TtyIn, &modes) != 0) return;
  modes.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  modes.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  modes.c_cflag = (modes.c_cflag & ~CSIZE) | CS8;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  tcsetattr(TtyIn, TCSANOW, &modes);
}

// The keyboard's signal keys, on only during long work: Ctrl-C then makes SIGINT, since nobody
// reads the tty; Ctrl-Z and Ctrl-\ stay bytes, read once the work is over.
void KeyboardSignals(bool on) {
  struct termios modes;
  if (tcgetattr(TtyIn, &modes) != 0) return;
  if (on) {
    modes.c_lflag |= ISIG;
    modes.c_cc[VINTR] = 3;
    modes.c_cc[VQUIT] = _POSIX_VDISABLE;
    modes.c_cc[VSUSP] = _POSIX_VDISABLE;
  } else {
    modes.c_lflag &= ~ISIG;
  }
  tcsetattr(TtyIn, TCSANOW, &modes);
}

// ---------------------------------------------------------------------------------------------
// The restore.

// Gives the terminal back as it was found. Does nothing the second time.
void RestoreTerminal() {
  if (!Taken) return;
  Taken = 0;
  endwin();
  tcsetattr(TtyIn, TCSADRAIN, &FoundModes);
}

// The restore from a signal handler: only async-signal-safe calls.
void EmergencyRestore() {
  if (!Taken) return;
  Taken = 0;
  tcsetattr(TtyIn, TCSANOW, &FoundModes);
  if (ResetLength > 0) {
    ssize_t ignored = write(TtyOut, ResetString, ResetLength);
    (void)ignored;
  }
}

// Ends the process by sig from a handler: the terminal given back, then sig's default action.
[[noreturn]] void EndAtOnce(int sig) {
  EmergencyRestore();
  RaiseByDefault(sig);
}

// The break from a handler: the terminal given back, the break's last words, exit code 255.
[[noreturn]] void BreakAtOnce() {
  EmergencyRestore();
  static const char kLastWords[] = "^C\r\n";
  ssize_t ignored = write(TtyOut, kLastWords, sizeof(kLastWords) - 1);
  (void)ignored;
  _exit(255);
}

// ---------------------------------------------------------------------------------------------
// Signals.

void NoteSignal(int sig) {
  int saved_errno = errno;
  switch (sig) {
    case SIGINT:
      if (ActAtOnce) BreakAtOnce();
      NotedBreak = 1;
      break;
    case SIGWINCH:
      NotedResize = 1;
      break;
    case SIGTSTP:
      NotedStop = 1;
      break;
    case SIGCONT:
      NotedContinue = 1;
      break;
    default:
      // A second termination signal before the main flow got to the first, or one during long
      // work: end from here.
      if (NotedEnd != 0 || ActAtOnce) EndAtOnce(sig);
      NotedEnd = sig;
  }
  char byte = 0;
  ssize_t ignored = write(SignalPipe[1], &byte, 1);
  (void)ignored;
  errno = saved_errno;
}

void FatalSignal(int sig) { EndAtOnce(sig); }

// What the run does with a signal (signal/signals.h). Every signal whose default action ends the
// process is caught, so that the terminal is given back first: a termination is noted by
// NoteSignal and acted on by the main flow (at once during long work), as are the resize, the stop
// and the continue; a fault, and SIGXCPU, after which the program cannot go on for long, end it
// from FatalSignal. SIGPIPE and SIGXFSZ, which only tell of a failed write, are ignored, so that
// the write fails with EPIPE or EFBIG and is reported like any other.
const SignalAction kNote = {NoteSignal, SA_RESTART, false};
const SignalAction kFatal = {FatalSignal, SA_RESETHAND, false};
const SignalAction kIgnore = {SIG_IGN, 0, false};

// Installs the handlers; PutBackSignals (signal/signals.h) puts back those found.
void InstallSignals() {
  SetSignalsOf(SignalKind::kTermination, kNote, /*keep_ignored=*/false);
  for (int sig : {SIGWINCH, SIGTSTP, SIGCONT}) SetSignal(sig, kNote);
  SetSignalsOf(SignalKind::kFault, kFatal, /*keep_ignored=*/false);
  SetSignal(SIGXCPU, kFatal);
  SetSignalsOf(SignalKind::kFailedWrite, kIgnore, /*keep_ignored=*/false);
}

// Ends the process by sig with its default action, the terminal given back first.
[[noreturn]] void EndBySignal(int sig) {
  RestoreTerminal();
  RaiseByDefault(sig);
}

// ---------------------------------------------------------------------------------------------
// Painting.

// The first position shown of a model dimension of size total on a terminal of size shown: the
// start, unless position lies beyond the terminal; then just far enough on to show it last. It
// follows from the cursor alone, not from what was painted before, so that a screen cleared and
// written again from the top is shown from the top whichever pictures were painted in between.
int WindowStart(int position, int shown, int total) {
  return std::clamp(position - shown + 1, 0, total - shown);
}

void PaintNow() {
  int rows = std::min(LINES, kScreenRows);
  int cols = std::min(COLS, kScreenColumns);
  if (rows < 1 || cols < 1) return;
  Top = WindowStart(Latest.row - 1, rows, kScreenRows);
  Left = WindowStart(Latest.column - 1, cols, kScreenColumns);
  wchar_t line[kScreenColumns];
  for (int y = 0; y < rows; ++y) {
    const uint8_t* cells = Latest.cells[Top + y];
    for (int x = 0; x < cols; ++x) line[x] = Glyphs[cells[Left + x]];
    mvaddnwstr(y, 0, line, cols);
  }
  move(Latest.row - 1 - Top, Latest.column - 1 - Left);
  refresh();
  Dirty = false;
  LastPaintMs = NowMs();
}

// Paints everything again, the terminal's own picture not trusted.
void Repaint() {
  clearok(curscr, TRUE);
  PaintNow();
}

// Takes the terminal's new size.
void Resize() {
  struct winsize size;
  if (ioctl(TtyOut, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  erase();
  Repaint();
}

// The terminal back in the program's modes after the process was stopped and continued.
void Resume() {
  reset_prog_mode();
  TakeKeyboard();
  if (ActAtOnce) KeyboardSignals(true);
  def_prog_mode();
  keypad(stdscr, FALSE);
  keypad(stdscr, TRUE);
  Resize();
}

// Gives the terminal back, stops, and takes it again on continue. SIGTSTP from elsewhere stops
// this process; Ctrl-Z (whole_group) stops the terminal's foreground process group, as the key
// does when the terminal itself makes the signal of it.
void Suspend(bool whole_group) {
  endwin();
  tcsetattr(TtyIn, TCSADRAIN, &FoundModes);
  SetSignal(SIGTSTP, SignalAction{});  // its default: the stop
  UnblockSignal(SIGTSTP);
  if (whole_group) {
    kill(0, SIGTSTP);
  } else {
    raise(SIGTSTP);
  }
  SetSignal(SIGTSTP, kNote);
  NotedContinue = 0;  // the SIGCONT that ended the stop: taken here
  Resume();
}

// ---------------------------------------------------------------------------------------------
// Keys.

// The tty is gone (hung up, or its input ended): the run ends as on SIGHUP.
[[noreturn]] void TerminalLost() { EndBySignal(SIGHUP); }

void TakeDecoded(const DecodedKeys& decoded, TypedKeys* typed) {
  typed->bytes += decoded.bytes;
  typed->brk = typed->brk || decoded.brk;
  if (decoded.redraw) Repaint();
  if (decoded.suspend) Suspend(true);
}

void DrainSignalPipe() {
  char sink[64];
  while (read(SignalPipe[0], sink, sizeof(sink)) > 0) {
  }
}

// Acts on the signals noted since the last look. The signal pipe has been drained before: a
// signal noted after the flags are looked at leaves a byte that wakes the next poll.
void TakeSignals(TypedKeys* typed) {
  if (NotedEnd) EndBySignal(NotedEnd);
  if (NotedBreak) {
    NotedBreak = 0;
    typed->brk = true;
  }
  if (NotedStop) {
    NotedStop = 0;
    Suspend(false);
  }
  if (NotedContinue) {
    NotedContinue = 0;
    Resume();
  }
  if (NotedResize) {
    NotedResize = 0;
    Resize();
  }
}

// Waits up to timeout_ms (-1: for ever) for the tty or a signal, then takes what the tty has.
// When the Esc delay has run out, resolves the decoder's pending bytes.
void PollTty(int timeout_ms, TypedKeys* typed) {
  struct pollfd fds[2] = {{TtyIn, POLLIN, 0}, {SignalPipe[0], POLLIN, 0}};
  int ready = poll(fds, 2, timeout_ms);
  if (ready < 0) return;  // EINTR: the signal is taken next
  // Every byte read, whatever its flag, so that the pipe is empty when the next poll starts; the
  // flags are looked at after this.
  if (fds[1].revents & POLLIN) DrainSignalPipe();
  if (fds[0].revents & POLLIN) {
    char input[4096];
    ssize_t n = read(TtyIn, input, sizeof(input));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) TerminalLost();
    DecodedKeys decoded;
    DecodeKeys(&Decoder, std::string_view(input, static_cast<size_t>(n)), &decoded);
    LastInputMs = NowMs();
    TakeDecoded(decoded, typed);
    return;
  }
  if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) TerminalLost();
  if (KeysPending(Decoder) && NowMs() - LastInputMs >= EscDelayMs) {
    DecodedKeys decoded;
    DecodeKeysTimeout(&Decoder, &decoded);
    TakeDecoded(decoded, typed);
  }
}

// How long a wait may last: until the Esc delay of pending bytes runs out, else for ever.
int WaitTimeoutMs() {
  if (!KeysPending(Decoder)) return -1;
  return static_cast<int>(std::max<int64_t>(0, EscDelayMs - (NowMs() - LastInputMs)));
}

// CP866 text in the locale's encoding, each byte as its glyph ('?' where it has none).
std::string ShellText(std::string_view cp866_text) {
  std::string text;
  char encoded[MB_LEN_MAX];
  mbstate_t state{};
  for (char b : cp866_text) {
    size_t n = wcrtomb(encoded, Glyphs[static_cast<uint8_t>(b)], &state);
    if (n == static_cast<size_t>(-1)) {
      text += '?';
      state = mbstate_t{};
    } else {
      text.append(encoded, n);
    }
  }
  return text;
}

void AtExitRestore() { RestoreTerminal(); }

}  // namespace

bool StartTerminal(std::string* reason) {
  if (Taken) return true;
  if (!ChooseTty(reason)) return false;
  if (tcgetattr(TtyIn, &FoundModes) != 0) {
    *reason = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
    ForgetTty();
    return false;
  }
  const char* type = std::getenv("TERM");
  use_extended_names(TRUE);
  if (!ChooseLocale(reason) || !CheckTerminalType(type, reason)) {
    ForgetTty();
    return false;
  }
  if (pipe2(SignalPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    *reason = std::string("cannot make the signal pipe: ") + std::strerror(errno);
    ForgetTty();
    return false;
  }
  // The restore is in place before anything is changed.
  static bool at_exit_registered = false;
  if (!at_exit_registered) at_exit_registered = std::atexit(AtExitRestore) == 0;
  InstallSignals();
  Curses = newterm(type, TtyFile, TtyFile);
  if (Curses == nullptr) {
    PutBackSignals();
    close(SignalPipe[0]);
    close(SignalPipe[1]);
    ForgetTty();
    *reason = "cannot start curses on terminal type \"" + std::string(type) + "\"";
    return false;
  }
  Taken = 1;
  set_term(Curses);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);  // sends smkx: the cursor keys in application mode
  leaveok(stdscr, FALSE);
  curs_set(1);
  TakeKeyboard();
  def_prog_mode();
  AlternateScreen = !Capability("smcup").empty() && !Capability("rmcup").empty();
  PrepareResetString();
  PrepareGlyphs();
  PrepareDecoder();
  ScreenClear(&Latest);
  Top = Left = 0;
  Resize();
  return true;
}

void ShowScreen(const Screen& s) {
  Latest = s;
  Dirty = true;
  if (Taken && NowMs() - LastPaintMs >= kPaintIntervalMs) PaintNow();
}

TypedKeys ReadTerminal(bool wait) {
  TypedKeys typed;
  if (!Taken) return typed;
  TakeSignals(&typed);
  if (!wait) {
    int64_t now = NowMs();
    if (Dirty && now - LastPaintMs >= kPaintIntervalMs) PaintNow();
    if (now - LastPollMs >= kPollIntervalMs) {
      LastPollMs = now;
      PollTty(0, &typed);
      TakeSignals(&typed);
    }
    return typed;
  }
  while (typed.bytes.empty() && !typed.brk) {
    if (Dirty) PaintNow();
    PollTty(WaitTimeoutMs(), &typed);
    TakeSignals(&typed);
  }
  return typed;
}

void EndTerminalRun(int code, std::string_view last_words) {
  if (Taken) {
    if (Dirty) PaintNow();
    int row = Latest.row - 1 - Top;
    int column = Latest.column - 1 - Left;
    bool alternate = AlternateScreen;
    RestoreTerminal();
    if (alternate) {
      // The run's own screen is gone: its last words go on the shell's screen.
      std::string text = ShellText(last_words) + "\n";
      WriteAll(TtyOut, text.data(), text.size());
    } else {
      // The run's picture stays, last words included; the shell goes on below them, where the
      // run's cursor was, rather than at the bottom where curses left it.
      std::string address = Capability("cup");
      if (!address.empty()) {
        std::string move = WithoutPadding(tiparm(address.c_str(), row, column));
        WriteAll(TtyOut, move.data(), move.size());
      }
    }
  }
  std::exit(code);
}

void BeginLongWork() {
  if (!Taken || ActAtOnce) return;
  if (Dirty) PaintNow();
  KeyboardSignals(true);
  ActAtOnce = 1;
  // What came before the handlers took over is acted on now, as the next read would have.
  if (NotedEnd) EndBySignal(NotedEnd);
  if (NotedBreak) BreakAtOnce();
}

void EndLongWork() {
  if (!ActAtOnce) return;
  KeyboardSignals(false);
  ActAtOnce = 0;
}
