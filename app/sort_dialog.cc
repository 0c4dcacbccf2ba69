#include "app/sort_dialog.h"

#include <string_view>

#include "app/messages.h"
#include "console/console.h"
#include "console/cp866.h"
#include "console/kit.h"
#include "console/text.h"
#include "data/data_file.h"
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
    selection.Lower = AskNumber("Наименьшее значение: "_cp866);
    selection.Upper = AskNumber("Наибольшее значение: "_cp866);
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
  SortLoadedTable(key, ascending);
  if (AskYesNo("Делать выборку по ключевому полю [y/n] ?"_cp866)) {
    AskSelection(Table.Records, LastPosition(Table), key);
  }
}

bool LoadTableForCommand() {
  if (!FileExists(kDataFileName)) {
    WriteLine(kNoDataMessage);
    return false;
  }
  if (!LoadTable()) {
    WriteLine(kIoErrorMessage);
    return false;
  }
  WriteLineEnd();
  return true;
}

void OfferSortAndSelect() {
  if (AskYesNo("Сортировать данные [y/n] ?"_cp866)) SortAndSelectDialog();
}
