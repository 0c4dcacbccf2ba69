// The labels of the applicant's fields, shared by the entry form and the card. Each is 23
// characters long, blanks included, so that every value begins in column 24.
#ifndef VERMOLA_APP_FIELD_LABELS_H_
#define VERMOLA_APP_FIELD_LABELS_H_

#include <string_view>

#include "text/cp866.h"

// The suffix turns each literal into CP866, one byte a character, so size() counts screen columns.
// This is the longest text: 22 characters and one blank make 23, and the shorter labels are filled
// with blanks to match it.
inline constexpr std::string_view kCodeLabel = "Регистрационный номер: "_cp866;
inline constexpr std::string_view kSecNameLabel = "Фамилия:               "_cp866;
inline constexpr std::string_view kFirstNameLabel = "Имя:                   "_cp866;
inline constexpr std::string_view kPatronymicLabel = "Отчество:              "_cp866;
inline constexpr std::string_view kBirthLabel = "Год рождения:          "_cp866;
inline constexpr std::string_view kSchoolLabel = "Учебное заведение:     "_cp866;
inline constexpr std::string_view kFinLabel = "Год окончания:         "_cp866;
inline constexpr std::string_view kAddressLabel = "Адрес:                 "_cp866;
// Written by the card; the entry form asks a yes/no question for the medal in its place.
inline constexpr std::string_view kMedalLabel = "Медаль:                "_cp866;
inline constexpr std::string_view kSpecialityLabel = "Специальность:         "_cp866;

inline constexpr int kLabelWidth = 23;

// A label too long or too short stops the build here. A new label must be added to the chain, or
// its width goes unchecked.
static_assert(kCodeLabel.size() == kLabelWidth && kSecNameLabel.size() == kLabelWidth &&
              kFirstNameLabel.size() == kLabelWidth && kPatronymicLabel.size() == kLabelWidth &&
              kBirthLabel.size() == kLabelWidth && kSchoolLabel.size() == kLabelWidth &&
              kFinLabel.size() == kLabelWidth && kAddressLabel.size() == kLabelWidth &&
              kMedalLabel.size() == kLabelWidth && kSpecialityLabel.size() == kLabelWidth);

#endif  // VERMOLA_APP_FIELD_LABELS_H_
