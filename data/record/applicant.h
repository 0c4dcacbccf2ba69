// The applicant record: 124 bytes, the same in memory and in the data file, fields one after
// another with no padding:
//
//   offset size field        type
//        0    1 Deleted      flag: 0 live, anything else deleted (the program writes 1)
//        1    2 Code         unsigned 16-bit, little-endian: registration number
//        3   21 SecName      short string, capacity 20: surname
//       24   11 FirstName    short string, capacity 10
//       35   16 Patronymic   short string, capacity 15
//       51    2 Birth        unsigned 16-bit: year of birth
//       53   26 School       short string, capacity 25
//       79    2 Fin          unsigned 16-bit: year of finishing school
//       81   26 Address      short string, capacity 25
//      107    1 Medal        flag: 0 no, anything else yes (the program writes 1)
//      108   16 Speciality   short string, capacity 15
//
// A short string of capacity N is a length byte L followed by N bytes of CP866 text, of which
// the first L are the value; the bytes after the value carry no meaning and are left as they
// are. A damaged file may hold L > N: such a value is read as its first N bytes, never more.
//
// data/record is the lowest room of the data layer: this layout, and the data file of such
// records with its locks (data_file.h). The sort (data/sort) and the table (data/table) stand on
// it; none of the three includes the console.
#ifndef VERMOLA_DATA_RECORD_APPLICANT_H_
#define VERMOLA_DATA_RECORD_APPLICANT_H_

#include <cstdint>
#include <string_view>

inline constexpr int kApplicantSize = 124;

struct Applicant {
  uint8_t bytes[kApplicantSize];
};

struct FlagField {
  int offset;
};
struct NumberField {
  int offset;
};
struct TextField {
  int offset;
  int capacity;
};

inline constexpr FlagField Deleted{0};
inline constexpr NumberField Code{1};
inline constexpr TextField SecName{3, 20};
inline constexpr TextField FirstName{24, 10};
inline constexpr TextField Patronymic{35, 15};
inline constexpr NumberField Birth{51};
inline constexpr TextField School{53, 25};
inline constexpr NumberField Fin{79};
inline constexpr TextField Address{81, 25};
inline constexpr FlagField Medal{107};
inline constexpr TextField Speciality{108, 15};

inline uint8_t GetFlag(const Applicant& a, FlagField f) { return a.bytes[f.offset]; }
inline void SetFlag(Applicant* a, FlagField f, uint8_t value) { a->bytes[f.offset] = value; }

inline uint16_t GetNumber(const Applicant& a, NumberField f) {
  return static_cast<uint16_t>(a.bytes[f.offset] | (a.bytes[f.offset + 1] << 8));
}
inline void SetNumber(Applicant* a, NumberField f, uint16_t value) {
  a->bytes[f.offset] = static_cast<uint8_t>(value & 0xFF);
  a->bytes[f.offset + 1] = static_cast<uint8_t>(value >> 8);
}

// The value of a text field: its first L bytes, L cut to the field's capacity.
inline std::string_view GetText(const Applicant& a, TextField f) {
  int length = a.bytes[f.offset];
  if (length > f.capacity) length = f.capacity;
  return {reinterpret_cast<const char*>(a.bytes + f.offset + 1), static_cast<size_t>(length)};
}

// Stores value, cut to the field's capacity; the bytes after it stay as they were.
void SetText(Applicant* a, TextField f, std::string_view value);

// True for any Deleted byte but 0.
inline bool IsDeleted(const Applicant& a) { return GetFlag(a, Deleted) != 0; }

// How the card, the listing and the report show the Medal flag: "Да" when it is not 0, "Нет"
// when it is 0.
std::string_view MedalText(uint8_t flag);

#endif  // VERMOLA_DATA_RECORD_APPLICANT_H_
