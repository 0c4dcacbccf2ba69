#include "app/listing.h"

#include "text/cp866.h"
#include "text/text.h"

namespace {

constexpr int kCodeWidth = 6;
constexpr int kNameWidth = 24;
constexpr int kMedalWidth = 7;
constexpr int kSpecialityWidth = 15;

// The first character of a text field's value; an empty value has none, and the byte after its
// length is whatever an earlier value left there, so it shows as a blank.
char Initial(const Applicant& record, TextField field) {
  std::string_view value = GetText(record, field);
  return value.empty() ? ' ' : value.front();
}

}  // namespace

std::string_view ListingHeading() {
  return "Рег.N │           ФИО           │ Медаль │ Специальность"_cp866;
}

std::string_view ListingRule() {
  return "──────┼─────────────────────────┼────────┼──────────────"_cp866;
}

void AppendListingRow(const Applicant& record, std::string* row) {
  constexpr std::string_view kBar = "│ "_cp866;
  AppendPadded(NumberText(GetNumber(record, Code)), kCodeWidth, row);
  row->append(kBar);

  // Surname (at most 20), blank, initial, point, initial, point: at most 25, cut to 24 below.
  char name[SecName.capacity + 5];
  std::string_view surname = GetText(record, SecName);
  size_t n = surname.copy(name, SecName.capacity);
  name[n++] = ' ';
  name[n++] = Initial(record, FirstName);
  name[n++] = '.';
  name[n++] = Initial(record, Patronymic);
  name[n++] = '.';
  AppendPadded(std::string_view(name, n), kNameWidth, row);
  row->append(kBar);

  AppendPadded(MedalText(GetFlag(record, Medal)), kMedalWidth, row);
  row->append(kBar);
  AppendPadded(GetText(record, Speciality), kSpecialityWidth, row);
}
