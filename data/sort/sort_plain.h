// The exchange sort's order found plainly, in O(n log n) and with none of the tuned stages: the
// reference that those are held to at full size, and the way of VERMOLA_SORT=plain.
#ifndef VERMOLA_DATA_SORT_SORT_PLAIN_H_
#define VERMOLA_DATA_SORT_SORT_PLAIN_H_

#include <cstdint>

#include "data/record/applicant.h"
#include "data/sort/sort_key.h"

// The order of OrderRecords (sort.h), found as the comment in sort_plain.cc tells: element i of
// the result is the position of the record that goes i-th; null when last < 1. Allocates
// nothing. REQUIRES: as OrderRecords.
uint32_t* OrderRecordsPlainly(const Applicant* records, int64_t last, SortKey key, bool ascending,
                              void* scratch);

#endif  // VERMOLA_DATA_SORT_SORT_PLAIN_H_
