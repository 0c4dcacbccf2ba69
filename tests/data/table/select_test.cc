// Narrowing the table: number ranges, text fragments, and how hiding adds up.
#include "data/table/select.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/records.h"
#include "text/cp866.h"

namespace {

// '1' for each shown record (Deleted 0), '0' for each hidden one.
std::string Shown(const std::vector<Applicant>& table) {
  std::string shown;
  for (const Applicant& a : table) shown += IsDeleted(a) ? '0' : '1';
  return shown;
}

// Both the fragment and the bounds are filled whatever the key, so a test can show that the pair
// the key doesn't use has no effect. Records are hidden in place, so a table passed in again keeps
// what earlier calls hid.
void Select(std::vector<Applicant>* table, SortKey key, const std::string& utf8_fragment,
            int32_t lower, int32_t upper) {
  Selection s;
  s.Records = table->data();
  // Last is the index of the last record, not a count. The cast comes before the subtraction to
  // keep it signed: three records give 2, an empty table gives -1.
  s.Last = static_cast<int64_t>(table->size()) - 1;
  s.Key = key;
  // The fragment must be in the records' one-byte code to match their bytes; in UTF-8 a Cyrillic
  // letter takes two.
  s.SearchText = cp866::FromUtf8(utf8_fragment);
  s.Lower = lower;
  s.Upper = upper;
  SelectTable(s);
}

TEST(SelectTable, NumberRanges) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    SortKey key;
    std::vector<uint16_t> values;
    // Wider than the 16-bit fields, so a bound can lie below 0 or above 65535.
    int32_t lower, upper;
    const char* shown;
  };
  // In the 32768..70000 case a field read as signed 16-bit would turn 32768 and 65535 negative and
  // give "000"; read as unsigned they stay in range and only 1 is hidden.
  const Case cases[] = {
      {SortKey::kBirth, {1989, 1990, 1991}, 1990, 1990, "010"},
      {SortKey::kBirth, {1988, 1989, 1990, 1991}, 1989, 1990, "0110"},  // both bounds kept
      {SortKey::kBirth, {1989, 1990, 1991}, 1991, 1989, "000"},         // lower above upper
      {SortKey::kBirth, {0, 1990, 65535}, -1, 65535, "111"},
      {SortKey::kBirth, {0, 65535}, kMin, kMax, "11"},
      {SortKey::kBirth, {65535, 0}, -5, 0, "01"},  // 65535 is never -1
      {SortKey::kCode, {32768, 1, 65535}, 32768, 70000, "101"},
      {SortKey::kFin, {2000, 2001}, 2001, 2001, "01"},
  };
  for (const Case& c : cases) {
    // A fresh table for each case, since hiding left by one case would carry over into the next.
    std::vector<Applicant> table;
    for (uint16_t v : c.values) {
      // The same value in every number field but the key's stays 1990, so the field matters.
      ApplicantFields f{.code = 1990, .birth = 1990, .fin = 1990};
      // Only the key's field takes the value. Were another field read in the first case, each
      // record would show 1990 and the result would be "111", not "010".
      if (c.key == SortKey::kCode) f.code = v;
      if (c.key == SortKey::kBirth) f.birth = v;
      if (c.key == SortKey::kFin) f.fin = v;
      table.push_back(MakeApplicant(f));
    }
    Select(&table, c.key, "", c.lower, c.upper);
    EXPECT_EQ(Shown(table), c.shown) << c.lower << ".." << c.upper;
  }
}

TEST(SelectTable, TextFragments) {
  struct Case {
    SortKey key;
    std::vector<const char*> values;
    const char* fragment;
    const char* shown;
  };
  // A fragment matches anywhere in the field and in either case: "ов" is found in "Иванов" and in
  // "ПЕТРОВ", but not in "Сидорин".
  const Case cases[] = {
      {SortKey::kSecName, {"Иванов", "ПЕТРОВ", "Сидорин"}, "ов", "110"},
      {SortKey::kSecName, {"Иванов", "ПЕТРОВ", "Сидорин"}, "ОВ", "110"},
      {SortKey::kSecName, {"пётр", "ПЁТР", "петр"}, "ё", "100"},  // ё is not made capital
      {SortKey::kSecName, {"пётр", "ПЁТР", "петр"}, "Ё", "010"},
      {SortKey::kSecName, {"пётр", "ПЁТР", "петр"}, "е", "001"},
      {SortKey::kSchool, {"School No 5", "SCHOOL", "Sch"}, "school", "110"},
      {SortKey::kAddress, {"ул. Мира 5", "ул.Мира", "Мира"}, "ул. ", "100"},  // blanks count
      {SortKey::kAddress, {"Мира 5", "Мира"}, "Мира ", "10"},
      {SortKey::kSpeciality, {"Физика", ""}, "", "00"},  // an empty fragment is never found
      {SortKey::kSpeciality, {"Физ"}, "Физика", "0"},
      {SortKey::kSpeciality, {"Физика"}, "ФИЗИКА", "1"},  // the whole field
  };
  for (const Case& c : cases) {
    std::vector<Applicant> table;
    for (const char* v : c.values) {
      // The other text keys hold the fragment itself, so the field matters.
      ApplicantFields f{.sec_name = c.fragment,
                        .school = c.fragment,
                        .address = c.fragment,
                        .speciality = c.fragment};
      if (c.key == SortKey::kSecName) f.sec_name = v;
      if (c.key == SortKey::kSchool) f.school = v;
      if (c.key == SortKey::kAddress) f.address = v;
      if (c.key == SortKey::kSpeciality) f.speciality = v;
      table.push_back(MakeApplicant(f));
    }
    // Bounds of 0..0 must not narrow a search by text.
    Select(&table, c.key, c.fragment, 0, 0);
    EXPECT_EQ(Shown(table), c.shown) << "fragment \"" << c.fragment << "\"";
  }
}

TEST(SelectTable, DamagedLengthIsSearchedOnlyWithinTheField) {
  // Length 255 in a surname of 20: the first name after it must not be searched.
  std::vector<Applicant> table = {MakeApplicant({.sec_name = "Иванов", .first_name = "Пётр"})};
  // The byte at the field's offset is its length and the text follows it. Taken at its word, 255
  // would run through the first name and past the end of the 124-byte record.
  table[0].bytes[SecName.offset] = 255;
  Select(&table, SortKey::kSecName, "Пётр", 0, 0);
  EXPECT_EQ(Shown(table), "0");
  // The first selection hid the record; unless the flag is cleared, the second would give "0" even
  // with the fragment found. The length stays 255.
  table[0].bytes[Deleted.offset] = 0;
  Select(&table, SortKey::kSecName, "ванов", 0, 0);
  EXPECT_EQ(Shown(table), "1");
}

TEST(SelectTable, HiddenRecordsStayHidden) {
  std::vector<Applicant> table = {MakeApplicant({.deleted = 1, .birth = 1990}),
                                  MakeApplicant({.deleted = 2, .birth = 1990}),
                                  MakeApplicant({.birth = 1990}), MakeApplicant({.birth = 1991})};
  Select(&table, SortKey::kBirth, "", 1990, 1990);
  EXPECT_EQ(Shown(table), "0010");
  // The flag of 2 has to come out as 1, not merely stay nonzero.
  for (const Applicant& a : table) EXPECT_LE(GetFlag(a, Deleted), 1);
  // This range takes in every 16-bit year, so only the earlier hiding can keep the other three
  // records out.
  Select(&table, SortKey::kBirth, "", 0, 65535);  // a second selection only adds
  EXPECT_EQ(Shown(table), "0010");
}

TEST(SelectTable, EmptyTableTestsNothing) {
  std::vector<Applicant> table;
  // A number key, then a text key, so that both kinds of test meet a Last of -1.
  Select(&table, SortKey::kCode, "", 0, 0);
  Select(&table, SortKey::kSecName, "а", 0, 0);
  EXPECT_TRUE(table.empty());
}

TEST(MarkHidden, OnlyEverAddsHiding) {
  struct Case {
    uint8_t before;
    bool hide;
    uint8_t after;
  };
  // The result is 1 when the record was hidden before or is to be hidden now, otherwise 0. A flag
  // of 2 with hide false becomes 1: still hidden, but brought to the one value.
  const Case cases[] = {{0, false, 0}, {0, true, 1},  {1, false, 1},
                        {1, true, 1},  {2, false, 1}, {255, true, 1}};
  for (const Case& c : cases) {
    Applicant a = MakeApplicant({.deleted = c.before});
    MarkHidden(&a, c.hide);
    // Braced to int because a uint8_t would print as a character, not a number.
    EXPECT_EQ(GetFlag(a, Deleted), c.after) << int{c.before} << " " << c.hide;
  }
}

}  // namespace
