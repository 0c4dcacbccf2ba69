#include "app/sort_dialog.h"

#include <string_view>

#include "console/console.h"
#include "console/cp866.h"
#include "console/kit.h"
#include "console/screen.h"
#include "console/text.h"
#include "data/select.h"
#include "data/table.h"

namespace {

constexpr KeySet kFieldKeys = {'1', '2', '3', '4', '5', '6', '7'};
constexpr int kSearchTextCapacity = 255;

// The prompt for a text key's fragment.
std::string_view FragmentPrompt(SortKey key) {
  switch (key) {
    case SortKey::kSecName:
      return "Фамилия (SecName): "_cp866;
    case SortKey::kSchool:
      return "Учебное заведение (School): "_cp866;
    case SortKey::kAddress:
      return "Адрес (Address): "_cp866;
    default:
      return "Специальность (Speciality): "_cp866;
  }
}

// The row where a prompt written at row stands now, the screen having scrolled since it stood at
// scrolled; 1 when it has gone off the top.
int RowOfPrompt(int row, int64_t scrolled) {
  const int64_t moved = CurrentScreen().scrolled - scrolled;
  return moved < row ? static_cast<int>(row - moved) : 1;
}

// Blanks the screen from (column, row) to the end of the row above the cursor and puts the
// cursor back at (column, row). REQUIRES: the cursor below row, at column 1.
void EraseBackTo(int column, int row) {
  const int end_row = CursorRow();
  MoveCursor(column, row);
  Write(RepeatChar(' ', kScreenColumns - column + 1));
  for (int r = row + 1; r < end_row; ++r) Write(RepeatChar(' ', kScreenColumns));
  MoveCursor(column, row);
}

// Writes prompt and reads one number, discarding the rest of its line. Text that is not a number
// would leave its status pending and silence the rest of the command, so it is taken off the
// screen, with the empty lines typed before it, and the bound is asked again in place.
int32_t AskBound(std::string_view prompt) {
  const int column = CursorColumn();
  int row = CursorRow();
  for (;;) {
    const int64_t scrolled = CurrentScreen().scrolled;
    Write(prompt);
    const int32_t value = ReadNumber();
    const bool is_number = TakeIoStatus() == 0;
    EndEntryLine();
    if (is_number) return value;
    row = RowOfPrompt(row, scrolled);
    EraseBackTo(column, row);
  }
}

}  // namespace

void AskSelection(Applicant* records, int64_t last, SortKey key) {
  Selection selection;
  selection.Records = records;
  selection.Last = last;
  selection.Key = key;
  if (IsTextKey(key)) {
    Write(FragmentPrompt(key));
    selection.SearchText = ReadText(kSearchTextCapacity);
    EndEntryLine();
  } else {
    selection.Lower = AskBound("Наименьшее значение: "_cp866);
    selection.Upper = AskBound("Наибольшее значение: "_cp866);
  }
  SelectTable(selection);
}

void SortAndSelectDialog() {
  ClearScreen();
  WriteLine("По какому полю сортировать ?"_cp866);
  WriteLineEnd();
  for (std::string_view field :
       {"1.Code", "2.SecName", "3.Birth", "4.School", "5.Fin", "6.Address", "7.Speciality"}) {
    WriteLine(field);
  }
  const char digit = static_cast<char>(ReadKeyIn(kFieldKeys));
  const auto key = static_cast<SortKey>(TextNumber(std::string_view(&digit, 1)) - 1);
  const bool ascending = AskYesNo("Сортировать по возрастанию [y/n] ?"_cp866);
  SortTable(Table.Records, LastPosition(Table), key, ascending);
  if (AskYesNo("Делать выборку по ключевому полю [y/n] ?"_cp866)) {
    AskSelection(Table.Records, LastPosition(Table), key);
  }
}
