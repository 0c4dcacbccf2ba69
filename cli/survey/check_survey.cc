#include "cli/survey/check_survey.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cli/language/language.h"
#include "cli/survey/damage.h"
#include "data/record/applicant.h"
#include "file/io_status.h"

namespace {

constexpr int kNumbers = 65536;
constexpr size_t kOutputPiece = 1 << 20;

int CodeOf(const uint8_t* record) { return record[Code.offset] | record[Code.offset + 1] << 8; }

// The file and the one block every pass reads it through.
struct Reader {
  File* file;
  int64_t records;
  int64_t block_records;
  std::unique_ptr<uint8_t[]> block;
};

// Hands the whole records from position `from` on to visit(record, position), a block at a time,
// until visit returns false. False when a read failed.
template <typename Visit>
bool ForEachRecord(Reader* reader, int64_t from, Visit visit) {
  SeekRecord(reader->file, from * kApplicantSize);
  for (int64_t first = from; first < reader->records;) {
    const int64_t count = std::min(reader->block_records, reader->records - first);
    int64_t read = 0;
    ReadRecords(reader->file, reader->block.get(), count * kApplicantSize, &read);
    if (IoStatusPending()) return false;
    for (int64_t k = 0; k < count; ++k) {
      if (!visit(reader->block.get() + k * kApplicantSize, first + k)) return true;
    }
    first += count;
  }
  return true;
}

// Text on its way to out, handed over in large pieces.
struct Output {
  std::FILE* out;
  std::string text;
};

// The survey is for a person: in the user's encoding. Each piece ends at a line's end or at a
// position of a shared number, never inside a character.
void Flush(Output* output) {
  MakeForPeople(&output->text);
  if (!output->text.empty()) std::fwrite(output->text.data(), 1, output->text.size(), output->out);
  output->text.clear();
}

// False once out has failed, so that the survey stops writing into nothing.
bool FlushIfFull(Output* output) {
  if (output->text.size() >= kOutputPiece) Flush(output);
  return std::ferror(output->out) == 0;
}

// The last live record of each number read so far, for the alike records: 8 MiB, the one table
// of the survey that does not grow with the file.
struct LastOfEachNumber {
  std::unique_ptr<uint8_t[]> records =
      std::make_unique_for_overwrite<uint8_t[]>(size_t{kNumbers} * kApplicantSize);
  std::unique_ptr<int64_t[]> positions = [] {
    auto p = std::make_unique_for_overwrite<int64_t[]>(kNumbers);
    std::fill(p.get(), p.get() + kNumbers, -1);
    return p;
  }();

  // Asks for the slot of record's number ahead of Take, which would otherwise wait for memory at
  // each record: the table is larger than the caches.
  void Prefetch(const uint8_t* record) const {
    const size_t slot = static_cast<unsigned>(CodeOf(record));
    __builtin_prefetch(records.get() + slot * kApplicantSize);
    __builtin_prefetch(records.get() + slot * kApplicantSize + 64);
    __builtin_prefetch(positions.get() + slot);
  }

  // Takes the live record at position, read in file order; true, with *alike set, when it and the
  // last live record of its number before it are alike.
  bool Take(const uint8_t* record, int64_t position, AlikeRecords* alike) {
    const int code = CodeOf(record);
    uint8_t* last = records.get() + size_t{static_cast<unsigned>(code)} * kApplicantSize;
    bool found = false;
    if (positions[code] >= 0 && AlikeButForOne(last, record, &alike->field)) {
      alike->first = positions[code];
      alike->second = position;
      alike->code = static_cast<uint16_t>(code);
      found = true;
    }
    std::copy_n(record, kApplicantSize, last);
    positions[code] = position;
    return found;
  }
};

// What the first pass finds: the counts, the live records of each number, and the lines of the
// damage and of the alike records while they fit their limit.
struct FirstPass {
  DataFileSurvey counts;  // its lists left empty
  std::unique_ptr<int64_t[]> live_with = std::make_unique<int64_t[]>(kNumbers);
  int64_t length_findings = 0;
  int64_t flag_findings = 0;
  int64_t alike_findings = 0;
  std::string lengths_text;
  std::string flags_text;
  std::string alike_text;
  bool lengths_whole = true;  // lengths_text holds every length line
  bool flags_whole = true;
  bool alike_whole = true;
};

// Appends a finding's line to text while text stays within limit; *whole turns false once one
// does not fit, and text is no longer added to.
template <typename Finding, typename AppendLine>
void HoldLine(const Finding& finding, AppendLine append_line, int64_t limit, std::string* text,
              bool* whole) {
  if (!*whole) return;
  const size_t before = text->size();
  append_line(finding, text);
  if (static_cast<int64_t>(text->size()) > limit) {
    text->resize(before);
    *whole = false;
  }
}

bool RunFirstPass(Reader* reader, const CheckLimits& limits, FirstPass* pass) {
  std::vector<DamagedByte> lengths, flags;
  LastOfEachNumber last;
  // A few records ahead in the block (past its records read, bytes of an earlier read, or none:
  // a prefetch of them only costs a useless fetch).
  constexpr int64_t kAhead = 16;
  const uint8_t* const block_end = reader->block.get() + reader->block_records * kApplicantSize;
  return ForEachRecord(reader, 0, [&](const uint8_t* record, int64_t position) {
    LookAtRecords(record, 1, &pass->counts.look);
    if (const uint8_t* ahead = record + kAhead * kApplicantSize; ahead < block_end) {
      last.Prefetch(ahead);
    }
    if (record[Deleted.offset] == 0) {
      ++pass->counts.live;
      ++pass->live_with[CodeOf(record)];
      if (AlikeRecords alike; last.Take(record, position, &alike)) {
        ++pass->alike_findings;
        HoldLine(alike, AppendAlikeLine, limits.findings_bytes, &pass->alike_text,
                 &pass->alike_whole);
      }
    } else {
      ++pass->counts.deleted;
    }
    FindRecordDamage(record, position, &lengths, &flags);
    if (lengths.empty() && flags.empty()) return true;
    pass->length_findings += static_cast<int64_t>(lengths.size());
    pass->flag_findings += static_cast<int64_t>(flags.size());
    for (const DamagedByte& d : lengths) {
      HoldLine(d, AppendLengthLine, limits.findings_bytes, &pass->lengths_text,
               &pass->lengths_whole);
    }
    for (const DamagedByte& d : flags) {
      HoldLine(d, AppendFlagLine, limits.findings_bytes, &pass->flags_text, &pass->flags_whole);
    }
    lengths.clear();
    flags.clear();
    return true;
  });
}

// Writes the alike records: the lines held, or, when they did not all fit, every line found again
// by a pass of its own. False when a read or out failed.
bool WriteAlike(Reader* reader, const FirstPass& pass, Output* output) {
  if (pass.alike_whole) {
    output->text += pass.alike_text;
    return FlushIfFull(output);
  }
  LastOfEachNumber last;
  bool written = true;
  const bool read = ForEachRecord(reader, 0, [&](const uint8_t* record, int64_t position) {
    if (AlikeRecords alike; record[Deleted.offset] == 0 && last.Take(record, position, &alike)) {
      AppendAlikeLine(alike, &output->text);
      written = FlushIfFull(output);
    }
    return written;
  });
  return read && written;
}

// Writes one kind of finding: the lines held, or, when they did not all fit, every line of that
// kind found again by a pass of its own. False when a read or out failed.
bool WriteFindings(Reader* reader, const std::string& held, bool whole, bool lengths_kind,
                   Output* output) {
  if (whole) {
    output->text += held;
    return FlushIfFull(output);
  }
  std::vector<DamagedByte> lengths, flags;
  bool written = true;
  const bool read = ForEachRecord(reader, 0, [&](const uint8_t* record, int64_t position) {
    FindRecordDamage(record, position, &lengths, &flags);
    for (const DamagedByte& d : lengths_kind ? lengths : flags) {
      lengths_kind ? AppendLengthLine(d, &output->text) : AppendFlagLine(d, &output->text);
    }
    lengths.clear();
    flags.clear();
    written = FlushIfFull(output);
    return written;
  });
  return read && written;
}

// The shared numbers' positions, gathered a piece at a time: the numbers from lo to hi whose
// positions all fit, or, for a number with more live records than fit, the next of them from
// position `from` on. Position is 4 bytes while the file's positions fit them.
template <typename Position>
struct SharedPieces {
  const int64_t* live_with;
  int64_t limit;
  std::vector<Position> positions;  // of the piece, by number, each number's in file order
  std::vector<int64_t> next;        // a gathered number's next slot in positions; -1 otherwise
  std::vector<int64_t> end;         // past a gathered number's last slot
  int code = 0;                     // the next number to gather
  int64_t done = 0;                 // of code's positions, those gathered in pieces before
  int64_t from = 0;                 // the position the next piece of code starts reading at
  int lo = 0, hi = 0;               // the piece: numbers lo..hi-1
  bool part = false;                // the piece is part of lo's positions only
  bool part_first = false, part_last = false;  // of lo's parts
};

enum class Gathered { kNone, kPiece, kFailed };

bool Shared(const int64_t* live_with, int code) { return live_with[code] >= 2; }

template <typename Position>
Gathered GatherNext(Reader* reader, SharedPieces<Position>* s) {
  if (s->done == 0) {
    while (s->code < kNumbers && !Shared(s->live_with, s->code)) ++s->code;
  }
  if (s->code == kNumbers) return Gathered::kNone;
  s->lo = s->code;
  s->part = s->live_with[s->code] > s->limit;
  s->positions.clear();
  if (s->part) {
    const int code = s->code;
    int64_t next_from = reader->records;
    const bool read = ForEachRecord(reader, s->from, [&](const uint8_t* record, int64_t p) {
      if (record[Deleted.offset] != 0 || CodeOf(record) != code) return true;
      s->positions.push_back(static_cast<Position>(p));
      if (static_cast<int64_t>(s->positions.size()) < s->limit) return true;
      next_from = p + 1;
      return false;
    });
    if (!read) return Gathered::kFailed;
    s->hi = code + 1;
    s->part_first = s->done == 0;
    s->done += static_cast<int64_t>(s->positions.size());
    s->part_last = s->done >= s->live_with[code] || next_from == reader->records;
    s->from = next_from;
    if (s->part_last) {
      s->code = code + 1;
      s->done = 0;
      s->from = 0;
    }
    return Gathered::kPiece;
  }
  int64_t slots = 0;
  while (s->code < kNumbers) {
    if (Shared(s->live_with, s->code)) {
      if (slots + s->live_with[s->code] > s->limit) break;
      s->next[s->code] = slots;
      slots += s->live_with[s->code];
      s->end[s->code] = slots;
    }
    ++s->code;
  }
  s->hi = s->code;
  s->positions.resize(static_cast<size_t>(slots));
  const bool read = ForEachRecord(reader, 0, [&](const uint8_t* record, int64_t p) {
    if (record[Deleted.offset] != 0) return true;
    const int code = CodeOf(record);
    // The end holds the slots to the counts of the first pass, whatever the file holds now.
    if (s->next[code] >= 0 && s->next[code] < s->end[code]) {
      s->positions[s->next[code]++] = static_cast<Position>(p);
    }
    return true;
  });
  return read ? Gathered::kPiece : Gathered::kFailed;
}

// Writes the piece just gathered; the numbers it gathered are let go. False once out failed.
template <typename Position>
bool WritePiece(SharedPieces<Position>* s, Output* output) {
  if (s->part) {
    if (s->part_first) AppendSharedStart(static_cast<uint16_t>(s->lo), &output->text);
    for (Position p : s->positions) {
      AppendSharedPosition(p, &output->text);
      if (!FlushIfFull(output)) return false;
    }
    if (s->part_last) output->text += "\n";
    return FlushIfFull(output);
  }
  size_t at = 0;
  for (int code = s->lo; code < s->hi; ++code) {
    if (!Shared(s->live_with, code)) continue;
    AppendSharedStart(static_cast<uint16_t>(code), &output->text);
    for (int64_t k = 0; k < s->live_with[code]; ++k) {
      AppendSharedPosition(s->positions[at++], &output->text);
    }
    output->text += "\n";
    s->next[code] = -1;
    if (!FlushIfFull(output)) return false;
  }
  return true;
}

template <typename Position>
bool WriteSurveyOf(Reader* reader, std::string_view file_name, const CheckLimits& limits,
                   FirstPass* pass, Output* output) {
  SharedPieces<Position> shared;
  shared.live_with = pass->live_with.get();
  shared.limit = std::max<int64_t>(1, limits.shared_positions);
  shared.next.assign(kNumbers, -1);
  shared.end.assign(kNumbers, 0);
  int64_t total = 0;
  for (int code = 0; code < kNumbers; ++code) {
    if (Shared(shared.live_with, code)) total += shared.live_with[code];
  }
  shared.positions.reserve(static_cast<size_t>(std::min(total, shared.limit)));
  // The first piece is gathered before anything is written.
  Gathered gathered = GatherNext(reader, &shared);
  if (gathered == Gathered::kFailed) return false;
  AppendSurveyCounts(pass->counts, file_name, &output->text);
  if (!WriteFindings(reader, pass->lengths_text, pass->lengths_whole, true, output) ||
      !WriteFindings(reader, pass->flags_text, pass->flags_whole, false, output)) {
    return false;
  }
  while (gathered == Gathered::kPiece) {
    if (!WritePiece(&shared, output)) return false;
    gathered = GatherNext(reader, &shared);
    if (gathered == Gathered::kFailed) return false;
  }
  return WriteAlike(reader, *pass, output);
}

}  // namespace

SurveyVerdict WriteSurvey(File* f, int64_t size, std::string_view file_name,
                          const CheckLimits& limits, std::FILE* out, bool only_if_damaged) {
  Reader reader;
  reader.file = f;
  reader.records = size / kApplicantSize;
  reader.block_records = std::max<int64_t>(1, limits.block_bytes / kApplicantSize);
  reader.block_records = std::min(reader.block_records, std::max<int64_t>(1, reader.records));
  reader.block =
      std::make_unique<uint8_t[]>(static_cast<size_t>(reader.block_records) * kApplicantSize);
  FirstPass pass;
  pass.counts.records = reader.records;
  pass.counts.partial_bytes = size % kApplicantSize;
  pass.counts.look.bytes = size;
  if (!RunFirstPass(&reader, limits, &pass)) return {};
  const bool data_file = IsDataFile(pass.counts.look);
  const bool damaged = pass.counts.partial_bytes != 0 || pass.length_findings != 0 ||
                       pass.flag_findings != 0 || !data_file;
  if (only_if_damaged && !damaged && pass.alike_findings == 0) return {};
  Output output{out, {}};
  output.text.reserve(kOutputPiece + 4096);
  const bool whole = reader.records <= int64_t{std::numeric_limits<uint32_t>::max()}
                         ? WriteSurveyOf<uint32_t>(&reader, file_name, limits, &pass, &output)
                         : WriteSurveyOf<int64_t>(&reader, file_name, limits, &pass, &output);
  if (whole && !data_file) AppendNotDataFileLine(pass.counts.look, &output.text);
  if (whole) AppendVerdict(damaged, pass.alike_findings, &output.text);
  Flush(&output);
  return {damaged, pass.alike_findings};
}
