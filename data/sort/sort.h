// Sorting the loaded table by one key field: the order of a plain exchange sort over fixed ranges,
// equal keys included. That order is part of what the operator sees: a faster sort must give
// exactly the same permutation. It is found as a list of positions (OrderRecords), which the
// records may then be moved into (MoveIntoOrder, or both at once: SortTable), in one of two ways:
// the tuned stages that sort.cc maps, or the plain sort of sort_plain.h, the reference they are
// held to, which VERMOLA_SORT=plain picks.
#ifndef VERMOLA_DATA_SORT_SORT_H_
#define VERMOLA_DATA_SORT_SORT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data/record/applicant.h"
#include "data/sort/sort_key.h"

// The most records one sort orders: positions are 31-bit words.
inline constexpr uint32_t kMaxSortRecords = (uint32_t{1} << 31) - 1;

// The scratch memory a sort of count records works in: 16 bytes a record.
inline constexpr size_t kSortScratchPerRecord = 16;
inline constexpr size_t SortScratchBytes(uint32_t count) {
  return size_t{count} * kSortScratchPerRecord;
}

// The way a sort finds its order: the tuned stages, or the plain sort (sort_plain.h).
enum class SortWay : uint8_t { kTuned, kPlain };

// The way that VERMOLA_SORT in the environment names: the tuned stages when it is unset, empty
// or "tuned"; the plain sort for "plain". False for any other value, *way unchanged.
[[nodiscard]] bool SortWayFromEnvironment(SortWay* way);

// The values VERMOLA_SORT takes, for a message.
inline constexpr std::string_view kSortWayNames = "tuned, plain";

// Finds the order of records[0..last] by key: descending keeps equal keys in their order;
// ascending exchanges neighbours whose left key is not less than the right one, so equal keys end
// in the order that the passes of the exchange sort give. Returns the order in scratch: element i
// is the position of the record that goes i-th; null when last < 1 (the records are in order as
// they stand). last is -1 for an empty table. Both ways allocate nothing and take O(n log n) time
// in the worst case; the tuned stages (radix passes, near linear on real data) read nothing but
// the key fields.
// REQUIRES: last < kMaxSortRecords; scratch is 8-byte aligned and holds SortScratchBytes(last + 1)
// bytes (or is anything when last < 1).
uint32_t* OrderRecords(const Applicant* records, int64_t last, SortKey key, bool ascending,
                       SortWay way, void* scratch);

struct SortTuning;
struct SortPaths;

// The tuned stages' order with the thresholds of tuning, adding the paths they took to *taken:
// the seam through which the tests force each path and the benchmark measures it. The tuned way
// of OrderRecords is this with SortTuning's defaults. REQUIRES: as OrderRecords.
uint32_t* OrderRecordsTuned(const Applicant* records, int64_t last, SortKey key, bool ascending,
                            void* scratch, const SortTuning& tuning, SortPaths* taken);

// Moves records[0..last] so that the one at position order[i] ends at i, and leaves order
// holding 0, 1, ..., last. REQUIRES: order holds each of 0..last once.
void MoveIntoOrder(Applicant* records, int64_t last, uint32_t* order);

// Orders records[0..last] by key in place: OrderRecords, then MoveIntoOrder.
void SortTable(Applicant* records, int64_t last, SortKey key, bool ascending, SortWay way,
               void* scratch);

#endif  // VERMOLA_DATA_SORT_SORT_H_
