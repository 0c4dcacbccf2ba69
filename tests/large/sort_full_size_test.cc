// The tuned stages held to the plain sort at full size: a million records of several shapes,
// every key in both directions, with the thresholds that the programs sort with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/datagen.h"
#include "data/sort/sort.h"
#include "data/sort/sort_tuning.h"
#include "text/cp866.h"

namespace {

constexpr uint32_t kRecords = 1000000;

constexpr SortKey kNumberKeys[] = {SortKey::kCode, SortKey::kBirth, SortKey::kFin};
constexpr SortKey kTextKeys[] = {SortKey::kSecName, SortKey::kSchool, SortKey::kAddress,
                                 SortKey::kSpeciality};

// records[i] with every number key number(i) (below 65,536) and every text key prefix followed
// by text(i) in ten digits, so that the texts order as their values; the other bytes 0.
template <typename Text, typename Number>
std::vector<Applicant> Shaped(std::string_view prefix, Text text, Number number) {
  std::vector<Applicant> records(kRecords);
  for (uint32_t i = 0; i < kRecords; ++i) {
    Applicant& a = records[i];
    std::memset(a.bytes, 0, kApplicantSize);
    for (SortKey key : {SortKey::kCode, SortKey::kBirth, SortKey::kFin}) {
      SetNumber(&a, KeyNumberField(key), static_cast<uint16_t>(number(i)));
    }
    const std::string digits = std::to_string(text(i));
    const std::string value = std::string(prefix) + std::string(10 - digits.size(), '0') + digits;
    for (SortKey key : kTextKeys) SetText(&a, KeyTextField(key), value);
  }
  return records;
}

// The tuned stages with a tuning, and the paths they took.
struct Tuned {
  SortTuning tuning;
  SortPaths taken;
};

// Sorts records by every key in both directions by the plain sort and by the tuned stages with
// each tuning, and expects the same order of each.
void ExpectTunedAsPlain(const std::vector<Applicant>& records, std::vector<Tuned>* tuned) {
  const auto last = static_cast<int64_t>(records.size()) - 1;
  std::vector<uint64_t> tuned_scratch(SortScratchBytes(kRecords) / 8);
  std::vector<uint64_t> plain_scratch(SortScratchBytes(kRecords) / 8);
  for (int k = 0; k < kSortKeyCount; ++k) {
    const auto key = static_cast<SortKey>(k);
    for (bool ascending : {true, false}) {
      const uint32_t* plain =
          OrderRecords(records.data(), last, key, ascending, SortWay::kPlain, plain_scratch.data());
      for (size_t t = 0; t < tuned->size(); ++t) {
        Tuned& way = (*tuned)[t];
        const uint32_t* order = OrderRecordsTuned(records.data(), last, key, ascending,
                                                  tuned_scratch.data(), way.tuning, &way.taken);
        uint32_t differ = 0;
        uint32_t first = 0;
        for (uint32_t i = 0; i < kRecords; ++i) {
          if (order[i] != plain[i] && differ++ == 0) first = i;
        }
        EXPECT_EQ(differ, 0u) << "tuning " << t << ", key " << k << ", ascending " << ascending
                              << ": first at " << first << ", tuned " << order[first] << ", plain "
                              << plain[first];
      }
    }
  }
}

// The same with the default tuning alone, as the programs sort; returns the paths taken.
SortPaths ExpectTunedAsPlain(const std::vector<Applicant>& records) {
  std::vector<Tuned> tuned(1);
  ExpectTunedAsPlain(records, &tuned);
  return tuned[0].taken;
}

// The records of a year's intake as the generator makes them: few years and specialities, a few
// hundred surnames and schools, registration numbers over their whole range, addresses nearly
// all distinct. Also with the ranks' digits read wide (over 65,536 groups, here of addresses),
// which the default tuning leaves to the bit set here.
TEST(SortAtFullSize, GeneratedRecords) {
  GeneratorOptions options;
  options.count = kRecords;
  std::vector<Tuned> tuned(2);
  tuned[1].tuning.records_per_shared_key = std::numeric_limits<uint32_t>::max();
  tuned[1].tuning.digit_steps_per_pass = 0;
  tuned[1].tuning.rank_placing_steps = 0;
  ExpectTunedAsPlain(GenerateApplicants(options), &tuned);
  const SortPaths& taken = tuned[0].taken;
  for (uint64_t SortPaths::*path :
       {&SortPaths::ranked_orders, &SortPaths::piece_orders, &SortPaths::compared_runs,
        &SortPaths::rank_digit_counts, &SortPaths::tree_counts, &SortPaths::word_placed_groups,
        &SortPaths::queued_groups, &SortPaths::shifted_list_groups,
        &SortPaths::bit_placed_groups}) {
    EXPECT_GT(taken.*path, 0u);
  }
  EXPECT_GT(tuned[1].taken.wide_rank_counts, 0u);
}

// Three values, each key drawn on its own, and one text in sixteen with a length byte past its
// field's capacity: groups of a third of the table, far apart. Also with every group placed from
// bits, which the default tuning does only for groups whose queue would turn far, never as large
// as these: their slots span more than the nearest counts keep, up to the tree over the spans.
TEST(SortAtFullSize, ThreeValuesAndDamagedLengths) {
  std::mt19937 random(41);
  std::vector<Applicant> records(kRecords);
  for (Applicant& a : records) {
    std::memset(a.bytes, 0, kApplicantSize);
    for (SortKey key : kNumberKeys) {
      SetNumber(&a, KeyNumberField(key), static_cast<uint16_t>(random() % 3));
    }
    for (SortKey key : kTextKeys) {
      SetText(&a, KeyTextField(key), std::string(1, static_cast<char>('a' + random() % 3)));
      if (random() % 16 == 0) a.bytes[KeyTextField(key).offset] = 255;
    }
  }
  std::vector<Tuned> tuned(2);
  tuned[1].tuning.word_placement_most = 0;
  tuned[1].tuning.list_steps_per_member_level = 0;
  tuned[1].tuning.shifted_list_most = 0;
  ExpectTunedAsPlain(records, &tuned);
  EXPECT_GT(tuned[0].taken.rank_digit_counts, 0u);
  EXPECT_GT(tuned[0].taken.queued_groups, 0u);
  EXPECT_GT(tuned[1].taken.bit_placed_groups, 0u);
}

// A greater key, then one more of the least, and so on: one group of half the table, each member
// freed one pass after the one before it; the texts share their first pieces, and the greater
// number keys stand in groups of eight.
TEST(SortAtFullSize, Staircase) {
  auto step = [](uint32_t i) { return i % 2 == 1 ? 0 : 1 + i / 2; };
  const SortPaths taken = ExpectTunedAsPlain(Shaped(
      "Школа "_cp866, step, [&](uint32_t i) { return step(i) * uint64_t{65534} / kRecords; }));
  EXPECT_GT(taken.shared_first_pieces, 0u);
  EXPECT_GT(taken.compared_runs, 0u);
  EXPECT_GT(taken.queued_groups, 0u);
}

// Texts that agree for their first 12 bytes and then hold a shuffled number, two records to
// each (cut short in the shorter fields: more); the number keys over their whole range, some
// fifteen records to each.
TEST(SortAtFullSize, PairsAfterASharedStart) {
  std::vector<uint32_t> values(kRecords);
  std::iota(values.begin(), values.end(), 0u);
  std::shuffle(values.begin(), values.end(), std::mt19937(43));
  const SortPaths taken = ExpectTunedAsPlain(Shaped(
      std::string(12, '\x8A'), [&](uint32_t i) { return values[i] / 2; },
      [&](uint32_t i) { return values[i] % 65536; }));
  EXPECT_GT(taken.shared_first_pieces, 0u);
  EXPECT_GT(taken.tree_counts, 0u);
  EXPECT_GT(taken.bit_placed_groups, 0u);
}

// Keys already in order, and in reverse: every text alone.
TEST(SortAtFullSize, SortedAndReversed) {
  auto number = [](uint32_t i) { return i * uint64_t{65536} / kRecords; };
  const SortPaths sorted = ExpectTunedAsPlain(Shaped(
      "", [](uint32_t i) { return i; }, number));
  const SortPaths reversed = ExpectTunedAsPlain(Shaped(
      "", [](uint32_t i) { return kRecords - 1 - i; },
      [&](uint32_t i) { return number(kRecords - 1 - i); }));
  EXPECT_GT(sorted.plain_sum_counts, 0u);
  EXPECT_GT(reversed.plain_sum_counts, 0u);
}

}  // namespace
