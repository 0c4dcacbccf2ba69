#include "app/sort_dialog.h"

#include <string_view>

#include "console/console.h"
#include "console/cp866.h"
#include "console/kit.h"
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

// Blanks the screen from (column, first) to the end of row last.
void BlankFrom(int column, int first, int last) {
  for (int row = first; row <= last; ++row) {
    const int from = row == first ? column : 1;
    MoveCursor(from, row);
    Write(RepeatChar(' ', kScreenColumns - from + 1));
  }
}

// Writes prompt and reads one number, discarding the rest of its line. A text that is not a
// number is taken off the screen with its prompt, and the prompt is written again where it
// stood, until a number comes: a status left pending would silence the rest of the command.
int32_t AskBound(std::string_view prompt) {
  for (;;) {
    const int column = CursorColumn();
    const int row = CursorRow();
    Write(prompt);
    const int32_t value = ReadNumber();
    const bool is_number = TakeIoStatus() == 0;
    EndEntryLine();
    if (is_number) return value;
    // The entry ended with a line end, so its last row is the one above the cursor; empty lines
    // before the text took the rows between. Only a scroll puts the prompt's row below that.
    const int last = CursorRow() - 1;
    const int first = row <= last ? row : last;
    const int first_column = first == row ? column : 1;
    BlankFrom(first_column, first, last);
    MoveCursor(first_column, first);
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
