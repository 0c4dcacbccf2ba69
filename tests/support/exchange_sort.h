// The reference for the table's order: the exchange sort written out plainly, pass by pass, with
// its own key test, sharing nothing with the product's sort but the record layout. A faster sort
// must give exactly the permutation this gives, for every table, key and direction.
#ifndef VERMOLA_TESTS_SUPPORT_EXCHANGE_SORT_H_
#define VERMOLA_TESTS_SUPPORT_EXCHANGE_SORT_H_

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "data/record/applicant.h"
#include "data/sort/sort.h"

namespace reference {

// The key field's bytes as a number (high byte first) or as the text's bytes, read straight from
// the record: offset and capacity by the key's digit.
inline std::basic_string_view<uint8_t> KeyBytes(const Applicant& a, SortKey key,
                                                uint8_t (&number)[2]) {
  struct Place {
    bool text;
    int offset;
    int capacity;
  };
  static const Place kPlaces[] = {{false, 1, 0},  {true, 3, 20},  {false, 51, 0}, {true, 53, 25},
                                  {false, 79, 0}, {true, 81, 25}, {true, 108, 15}};
  const Place& p = kPlaces[static_cast<int>(key)];
  if (!p.text) {
    number[0] = a.bytes[p.offset + 1];
    number[1] = a.bytes[p.offset];
    return {number, 2};
  }
  size_t length = std::min<int>(a.bytes[p.offset], p.capacity);
  return {a.bytes + p.offset + 1, length};
}

// Left's key is less than right's: byte by byte as unsigned codes, the shorter text the less.
inline bool Less(const Applicant& left, const Applicant& right, SortKey key) {
  uint8_t left_number[2];
  uint8_t right_number[2];
  auto l = KeyBytes(left, key, left_number);
  auto r = KeyBytes(right, key, right_number);
  return std::lexicographical_compare(l.begin(), l.end(), r.begin(), r.end());
}

// For pass i = 1..n and j = 0..n-i: exchange records j and j+1 when record j is less (descending)
// or not less (ascending) than record j+1.
inline void ExchangeSort(std::vector<Applicant>* records, SortKey key, bool ascending) {
  std::vector<Applicant>& r = *records;
  const int n = static_cast<int>(r.size()) - 1;
  for (int i = 1; i <= n; ++i) {
    for (int j = 0; j <= n - i; ++j) {
      bool exchange = Less(r[j], r[j + 1], key);
      if (ascending) exchange = !exchange;
      if (exchange) std::swap(r[j], r[j + 1]);
    }
  }
}

}  // namespace reference

#endif  // VERMOLA_TESTS_SUPPORT_EXCHANGE_SORT_H_
