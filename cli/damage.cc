/*
 * Surveys a data file held in memory as a run of fixed-size records and writes the findings as
 * text. The survey counts live and deleted records, notes length and flag bytes out of range, and
 * lists the live records that share a number. The check of one record and the writing of one line
 * are functions of their own, which the whole survey and the whole report are built from.
 * Positions count from 0 in the survey and from 1 in the text.
 */
#include "cli/damage.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "cli/language.h"
#include "data/record/applicant.h"

namespace {

struct NamedText {
  std::string_view name;
  TextField field;
};

constexpr NamedText kTexts[] = {
    {"SecName", SecName}, {"FirstName", FirstName}, {"Patronymic", Patronymic},
    {"School", School},   {"Address", Address},     {"Speciality", Speciality},
};

// Faster than std::to_string for the many positions of the shared numbers' lines.
void AppendDecimal(int64_t n, std::string* out) {
  // An int64_t takes at most 20 characters with its sign, so to_chars cannot run out of room and
  // its error code is not looked at.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof(digits), n).ptr;
  out->append(digits, end);
}

}  // namespace

// Works in two passes: the first counts and looks for damage, the second runs only when some
// number is shared. Bytes after the last whole record are counted but not examined.
DataFileSurvey SurveyDataFile(std::string_view bytes) {
  DataFileSurvey survey;
  survey.records = static_cast<int64_t>(bytes.size() / kApplicantSize);
  survey.partial_bytes = static_cast<int64_t>(bytes.size() % kApplicantSize);
  // Live records by number: counted first, so that positions are kept only for shared numbers.
  auto live_with = std::make_unique<int64_t[]>(65536);
  for (int64_t p = 0; p < survey.records; ++p) {
    Applicant record;
    std::copy_n(bytes.data() + p * kApplicantSize, kApplicantSize,
                reinterpret_cast<char*>(record.bytes));
    if (GetFlag(record, Deleted) == 0) {
      ++survey.live;
      ++live_with[GetNumber(record, Code)];
    } else {
      ++survey.deleted;
    }
    // Deleted records are checked too, so damage can be reported for a record that is not live.
    FindRecordDamage(record.bytes, p, &survey.lengths, &survey.flags);
  }
  // -1 marks a number that fewer than two live records have. The codes are walked upwards, so
  // shared is sorted by number: if only 7 and 9 are shared, slot[7] is 0 and slot[9] is 1.
  std::vector<int> slot(65536, -1);  // index into survey.shared by number
  for (int code = 0; code < 65536; ++code) {
    if (live_with[code] < 2) continue;
    slot[code] = static_cast<int>(survey.shared.size());
    survey.shared.push_back({static_cast<uint16_t>(code), {}});
  }
  if (!survey.shared.empty()) {
    for (int64_t p = 0; p < survey.records; ++p) {
      const auto* record = reinterpret_cast<const uint8_t*>(bytes.data() + p * kApplicantSize);
      // This test must pick the same live records as the first pass, or the positions would not
      // match the counts that filled slot.
      if (record[Deleted.offset] != 0) continue;
      // The number is stored low byte first: the bytes 0x34 0x12 give 0x1234, which is 4660.
      const int code = record[Code.offset] | record[Code.offset + 1] << 8;
      if (slot[code] >= 0) survey.shared[slot[code]].positions.push_back(p);
    }
  }
  return survey;
}

void FindRecordDamage(const uint8_t* record, int64_t position, std::vector<DamagedByte>* lengths,
                      std::vector<DamagedByte>* flags) {
  for (const NamedText& text : kTexts) {
    const int length = record[text.field.offset];
    // The byte at a text field's offset is its length. One equal to the capacity is a full field
    // and no damage; only a greater one is noted.
    if (length > text.field.capacity) {
      lengths->push_back({position, text.name, length, text.field.capacity});
    }
  }
  const uint8_t deleted = record[Deleted.offset];
  if (deleted > 1) flags->push_back({position, "Deleted", deleted, 0});
  const uint8_t medal = record[Medal.offset];
  if (medal > 1) flags->push_back({position, "Medal", medal, 0});
}

// Shared numbers do not count as damage: a file whose only finding is a shared number still gets
// the verdict "not damaged".
bool IsDamaged(const DataFileSurvey& survey) {
  return survey.partial_bytes != 0 || !survey.lengths.empty() || !survey.flags.empty();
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

void AppendSharedStart(uint16_t code, std::string* out) {
  // TRANSLATORS: the positions of the records follow, each after a blank.
  *out += Tr("registration number %lld shared by live records", code);
}

void AppendSharedPosition(int64_t position, std::string* out) {
  out->push_back(' ');
  AppendDecimal(position + 1, out);
}

void AppendVerdict(bool damaged, std::string* out) {
  *out += std::string(damaged ? Tr("damaged") : Tr("not damaged")) + "\n";
}

// Lists all length faults before all flag faults, each in record order, then one line for each
// shared number. The verdict is written even when nothing was found.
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
  AppendVerdict(IsDamaged(survey), &out);
  return out;
}
