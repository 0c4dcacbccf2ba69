#include "data/table/key_counts.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kNumbers = 65536;
constexpr size_t kFirstSlots = 64;

void Count(const Applicant& record, KeyCounts* counts) {
  const uint16_t birth = GetNumber(record, Birth);
  if (counts->applicants == 0 || birth < counts->earliest_birth) counts->earliest_birth = birth;
  if (counts->applicants == 0 || birth > counts->latest_birth) counts->latest_birth = birth;
  ++counts->applicants;
  if (GetFlag(record, Medal) != 0) ++counts->medallists;
}

void AddCounts(const KeyCounts& from, KeyCounts* to) {
  if (from.applicants == 0) return;
  if (to->applicants == 0 || from.earliest_birth < to->earliest_birth) {
    to->earliest_birth = from.earliest_birth;
  }
  if (to->applicants == 0 || from.latest_birth > to->latest_birth) {
    to->latest_birth = from.latest_birth;
  }
  to->applicants += from.applicants;
  to->medallists += from.medallists;
}

uint64_t Hash(const uint64_t (&w)[4]) {
  const uint64_t h = (w[0] * 0x9E3779B97F4A7C15ull) ^ (w[1] * 0xC2B2AE3D27D4EB4Full) ^
                     (w[2] * 0x165667B19E3779F9ull) ^ (w[3] * 0xD6E8FEB86659FD93ull);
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

KeyCounts* KeyCounter::SlotOf(const TextKey& key) {
  if (2 * (used_ + 1) > slots_.size()) Grow();
  const size_t mask = slots_.size() - 1;
  for (size_t at = Hash(key.words) & mask;; at = (at + 1) & mask) {
    Slot& slot = slots_[at];
    if (slot.counts.applicants == 0) {
      slot.key = key;
      ++used_;
      return &slot.counts;
    }
    if (slot.key == key) return &slot.counts;
  }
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

void KeyCounter::Take(const Applicant& record) {
  if (!text_) {
    Count(record, &by_number_[GetNumber(record, number_)]);
    return;
  }
  // The length byte and the whole field, the value's length cut to the capacity and the bytes
  // after the value, which mean nothing, made zeros.
  uint8_t bytes[32] = {};
  std::memcpy(bytes, record.bytes + field_.offset, static_cast<size_t>(field_.capacity) + 1);
  const int length = std::min<int>(bytes[0], field_.capacity);
  bytes[0] = static_cast<uint8_t>(length);
  std::memset(bytes + 1 + length, 0, sizeof(bytes) - 1 - static_cast<size_t>(length));
  TextKey key;
  std::memcpy(key.words, bytes, sizeof(bytes));
  Count(record, SlotOf(key));
}

void KeyCounter::Add(const KeyCounter& other) {
  if (!text_) {
    for (size_t n = 0; n < kNumbers; ++n) AddCounts(other.by_number_[n], &by_number_[n]);
    return;
  }
  for (const Slot& slot : other.slots_) {
    if (slot.counts.applicants != 0) AddCounts(slot.counts, SlotOf(slot.key));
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
