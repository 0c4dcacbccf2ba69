#include "app/sort_dialog.h"

#include <string_view>

#include "app/messages.h"
#include "console/console.h"
#include "console/kit.h"
#include "data/store/store.h"
#include "data/table/select.h"
#include "data/table/table.h"
#include "file/file.h"
#include "text/cp866.h"
#include "text/text.h"

namespace {

constexpr int kSearchTextCapacity = 255;

// The digits of the key fields, '1' for the first.
constexpr KeySet FieldDigits() {
  KeySet digits{};
  for (int i = 0; i < kSortKeyCount; ++i) {
    const auto digit = static_cast<uint8_t>('1' + i);
    digits.bits[digit >> 6] |= uint64_t{1} << (digit & 63);
  }
  return digits;
}
constexpr KeySet kFieldKeys = FieldDigits();

}  // namespace

void AskSelection(Applicant* records, int64_t last, SortKey key) {
  Selection selection;
  selection.Records = records;
  selection.Last = last;
  selection.Key = key;
  if (IsTextKey(key)) {
    Write(KeyFieldOf(key).prompt);
    selection.SearchText = ReadText(kSearchTextCapacity);
    EndEntryLine();
  } else {
    selection.Lower = AskNumber("Наименьшее значение: "_cp866);
    selection.Upper = AskNumber("Наибольшее значение: "_cp866);
  }
  LongWork work;
  SelectTable(selection);
}

void SortAndSelectDialog() {
  ClearScreen();
  WriteLine("По какому полю сортировать ?"_cp866);
  WriteLineEnd();
  for (const KeyField& field : kKeyFields) WriteLine(field.menu_item);
  const char digit = static_cast<char>(ReadKeyIn(kFieldKeys));
  const auto key = static_cast<SortKey>(TextNumber(std::string_view(&digit, 1)) - 1);
  const bool ascending = AskYesNo("Сортировать по возрастанию [y/n] ?"_cp866);
  {
    LongWork work;
    SortLoadedTable(key, ascending);
  }
  if (AskYesNo("Делать выборку по ключевому полю [y/n] ?"_cp866)) {
    AskSelection(Table.Records, LastPosition(Table), key);
  }
}

bool LoadTableForCommand() {
  const int probe = ProbeStore();
  if (probe != 0) {
    WriteLine(IsNotThereStatus(probe) ? kNoDataMessage : kIoErrorMessage);
    return false;
  }
  bool loaded = false;
  {
    LongWork work;
    loaded = LoadStoreTable();
  }
  if (!loaded) {
    WriteLine(kIoErrorMessage);
    return false;
  }
  WriteLineEnd();
  return true;
}

void OfferSortAndSelect() {
  if (AskYesNo("Сортировать данные [y/n] ?"_cp866)) SortAndSelectDialog();
}
