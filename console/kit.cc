#include "console/kit.h"

#include "console/console.h"
#include "console/cp866.h"
#include "console/text.h"

const KeySet kYesNoKeys = {13, 27, 'N', 'Y', 'n', 'y', 0x8D, 0x92, 0xAD, 0xE2};

bool ErasePrompts = false;
uint8_t PromptColumn = 1;
uint8_t PromptRow = 1;

namespace {

constexpr std::string_view kPressAnyKey = "Press any key to continue";

bool IsYes(uint8_t key) {
  return key == 13 || key == 'Y' || key == 'y' || key == 0x8D || key == 0xAD;
}

void SavePromptPosition() {
  PromptColumn = static_cast<uint8_t>(CursorColumn());
  PromptRow = static_cast<uint8_t>(CursorRow());
}

}  // namespace

void StartKit() { ErasePrompts = true; }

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
