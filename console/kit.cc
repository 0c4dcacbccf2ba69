#include "console/kit.h"

#include "console/console.h"
#include "text/cp866.h"
#include "text/text.h"

namespace {

// Enter, Esc, N Y n y and the Cyrillic Н Т н т.
constexpr KeySet kYesNoKeys = {13, 27, 'N', 'Y', 'n', 'y', 0x8D, 0x92, 0xAD, 0xE2};

// On: an answered prompt is blanked out. Off: it stays and the answer is echoed.
bool ErasePrompts = false;

// Where the latest prompt began, 1-based.
uint8_t PromptColumn = 1;
uint8_t PromptRow = 1;

constexpr std::string_view kPressAnyKey = "Press any key to continue";

bool IsYes(uint8_t key) {
  return key == 13 || key == 'Y' || key == 'y' || key == 0x8D || key == 0xAD;
}

void SavePromptPosition() {
  PromptColumn = static_cast<uint8_t>(CursorColumn());
  PromptRow = static_cast<uint8_t>(CursorRow());
}

}  // namespace

void StartKit(bool erase_prompts) { ErasePrompts = erase_prompts; }

uint8_t ReadKeyIn(const KeySet& keys) {
  for (;;) {
    uint8_t key = ReadKeyCode();
    if (keys.Has(key)) return key;
  }
}

void PressAnyKey() {
  // A prompt never waits invisibly: a failure nobody took would make it write nothing.
  TakeIoStatus();
  SavePromptPosition();
  Write(kPressAnyKey);
  WaitForKey();
  ReadKeyCode();
  if (ErasePrompts) {
    MoveCursor(PromptColumn, PromptRow);
    Write(RepeatChar(' ', kPressAnyKey.size()));
  }
  WriteLineEnd();
}

int32_t AskNumber(std::string_view prompt) {
  TakeIoStatus();
  const int column = CursorColumn();
  const int row = CursorRow();
  const uint64_t scrolled = CurrentScreen().scrolled;
  for (;;) {
    Write(prompt);
    const int32_t number = ReadNumber();
    const bool is_number = TakeIoStatus() == 0;
    EndEntryLine();
    if (is_number) return number;
    // The entry's line ends may have scrolled the prompt up, or off the top.
    const int64_t now_at = row - static_cast<int64_t>(CurrentScreen().scrolled - scrolled);
    const int start_column = now_at >= 1 ? column : 1;
    const int start_row = now_at >= 1 ? static_cast<int>(now_at) : 1;
    const int end_row = CursorRow();  // the entry ended with the cursor at the start of this row
    MoveCursor(start_column, start_row);
    Write(RepeatChar(' ', kScreenColumns - start_column + 1));
    for (int r = start_row + 1; r < end_row; ++r) Write(RepeatChar(' ', kScreenColumns));
    MoveCursor(start_column, start_row);
  }
}

bool AskYesNo(std::string_view question) {
  TakeIoStatus();
  SavePromptPosition();
  Write(question);
  bool yes = IsYes(ReadKeyIn(kYesNoKeys));
  if (ErasePrompts) {
    MoveCursor(PromptColumn, PromptRow);
    Write(RepeatChar(' ', static_cast<int>(question.size())));
    WriteLineEnd();
    MoveCursor(PromptColumn, PromptRow);
  } else {
    Write(yes ? "y" : "n");
    WriteLineEnd();
  }
  return yes;
}
