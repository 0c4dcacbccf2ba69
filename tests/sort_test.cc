// Sorting the table: the exchange sort's exact order, every key and direction, and the key test.
#include "data/sort/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/exchange_sort.h"
#include "tests/records.h"
#include "text/cp866.h"

namespace {

// Each record carries its name in FirstName, which no key reads, so the order can be read off.
std::string Names(const std::vector<Applicant>& table) {
  std::string names;
  for (const Applicant& a : table) names += cp866::ToUtf8(GetText(a, FirstName));
  return names;
}

// Sorts a plain array in scratch of exactly the size the sort asks for, so that the sanitizers
// catch a step beyond it.
void Sort(std::vector<Applicant>* table, SortKey key, bool ascending) {
  std::vector<uint64_t> scratch(SortScratchBytes(static_cast<uint32_t>(table->size())) / 8);
  SortTable(table->data(), static_cast<int64_t>(table->size()) - 1, key, ascending, scratch.data());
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
  for (const Case& c : cases) {
    std::vector<Applicant> table = ByCode(c.codes);
    Sort(&table, SortKey::kCode, c.ascending);
    EXPECT_EQ(Names(table), c.want) << c.codes.size() << " records, ascending " << c.ascending;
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
  for (int k = 0; k < kSortKeyCount; ++k) {
    std::string ascending(4, ' ');
    for (int i = 0; i < 4; ++i) ascending[kRanks[k][i]] = kNames[i][0];
    const std::string descending(ascending.rbegin(), ascending.rend());
    std::vector<Applicant> sorted = table;
    Sort(&sorted, static_cast<SortKey>(k), true);
    EXPECT_EQ(Names(sorted), ascending) << "key " << k;
    Sort(&sorted, static_cast<SortKey>(k), false);
    EXPECT_EQ(Names(sorted), descending) << "key " << k;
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
    std::vector<Applicant> table = {greater, less};
    Sort(&table, c.key, true);
    EXPECT_EQ(Names(table), "LG");
    Sort(&table, c.key, false);
    EXPECT_EQ(Names(table), "GL");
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
  std::vector<Applicant> table = ByCode({3, 1, 2});
  SetFlag(&table[1], Deleted, 1);
  SetFlag(&table[2], Deleted, 2);
  Sort(&table, SortKey::kCode, true);
  EXPECT_EQ(Names(table), "BCA");
  EXPECT_EQ(GetFlag(table[0], Deleted), 1);
  EXPECT_EQ(GetFlag(table[1], Deleted), 2);
  EXPECT_EQ(GetFlag(table[2], Deleted), 0);
}

// Many small tables with few distinct keys, where the order of equal keys matters most, against
// the plain exchange sort of tests/exchange_sort.h.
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
    Sort(&table, key, ascending);
    ASSERT_TRUE(size == 0 || std::memcmp(table.data(), want.data(), size * sizeof(Applicant)) == 0)
        << "round " << round << ", key " << static_cast<int>(key) << ", ascending " << ascending;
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

void ExpectSameAsReference(std::vector<Applicant> table, SortKey key, bool ascending,
                           const std::string& what) {
  std::vector<Applicant> want = table;
  reference::ExchangeSort(&want, key, ascending);
  Sort(&table, key, ascending);
  const size_t bytes = table.size() * sizeof(Applicant);
  EXPECT_TRUE(bytes == 0 || std::memcmp(table.data(), want.data(), bytes) == 0)
      << what << ", key " << static_cast<int>(key) << ", ascending " << ascending;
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

// A group of over a thousand whose members stand far apart among many greater keys, so that
// the queue turns a long way between them (the list of slots, not the ring of the queue). The
// reference is the exchange sort's passes over (key, position) pairs: the records themselves
// would take minutes at this size.
TEST(SortTable, SameOrderAsTheReferenceOnALargeSpreadGroup) {
  constexpr int kSize = 37000;
  std::mt19937 random(5);
  std::vector<Applicant> table;
  std::vector<uint64_t> pairs;  // key above position
  for (int i = 0; i < kSize; ++i) {
    const auto code = static_cast<uint16_t>(random() % 36 == 0 ? 7 : 8 + random() % 500);
    Applicant a = MakeApplicant({.code = code});
    a.bytes[Patronymic.offset] = 4;
    std::memcpy(a.bytes + Patronymic.offset + 1, &i, sizeof(i));
    table.push_back(a);
    pairs.push_back((uint64_t{code} << 32) | static_cast<uint32_t>(i));
  }
  uint64_t* p = pairs.data();
  for (int pass = 1; pass < kSize; ++pass) {
    for (int j = 0; j < kSize - pass; ++j) {
      const uint64_t left = p[j];
      const uint64_t right = p[j + 1];
      const bool exchange = !((left >> 32) < (right >> 32));
      p[j] = exchange ? right : left;
      p[j + 1] = exchange ? left : right;
    }
  }
  Sort(&table, SortKey::kCode, true);
  int mismatches = 0;
  for (int i = 0; i < kSize; ++i) {
    uint32_t position;
    std::memcpy(&position, table[i].bytes + Patronymic.offset + 1, sizeof(position));
    mismatches += position != static_cast<uint32_t>(pairs[i]);
  }
  EXPECT_EQ(mismatches, 0);
}

// Many distinct texts among thousands of records, on the shortest and the longest text keys:
// over a thousand, still few enough to be counted, and, over more than 32,768 records, so many
// that most keys stand alone. The reference is the exchange sort's passes over (rank of the text,
// position) pairs, the ranks from the texts sorted here as strings.
TEST(SortTable, SameOrderAsTheReferenceOnManyDistinctTexts) {
  struct Case {
    SortKey key;
    int size;
    uint32_t values;  // the texts are drawn from this many
  };
  const Case cases[] = {{SortKey::kSpeciality, 12000, 1300},
                        {SortKey::kSchool, 12000, 1300},
                        {SortKey::kAddress, 40000, 600000}};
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
      Sort(&sorted, key, ascending);
      int mismatches = 0;
      for (int i = 0; i < kSize; ++i) {
        uint32_t position;
        std::memcpy(&position, sorted[i].bytes + Patronymic.offset + 1, sizeof(position));
        mismatches += position != static_cast<uint32_t>(pairs[i]);
      }
      EXPECT_EQ(mismatches, 0) << distinct.size() << " texts, key " << static_cast<int>(key)
                               << ", ascending " << ascending;
    }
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
