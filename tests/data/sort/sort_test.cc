// Sorting the table: the exchange sort's exact order, every key and direction, and the key test.
#include "data/sort/sort.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "data/sort/sort_tuning.h"
#include "tests/support/exchange_sort.h"
#include "tests/support/records.h"
#include "text/cp866.h"

namespace {

// Each record carries its name in FirstName, which no key reads, so the order can be read off.
std::string Names(const std::vector<Applicant>& table) {
  std::string names;
  for (const Applicant& a : table) names += cp866::ToUtf8(GetText(a, FirstName));
  return names;
}

// Both ways to the order, each held to the reference.
constexpr SortWay kWays[] = {SortWay::kTuned, SortWay::kPlain};

std::string WayName(SortWay way) { return way == SortWay::kPlain ? "plain" : "tuned"; }

// Sorts a plain array in scratch of exactly the size the sort asks for, so that the sanitizers
// catch a step beyond it: the plain sort, or the tuned stages with tuning, adding the paths they
// took to *taken. The order found is held to be a permutation before the records move along it:
// a wrong one fails the test rather than sending the moves round a cycle for ever.
void Sort(std::vector<Applicant>* table, SortKey key, bool ascending, SortWay way,
          const SortTuning& tuning = {}, SortPaths* taken = nullptr) {
  std::vector<uint64_t> scratch(SortScratchBytes(static_cast<uint32_t>(table->size())) / 8);
  const auto last = static_cast<int64_t>(table->size()) - 1;
  SortPaths ignored;
  uint32_t* order = way == SortWay::kPlain
                        ? OrderRecords(table->data(), last, key, ascending, way, scratch.data())
                        : OrderRecordsTuned(table->data(), last, key, ascending, scratch.data(),
                                            tuning, taken != nullptr ? taken : &ignored);
  if (order == nullptr) return;
  std::vector<bool> seen(table->size());
  for (size_t i = 0; i < table->size(); ++i) {
    if (order[i] >= table->size() || seen[order[i]]) {
      ADD_FAILURE() << "the order is not a permutation: " << order[i] << " at " << i;
      return;
    }
    seen[order[i]] = true;
  }
  MoveIntoOrder(table->data(), last, order);
}

// The tuned stages with these thresholds.
void SortTuned(std::vector<Applicant>* table, SortKey key, bool ascending, const SortTuning& tuning,
               SortPaths* taken) {
  Sort(table, key, ascending, SortWay::kTuned, tuning, taken);
}

// Records named A, B, C, ... with these registration numbers.
std::vector<Applicant> ByCode(const std::vector<uint16_t>& codes) {
  static const char* const kNames[] = {"A", "B", "C", "D", "E", "F"};
  std::vector<Applicant> table;
  for (size_t i = 0; i < codes.size(); ++i) {
    table.push_back(MakeApplicant({.code = codes[i], .first_name = kNames[i]}));
  }
  return table;
}

// A record whose key field holds number (number keys) or text (text keys); everything else 0.
Applicant WithKey(SortKey key, uint16_t number, const char* text, const char* name = "") {
  ApplicantFields f;
  f.first_name = name;
  switch (key) {
    case SortKey::kCode:
      f.code = number;
      break;
    case SortKey::kSecName:
      f.sec_name = text;
      break;
    case SortKey::kBirth:
      f.birth = number;
      break;
    case SortKey::kSchool:
      f.school = text;
      break;
    case SortKey::kFin:
      f.fin = number;
      break;
    case SortKey::kAddress:
      f.address = text;
      break;
    case SortKey::kSpeciality:
      f.speciality = text;
      break;
  }
  return MakeApplicant(f);
}

TEST(SortTable, EqualKeysEndWhereThePassesPutThem) {
  struct Case {
    std::vector<uint16_t> codes;  // of A, B, C, D in this order
    bool ascending;
    const char* want;
  };
  const Case cases[] = {
      {{0, 0}, true, "BA"},
      {{0, 0, 0}, true, "CBA"},
      {{0, 0, 0, 0}, true, "DCBA"},
      {{0, 0, 1}, true, "ABC"},  // A and B exchanged in pass 1 and again in pass 2
      {{1, 0, 0}, true, "CBA"},
      {{1, 2, 1}, true, "CAB"},
      {{1, 1, 2, 2}, true, "BADC"},
      // Descending exchanges only on less, so equal keys keep their order.
      {{0, 0, 0, 0}, false, "ABCD"},
      {{1, 2, 1}, false, "BAC"},
      {{1, 1, 2, 2}, false, "CDAB"},
      {{}, true, ""},
      {{7}, true, "A"},
  };
  for (SortWay way : kWays) {
    for (const Case& c : cases) {
      std::vector<Applicant> table = ByCode(c.codes);
      Sort(&table, SortKey::kCode, c.ascending, way);
      EXPECT_EQ(Names(table), c.want)
          << WayName(way) << ", " << c.codes.size() << " records, ascending " << c.ascending;
    }
  }
}

TEST(SortTable, EveryKeyInBothDirections) {
  // For each key, the rank of each record's value in that field; every field has another order,
  // so a sort that reads the wrong field gives the wrong names.
  const int kRanks[kSortKeyCount][4] = {{2, 0, 3, 1}, {1, 3, 0, 2}, {3, 2, 1, 0}, {0, 2, 1, 3},
                                        {1, 0, 3, 2}, {3, 0, 2, 1}, {2, 3, 1, 0}};
  const uint16_t kNumbers[] = {7, 300, 32768, 65535};
  const char* const kTexts[] = {"Ан", "Иван", "Иванов", "ив"};
  const char* const kNames[] = {"A", "B", "C", "D"};
  std::vector<Applicant> table;
  for (int i = 0; i < 4; ++i) {
    table.push_back(MakeApplicant({
        .code = kNumbers[kRanks[0][i]],
        .sec_name = kTexts[kRanks[1][i]],
        .first_name = kNames[i],
        .birth = kNumbers[kRanks[2][i]],
        .school = kTexts[kRanks[3][i]],
        .fin = kNumbers[kRanks[4][i]],
        .address = kTexts[kRanks[5][i]],
        .speciality = kTexts[kRanks[6][i]],
    }));
  }
  for (SortWay way : kWays) {
    for (int k = 0; k < kSortKeyCount; ++k) {
      std::string ascending(4, ' ');
      for (int i = 0; i < 4; ++i) ascending[kRanks[k][i]] = kNames[i][0];
      const std::string descending(ascending.rbegin(), ascending.rend());
      std::vector<Applicant> sorted = table;
      Sort(&sorted, static_cast<SortKey>(k), true, way);
      EXPECT_EQ(Names(sorted), ascending) << WayName(way) << ", key " << k;
      Sort(&sorted, static_cast<SortKey>(k), false, way);
      EXPECT_EQ(Names(sorted), descending) << WayName(way) << ", key " << k;
    }
  }
}

TEST(SortTable, KeyOrder) {
  struct Case {
    SortKey key;
    uint16_t less_number, greater_number;
    const char *less_text, *greater_text;
  };
  const Case cases[] = {
      {SortKey::kCode, 1, 65535, "", ""},  // unsigned
      {SortKey::kBirth, 32767, 32768, "", ""},
      {SortKey::kFin, 0, 1, "", ""},
      {SortKey::kSecName, 0, 0, "Иван", "Иванов"},  // a text that begins a longer one is less
      {SortKey::kSecName, 0, 0, "", "А"},
      {SortKey::kSecName, 0, 0, "Иванов", "иванов"},  // no folding of case: raw codes
      {SortKey::kSchool, 0, 0, "9", "A"},
      {SortKey::kSchool, 0, 0, "Zeta", "Альфа"},  // below 128 before all Cyrillic
      {SortKey::kAddress, 0, 0, "Я", "а"},        // А-Я 128-159, а-п 160-175
      {SortKey::kAddress, 0, 0, "п", "р"},        // р-я 224-239
      {SortKey::kSpeciality, 0, 0, "я", "Ё"},     // Ё 240, ё 241 last
      {SortKey::kSpeciality, 0, 0, "Ё", "ё"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.less_text) + " < " + c.greater_text + ", key " +
                 std::to_string(static_cast<int>(c.key)));
    const Applicant less = WithKey(c.key, c.less_number, c.less_text, "L");
    const Applicant greater = WithKey(c.key, c.greater_number, c.greater_text, "G");
    EXPECT_TRUE(KeyLess(less, greater, c.key));
    EXPECT_FALSE(KeyLess(greater, less, c.key));
    EXPECT_EQ(CompareKeys(less, less, c.key), 0);
    for (SortWay way : kWays) {
      std::vector<Applicant> table = {greater, less};
      Sort(&table, c.key, true, way);
      EXPECT_EQ(Names(table), "LG") << WayName(way);
      Sort(&table, c.key, false, way);
      EXPECT_EQ(Names(table), "GL") << WayName(way);
    }
  }
}

TEST(SortTable, DamagedLengthCountsAsTheCapacity) {
  // Length 200 in a field of 20: only its 20 bytes are the value, never the fields after it.
  Applicant damaged = WithKey(SortKey::kSecName, 0, "ББББББББББББББББББББ");
  damaged.bytes[SecName.offset] = 200;
  SetText(&damaged, FirstName, "zzz");
  const Applicant whole = WithKey(SortKey::kSecName, 0, "ББББББББББББББББББББ");
  EXPECT_EQ(CompareKeys(damaged, whole, SortKey::kSecName), 0);
}

TEST(SortTable, DeletedRecordsMoveWithTheirRecords) {
  for (SortWay way : kWays) {
    std::vector<Applicant> table = ByCode({3, 1, 2});
    SetFlag(&table[1], Deleted, 1);
    SetFlag(&table[2], Deleted, 2);
    std::vector<uint64_t> scratch(SortScratchBytes(3) / 8);
    SortTable(table.data(), 2, SortKey::kCode, true, way, scratch.data());
    EXPECT_EQ(Names(table), "BCA") << WayName(way);
    EXPECT_EQ(GetFlag(table[0], Deleted), 1);
    EXPECT_EQ(GetFlag(table[1], Deleted), 2);
    EXPECT_EQ(GetFlag(table[2], Deleted), 0);
  }
}

// Many small tables with few distinct keys, where the order of equal keys matters most, against
// the plain exchange sort of tests/support/exchange_sort.h.
TEST(SortTable, SameOrderAsTheReferenceExchangeSort) {
  std::mt19937 random(20240517);
  const uint16_t kNumbers[] = {0, 1, 65535};
  const char* const kTexts[] = {"", "а", "А", "аб", "Ё"};
  auto pick = [&](int n) { return static_cast<int>(random() % n); };
  for (int round = 0; round < 3000; ++round) {
    const int size = pick(13);
    std::vector<Applicant> table;
    for (int i = 0; i < size; ++i) {
      Applicant a = MakeApplicant({
          .deleted = static_cast<uint8_t>(pick(4) == 0 ? 1 : 0),
          .code = kNumbers[pick(3)],
          .sec_name = kTexts[pick(5)],
          .birth = kNumbers[pick(3)],
          .school = kTexts[pick(5)],
          .fin = kNumbers[pick(3)],
          .address = kTexts[pick(5)],
          .speciality = kTexts[pick(5)],
      });
      a.bytes[Patronymic.offset] = 1;  // each record told apart by its patronymic byte
      a.bytes[Patronymic.offset + 1] = static_cast<uint8_t>('a' + i);
      table.push_back(a);
    }
    const auto key = static_cast<SortKey>(pick(kSortKeyCount));
    const bool ascending = pick(2) == 0;
    std::vector<Applicant> want = table;
    reference::ExchangeSort(&want, key, ascending);
    for (SortWay way : kWays) {
      std::vector<Applicant> sorted = table;
      Sort(&sorted, key, ascending, way);
      ASSERT_TRUE(size == 0 ||
                  std::memcmp(sorted.data(), want.data(), size * sizeof(Applicant)) == 0)
          << WayName(way) << ", round " << round << ", key " << static_cast<int>(key)
          << ", ascending " << ascending;
    }
  }
}

}  // namespace

namespace {

// A table of size records with keys drawn from few values, each record told apart by the
// patronymic bytes, about one in six deleted. With damaged_one_in > 0, about one in that many of
// the text keys has a length byte beyond its field's capacity, one of a few such values.
std::vector<Applicant> RandomTable(std::mt19937* random, int size, int distinct,
                                   int damaged_one_in = 0) {
  auto pick = [&](int n) { return static_cast<int>((*random)() % n); };
  // Texts that part at the first byte, and texts that agree for 8, 16 or 24 bytes and then part,
  // by a byte, by their end, or by a 0 byte that is part of the text.
  using namespace std::string_view_literals;
  const std::string_view kTexts[] = {"",
                                     "а",
                                     "А",
                                     "аб",
                                     "Ё",
                                     "ИВАНОВ",
                                     "Иван",
                                     "Иванов",
                                     "иванов",
                                     "abcdefgh",
                                     "abcdefgh\0"sv,
                                     "abcdefghi",
                                     "abcdefgh\0\0"sv,
                                     "abcdefghijklmnop",
                                     "abcdefghijklmnoq",
                                     "abcdefghijklmnop\0"sv,
                                     "abcdefghijklmnopqrstuvwx",
                                     "abcdefghijklmnopqrstuvwxy",
                                     "abcdefghijklmnopqrstuvwx\0"sv,
                                     "abcdefghijklmnopqrstuvwxz"};
  // Few distinct texts: a window of the list, where neighbours are alike.
  const int texts = std::min<int>(distinct + 1, std::size(kTexts));
  const int first_text = pick(static_cast<int>(std::size(kTexts)) - texts + 1);
  std::vector<Applicant> table;
  for (int i = 0; i < size; ++i) {
    Applicant a = MakeApplicant({
        .deleted = static_cast<uint8_t>(pick(6) == 0 ? 1 + pick(2) : 0),
        .code = static_cast<uint16_t>(65535 - pick(distinct)),
        .sec_name = kTexts[first_text + pick(texts)],
        .birth = static_cast<uint16_t>(2000 + pick(distinct)),
        .school = kTexts[first_text + pick(texts)],
        .fin = static_cast<uint16_t>(pick(distinct)),
        .address = kTexts[first_text + pick(texts)],
        .speciality = kTexts[first_text + pick(texts)],
    });
    a.bytes[Patronymic.offset] = 4;
    std::memcpy(a.bytes + Patronymic.offset + 1, &i, sizeof(i));
    for (TextField f : {SecName, School, Address, Speciality}) {
      if (damaged_one_in > 0 && pick(damaged_one_in) == 0) {
        const int lengths[] = {f.capacity + 1, 128, 255};
        a.bytes[f.offset] = static_cast<uint8_t>(lengths[pick(3)]);
      }
    }
    table.push_back(a);
  }
  return table;
}

void ExpectSameAsReference(const std::vector<Applicant>& table, SortKey key, bool ascending,
                           const std::string& what) {
  std::vector<Applicant> want = table;
  reference::ExchangeSort(&want, key, ascending);
  for (SortWay way : kWays) {
    std::vector<Applicant> sorted = table;
    Sort(&sorted, key, ascending, way);
    const size_t bytes = sorted.size() * sizeof(Applicant);
    EXPECT_TRUE(bytes == 0 || std::memcmp(sorted.data(), want.data(), bytes) == 0)
        << WayName(way) << ", " << what << ", key " << static_cast<int>(key) << ", ascending "
        << ascending;
  }
}

// Tables of up to a few hundred records, every key in both directions, and the same with damaged
// lengths: a damaged text is its field's whole capacity, equal to another damaged one whatever
// their length bytes.
TEST(SortTable, SameOrderAsTheReferenceOnLargerTables) {
  std::mt19937 random(7);
  for (int damaged_one_in : {0, 4}) {
    for (int round = 0; round < 60; ++round) {
      const int size = static_cast<int>(random() % 300);
      const int distinct = 1 + static_cast<int>(random() % 5);
      std::vector<Applicant> table = RandomTable(&random, size, distinct, damaged_one_in);
      for (int k = 0; k < kSortKeyCount; ++k) {
        for (bool ascending : {true, false}) {
          ExpectSameAsReference(table, static_cast<SortKey>(k), ascending,
                                "round " + std::to_string(round) + ", size " +
                                    std::to_string(size) + ", damaged 1 in " +
                                    std::to_string(damaged_one_in));
        }
      }
    }
  }
}

// Thousands of records, and the shape that makes the queue work hardest: one large group of
// equal keys whose members are freed one pass at a time (each behind one more greater key).
TEST(SortTable, SameOrderAsTheReferenceOnThousands) {
  std::mt19937 random(11);
  for (int distinct : {2, 40}) {
    ExpectSameAsReference(RandomTable(&random, 2500, distinct), SortKey::kBirth, true,
                          "random, " + std::to_string(distinct) + " distinct");
    ExpectSameAsReference(RandomTable(&random, 2500, distinct), SortKey::kSecName, true,
                          "random, " + std::to_string(distinct) + " distinct");
  }
  std::vector<uint16_t> staircase;
  for (int i = 0; i < 1200; ++i) {
    staircase.push_back(static_cast<uint16_t>(1000 + i));  // a greater key...
    staircase.push_back(7);                                // ...then one more member
  }
  std::vector<Applicant> table;
  for (size_t i = 0; i < staircase.size(); ++i) {
    Applicant a = MakeApplicant({.code = staircase[i]});
    a.bytes[Patronymic.offset] = 4;
    std::memcpy(a.bytes + Patronymic.offset + 1, &i, sizeof(uint32_t));
    table.push_back(a);
  }
  ExpectSameAsReference(table, SortKey::kCode, true, "staircase");
  std::reverse(table.begin(), table.end());
  ExpectSameAsReference(table, SortKey::kCode, true, "reversed staircase");
}

// Texts that all share more than their first piece (6 bytes at a few hundred records), read with
// their second pieces in one pass, and the same with one text among them, past the first records,
// that parts from the others within the first piece, or ends with it: those first pieces are
// ordered as they stand.
TEST(SortTable, TextsSharingTheirFirstPiece) {
  struct Case {
    const char* odd_one;  // a text in the middle of the table, or none
    bool shared;          // the first pieces are all equal
  };
  const Case cases[] = {{nullptr, true}, {"ул. Ба", false}, {"ул. Са", false}};
  std::mt19937 random(23);
  for (const Case& c : cases) {
    std::vector<Applicant> table;
    std::vector<std::string> texts;
    for (int i = 0; i < 400; ++i) {
      // Some equal, some a start of another, some parting only past the second piece.
      const int v = static_cast<int>(random() % 60);
      std::string text = "ул. Садовая" + std::string(v % 3, '!') + ", " + std::to_string(v / 3);
      if (v % 7 == 0) text = "ул. Сад";
      if (c.odd_one != nullptr && i == 200) text = c.odd_one;
      texts.push_back(cp866::FromUtf8(text));
    }
    for (const std::string& text : texts) {
      table.push_back(MakeApplicant({.address = text}));
    }
    for (bool ascending : {true, false}) {
      SCOPED_TRACE(std::string(c.odd_one == nullptr ? "none" : c.odd_one) + ", ascending " +
                   std::to_string(ascending));
      SortTuning pieces;
      pieces.records_per_ranked_text = std::numeric_limits<uint32_t>::max();
      std::vector<Applicant> want = table;
      reference::ExchangeSort(&want, SortKey::kAddress, ascending);
      std::vector<Applicant> sorted = table;
      SortPaths taken;
      SortTuned(&sorted, SortKey::kAddress, ascending, pieces, &taken);
      EXPECT_EQ(taken.shared_first_pieces, c.shared ? 1u : 0u);
      EXPECT_EQ(std::memcmp(sorted.data(), want.data(), sorted.size() * sizeof(Applicant)), 0);
    }
  }
}

// Many distinct texts among thousands of records, on the shortest and the longest text keys, in
// what only the size reaches: over a thousand texts, still few enough to be counted by ranks (the
// dictionary outgrows the table it starts with), and, over more than 32,768 records, so many that
// most keys stand alone (pieces of fewer bytes, as the positions take more bits, and the plain
// sums of greater keys across stretches of 32,768 positions) or stand in pairs (the tree counts
// across their spans of 32,768 positions). The reference is the exchange
// sort's passes over (rank of the text, position) pairs, the ranks from the texts sorted here as
// strings.
TEST(SortTable, SameOrderAsTheReferenceOnManyDistinctTexts) {
  struct Case {
    SortKey key;
    int size;
    uint32_t values;            // the texts are drawn from this many
    uint64_t SortPaths::*path;  // the path the case is there for
  };
  const Case cases[] = {{SortKey::kSpeciality, 12000, 700, &SortPaths::ranked_orders},
                        {SortKey::kSchool, 12000, 700, &SortPaths::ranked_orders},
                        {SortKey::kAddress, 40000, 600000, &SortPaths::plain_sum_counts},
                        // Two or so to a text: the tree counts, across its spans of 32,768.
                        {SortKey::kAddress, 34000, 17000, &SortPaths::tree_counts}};
  std::mt19937 random(13);
  for (const Case& c : cases) {
    const SortKey key = c.key;
    const int kSize = c.size;
    std::vector<std::string> texts;
    std::vector<Applicant> table;
    for (int i = 0; i < kSize; ++i) {
      // Texts that agree in their first bytes, some going on with a 0 byte.
      std::string text = "Школа " + std::to_string(random() % c.values);
      if (random() % 8 == 0) text.push_back('\0');
      Applicant a = WithKey(key, 0, "");
      SetText(&a, KeyTextField(key), text);
      texts.push_back(std::string(GetText(a, KeyTextField(key))));
      a.bytes[Patronymic.offset] = 4;
      std::memcpy(a.bytes + Patronymic.offset + 1, &i, sizeof(i));
      table.push_back(a);
    }
    std::vector<std::string> distinct = texts;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    SortPaths taken;
    for (bool ascending : {true, false}) {
      std::vector<uint64_t> pairs;  // rank above position
      for (int i = 0; i < kSize; ++i) {
        const auto rank = std::lower_bound(distinct.begin(), distinct.end(), texts[i]);
        pairs.push_back((static_cast<uint64_t>(rank - distinct.begin()) << 32) |
                        static_cast<uint32_t>(i));
      }
      for (int pass = 1; pass < kSize; ++pass) {
        for (int j = 0; j < kSize - pass; ++j) {
          const bool less = (pairs[j] >> 32) < (pairs[j + 1] >> 32);
          if (less != ascending) std::swap(pairs[j], pairs[j + 1]);
        }
      }
      std::vector<Applicant> sorted = table;
      SortTuned(&sorted, key, ascending, SortTuning{}, &taken);
      int mismatches = 0;
      for (int i = 0; i < kSize; ++i) {
        uint32_t position;
        std::memcpy(&position, sorted[i].bytes + Patronymic.offset + 1, sizeof(position));
        mismatches += position != static_cast<uint32_t>(pairs[i]);
      }
      EXPECT_EQ(mismatches, 0) << distinct.size() << " texts, key " << static_cast<int>(key)
                               << ", ascending " << ascending;
    }
    EXPECT_GT(taken.*c.path, 0u) << "key " << static_cast<int>(key);
  }
}

}  // namespace

namespace {

// The shapes that are hardest on a sort, at a size the plain passes still finish, on a number
// key and a text key in both directions. Each record's key orders as its value; the texts are
// 20 bytes that agree in their first 12 (the 19-of-20 shape: in their first 19).
TEST(SortTable, SameOrderAsTheReferenceOnTheWorstShapes) {
  constexpr int kSize = 1500;
  std::mt19937 random(3);
  struct Case {
    const char* shape;
    int (*value)(int i, std::mt19937* random);
    bool agree_19_of_20;
  };
  const Case cases[] = {
      {"all keys equal", [](int, std::mt19937*) { return 0; }, false},
      {"2 groups", [](int, std::mt19937* r) { return static_cast<int>((*r)() % 2); }, false},
      {"16 groups", [](int, std::mt19937* r) { return static_cast<int>((*r)() % 16); }, false},
      {"1000 groups", [](int, std::mt19937* r) { return static_cast<int>((*r)() % 1000); }, false},
      {"sorted", [](int i, std::mt19937*) { return i; }, false},
      {"reversed", [](int i, std::mt19937*) { return kSize - i; }, false},
      {"staircase", [](int i, std::mt19937*) { return i % 2 == 0 ? kSize + i : 7; }, false},
      {"mostly distinct, one group",
       [](int i, std::mt19937*) { return i % 5 == 0 ? 7 : kSize + i; }, false},
      {"texts agree for 19 of 20 bytes",
       [](int, std::mt19937* r) { return static_cast<int>((*r)() % 256); }, true},
  };
  for (const Case& c : cases) {
    for (SortKey key : {SortKey::kCode, SortKey::kSecName}) {
      if (c.agree_19_of_20 && key == SortKey::kCode) continue;
      std::vector<Applicant> table;
      for (int i = 0; i < kSize; ++i) {
        const int v = c.value(i, &random);
        Applicant a = MakeApplicant({.code = static_cast<uint16_t>(v)});
        std::string text = c.agree_19_of_20
                               ? std::string(19, '\x8A') + static_cast<char>(v)
                               : std::string(12, '\x8A') + std::to_string(10000000 + v);
        SetText(&a, SecName, text);
        a.bytes[Patronymic.offset] = 4;
        std::memcpy(a.bytes + Patronymic.offset + 1, &i, sizeof(i));
        table.push_back(a);
      }
      for (bool ascending : {true, false}) {
        ExpectSameAsReference(table, key, ascending, c.shape);
      }
    }
  }
}

}  // namespace

namespace {

// Every path of the sort, forced by its thresholds at a few hundred records, against the plain
// exchange sort: each path on every shape, key and direction, and where the shape reaches the
// path, the check that it ran.
constexpr int kForcedSize = 600;
constexpr uint32_t kAlways = std::numeric_limits<uint32_t>::max();

struct ForcedShape {
  const char* name;
  // The key of record i: a number key holds it, a text key ForcedText of it.
  int (*value)(int i, std::mt19937* random);
  bool few_values;           // at most one distinct value in eight records
  bool turning_group;        // a group of more than 64 members with greater keys between them
  bool one_value;            // all keys equal
  bool damaged;              // one text in four with a length byte past its field's capacity
  bool small_group = false;  // a group of 3 to 64 members
};

const ForcedShape kForcedShapes[] = {
    {"few values", [](int, std::mt19937* r) { return static_cast<int>((*r)() % 4); }, true, true,
     false, false},
    {"few values, damaged lengths",
     [](int, std::mt19937* r) { return static_cast<int>((*r)() % 4); }, true, true, false, true},
    {"all equal", [](int, std::mt19937*) { return 0; }, true, false, true, false},
    // Far apart among many greater keys: the queue turns a long way between its members.
    {"one spread group", [](int i, std::mt19937*) { return i % 4 == 0 ? 0 : 1 + i; }, false, true,
     false, false},
    // Each member freed one pass after the one before it.
    {"staircase", [](int i, std::mt19937*) { return i % 2 == 0 ? 1 + i : 0; }, false, true, false,
     false},
    {"reversed staircase", [](int i, std::mt19937*) { return i % 2 == 0 ? 0 : kForcedSize - i; },
     false, true, false, false},
    {"shuffled pairs",
     [](int i, std::mt19937*) { return static_cast<int>((i * 7919u) % kForcedSize) / 2; }, false,
     false, false, false},
    // Two or three records to a key, over 270 values.
    {"shuffled, a few to a key",
     [](int i, std::mt19937*) { return static_cast<int>((i * 7919u) % kForcedSize) * 9 / 20; },
     false, false, false, false, true},
    // Groups of 40 in shuffled order, each member behind a few dozen greater keys.
    {"shuffled, forty to a key",
     [](int i, std::mt19937*) { return static_cast<int>((i * 7919u) % kForcedSize) / 40; }, true,
     false, false, false, true},
};

// A text of value, one for each: one of three first bytes, five bytes that all share, one of
// seven bytes, six more that all share, then the value in two bytes, high first; 15 bytes, which
// the shortest text key holds. So the texts tie on their first pieces and part in the last one,
// in runs of a few dozen on the way, past the bytes that a comparison of tied texts reads first,
// and, for the shortest key, in the record's last 8 bytes. Value 0 has the least text.
std::string ForcedText(int value) {
  return std::string(1, static_cast<char>('A' + value % 3)) + std::string(5, '\x8A') +
         static_cast<char>('0' + value % 7) + std::string(6, '\x8A') +
         static_cast<char>(0x30 + value / 200) + static_cast<char>(0x20 + value % 200);
}

std::vector<Applicant> ForcedTable(const ForcedShape& shape) {
  std::mt19937 random(17);
  std::vector<Applicant> table;
  for (int i = 0; i < kForcedSize; ++i) {
    const int v = shape.value(i, &random);
    Applicant a = MakeApplicant(
        {.deleted = static_cast<uint8_t>(i % 6 == 0 ? 1 : 0), .code = static_cast<uint16_t>(v)});
    for (TextField f : {SecName, Address, Speciality}) {
      SetText(&a, f, ForcedText(v));
      if (shape.damaged && random() % 4 == 0) a.bytes[f.offset] = static_cast<uint8_t>(255);
    }
    a.bytes[Patronymic.offset] = 4;
    std::memcpy(a.bytes + Patronymic.offset + 1, &i, sizeof(i));
    table.push_back(a);
  }
  return table;
}

struct ForcedPath {
  const char* name;
  void (*force)(SortTuning* t);
  uint64_t SortPaths::*taken;
  // Where the path must run, given that the shape's number keys span fewer values than records.
  bool (*reached)(const ForcedShape& shape, bool text_key, bool ascending);
};

void ForcePieces(SortTuning* t) {
  t->records_per_ranked_text = kAlways;
  t->widest_ranked_spread = 0;
}

void ForceBitSet(SortTuning* t) { t->records_per_shared_key = 1; }

void ForceRankDigits(SortTuning* t) {
  t->records_per_shared_key = kAlways;
  t->digit_steps_per_pass = 0;
  t->rank_placing_steps = 0;
}

const ForcedPath kForcedPaths[] = {
    {"ranks", [](SortTuning*) {}, &SortPaths::ranked_orders,
     [](const ForcedShape& s, bool text, bool) { return !text || s.few_values; }},
    {"pieces, runs by further pieces",
     [](SortTuning* t) {
       ForcePieces(t);
       t->compared_run_most = 1;
     },
     &SortPaths::piece_orders, [](const ForcedShape&, bool, bool) { return true; }},
    {"pieces, runs compared",
     [](SortTuning* t) {
       ForcePieces(t);
       t->compared_run_most = kAlways;
     },
     &SortPaths::compared_runs,
     [](const ForcedShape& s, bool text, bool) { return text && !s.one_value; }},
    {"rank digits", ForceRankDigits, &SortPaths::rank_digit_counts,
     [](const ForcedShape&, bool, bool up) { return up; }},
    // Ranks of 9 bits over words of 5 bits: a first pass of 5, then one of 4 (the first pass's
    // counts go where the last one's do not); over words of 6: passes of 4, 3 and 2.
    {"rank digits, wide ranks over two passes",
     [](SortTuning* t) {
       ForceRankDigits(t);
       t->rank_word_bits = 5;
     },
     &SortPaths::wide_rank_counts,
     [](const ForcedShape& s, bool, bool up) { return up && !s.few_values && !s.one_value; }},
    {"rank digits, wide ranks over three passes",
     [](SortTuning* t) {
       ForceRankDigits(t);
       t->rank_word_bits = 6;
     },
     &SortPaths::wide_rank_counts,
     [](const ForcedShape& s, bool, bool up) { return up && !s.few_values && !s.one_value; }},
    {"bit set, plain sums",
     [](SortTuning* t) {
       ForceBitSet(t);
       t->sum_steps_per_count = 0;
       t->sum_steps_per_record = 0;
     },
     &SortPaths::plain_sum_counts, [](const ForcedShape&, bool, bool up) { return up; }},
    {"bit set, tree",
     [](SortTuning* t) {
       ForceBitSet(t);
       t->sum_steps_per_count = kAlways;
       t->sum_steps_per_record = kAlways;
     },
     &SortPaths::tree_counts, [](const ForcedShape&, bool, bool up) { return up; }},
    {"one word", [](SortTuning*) {}, &SortPaths::word_placed_groups,
     [](const ForcedShape& s, bool, bool up) { return up && s.small_group; }},
    {"queue",
     [](SortTuning* t) {
       t->word_placement_most = 0;
       t->list_steps_per_member_level = kAlways;
     },
     &SortPaths::queued_groups, [](const ForcedShape&, bool, bool up) { return up; }},
    {"shifted list",
     [](SortTuning* t) {
       t->word_placement_most = 0;
       t->list_steps_per_member_level = 0;
       t->shifted_list_most = kAlways;
     },
     &SortPaths::shifted_list_groups,
     [](const ForcedShape& s, bool, bool up) { return up && s.turning_group; }},
    {"bit placement",
     [](SortTuning* t) {
       t->word_placement_most = 0;
       t->list_steps_per_member_level = 0;
       t->shifted_list_most = 0;
     },
     &SortPaths::bit_placed_groups,
     [](const ForcedShape& s, bool, bool up) { return up && s.turning_group; }},
};

TEST(SortTable, EveryPathForcedGivesTheReferenceOrder) {
  const SortKey kKeys[] = {SortKey::kCode, SortKey::kSecName, SortKey::kAddress,
                           SortKey::kSpeciality};
  for (const ForcedShape& shape : kForcedShapes) {
    const std::vector<Applicant> table = ForcedTable(shape);
    for (SortKey key : kKeys) {
      for (bool ascending : {true, false}) {
        std::vector<Applicant> want = table;
        reference::ExchangeSort(&want, key, ascending);
        for (const ForcedPath& path : kForcedPaths) {
          SCOPED_TRACE(std::string(path.name) + ", " + shape.name + ", key " +
                       std::to_string(static_cast<int>(key)) + ", ascending " +
                       std::to_string(ascending));
          SortTuning tuning;
          path.force(&tuning);
          std::vector<Applicant> sorted = table;
          SortPaths taken;
          SortTuned(&sorted, key, ascending, tuning, &taken);
          EXPECT_EQ(std::memcmp(sorted.data(), want.data(), sorted.size() * sizeof(Applicant)), 0);
          if (path.reached(shape, IsTextKey(key), ascending)) {
            EXPECT_GT(taken.*path.taken, 0u);
          }
        }
      }
    }
  }
}

}  // namespace

namespace {

TEST(SortWay, NamedByTheEnvironment) {
  struct Case {
    const char* value;  // null: unset
    bool known;
    SortWay way;
  };
  const Case cases[] = {{nullptr, true, SortWay::kTuned},
                        {"", true, SortWay::kTuned},
                        {"tuned", true, SortWay::kTuned},
                        {"plain", true, SortWay::kPlain},
                        {"PLAIN", false, {}},
                        {"plain\n", false, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    if (c.value == nullptr) {
      unsetenv("VERMOLA_SORT");
    } else {
      setenv("VERMOLA_SORT", c.value, 1);
    }
    // Starts from the other way, so that a way left as it was shows.
    SortWay way = c.way == SortWay::kPlain ? SortWay::kTuned : SortWay::kPlain;
    EXPECT_EQ(SortWayFromEnvironment(&way), c.known);
    EXPECT_EQ(way, c.known ? c.way : SortWay::kPlain);
  }
  unsetenv("VERMOLA_SORT");
}

}  // namespace
