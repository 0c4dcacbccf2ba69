#include "data/sort.h"

namespace {

struct KeyFieldOf {
  bool is_text;
  NumberField number;
  TextField text;
};

// By SortKey.
constexpr KeyFieldOf kKeyFields[kSortKeyCount] = {
    {false, Code, {}},       // 1.Code
    {true, {}, SecName},     // 2.SecName
    {false, Birth, {}},      // 3.Birth
    {true, {}, School},      // 4.School
    {false, Fin, {}},        // 5.Fin
    {true, {}, Address},     // 6.Address
    {true, {}, Speciality},  // 7.Speciality
};

const KeyFieldOf& FieldOf(SortKey key) { return kKeyFields[static_cast<int>(key)]; }

}  // namespace

bool IsTextKey(SortKey key) { return FieldOf(key).is_text; }

TextField KeyTextField(SortKey key) { return FieldOf(key).text; }

NumberField KeyNumberField(SortKey key) { return FieldOf(key).number; }

int CompareKeys(const Applicant& left, const Applicant& right, SortKey key) {
  const KeyFieldOf& field = FieldOf(key);
  if (field.is_text) {
    // string_view compares its bytes as unsigned char, then the lengths.
    return GetText(left, field.text).compare(GetText(right, field.text));
  }
  return int{GetNumber(left, field.number)} - int{GetNumber(right, field.number)};
}

void SwapApplicants(Applicant* left, Applicant* right) {
  Applicant scratch = *left;
  *left = *right;
  *right = scratch;
}

void SortTable(Applicant* records, int64_t last, SortKey key, bool ascending) {
  // Every pass runs, with no early exit: the passes fix where equal keys end up.
  for (int64_t pass = 1; pass <= last; ++pass) {
    for (int64_t j = 0; j <= last - pass; ++j) {
      bool exchange = KeyLess(records[j], records[j + 1], key);
      if (ascending) exchange = !exchange;
      if (exchange) SwapApplicants(&records[j], &records[j + 1]);
    }
  }
}
