// The counts of records by the values of one key field, as vermola-data's stats gives them: for
// each value, the records that hold it, their medallists and their earliest and latest year of
// birth. Taken a record at a time in one pass, in memory that grows with the values, not with
// the records: an array of every number for a number key, a table of the values met for a text
// key (a value being the field's first L bytes, L cut to its capacity).
#ifndef VERMOLA_DATA_TABLE_KEY_COUNTS_H_
#define VERMOLA_DATA_TABLE_KEY_COUNTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "data/record/applicant.h"
#include "data/sort/sort_key.h"

struct KeyCounts {
  int64_t applicants = 0;
  int64_t medallists = 0;
  uint16_t earliest_birth = 0xFFFF;  // of the applicants, when there is one
  uint16_t latest_birth = 0;
};

// One value and its counts: its text (CP866) for a text key, its number otherwise.
struct KeyGroup {
  std::string text;
  uint16_t number = 0;
  KeyCounts counts;
};

class KeyCounter {
 public:
  explicit KeyCounter(SortKey key);

  // Counts record under its value.
  void Take(const Applicant& record) {
    if (text_) {
      TakeText(record);
    } else {
      Count(record, &by_number_[GetNumber(record, number_)]);
    }
  }

  // Counts each of the count records from records on whose Deleted byte is 0, as Take would, in
  // one loop over them. Returns how many it counted.
  int64_t TakeLive(const Applicant* records, int64_t count);

  // Adds other's counts, of the same key, to these, as if its records had been taken here.
  void Add(const KeyCounter& other);

  // The values met, the most applicants first, equal counts in the order of the values (the
  // numbers ascending, the texts by their bytes as unsigned, a text before every longer one that
  // begins with it).
  std::vector<KeyGroup> Groups() const;

 private:
  struct TextKey {
    uint64_t words[4];  // the length byte, the value, zeros after it
    bool operator==(const TextKey&) const = default;
  };
  struct alignas(64) Slot {
    TextKey key;
    KeyCounts counts;
  };

  static void Count(const Applicant& record, KeyCounts* counts) {
    const uint16_t birth = GetNumber(record, Birth);
    counts->earliest_birth = birth < counts->earliest_birth ? birth : counts->earliest_birth;
    counts->latest_birth = birth > counts->latest_birth ? birth : counts->latest_birth;
    ++counts->applicants;
    counts->medallists += GetFlag(record, Medal) != 0 ? 1 : 0;
  }
  // The words of a text key that a field of capacity bytes fills.
  static constexpr int WordsOf(int capacity) { return (capacity + 8) / 8; }
  // The key of record's value of the text field of capacity kCapacity at offset.
  template <int kCapacity>
  static TextKey KeyOf(const Applicant& record, size_t offset);
  void TakeText(const Applicant& record);
  template <int kCapacity>
  void TakeTextOf(const Applicant& record);
  template <int kCapacity>
  int64_t TakeLiveTextOf(const Applicant* records, int64_t count);
  int64_t TakeLiveNumbers(const Applicant* records, int64_t count);
  // key's counts in the table of mask + 1 slots, or nullptr when it has none.
  template <int kWords>
  static KeyCounts* Find(Slot* slots, size_t mask, const TextKey& key);
  // key's counts, in a new slot from Insert, for a key not met before.
  template <int kWords>
  KeyCounts* SlotOf(const TextKey& key);
  template <int kWords>
  KeyCounts* Insert(const TextKey& key);
  void Grow();

  bool text_;
  TextField field_;
  NumberField number_;
  std::vector<KeyCounts> by_number_;  // 65536 of them for a number key
  std::vector<Slot> slots_;           // a text key's open table; applicants 0: free
  size_t used_ = 0;
};

#endif  // VERMOLA_DATA_TABLE_KEY_COUNTS_H_
