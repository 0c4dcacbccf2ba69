/*
 * Prepares the shared Table for a listing or report. LoadTableForCommand must succeed first;
 * OfferSortAndSelect then works on the loaded table. One key choice drives both the sort and the
 * optional selection, so the operator narrows by the field just sorted on.
 */
#include "app/sort_dialog.h"

#include <iterator>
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

// The dialogue's words for a key field: its line in the menu of fields, and for a text key the
// selection's prompt for its fragment.
struct KeyWords {
  std::string_view menu_item;
  std::string_view prompt;
};

// By SortKey.
constexpr KeyWords kKeyWords[] = {
    {"1.Code", {}},
    {"2.SecName", "Фамилия (SecName): "_cp866},
    {"3.Birth", {}},
    {"4.School", "Учебное заведение (School): "_cp866},
    {"5.Fin", {}},
    {"6.Address", "Адрес (Address): "_cp866},
    {"7.Speciality", "Специальность (Speciality): "_cp866},
};
static_assert(std::size(kKeyWords) == kSortKeyCount, "words for each key field");

const KeyWords& WordsOf(SortKey key) { return kKeyWords[static_cast<int>(key)]; }

// The digits of the key fields, '1' for the first.
constexpr KeySet FieldDigits() {
  KeySet digits{};
  for (int i = 0; i < kSortKeyCount; ++i) {
    const auto digit = static_cast<uint8_t>('1' + i);
    // Sets one bit per digit in an array of 64-bit words: '1' is 49, so word 49 >> 6 = 0 and bit
    // 49; '7' is 55, bit 55 of the same word.
    digits.bits[digit >> 6] |= uint64_t{1} << (digit & 63);
  }
  return digits;
}
constexpr KeySet kFieldKeys = FieldDigits();

}  // namespace

// The kind of key decides which members of the selection are filled: a text key sets SearchText, a
// number key Lower and Upper. The order of the two bounds is not checked here.
void AskSelection(Applicant* records, int64_t last, SortKey key) {
  Selection selection;
  selection.Records = records;
  selection.Last = last;
  selection.Key = key;
  if (IsTextKey(key)) {
    Write(WordsOf(key).prompt);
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
  for (const KeyWords& words : kKeyWords) WriteLine(words.menu_item);
  const char digit = static_cast<char>(ReadKeyIn(kFieldKeys));
  // The menu counts from 1 and SortKey from 0: '3' gives 3 - 1 = 2, the Birth entry of kKeyWords.
  const auto key = static_cast<SortKey>(TextNumber(std::string_view(&digit, 1)) - 1);
  const bool ascending = AskYesNo("Сортировать по возрастанию [y/n] ?"_cp866);
  {
    // The block ends the LongWork before the next question waits for the operator.
    LongWork work;
    SortLoadedTable(key, ascending);
  }
  if (AskYesNo("Делать выборку по ключевому полю [y/n] ?"_cp866)) {
    AskSelection(Table.Records, LastPosition(Table), key);
  }
}

bool LoadTableForCommand() {
  // Probing before the load lets an absent store get its own message; a failure in the load itself
  // is reported as an I/O error.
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
