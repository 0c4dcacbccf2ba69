// A text sought in the six text fields of records, as vermola-data's find seeks it: a record
// holds it when the value of one of its texts (SecName, FirstName, Patronymic, School, Address,
// Speciality, each its first L bytes) holds it whole, with letter case and the two dots of Ё
// taken no heed of (FoldForSearch, text/text.h). A block of records is searched as one run of
// bytes by the vector kernels of text/scan.h, for the places where the text's first and last
// bytes stand, each in any of its cases, as far apart as in the text; only those places are
// looked at as the start of a value's part.
#ifndef VERMOLA_DATA_RECORD_TEXT_SEARCH_H_
#define VERMOLA_DATA_RECORD_TEXT_SEARCH_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/record/applicant.h"
#include "text/scan.h"

struct TextSought {
  std::string folded;               // FoldForSearch of the text; empty: every record holds it
  std::array<uint8_t, 256> fold{};  // what FoldForSearch makes of each byte
  scan::PairSets pair{};            // the bytes that fold to its first and last bytes
  bool by_pairs = false;            // two bytes or more, and no more than a field holds
};

// The text, CP866, made ready to be sought.
TextSought SeekText(std::string_view text);

// Whether record holds the text.
bool HoldsText(const TextSought& sought, const Applicant& record);

// Appends to *found the index (from 0) of each of the count records at records that holds the
// text, in their order. REQUIRES: the 88 bytes past the last record may be read, whatever they
// hold (kBlockSlack of data/record/record_blocks.h).
void FindHolding(const TextSought& sought, const Applicant* records, int64_t count,
                 std::vector<int64_t>* found);

#endif  // VERMOLA_DATA_RECORD_TEXT_SEARCH_H_
