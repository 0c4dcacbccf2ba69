#include "data/sort/sort.h"

#include <cstdlib>
#include <string_view>

#include "data/sort/sort_greater.h"
#include "data/sort/sort_groups.h"
#include "data/sort/sort_pieces.h"
#include "data/sort/sort_plain.h"
#include "data/sort/sort_ranks.h"
#include "data/sort/sort_scratch.h"
#include "data/sort/sort_tuning.h"

// How the sort works: a pipeline of four stages, each in a unit of its own beside this one. The
// scratch, 16 bytes a record, is laid out once for all of them (sort_scratch.h), and every cost
// decision is one small function over the thresholds of SortTuning (sort_tuning.h).
//
// 1. Ordering (OrderRecords below): the positions by key, equal keys by position, each group of
//    equal keys marked at its first (sort_order.h). Descending, that is the sort's order: its
//    passes exchange neighbours only when the left key is less. Two ways:
//    - counting ranks (sort_ranks.cc), for a key with few distinct values: a number key whose
//      values span fewer counts than the scratch holds (about 1.5 a record), a text key with at
//      most one new text in eight records (MostRankedValues); a stable counting sort by rank;
//    - else key pieces in radix passes (sort_pieces.cc, the passes in sort_radix.cc), for any
//      key: a text cut into pieces of a few bytes, each run of ties that the texts go on past
//      ordered by its next pieces or, when short, by comparing the rest (ComparingPays).
// 2. Counting greater keys (sort_greater.cc), ascending only: for each member of a group of two
//    or more, how many records of greater keys stand before it in the table. Over the ranks'
//    digits when a quarter of the records or more share a key and their passes cost less than
//    the tree's walks (RankDigitsPay), else in a bit set of the greater keys' positions with
//    plain sums or levels of eight counts and a Fenwick tree over it (PlainSumsPay).
// 3. Placing the groups (sort_groups.cc), ascending only: the order that the passes leave within
//    each group, the reverse of a queue that the counts feed. From 3 to 64 members, its circular
//    list read off from the bits of one word (WordPlacementPays); a larger group by the queue
//    itself when it turns little (QueuePays), else by its list, shifted into place up to a
//    hundred or so members (ShiftedListPays), read off from bits beyond that
//    (sort_bit_placement.cc).
// 4. Moving the records (sort_move.cc, MoveIntoOrder): once each, along the permutation's cycles.
// Each unit opens with how its stage works. Every path gives the same order; the tests force each
// one through the thresholds of SortTuning at a few hundred records.
//
// Which shape of data takes which path, with the default tuning:
// - few values or texts (Birth, Fin, Speciality; surnames and schools once a table holds eight
//   records or more to a text): ranks, and ascending rank digits;
// - Code (values up to 65,535): ranks from about 44,000 records (1.5 counts a record), pieces
//   below; ascending, rank digits while a quarter of the records share a number, else bits;
// - nearly distinct texts (addresses): pieces, their tied runs compared; ascending, the bit set,
//   with plain sums while the members of groups are few and the tree when they are many (also
//   when many addresses are shared: their ranks, many, would first be placed by position);
// - within each group, ascending: one word for 3 to 64 members; beyond, the queue for a group
//   with few greater keys among its members (as in sorted data); the shifted list for a group
//   among many greater keys, the bits beyond a hundred or so members.

uint32_t* OrderRecordsTuned(const Applicant* records, int64_t last, SortKey key, bool ascending,
                            void* scratch, const SortTuning& tuning, SortPaths* taken) {
  if (last < 1) return nullptr;
  const auto n = static_cast<uint32_t>(last + 1);
  const ScratchPlan plan = PlanScratch(scratch, n);
  SortRun run{tuning, {}};
  const RankedOrder ranked = OrderByRanks(records, n, key, ascending, plan, &run);
  const uint32_t groups =
      ranked.ordered ? ranked.groups : OrderByPieces(records, n, key, ascending, plan, &run);
  if (ascending) {
    CountGreaterKeys(groups, ranked.ordered, plan, &run);
    PlaceGroups(plan, &run);
  }
  AddSortPaths(run.taken, taken);
  return plan.order.data();
}

uint32_t* OrderRecords(const Applicant* records, int64_t last, SortKey key, bool ascending,
                       SortWay way, void* scratch) {
  if (way == SortWay::kPlain) return OrderRecordsPlainly(records, last, key, ascending, scratch);
  SortPaths ignored;
  return OrderRecordsTuned(records, last, key, ascending, scratch, SortTuning{}, &ignored);
}

void SortTable(Applicant* records, int64_t last, SortKey key, bool ascending, SortWay way,
               void* scratch) {
  uint32_t* order = OrderRecords(records, last, key, ascending, way, scratch);
  if (order != nullptr) MoveIntoOrder(records, last, order);
}

bool SortWayFromEnvironment(SortWay* way) {
  const char* value = std::getenv("VERMOLA_SORT");
  const std::string_view name = value != nullptr ? value : "";
  if (name.empty() || name == "tuned") {
    *way = SortWay::kTuned;
    return true;
  }
  if (name == "plain") {
    *way = SortWay::kPlain;
    return true;
  }
  return false;
}
