#include "console/console.h"

#include <algorithm>
#include <string>

#include "console/terminal.h"
#include "text/cp866.h"
#include "text/text.h"

namespace {

Screen TheScreen;

// Key bytes typed but not yet read, from KeyQueue[KeyHead] on.
std::string KeyQueue;
size_t KeyHead = 0;
bool BreakPending = false;

// The entry line: its bytes, how far the entries have read it, and whether it is open (its line
// end not yet passed by an entry or discarded).
std::string EntryLine;
size_t EntryPos = 0;
bool EntryOpen = false;

int LongWorkDepth = 0;

constexpr uint8_t kEnter = 13;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kEscape = 27;
constexpr uint8_t kDelete = 127;
constexpr int kNumberTokenCapacity = 32;

void Show() { ShowScreen(TheScreen); }

[[noreturn]] void Break() {
  ScreenWrite(&TheScreen, "^C");
  ScreenLineEnd(&TheScreen);
  EndProgram(255, "^C");
}

// Takes in what the terminal has collected; with wait, sleeps until there is something.
void CollectKeys(bool wait) {
  if (KeyHead == KeyQueue.size()) {
    KeyQueue.clear();
    KeyHead = 0;
  }
  TypedKeys typed = ReadTerminal(wait);
  KeyQueue += typed.bytes;
  BreakPending = BreakPending || typed.brk;
}

// The break is honoured at every key read and every output.
void CheckBreak() {
  CollectKeys(false);
  if (BreakPending) Break();
}

bool KeysQueued() { return KeyHead < KeyQueue.size(); }

// The cell before the cursor, where the last echoed byte stands; false when it has scrolled off.
bool StepBack(int* column, int* row) {
  if (*column > 1) {
    --*column;
    return true;
  }
  if (*row == 1) return false;
  *column = kScreenColumns;
  --*row;
  return true;
}

void EraseLastEchoed() {
  EntryLine.pop_back();
  int column = TheScreen.column;
  int row = TheScreen.row;
  if (!StepBack(&column, &row)) return;
  TheScreen.cells[row - 1][column - 1] = ' ';
  ScreenMoveCursor(&TheScreen, column, row);
}

// Reads one entry line from the keyboard, with echo, and opens it.
void EnterLine() {
  EntryLine.clear();
  EntryPos = 0;
  for (;;) {
    uint8_t key = ReadKeyCode();
    if (key == kEnter) break;
    if (key == 0) {
      ReadKeyCode();  // the scan code of a key without a character code
    } else if (key == kBackspace) {
      if (!EntryLine.empty()) EraseLastEchoed();
    } else if (key == kEscape || key == kDelete) {
      while (!EntryLine.empty()) EraseLastEchoed();
    } else if (key >= 32 && EntryLine.size() < kEntryLineCapacity) {
      EntryLine.push_back(static_cast<char>(key));
      ScreenWrite(&TheScreen, std::string_view(&EntryLine.back(), 1));
    } else {
      continue;  // control bytes and bytes past the capacity: no echo, no trace
    }
    Show();
  }
  ScreenLineEnd(&TheScreen);
  Show();
  EntryOpen = true;
}

}  // namespace

bool StartConsole(std::string* reason) {
  ScreenClear(&TheScreen);
  KeyQueue.clear();
  KeyHead = 0;
  BreakPending = false;
  EntryLine.clear();
  EntryPos = 0;
  EntryOpen = false;
  LongWorkDepth = 0;
  if (!StartTerminal(reason)) return false;
  Show();
  return true;
}

void EndProgram(int code, std::string_view last_words) {
  Show();
  EndTerminalRun(code, last_words);
}

const Screen& CurrentScreen() { return TheScreen; }

void ClearScreen() {
  ScreenClear(&TheScreen);
  Show();
}

int CursorColumn() { return TheScreen.column; }

int CursorRow() { return TheScreen.row; }

void MoveCursor(int column, int row) {
  ScreenMoveCursor(&TheScreen, column, row);
  Show();
}

uint8_t ReadKeyCode() {
  CheckBreak();
  while (!KeysQueued()) {
    CollectKeys(true);
    if (BreakPending) Break();
  }
  return static_cast<uint8_t>(KeyQueue[KeyHead++]);
}

bool KeyWaiting() {
  CollectKeys(false);
  return KeysQueued() || BreakPending;
}

void WaitForKey() {
  while (!KeysQueued() && !BreakPending) CollectKeys(true);
}

void Write(std::string_view text) {
  CheckBreak();
  if (IoStatusPending()) return;
  ScreenWrite(&TheScreen, text);
  Show();
}

LongWork::LongWork() {
  if (LongWorkDepth == 0) {
    CheckBreak();
    BeginLongWork();
  }
  ++LongWorkDepth;
}

LongWork::~LongWork() {
  if (--LongWorkDepth == 0) EndLongWork();
}

void WriteNumber(int64_t n) { Write(NumberText(n)); }

void WriteLineEnd() {
  CheckBreak();
  if (IoStatusPending()) return;
  ScreenLineEnd(&TheScreen);
  Show();
}

void WriteLine(std::string_view text) {
  Write(text);
  WriteLineEnd();
}

std::string ReadText(int capacity) {
  if (IoStatusPending()) return {};
  if (!EntryOpen) EnterLine();
  size_t n = std::min(static_cast<size_t>(capacity), EntryLine.size() - EntryPos);
  std::string text = EntryLine.substr(EntryPos, n);
  EntryPos += n;
  return text;
}

int32_t ReadNumber() {
  if (IoStatusPending()) return 0;
  for (;;) {
    if (!EntryOpen) EnterLine();
    while (EntryPos < EntryLine.size() && EntryLine[EntryPos] == ' ') ++EntryPos;
    if (EntryPos < EntryLine.size()) break;
    EntryOpen = false;  // an empty or blank line: the number is still to come
  }
  size_t end = EntryPos;
  while (end < EntryLine.size() && EntryLine[end] != ' ') ++end;
  // A longer run is no number at all, rather than a number followed by more bytes.
  int32_t value = 0;
  bool ok = end - EntryPos <= kNumberTokenCapacity &&
            ParseNumber(std::string_view(EntryLine).substr(EntryPos, end - EntryPos), &value);
  EntryPos = end;
  if (!ok) {
    FailIo(kIoBadNumber);
    return 0;
  }
  return value;
}

void EndEntryLine() {
  if (IoStatusPending()) return;
  if (!EntryOpen) EnterLine();
  EntryOpen = false;
  EntryLine.clear();
  EntryPos = 0;
}
