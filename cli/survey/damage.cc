/*
 * Surveys a data file held in memory and turns the findings into the lines of a report.
 * SurveyDataFile goes over the whole records once to count them and gather damage, then again to
 * list the positions of shared numbers, and compares neighbours in those lists for alike records.
 * The predicates on a single record and the Append functions keep no state of their own, so a
 * caller that reads in blocks can add up results in its own vectors and DataFileLook. SurveyText
 * sets the order of the lines. Field names in the results point to string literals, so a survey
 * stays valid after the bytes it was read from are gone.
 */
#include "cli/survey/damage.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "cli/language/language.h"
#include "data/record/applicant.h"

namespace {

struct NamedText {
  std::string_view name;
  TextField field;
};

// The order here is the order in which FindRecordDamage reports lengths within one record, and the
// number of entries is what the threshold of three in IsForeignRecord is measured against.
constexpr NamedText kTexts[] = {
    {"SecName", SecName}, {"FirstName", FirstName}, {"Patronymic", Patronymic},
    {"School", School},   {"Address", Address},     {"Speciality", Speciality},
};

// The fields that alike records are held to, by their CSV names: all but the number and the
// Deleted byte.
enum class Kind { kText, kNumber, kByte };
struct ValueField {
  std::string_view name;
  Kind kind;
  int offset;
  int capacity;  // of a text
};
// The order decides which field DifferingFields names first. It also sets the cost of
// AlikeButForOne, which stops at the second difference, so fields that usually differ between
// people belong at the front.
constexpr ValueField kValues[] = {
    {"secname", Kind::kText, SecName.offset, SecName.capacity},
    {"firstname", Kind::kText, FirstName.offset, FirstName.capacity},
    {"patronymic", Kind::kText, Patronymic.offset, Patronymic.capacity},
    {"birth", Kind::kNumber, Birth.offset, 0},
    {"school", Kind::kText, School.offset, School.capacity},
    {"fin", Kind::kNumber, Fin.offset, 0},
    {"address", Kind::kText, Address.offset, Address.capacity},
    {"medal", Kind::kByte, Medal.offset, 0},
    {"speciality", Kind::kText, Speciality.offset, Speciality.capacity},
};

// A text is a length byte followed by its characters. Bytes past the length are leftovers and
// don't count. A damaged length is cut to the capacity so that the comparison stays inside the
// field: with 200 in both records and a capacity of 20, 20 bytes are compared, while 200 against
// 201 differ at once.
bool SameValue(const uint8_t* a, const uint8_t* b, const ValueField& f) {
  switch (f.kind) {
    case Kind::kText: {
      const int length = a[f.offset];
      return length == b[f.offset] &&
             std::equal(a + f.offset + 1, a + f.offset + 1 + std::min(length, f.capacity),
                        b + f.offset + 1);
    }
    case Kind::kNumber:
      return a[f.offset] == b[f.offset] && a[f.offset + 1] == b[f.offset + 1];
    case Kind::kByte:
      return a[f.offset] == b[f.offset];
  }
  return false;
}

// A byte of text, as a CSV, a report or JSON is made of, which no flag of ours is.
bool IsTextByte(uint8_t b) {
  // The valid flags 0 and 1 fail this test, and so do damaged values such as 2 or 0x7F: those are
  // reported as damage but don't make a record foreign.
  return b == '\t' || b == '\n' || b == '\r' || (b >= 0x20 && b != 0x7F);
}

// Faster than std::to_string for the many positions of the shared numbers' lines.
void AppendDecimal(int64_t n, std::string* out) {
  // The longest int64_t takes 20 characters with its sign, so to_chars can't run out of room and
  // its error code needs no check. It writes no terminator; the returned pointer marks the end.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof(digits), n).ptr;
  out->append(digits, end);
}

}  // namespace

DataFileSurvey SurveyDataFile(std::string_view bytes) {
  DataFileSurvey survey;
  survey.records = static_cast<int64_t>(bytes.size() / kApplicantSize);
  // With records of 124 bytes, 250 bytes give 2 records and 2 partial bytes. The loops below stop
  // at the last whole record, so the tail is counted but not interpreted.
  survey.partial_bytes = static_cast<int64_t>(bytes.size() % kApplicantSize);
  // Live records by number: counted first, so that positions are kept only for shared numbers.
  auto live_with = std::make_unique<int64_t[]>(65536);
  survey.look.bytes = static_cast<int64_t>(bytes.size());
  LookAtRecords(reinterpret_cast<const uint8_t*>(bytes.data()), survey.records, &survey.look);
  for (int64_t p = 0; p < survey.records; ++p) {
    Applicant record;
    std::copy_n(bytes.data() + p * kApplicantSize, kApplicantSize,
                reinterpret_cast<char*>(record.bytes));
    // Any Deleted byte other than 0 counts as deleted, even a damaged one such as 7, which
    // FindRecordDamage reports as well. So live and deleted always add up to records.
    if (GetFlag(record, Deleted) == 0) {
      ++survey.live;
      ++live_with[GetNumber(record, Code)];
    } else {
      ++survey.deleted;
    }
    FindRecordDamage(record.bytes, p, &survey.lengths, &survey.flags);
  }
  std::vector<int> slot(65536, -1);  // index into survey.shared by number
  // Going up through the numbers leaves survey.shared sorted by number. A slot of -1 marks a
  // number with fewer than two live records, whose positions aren't kept.
  for (int code = 0; code < 65536; ++code) {
    if (live_with[code] < 2) continue;
    slot[code] = static_cast<int>(survey.shared.size());
    survey.shared.push_back({static_cast<uint16_t>(code), {}});
  }
  if (!survey.shared.empty()) {
    for (int64_t p = 0; p < survey.records; ++p) {
      const auto* record = reinterpret_cast<const uint8_t*>(bytes.data() + p * kApplicantSize);
      if (record[Deleted.offset] != 0) continue;
      // Low byte first: 0x34 0x12 is 0x1234. This must give the same number as GetNumber in the
      // first pass, or positions would land under the wrong number or be dropped.
      const int code = record[Code.offset] | record[Code.offset + 1] << 8;
      if (slot[code] >= 0) survey.shared[slot[code]].positions.push_back(p);
    }
  }
  // Alike records: each shared number's positions, one after the other.
  const auto record_at = [&](int64_t p) {
    return reinterpret_cast<const uint8_t*>(bytes.data() + p * kApplicantSize);
  };
  for (const SharedNumber& s : survey.shared) {
    // Only neighbours are compared: positions 3, 7 and 9 give the pairs 3-7 and 7-9, not 3-9.
    // Three identical copies therefore make two pairs.
    for (size_t k = 1; k < s.positions.size(); ++k) {
      std::string_view field;
      if (AlikeButForOne(record_at(s.positions[k - 1]), record_at(s.positions[k]), &field)) {
        survey.alike.push_back({s.positions[k - 1], s.positions[k], s.code, field});
      }
    }
  }
  // A live record has one number and one predecessor under it, so no two pairs share a second
  // position and the unstable sort still gives one fixed order.
  std::sort(survey.alike.begin(), survey.alike.end(),
            [](const AlikeRecords& a, const AlikeRecords& b) { return a.second < b.second; });
  return survey;
}

int DifferingFields(const uint8_t* a, const uint8_t* b, std::string_view* first) {
  *first = {};
  int differing = 0;
  for (const ValueField& f : kValues) {
    if (SameValue(a, b, f)) continue;
    if (differing++ == 0) *first = f.name;
  }
  return differing;
}

// On false, *field may still hold the name of the first difference, so it means something only
// when the result is true.
bool AlikeButForOne(const uint8_t* a, const uint8_t* b, std::string_view* field) {
  *field = {};
  bool differing = false;  // in one field so far
  for (const ValueField& f : kValues) {
    if (SameValue(a, b, f)) continue;
    if (differing) return false;  // most records of a shared number end here, at their names
    differing = true;
    *field = f.name;
  }
  return true;
}

// Appends without clearing, so findings from successive records or blocks pile up in call order. A
// length equal to the capacity is a full field, not damage.
void FindRecordDamage(const uint8_t* record, int64_t position, std::vector<DamagedByte>* lengths,
                      std::vector<DamagedByte>* flags) {
  for (const NamedText& text : kTexts) {
    const int length = record[text.field.offset];
    if (length > text.field.capacity) {
      lengths->push_back({position, text.name, length, text.field.capacity});
    }
  }
  const uint8_t deleted = record[Deleted.offset];
  if (deleted > 1) flags->push_back({position, "Deleted", deleted, 0});
  const uint8_t medal = record[Medal.offset];
  if (medal > 1) flags->push_back({position, "Medal", medal, 0});
}

// One or two lengths over capacity leave the record merely damaged; one text byte in either flag
// is enough to make it foreign.
bool IsForeignRecord(const uint8_t* record) {
  if (IsTextByte(record[Deleted.offset]) || IsTextByte(record[Medal.offset])) return true;
  int over = 0;
  for (const NamedText& text : kTexts) over += record[text.field.offset] > text.field.capacity;
  return over >= 3;
}

// Such a record also counts as live, with number 0, so two of them in a file come out as a shared
// number and an alike pair too.
bool IsBlankRecord(const uint8_t* record) {
  return std::all_of(record, record + kApplicantSize, [](uint8_t b) { return b == 0; });
}

// Adds to the counts already in *look, so it can be called block by block. The caller sets
// look->bytes, which IsDataFile needs when there is no whole record.
void LookAtRecords(const uint8_t* records, int64_t count, DataFileLook* look) {
  for (int64_t p = 0; p < count; ++p) {
    const uint8_t* record = records + p * kApplicantSize;
    ++look->looked_at;
    if (IsForeignRecord(record)) {
      ++look->foreign;
    } else if (IsBlankRecord(record)) {
      ++look->blank;
    }
  }
}

bool IsDataFile(const DataFileLook& look) {
  if (look.looked_at == 0) return look.bytes == 0;
  // Exactly half still passes: 4 bad records of 8 give 8 <= 8, while 5 give 10 > 8.
  return 2 * (look.foreign + look.blank) <= look.looked_at;
}

// Call it only when IsDataFile is false: otherwise both parts may be empty and the sentence ends
// in nothing. In the TrN calls the count comes twice, first to choose the singular or plural form,
// then to fill the placeholder.
std::string NotDataFileReason(const DataFileLook& look) {
  if (look.looked_at == 0) {
    return TrN("its %lld byte is less than one record of %lld",
               "its %lld bytes are less than one record of %lld", look.bytes, look.bytes,
               kApplicantSize);
  }
  const std::string foreign =
      look.foreign == 0 ? ""
                        : TrN("%lld holds bytes that no record holds (a Deleted or Medal byte that "
                              "is text, text lengths over their fields' capacities)",
                              "%lld hold bytes that no record holds (a Deleted or Medal byte that "
                              "is text, text lengths over their fields' capacities)",
                              look.foreign, look.foreign);
  const std::string blank = look.blank == 0
                                ? ""
                                : TrN("%lld is nothing but zero bytes",
                                      "%lld are nothing but zero bytes", look.blank, look.blank);
  // TRANSLATORS: what the records looked at hold: "of the 8 records looked at, 8 are nothing
  // but zero bytes".
  return TrN("of the %lld record looked at, %s", "of the %lld records looked at, %s",
             look.looked_at, look.looked_at,
             foreign.empty() || blank.empty() ? foreign + blank : Tr("%s and %s", foreign, blank));
}

// The last test catches what the others miss: a file of zeros has valid lengths and flags and
// perhaps no partial record, yet isn't a data file.
bool IsDamaged(const DataFileSurvey& survey) {
  return survey.partial_bytes != 0 || !survey.lengths.empty() || !survey.flags.empty() ||
         !IsDataFile(survey.look);
}

bool NeedsLooking(const DataFileSurvey& survey) {
  return IsDamaged(survey) || !survey.alike.empty();
}

void AppendSurveyCounts(const DataFileSurvey& survey, std::string_view file_name,
                        std::string* out) {
  *out +=
      TrN("%s: %lld record, %lld live, %lld deleted", "%s: %lld records, %lld live, %lld deleted",
          survey.records, file_name, survey.records, survey.live, survey.deleted) +
      "\n";
  if (survey.partial_bytes != 0) {
    *out += TrN("partial record at the end: %lld byte from byte %lld",
                "partial record at the end: %lld bytes from byte %lld", survey.partial_bytes,
                survey.partial_bytes, survey.records * kApplicantSize) +
            "\n";
  }
}

void AppendLengthLine(const DamagedByte& length, std::string* out) {
  *out += Tr("record %lld: %s length %lld over its capacity %lld", length.position + 1,
             length.field, length.value, length.capacity) +
          "\n";
}

void AppendFlagLine(const DamagedByte& flag, std::string* out) {
  *out +=
      Tr("record %lld: %s byte %lld, not 0 or 1", flag.position + 1, flag.field, flag.value) + "\n";
}

// Leaves the line open: the caller adds the positions and then the LF, as SurveyText does.
void AppendSharedStart(uint16_t code, std::string* out) {
  // TRANSLATORS: the positions of the records follow, each after a blank.
  *out += Tr("registration number %lld shared by live records", code);
}

void AppendSharedPosition(int64_t position, std::string* out) {
  out->push_back(' ');
  AppendDecimal(position + 1, out);
}

void AppendNotDataFileLine(const DataFileLook& look, std::string* out) {
  *out += Tr("not a data file: %s; import, edit, undelete, compact and restore refuse to write "
             "to it without --force",
             NotDataFileReason(look)) +
          "\n";
}

// The earlier record of the pair is the one named as possibly left over, hence alike.first twice
// in the second message.
void AppendAlikeLine(const AlikeRecords& alike, std::string* out) {
  if (alike.field.empty()) {
    *out += Tr("records %lld and %lld, both live, of registration number %lld, are alike in "
               "every field: one applicant stored twice",
               alike.first + 1, alike.second + 1, alike.code) +
            "\n";
    return;
  }
  *out += Tr("records %lld and %lld, both live, of registration number %lld, differ only in %s: "
             "an edit cut short may have left record %lld beside its correction",
             alike.first + 1, alike.second + 1, alike.code, alike.field, alike.first + 1) +
          "\n";
}

// Damage takes precedence: with damage and 3 alike pairs the line says only "damaged", and the
// pairs show in their own lines. The count is of pairs, so three copies of one record count as 2.
void AppendVerdict(bool damaged, int64_t alike, std::string* out) {
  if (damaged) {
    *out += std::string(Tr("damaged")) + "\n";
  } else if (alike == 0) {
    *out += std::string(Tr("not damaged")) + "\n";
  } else {
    *out += TrN("not damaged, but %lld applicant may be there twice",
                "not damaged, but %lld applicants may be there twice", alike, alike) +
            "\n";
  }
}

// WriteSurvey promises the same text for the same bytes, so a change to the order or the set of
// lines here has to be made there too.
std::string SurveyText(const DataFileSurvey& survey, std::string_view file_name) {
  std::string out;
  AppendSurveyCounts(survey, file_name, &out);
  for (const DamagedByte& d : survey.lengths) AppendLengthLine(d, &out);
  for (const DamagedByte& d : survey.flags) AppendFlagLine(d, &out);
  for (const SharedNumber& s : survey.shared) {
    AppendSharedStart(s.code, &out);
    for (int64_t p : s.positions) AppendSharedPosition(p, &out);
    out += "\n";
  }
  for (const AlikeRecords& a : survey.alike) AppendAlikeLine(a, &out);
  if (!IsDataFile(survey.look)) AppendNotDataFileLine(survey.look, &out);
  AppendVerdict(IsDamaged(survey), static_cast<int64_t>(survey.alike.size()), &out);
  return out;
}
