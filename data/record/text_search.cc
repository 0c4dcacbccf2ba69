#include "data/record/text_search.h"

#include <algorithm>

#include "text/isa.h"
#include "text/text.h"
#if defined(__x86_64__)
#include "text/scan_avx2.h"
#include "text/scan_avx512.h"
#include "text/scan_sse2.h"
#endif

namespace {

constexpr TextField kTexts[] = {SecName, FirstName, Patronymic, School, Address, Speciality};
constexpr int kLongestText = 25;

// For each byte of a record: the text field whose value may hold it (the bytes after a length
// byte), as an index into kTexts; -1 for the other bytes.
constexpr std::array<int8_t, kApplicantSize> kTextAt = [] {
  std::array<int8_t, kApplicantSize> at{};
  at.fill(-1);
  for (int f = 0; f < static_cast<int>(std::size(kTexts)); ++f) {
    for (int i = 1; i <= kTexts[f].capacity; ++i) at[kTexts[f].offset + i] = static_cast<int8_t>(f);
  }
  return at;
}();

// Whether the value of field, in record, holds the folded text from its byte `at` (an offset in
// the record) on.
bool HoldsFrom(const TextSought& sought, const uint8_t* record, TextField field, int at) {
  const int length = std::min<int>(record[field.offset], field.capacity);
  const int n = static_cast<int>(sought.folded.size());
  if (at - (field.offset + 1) + n > length) return false;
  for (int i = 0; i < n; ++i) {
    if (sought.fold[record[at + i]] != static_cast<uint8_t>(sought.folded[i])) return false;
  }
  return true;
}

// The bytes of a block looked at as one run of bytes in pieces of this many windows of 64, so
// that a piece's marks are looked at while it is still in the nearest caches.
constexpr size_t kPieceWindows = 64;

using MarksKernel = void (*)(const uint8_t*, size_t, const scan::PairSets&, uint64_t*);

#if defined(__x86_64__)
void MarksBySse2(const uint8_t* p, size_t windows, const scan::PairSets& sets, uint64_t* marks) {
  scan::sse2::PairMarksOf(p, windows, sets, marks);
}
[[gnu::target("avx2")]] void MarksByAvx2(const uint8_t* p, size_t windows,
                                         const scan::PairSets& sets, uint64_t* marks) {
  scan::avx2::PairMarksOf(p, windows, sets, marks);
}
[[gnu::target("avx512f,avx512bw")]] void MarksByAvx512(const uint8_t* p, size_t windows,
                                                       const scan::PairSets& sets,
                                                       uint64_t* marks) {
  scan::avx512::PairMarksOf(p, windows, sets, marks);
}
#endif

void MarksByPlain(const uint8_t* p, size_t windows, const scan::PairSets& sets, uint64_t* marks) {
  scan::plain::PairMarksOf(p, windows, sets, marks);
}

MarksKernel ActiveKernel() {
  switch (ActiveIsa()) {
#if defined(__x86_64__)
    case Isa::kAvx512:
      return MarksByAvx512;
    case Isa::kAvx2:
      return MarksByAvx2;
    case Isa::kSsse3:  // SSSE3 adds nothing to these compares
    case Isa::kSse2:
      return MarksBySse2;
#endif
    default:
      return MarksByPlain;
  }
}

}  // namespace

TextSought SeekText(std::string_view text) {
  TextSought sought;
  sought.folded = FoldForSearch(text);
  std::string bytes(256, '\0');
  for (int b = 0; b < 256; ++b) bytes[b] = static_cast<char>(b);
  const std::string folded = FoldForSearch(bytes);
  for (int b = 0; b < 256; ++b) sought.fold[b] = static_cast<uint8_t>(folded[b]);
  if (sought.folded.size() < 2 || sought.folded.size() > kLongestText) return sought;
  // The bytes that fold to its first and to its last: the byte itself (a folded byte folds to
  // itself) and at most three more (е, Ё and ё for Е).
  uint8_t* const sets[2] = {sought.pair.first, sought.pair.second};
  sought.pair.distance = static_cast<unsigned>(sought.folded.size() - 1);
  sought.pair.four = false;
  for (int k = 0; k < 2; ++k) {
    const auto target = static_cast<uint8_t>(k == 0 ? sought.folded.front() : sought.folded.back());
    int n = 0;
    for (int b = 0; b < 256; ++b) {
      if (sought.fold[b] != target) continue;
      if (n == 4) return sought;  // more than a set holds: sought record by record
      sets[k][n++] = static_cast<uint8_t>(b);
    }
    for (int i = n; i < 4; ++i) sets[k][i] = sets[k][i >= 2 ? i - 2 : 0];
    if (n > 2) sought.pair.four = true;
  }
  sought.by_pairs = true;
  return sought;
}

bool HoldsText(const TextSought& sought, const Applicant& record) {
  if (sought.folded.empty()) return true;
  for (const TextField& field : kTexts) {
    const int length = std::min<int>(record.bytes[field.offset], field.capacity);
    const int last = field.offset + 1 + length - static_cast<int>(sought.folded.size());
    for (int at = field.offset + 1; at <= last; ++at) {
      if (HoldsFrom(sought, record.bytes, field, at)) return true;
    }
  }
  return false;
}

void FindHolding(const TextSought& sought, const Applicant* records, int64_t count,
                 std::vector<int64_t>* found) {
  if (!sought.by_pairs) {
    for (int64_t i = 0; i < count; ++i) {
      if (HoldsText(sought, records[i])) found->push_back(i);
    }
    return;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(records);
  const size_t size = static_cast<size_t>(count) * kApplicantSize;
  const MarksKernel kernel = ActiveKernel();
  uint64_t marks[kPieceWindows];
  size_t next_record_at = 0;  // places before it are in a record found already
  for (size_t piece = 0; piece < size; piece += 64 * kPieceWindows) {
    const size_t windows = std::min(kPieceWindows, (size - piece + 63) / 64);
    kernel(bytes + piece, windows, sought.pair, marks);
    for (size_t w = 0; w < windows; ++w) {
      for (uint64_t bits = marks[w]; bits != 0; bits &= bits - 1) {
        const size_t place = piece + 64 * w + static_cast<size_t>(__builtin_ctzll(bits));
        if (place >= size) break;
        if (place < next_record_at) continue;
        const size_t index = place / kApplicantSize;
        const int at = static_cast<int>(place - index * kApplicantSize);
        // NOLINTNEXTLINE(bugprone-signed-char-misuse): a field's index or -1, a number
        const int field = kTextAt[at];
        if (field < 0) continue;
        const uint8_t* record = bytes + index * kApplicantSize;
        if (!HoldsFrom(sought, record, kTexts[field], at)) continue;
        found->push_back(static_cast<int64_t>(index));
        next_record_at = (index + 1) * kApplicantSize;
      }
    }
  }
}
