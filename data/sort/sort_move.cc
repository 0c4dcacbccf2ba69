// The moving of the records into the order found: the last stage of SortTable.
#include "data/sort/sort.h"

namespace {

// How the records move.
//
// Once, along the cycles of the permutation, with one scratch record: each record is read a few
// steps ahead of its move, so that the waits for the memory overlap.

// How many moves ahead of its move a record is fetched.
constexpr int kAhead = 16;

void Prefetch(const Applicant* record) {
  const uint8_t* bytes = record->bytes;
  __builtin_prefetch(bytes, 1);
  __builtin_prefetch(bytes + 64, 1);
  __builtin_prefetch(bytes + kApplicantSize - 1, 1);
}

}  // namespace

void MoveIntoOrder(Applicant* records, int64_t last, uint32_t* order) {
  if (last < 1) return;
  const auto n = static_cast<uint32_t>(last + 1);
  for (uint32_t i = 0; i < n; ++i) {
    if (order[i] == i) continue;
    const Applicant scratch = records[i];
    uint32_t ahead = order[i];  // kAhead moves ahead of j, until the cycle closes
    for (int s = 0; s < kAhead && ahead != i; ++s) {
      Prefetch(&records[ahead]);
      ahead = order[ahead];
    }
    uint32_t j = i;
    while (order[j] != i) {
      const uint32_t next = order[j];
      records[j] = records[next];
      order[j] = j;
      j = next;
      if (ahead != i) {
        Prefetch(&records[ahead]);
        ahead = order[ahead];
      }
    }
    records[j] = scratch;
    order[j] = j;
  }
}
