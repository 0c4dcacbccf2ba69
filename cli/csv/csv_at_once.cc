// Rows read at once: a plain row split into its fields and converted to CP866 in one pass over
// its bytes, a block of 32 or 64 at a time, as PeekCp866Row says (csv.h), by the kernels of the
// instruction set that ActiveIsa() names (text/isa.h, text/scan.h).
//
// How a block is read, without walking its marks one by one: the quotes' running parity tells
// which bytes stand inside a quoted field, the delimiters outside are the ends of the fields,
// and a mark's place in the CP866 is the characters that begin before it. The row is as
// ReadCsvRow's plain rows are when every quote that opens stands at the start of a field and
// every field that begins with one ends with one (the quotes then are only the fields' own: a
// quote inside, or doubled, would open a second time), the row's LF stands outside the quotes,
// and no CR stands in the row but one right before that LF. Any other row is left to ReadCsvRow.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "cli/csv/csv.h"
#include "text/isa.h"
#include "text/scan.h"
#include "text/scan_avx2.h"
#include "text/scan_avx512.h"
#include "text/scan_sse2.h"
#include "text/scan_ssse3.h"

namespace {

// The number of bits of m: by the processor's POPCNT where the caller has it, otherwise by a
// few plain instructions that any processor has (a call into the compiler's library would cost
// more).
template <bool kPopcnt, class Mask>
[[gnu::always_inline]] inline size_t Count(Mask m) {
  if constexpr (kPopcnt) {
    return static_cast<size_t>(__builtin_popcountll(m));
  } else {
    uint64_t x = m;
    x -= (x >> 1) & 0x5555555555555555;
    x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return static_cast<size_t>((x * 0x0101010101010101) >> 56);
  }
}

// The bits of x each made the parity of those at and below it: from a quote that opens a field
// up to the one that closes it, all ones.
template <class Mask>
[[gnu::always_inline]] inline Mask PrefixParity(Mask x) {
  for (unsigned shift = 1; shift < 8 * sizeof(Mask); shift *= 2) x ^= x << shift;
  return x;
}

// The walk of a row read at once, block by block: each block's marks, from one of the kernels
// (text/scan.h), end its fields. The instruction sets' readers below run the same walk over their
// own kernel; it is inlined into each, so that it is compiled for that set too. A block is as
// wide as its marks.
template <class Mask, bool kPopcnt>
class RowWalk {
 public:
  static constexpr size_t kStep = 8 * sizeof(Mask);
  static_assert(kCsvPastSentinel >= kStep + 2, "a block reads two bytes past its own");
  static_assert(sizeof(Cp866Row::text) >= Cp866Row::kMostBytes + kStep);

  [[gnu::always_inline]] RowWalk(const CsvReader* r, Cp866Row* row)
      : row_(row),
        base_(reinterpret_cast<const uint8_t*>(r->bytes.get() + r->pos)),
        held_(r->size - r->pos),
        most_fields_(std::min(Cp866Row::kMostFields, r->max_fields)),
        most_field_bytes_(r->max_field_bytes),
        most_row_bytes_(r->max_row_bytes) {}

  // True while the row may go on into the block at Block().
  [[gnu::always_inline]] bool More() const {
    return block_ <= held_ && block_ < Cp866Row::kMostBytes;
  }
  [[gnu::always_inline]] const uint8_t* Block() const { return base_ + block_; }
  // Where the block's CP866 goes.
  [[gnu::always_inline]] char* Out() const { return row_->text + out_; }

  // Takes the block's marks and the bytes of it that begin a character: true to read on; false
  // when the row ends here (Found() says whether it was read) or is not one to read at once.
  [[gnu::always_inline]] bool Take(const scan::RowMarks<Mask>& marks, Mask starts) {
    constexpr Mask kAll = ~Mask{0};
    const Mask inside = PrefixParity(marks.quotes) ^ in_quotes_;
    in_quotes_ = Mask{0} - (inside >> (kStep - 1));
    const Mask ends = marks.delimiters & ~inside;
    // Every quote that opens, at the start of a field.
    if ((marks.quotes & inside & ~(ends << 1 | field_begins_)) != 0) return false;
    field_begins_ = ends >> (kStep - 1);
    // A CR in quotes counts as a line of its own, unless an LF follows: the usual way's.
    if ((marks.crs & inside) != 0) return false;
    if (const Mask crs = marks.crs & ~inside; crs != 0) {
      if (cr_ != 0 || (crs & (crs - 1)) != 0) return false;
      cr_ = block_ + static_cast<size_t>(__builtin_ctzll(crs)) + 1;
    }
    for (Mask bits = ends; bits != 0; bits &= bits - 1) {
      const unsigned bit = static_cast<unsigned>(__builtin_ctzll(bits));
      const size_t end_out = out_ + Count<kPopcnt>(static_cast<Mask>(starts & ~(kAll << bit)));
      if (!Put(block_ + bit, end_out)) return false;
      start_ = block_ + bit + 1;
      start_out_ = end_out + 1;
    }
    if (marks.lf != 0) {
      const unsigned bit = static_cast<unsigned>(__builtin_ctzll(marks.lf));
      const size_t at = block_ + bit;
      // The sentinel itself: the row may go on in bytes not read yet. A line break in quotes.
      if (at >= held_ || (inside >> bit & 1) != 0) return false;
      const bool crlf = cr_ != 0;
      if (crlf && cr_ != at) return false;  // a CR alone ends a row before this LF
      const size_t end = at - crlf;
      if (end > most_row_bytes_ || start_ > end) return false;
      const size_t at_out = out_ + Count<kPopcnt>(static_cast<Mask>(starts & ~(kAll << bit)));
      if (!Put(end, at_out - crlf)) return false;
      row_->field_count = fields_;
      row_->input_bytes = at + 1;
      found_ = true;
      return false;
    }
    out_ += Count<kPopcnt>(starts);
    block_ += kStep;
    return true;
  }

  // The row was read whole.
  [[gnu::always_inline]] bool Found() const { return found_; }

 private:
  // The field [start_, end) of the input, [start_out_, end_out) of the CP866, as a field of the
  // row.
  [[gnu::always_inline]] bool Put(size_t end, size_t end_out) {
    if (fields_ == most_fields_) return false;
    const char* const text = row_->text;
    std::string_view field(text + start_out_, end_out - start_out_);
    size_t field_bytes = end - start_;
    if (end > start_ && base_[start_] == '"') {
      if (end - start_ < 2 || base_[end - 1] != '"') return false;
      field = std::string_view(text + start_out_ + 1, end_out - start_out_ - 2);
      field_bytes -= 2;
    }
    if (field_bytes > most_field_bytes_) return false;
    row_->fields[fields_++] = field;
    return true;
  }

  Cp866Row* row_;
  const uint8_t* base_;
  size_t held_;
  size_t most_fields_;
  size_t most_field_bytes_;
  size_t most_row_bytes_;
  size_t block_ = 0;  // of the block being read, in the input
  size_t fields_ = 0;
  size_t start_ = 0;       // of the field being read, in the input
  size_t start_out_ = 0;   // and in the CP866
  size_t out_ = 0;         // the CP866 of the blocks before this one
  Mask in_quotes_ = 0;     // all ones where the block begins inside a quoted field
  Mask field_begins_ = 1;  // the first byte of the block begins a field
  size_t cr_ = 0;          // 1 + where the one CR outside the quotes stands
  bool found_ = false;
};

// PeekCp866Row by each instruction set's kernel, the same few lines each: the kernel inlined,
// compiled for its set.
bool PeekByPlain(const CsvReader* r, Cp866Row* row) {
  RowWalk<uint64_t, false> walk(r, row);
  scan::RussianState<uint64_t> state;
  scan::RowMarks<uint64_t> marks;
  const char delimiter = r->delimiter;
  while (walk.More() &&
         scan::plain::RowBlock(walk.Block(), delimiter, walk.Out(), &state, &marks) &&
         walk.Take(marks, state.starts)) {
  }
  return walk.Found();
}

#if defined(__x86_64__)
bool PeekBySse2(const CsvReader* r, Cp866Row* row) {
  RowWalk<uint64_t, false> walk(r, row);
  scan::RussianState<uint64_t> state;
  scan::RowMarks<uint64_t> marks;
  const char delimiter = r->delimiter;
  while (walk.More() && scan::sse2::RowBlock(walk.Block(), delimiter, walk.Out(), &state, &marks) &&
         walk.Take(marks, state.starts)) {
  }
  return walk.Found();
}

[[gnu::target("ssse3,popcnt")]] bool PeekBySsse3(const CsvReader* r, Cp866Row* row) {
  RowWalk<uint64_t, true> walk(r, row);
  scan::RussianState<uint64_t> state;
  scan::RowMarks<uint64_t> marks;
  const char delimiter = r->delimiter;
  while (walk.More() &&
         scan::ssse3::RowBlock(walk.Block(), delimiter, walk.Out(), &state, &marks) &&
         walk.Take(marks, state.starts)) {
  }
  return walk.Found();
}

[[gnu::target("avx2,popcnt")]] bool PeekByAvx2(const CsvReader* r, Cp866Row* row) {
  RowWalk<uint32_t, true> walk(r, row);
  scan::RussianState<uint32_t> state;
  scan::RowMarks<uint32_t> marks;
  const char delimiter = r->delimiter;
  while (walk.More() && scan::avx2::RowBlock(walk.Block(), delimiter, walk.Out(), &state, &marks) &&
         walk.Take(marks, state.starts)) {
  }
  return walk.Found();
}

[[gnu::target("avx512f,avx512bw,avx512vbmi2,popcnt")]] bool PeekByAvx512(const CsvReader* r,
                                                                         Cp866Row* row) {
  RowWalk<uint64_t, true> walk(r, row);
  scan::RussianState<uint64_t> state;
  scan::RowMarks<uint64_t> marks;
  const char delimiter = r->delimiter;
  while (walk.More() &&
         scan::avx512::RowBlock(walk.Block(), delimiter, walk.Out(), &state, &marks) &&
         walk.Take(marks, state.starts)) {
  }
  return walk.Found();
}
#endif

}  // namespace

bool PeekCp866Row(const CsvReader* r, Cp866Row* row) {
  if (!r->started || r->stopped || r->pos >= r->size) return false;
  // A wholly empty line, or a row that begins with a CR, is read the usual way.
  const char first = r->bytes[r->pos];
  if (first == '\n' || first == '\r') return false;
  switch (ActiveIsa()) {
#if defined(__x86_64__)
    case Isa::kAvx512:
      return PeekByAvx512(r, row);
    case Isa::kAvx2:
      return PeekByAvx2(r, row);
    case Isa::kSsse3:
      return PeekBySsse3(r, row);
    case Isa::kSse2:
      return PeekBySse2(r, row);
#endif
    default:
      return PeekByPlain(r, row);
  }
}

void TakeCp866Row(CsvReader* r, const Cp866Row& row) {
  r->pos += row.input_bytes;
  ++r->line;
}
