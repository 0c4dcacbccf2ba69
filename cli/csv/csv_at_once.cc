// Rows read at once: a plain row split into its fields and converted to CP866 in one pass over
// its bytes, a step of 32 or 64 at a time, as PeekCp866Row says (csv.h).
//
// How a step is read, without walking its marks one by one: the quotes' running parity tells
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
#include "text/cp866.h"
#include "text/cp866_steps.h"

namespace {

#if defined(__x86_64__)
// The marks of one step of a row, one bit a byte, the first lowest; the step's bytes up to its
// first LF are its text, which the step has converted.
template <class Mask>
struct StepMarks {
  Mask lf;
  Mask in_text;
  Mask quotes;
  Mask delimiters;
  Mask crs;
};

// Steps of 32 bytes with AVX2, taken inline.
struct Avx2Steps {
  using Mask = uint32_t;
  using State = cp866::RussianStep;
  static constexpr size_t kBytes = 32;

  // The bytes of x that are c.
  [[gnu::target("avx2"), gnu::always_inline]] static uint32_t Of(__m256i x, char c) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(c))));
  }

  // The marks of the step at chunk, its text converted to CP866 at out; false where the text
  // is not ASCII, Russian letters and "№" alone.
  [[gnu::target("avx2,popcnt"), gnu::always_inline]] static bool Take(const uint8_t* chunk,
                                                                      char delimiter, char* out,
                                                                      State* state,
                                                                      StepMarks<Mask>* marks) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk));
    marks->lf = Of(x, '\n');
    // The text of the row ends at its first LF (the stop after the bytes held, at the latest).
    marks->in_text = marks->lf == 0 ? ~0u : (marks->lf & (0u - marks->lf)) * 2 - 1;
    if (!cp866::RussianStep32(chunk, marks->in_text, out, state)) return false;
    marks->quotes = Of(x, '"') & marks->in_text;
    marks->delimiters = Of(x, delimiter) & marks->in_text;
    marks->crs = Of(x, '\r') & marks->in_text;
    return true;
  }
};

// Steps of 64 bytes with AVX-512, each a call of its own: the scan around them is compiled for
// AVX2, which every processor with AVX-512 has.
struct Avx512Steps {
  using Mask = uint64_t;
  using State = cp866::RussianStep64;
  static constexpr size_t kBytes = 64;

  [[gnu::target("avx512f,avx512bw,avx512vbmi2,popcnt"), gnu::noinline]] static bool Take(
      const uint8_t* chunk, char delimiter, char* out, State* state, StepMarks<Mask>* marks) {
    const __m512i x = _mm512_loadu_si512(chunk);
    marks->lf = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\n'));
    marks->in_text = marks->lf == 0 ? ~uint64_t{0} : (marks->lf & (0 - marks->lf)) * 2 - 1;
    if (!cp866::RussianStep64Of(chunk, marks->in_text, out, state)) return false;
    marks->quotes = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('"')) & marks->in_text;
    marks->delimiters = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(delimiter)) & marks->in_text;
    marks->crs = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\r')) & marks->in_text;
    return true;
  }
};

// The bits of x each made the parity of those at and below it: from a quote that opens a field
// up to the one that closes it, all ones.
template <class Mask>
inline Mask PrefixParity(Mask x) {
  for (unsigned shift = 1; shift < 8 * sizeof(Mask); shift *= 2) x ^= x << shift;
  return x;
}

template <class Mask>
inline size_t Count(Mask m) {
  return static_cast<size_t>(__builtin_popcountll(m));
}

// PeekCp866Row by the steps of Steps.
template <class Steps>
[[gnu::target("avx2,popcnt")]] bool PeekBySteps(const CsvReader* r, Cp866Row* row) {
  using Mask = typename Steps::Mask;
  constexpr size_t kStep = Steps::kBytes;
  constexpr Mask kAll = ~Mask{0};
  static_assert(kCsvPastStop >= kStep + 2, "a step reads two bytes past its own");
  static_assert(sizeof(row->text) >= Cp866Row::kMostBytes + kStep);
  const auto* const base = reinterpret_cast<const uint8_t*>(r->bytes.get() + r->pos);
  const size_t held = r->size - r->pos;
  const char delimiter = r->delimiter;
  const size_t most_fields = std::min(Cp866Row::kMostFields, r->max_fields);
  const size_t most_field_bytes = r->max_field_bytes;
  char* const text = row->text;
  size_t fields = 0;
  size_t start = 0;      // of the field being read, in the input
  size_t start_out = 0;  // and in the CP866
  // The field [start, end) of the input, [start_out, end_out) of the CP866, as a field of the row.
  const auto Put = [&](size_t end, size_t end_out) {
    if (fields == most_fields) return false;
    std::string_view field(text + start_out, end_out - start_out);
    size_t field_bytes = end - start;
    if (end > start && base[start] == '"') {
      if (end - start < 2 || base[end - 1] != '"') return false;
      field = std::string_view(text + start_out + 1, end_out - start_out - 2);
      field_bytes -= 2;
    }
    if (field_bytes > most_field_bytes) return false;
    row->fields[fields++] = field;
    return true;
  };
  typename Steps::State state;
  StepMarks<Mask> marks;
  size_t out = 0;         // the CP866 of the steps before this one
  Mask in_quotes = 0;     // all ones where the step begins inside a quoted field
  Mask field_begins = 1;  // the first byte of the step begins a field
  size_t cr = 0;          // 1 + where the one CR outside the quotes stands
  for (size_t block = 0; block <= held && block < Cp866Row::kMostBytes; block += kStep) {
    if (!Steps::Take(base + block, delimiter, text + out, &state, &marks)) return false;
    const Mask inside = PrefixParity(marks.quotes) ^ in_quotes;
    in_quotes = Mask{0} - (inside >> (kStep - 1));
    const Mask ends = marks.delimiters & ~inside;
    // Every quote that opens, at the start of a field.
    if ((marks.quotes & inside & ~(ends << 1 | field_begins)) != 0) return false;
    field_begins = ends >> (kStep - 1);
    // A CR in quotes counts as a line of its own, unless an LF follows: the usual way's.
    if ((marks.crs & inside) != 0) return false;
    if (const Mask crs = marks.crs & ~inside; crs != 0) {
      if (cr != 0 || (crs & (crs - 1)) != 0) return false;
      cr = block + static_cast<size_t>(__builtin_ctzll(crs)) + 1;
    }
    for (Mask bits = ends; bits != 0; bits &= bits - 1) {
      const unsigned bit = static_cast<unsigned>(__builtin_ctzll(bits));
      const size_t end_out = out + Count<Mask>(state.starts & ~(kAll << bit));
      if (!Put(block + bit, end_out)) return false;
      start = block + bit + 1;
      start_out = end_out + 1;
    }
    if (marks.lf != 0) {
      const unsigned bit = static_cast<unsigned>(__builtin_ctzll(marks.lf));
      const size_t at = block + bit;
      // The stop itself: the row may go on in bytes not read yet. A line break in quotes.
      if (at >= held || (inside >> bit & 1) != 0) return false;
      const bool crlf = cr != 0;
      if (crlf && cr != at) return false;  // a CR alone ends a row before this LF
      const size_t end = at - crlf;
      if (end > r->max_row_bytes || start > end) return false;
      const size_t at_out = out + Count<Mask>(state.starts & ~(kAll << bit));
      if (!Put(end, at_out - crlf)) return false;
      row->field_count = fields;
      row->input_bytes = at + 1;
      return true;
    }
    out += Count<Mask>(state.starts);
  }
  return false;
}

// The steps that PeekCp866Row takes: the fastest this processor has, unless a test says others.
const Cp866RowSteps kFastestSteps = [] {
  if (cp866::FastestWholeSteps() != cp866::WholeSteps::kAvx2) return Cp866RowSteps::kNone;
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi2")) {
    return Cp866RowSteps::kAvx512;
  }
  return Cp866RowSteps::kAvx2;
}();
#else
const Cp866RowSteps kFastestSteps = Cp866RowSteps::kNone;
#endif

Cp866RowSteps StepsTaken = kFastestSteps;

}  // namespace

Cp866RowSteps FastestCp866RowSteps() { return kFastestSteps; }

ScopedCp866RowSteps::ScopedCp866RowSteps(Cp866RowSteps steps) : saved_(StepsTaken) {
  StepsTaken = steps;
}

ScopedCp866RowSteps::~ScopedCp866RowSteps() { StepsTaken = saved_; }

bool PeekCp866Row(const CsvReader* r, Cp866Row* row) {
  if (StepsTaken == Cp866RowSteps::kNone || !r->started || r->stopped || r->pos >= r->size) {
    return false;
  }
  // A wholly empty line, or a row that begins with a CR, is read the usual way.
  const char first = r->bytes[r->pos];
  if (first == '\n' || first == '\r') return false;
#if defined(__x86_64__)
  if (StepsTaken == Cp866RowSteps::kAvx512) return PeekBySteps<Avx512Steps>(r, row);
  return PeekBySteps<Avx2Steps>(r, row);
#else
  return false;
#endif
}

void TakeCp866Row(CsvReader* r, const Cp866Row& row) {
  r->pos += row.input_bytes;
  ++r->line;
}
