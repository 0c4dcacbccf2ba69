/*
 * Turns a selection's parameters into one test and runs it over the records in memory, changing
 * only their Deleted byte. SelectTable builds the test once, so the search text is folded a single
 * time, and hands the negated answer of Selects to MarkHidden. Since hiding accumulates,
 * successive selections leave shown only the records that pass all of them.
 */
#include "data/table/select.h"

#include <array>
#include <string_view>

#include "data/sort/sort_key.h"
#include "text/text.h"

namespace {

constexpr int kLongestText = LongestTextKey();

// The capital of every byte as UpperCp866 makes it, so that a field is folded into a buffer on
// the stack rather than into a new string.
std::array<char, 256> CapitalOfEveryByte() {
  std::string bytes(256, '\0');
  for (int b = 0; b < 256; ++b) bytes[b] = static_cast<char>(b);
  std::string capitals = UpperCp866(bytes);
  std::array<char, 256> table;
  // Relies on UpperCp866 giving one byte for each byte, at the same index.
  for (int b = 0; b < 256; ++b) table[b] = capitals[b];
  return table;
}

bool HoldsFragment(std::string_view text, std::string_view capital_fragment) {
  static const std::array<char, 256> kCapitals = CapitalOfEveryByte();
  char folded[kLongestText];
  size_t n = text.size() < sizeof(folded) ? text.size() : sizeof(folded);
  // Without the cast, a signed char of 0x80 would index the table at -128.
  for (size_t i = 0; i < n; ++i) folded[i] = kCapitals[static_cast<uint8_t>(text[i])];
  return std::string_view(folded, n).find(capital_fragment) != std::string_view::npos;
}

}  // namespace

void MarkHidden(Applicant* record, bool hide) {
  SetFlag(record, Deleted, hide || IsDeleted(*record) ? 1 : 0);
}

RecordSelection MakeRecordSelection(const Selection& selection) {
  RecordSelection test;
  test.text = IsTextKey(selection.Key);
  if (test.text) {
    test.field = KeyTextField(selection.Key);
    test.capital_fragment = UpperCp866(selection.SearchText);
  } else {
    test.number = KeyNumberField(selection.Key);
    test.lower = selection.Lower;
    test.upper = selection.Upper;
  }
  return test;
}

bool Selects(const RecordSelection& selection, const Applicant& record) {
  if (selection.text) {
    // The empty fragment is refused first because find would report it at position 0 of every
    // text.
    return !selection.capital_fragment.empty() &&
           HoldsFragment(GetText(record, selection.field), selection.capital_fragment);
  }
  // Signed, so a negative lower bound compares as expected: -5 to 3 keeps 0 to 3. With lower above
  // upper, nothing passes.
  const int32_t value = GetNumber(record, selection.number);
  return value >= selection.lower && value <= selection.upper;
}

void SelectTable(const Selection& selection) {
  const RecordSelection test = MakeRecordSelection(selection);
  for (int64_t p = 0; p <= selection.Last; ++p) {
    Applicant* record = &selection.Records[p];
    MarkHidden(record, !Selects(test, *record));
  }
}
