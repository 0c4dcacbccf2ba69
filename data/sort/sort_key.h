// The seven key fields by which the table is sorted and narrowed. They are one table, read by
// the sort, the selection, the sort dialogue and the command line of vermola-data: a key field is
// added or renamed here, and its words in the sort dialogue beside the dialogue (app/), which
// holds them to this table's length.
#ifndef VERMOLA_DATA_SORT_SORT_KEY_H_
#define VERMOLA_DATA_SORT_SORT_KEY_H_

#include <cstdint>
#include <iterator>
#include <string_view>

#include "data/record/applicant.h"

// A key field, numbered as the sort dialogue offers them (the digit is the key + 1).
enum class SortKey : uint8_t { kCode, kSecName, kBirth, kSchool, kFin, kAddress, kSpeciality };

struct KeyField {
  SortKey key;
  bool is_text;           // a text key; otherwise an unsigned 16-bit number key
  NumberField number;     // the field of a number key
  TextField text;         // the field of a text key
  std::string_view name;  // its name on the command line
};

// By SortKey.
inline constexpr KeyField kKeyFields[] = {
    {SortKey::kCode, false, Code, {}, "code"},
    {SortKey::kSecName, true, {}, SecName, "secname"},
    {SortKey::kBirth, false, Birth, {}, "birth"},
    {SortKey::kSchool, true, {}, School, "school"},
    {SortKey::kFin, false, Fin, {}, "fin"},
    {SortKey::kAddress, true, {}, Address, "address"},
    {SortKey::kSpeciality, true, {}, Speciality, "speciality"},
};

inline constexpr int kSortKeyCount = static_cast<int>(std::size(kKeyFields));

constexpr bool KeyFieldsInKeyOrder() {
  for (int i = 0; i < kSortKeyCount; ++i) {
    if (static_cast<int>(kKeyFields[i].key) != i) return false;
  }
  return true;
}
static_assert(KeyFieldsInKeyOrder(), "kKeyFields is indexed by SortKey");

// The largest capacity of a text key's field.
constexpr int LongestTextKey() {
  int longest = 0;
  for (const KeyField& f : kKeyFields) {
    if (f.is_text && f.text.capacity > longest) longest = f.text.capacity;
  }
  return longest;
}

inline const KeyField& KeyFieldOf(SortKey key) { return kKeyFields[static_cast<int>(key)]; }

// True for the text keys; the others are the unsigned 16-bit number keys.
inline bool IsTextKey(SortKey key) { return KeyFieldOf(key).is_text; }

// The field that key names. REQUIRES: IsTextKey(key), or !IsTextKey(key) for KeyNumberField.
inline TextField KeyTextField(SortKey key) { return KeyFieldOf(key).text; }
inline NumberField KeyNumberField(SortKey key) { return KeyFieldOf(key).number; }

// Negative, 0 or positive as left's key is less than, equal to or greater than right's. Numbers
// compare unsigned; texts compare by raw CP866 byte codes, a text that begins a longer one being
// the less, with no folding of case. A damaged length byte counts as the field's capacity.
inline int CompareKeys(const Applicant& left, const Applicant& right, SortKey key) {
  const KeyField& field = KeyFieldOf(key);
  if (field.is_text) {
    // string_view compares its bytes as unsigned char, then the lengths.
    return GetText(left, field.text).compare(GetText(right, field.text));
  }
  return int{GetNumber(left, field.number)} - int{GetNumber(right, field.number)};
}

// The key test of the sort: left's key is less than right's.
inline bool KeyLess(const Applicant& left, const Applicant& right, SortKey key) {
  return CompareKeys(left, right, key) < 0;
}

#endif  // VERMOLA_DATA_SORT_SORT_KEY_H_
