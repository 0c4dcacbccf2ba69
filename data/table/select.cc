/*
 * Folds the search text and each record's field to capitals for a text key, or compares a widened
 * number with the bounds, then passes the verdict to MarkHidden. Since that only adds hiding,
 * successive selections intersect: 10..20 followed by 15..30 leaves 15..20 shown.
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
  for (int b = 0; b < 256; ++b) table[b] = capitals[b];
  return table;
}

bool HoldsFragment(std::string_view text, std::string_view capital_fragment) {
  static const std::array<char, 256> kCapitals = CapitalOfEveryByte();
  char folded[kLongestText];
  size_t n = text.size() < sizeof(folded) ? text.size() : sizeof(folded);
  // The cast keeps bytes from 128 up from becoming negative indexes where char is signed.
  for (size_t i = 0; i < n; ++i) folded[i] = kCapitals[static_cast<uint8_t>(text[i])];
  return std::string_view(folded, n).find(capital_fragment) != std::string_view::npos;
}

}  // namespace

void MarkHidden(Applicant* record, bool hide) {
  SetFlag(record, Deleted, hide || IsDeleted(*record) ? 1 : 0);
}

void SelectTable(const Selection& selection) {
  const SortKey key = selection.Key;
  if (IsTextKey(key)) {
    const TextField field = KeyTextField(key);
    const std::string fragment = UpperCp866(selection.SearchText);
    for (int64_t p = 0; p <= selection.Last; ++p) {
      Applicant* record = &selection.Records[p];
      // The empty test comes first because find would report an empty fragment at position 0 of
      // every text, showing all records.
      bool found = !fragment.empty() && HoldsFragment(GetText(*record, field), fragment);
      MarkHidden(record, !found);
    }
    return;
  }
  const NumberField field = KeyNumberField(key);
  for (int64_t p = 0; p <= selection.Last; ++p) {
    Applicant* record = &selection.Records[p];
    const int32_t value = GetNumber(*record, field);
    // Bounds given in reverse, such as 5..3, hide every record.
    MarkHidden(record, value < selection.Lower || value > selection.Upper);
  }
}
