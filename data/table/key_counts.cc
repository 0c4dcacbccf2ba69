#include "data/table/key_counts.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr size_t kNumbers = 65536;
constexpr size_t kFirstSlots = 4096;

void AddCounts(const KeyCounts& from, KeyCounts* to) {
  to->earliest_birth = std::min(to->earliest_birth, from.earliest_birth);
  to->latest_birth = std::max(to->latest_birth, from.latest_birth);
  to->applicants += from.applicants;
  to->medallists += from.medallists;
}

// The first k bytes of a word in the order of memory (k from 0 to 8).
constexpr uint64_t KeepFirst(int k) {
  const int bits = 8 * std::min(k, 8);
  // Two shifts, so that none is by 64.
  const uint64_t none_kept = ~uint64_t{0} << (bits / 2) << (bits - bits / 2);
  return std::endian::native == std::endian::little
             ? ~none_kept
             : ~(~uint64_t{0} >> (bits / 2) >> (bits - bits / 2));
}

// For each length of a value (0 to the greatest capacity, 25), the bytes of each word from the
// length byte on that hold the value, the length byte itself left out: one load a word in place
// of the shifts that find them, in the loop that takes every record.
constexpr int kLongest = 25;
struct ValueMasks {
  uint64_t words[kLongest + 1][4];
};
constexpr ValueMasks kValueMasks = [] {
  constexpr int kFirstByteShift = std::endian::native == std::endian::little ? 0 : 56;
  ValueMasks masks = {};
  for (int length = 0; length <= kLongest; ++length) {
    for (int w = 0; w < 4; ++w) {
      masks.words[length][w] = KeepFirst(std::max(0, length + 1 - 8 * w));
    }
    masks.words[length][0] &= ~(uint64_t{0xFF} << kFirstByteShift);
  }
  return masks;
}();

// The hash of a key's first kWords words (the others zeros).
template <int kWords = 4>
uint64_t Hash(const uint64_t (&w)[4]) {
  constexpr uint64_t kTimes[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full,
                                  0x165667B19E3779F9ull, 0xD6E8FEB86659FD93ull};
  uint64_t h = 0;
  for (int i = 0; i < kWords; ++i) h ^= w[i] * kTimes[i];
  return h ^ (h >> 29);
}

}  // namespace

KeyCounter::KeyCounter(SortKey key)
    : text_(IsTextKey(key)),
      field_(text_ ? KeyTextField(key) : TextField{}),
      number_(text_ ? NumberField{} : KeyNumberField(key)) {
  if (text_) {
    slots_.resize(kFirstSlots);
  } else {
    by_number_.resize(kNumbers);
  }
}

template <int kWords>
[[gnu::always_inline]] inline KeyCounts* KeyCounter::Find(Slot* slots, size_t mask,
                                                          const TextKey& key) {
  for (size_t at = Hash<kWords>(key.words) & mask;; at = (at + 1) & mask) {
    Slot& slot = slots[at];
    if (slot.counts.applicants == 0) return nullptr;
    uint64_t differ = 0;
    for (int i = 0; i < kWords; ++i) differ |= slot.key.words[i] ^ key.words[i];
    if (differ == 0) return &slot.counts;
  }
}

template <int kWords>
[[gnu::always_inline]] inline KeyCounts* KeyCounter::SlotOf(const TextKey& key) {
  KeyCounts* counts = Find<kWords>(slots_.data(), slots_.size() - 1, key);
  return counts != nullptr ? counts : Insert<kWords>(key);
}

template <int kWords>
KeyCounts* KeyCounter::Insert(const TextKey& key) {
  // A slot of its own, in a table kept at most a quarter full, so that a value is nearly always
  // found in the first slot looked at.
  if (4 * (used_ + 1) > slots_.size()) Grow();
  const size_t mask = slots_.size() - 1;
  size_t at = Hash<kWords>(key.words) & mask;
  while (slots_[at].counts.applicants != 0) at = (at + 1) & mask;
  slots_[at].key = key;
  ++used_;
  return &slots_[at].counts;
}

void KeyCounter::Grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.counts.applicants == 0) continue;
    size_t at = Hash(slot.key.words) & mask;
    while (slots_[at].counts.applicants != 0) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

template <int kCapacity>
[[gnu::always_inline]] inline KeyCounter::TextKey KeyCounter::KeyOf(const Applicant& record,
                                                                    size_t offset) {
  // The length byte and the whole field, the value's length cut to the capacity and the bytes
  // after the value, which mean nothing, made zeros.
  // Whole words from the length byte on: within the record for every text field.
  constexpr int kWords = WordsOf(kCapacity);
  static_assert(kWords <= 4);
  static_assert(kCapacity <= kLongest);
  // Each word made whole in a register and stored whole: a byte stored into a word that is then
  // read whole cannot be forwarded from the store, and stalls every record.
  TextKey key = {};
  const int length = std::min<int>(record.bytes[offset], kCapacity);
  const uint64_t(&masks)[4] = kValueMasks.words[length];
  for (int w = 0; w < kWords; ++w) {
    uint64_t word;
    std::memcpy(&word, record.bytes + offset + size_t{8} * w, sizeof(word));
    key.words[w] = word & masks[w];
  }
  // The length byte, the first in memory, as the value's length cut to the capacity.
  constexpr int kFirstByteShift = std::endian::native == std::endian::little ? 0 : 56;
  key.words[0] |= static_cast<uint64_t>(length) << kFirstByteShift;
  return key;
}

template <int kCapacity>
void KeyCounter::TakeTextOf(const Applicant& record) {
  Count(record, SlotOf<WordsOf(kCapacity)>(KeyOf<kCapacity>(record, field_.offset)));
}

void KeyCounter::TakeText(const Applicant& record) {
  switch (field_.capacity) {
    case 10:
      return TakeTextOf<10>(record);
    case 15:
      return TakeTextOf<15>(record);
    case 20:
      return TakeTextOf<20>(record);
    default:
      return TakeTextOf<25>(record);
  }
}

template <int kCapacity>
int64_t KeyCounter::TakeLiveTextOf(const Applicant* records, int64_t count) {
  constexpr int kWords = WordsOf(kCapacity);
  // The field and the table in locals: the counts stored for a record might otherwise be these
  // members, and they were loaded again for every record.
  const size_t offset = field_.offset;
  Slot* slots = slots_.data();
  size_t mask = slots_.size() - 1;
  int64_t taken = 0;
  for (int64_t k = 0; k < count; ++k) {
    const Applicant& record = records[k];
    if (IsDeleted(record)) continue;
    ++taken;
    const TextKey key = KeyOf<kCapacity>(record, offset);
    KeyCounts* counts = Find<kWords>(slots, mask, key);
    if (counts == nullptr) {
      counts = Insert<kWords>(key);
      slots = slots_.data();
      mask = slots_.size() - 1;
    }
    Count(record, counts);
  }
  return taken;
}

int64_t KeyCounter::TakeLiveNumbers(const Applicant* records, int64_t count) {
  int64_t taken = 0;
  for (int64_t k = 0; k < count; ++k) {
    if (IsDeleted(records[k])) continue;
    Count(records[k], &by_number_[GetNumber(records[k], number_)]);
    ++taken;
  }
  return taken;
}

int64_t KeyCounter::TakeLive(const Applicant* records, int64_t count) {
  if (!text_) return TakeLiveNumbers(records, count);
  switch (field_.capacity) {
    case 10:
      return TakeLiveTextOf<10>(records, count);
    case 15:
      return TakeLiveTextOf<15>(records, count);
    case 20:
      return TakeLiveTextOf<20>(records, count);
    default:
      return TakeLiveTextOf<25>(records, count);
  }
}

void KeyCounter::Add(const KeyCounter& other) {
  if (!text_) {
    for (size_t n = 0; n < kNumbers; ++n) AddCounts(other.by_number_[n], &by_number_[n]);
    return;
  }
  for (const Slot& slot : other.slots_) {
    if (slot.counts.applicants != 0) AddCounts(slot.counts, SlotOf<4>(slot.key));
  }
}

std::vector<KeyGroup> KeyCounter::Groups() const {
  std::vector<KeyGroup> groups;
  if (!text_) {
    for (size_t n = 0; n < kNumbers; ++n) {
      if (by_number_[n].applicants != 0) {
        groups.push_back({"", static_cast<uint16_t>(n), by_number_[n]});
      }
    }
  } else {
    for (const Slot& slot : slots_) {
      if (slot.counts.applicants == 0) continue;
      uint8_t bytes[32];
      std::memcpy(bytes, slot.key.words, sizeof(bytes));
      groups.push_back(
          {std::string(reinterpret_cast<const char*>(bytes + 1), bytes[0]), 0, slot.counts});
    }
    // std::string orders by the bytes as unsigned.
    std::sort(groups.begin(), groups.end(),
              [](const KeyGroup& a, const KeyGroup& b) { return a.text < b.text; });
  }
  // In the order of the values now: the sort by count keeps it among equals.
  std::stable_sort(groups.begin(), groups.end(), [](const KeyGroup& a, const KeyGroup& b) {
    return a.counts.applicants > b.counts.applicants;
  });
  return groups;
}
