// The lines of the screen listing: a heading, a rule and one 58-character row per shown record
// (registration number, surname with initials, medal, speciality), columns parted by "│ ". Only
// builds bytes; the browse command puts them on the console.
#ifndef VERMOLA_APP_LISTING_H_
#define VERMOLA_APP_LISTING_H_

#include <string>
#include <string_view>

#include "data/record/applicant.h"

// Table positions on one page of the listing.
inline constexpr int kListingPageSize = 20;

// The two lines at the top of every page, 56 characters each.
std::string_view ListingHeading();
std::string_view ListingRule();

// Appends record's row, 58 bytes and no line end, to *row. The name column is the surname, a
// blank, then the first character of the first name and of the patronymic each followed by a
// point (a blank for an empty field), cut to 24. Damaged lengths count as the capacity.
void AppendListingRow(const Applicant& record, std::string* row);

#endif  // VERMOLA_APP_LISTING_H_
