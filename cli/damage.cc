#include "cli/damage.h"

#include <algorithm>
#include <memory>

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

std::string RecordName(int64_t position) { return "record " + std::to_string(position + 1); }

}  // namespace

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
    const uint8_t deleted = GetFlag(record, Deleted);
    if (deleted == 0) {
      ++survey.live;
      ++live_with[GetNumber(record, Code)];
    } else {
      ++survey.deleted;
    }
    if (deleted > 1) survey.flags.push_back({p, "Deleted", deleted, 0});
    const uint8_t medal = GetFlag(record, Medal);
    if (medal > 1) survey.flags.push_back({p, "Medal", medal, 0});
    for (const NamedText& text : kTexts) {
      const int length = record.bytes[text.field.offset];
      if (length > text.field.capacity) {
        survey.lengths.push_back({p, text.name, length, text.field.capacity});
      }
    }
  }
  std::vector<int> slot(65536, -1);  // index into survey.shared by number
  for (int code = 0; code < 65536; ++code) {
    if (live_with[code] < 2) continue;
    slot[code] = static_cast<int>(survey.shared.size());
    survey.shared.push_back({static_cast<uint16_t>(code), {}});
  }
  if (!survey.shared.empty()) {
    for (int64_t p = 0; p < survey.records; ++p) {
      const auto* record = reinterpret_cast<const uint8_t*>(bytes.data() + p * kApplicantSize);
      if (record[Deleted.offset] != 0) continue;
      const int code = record[Code.offset] | record[Code.offset + 1] << 8;
      if (slot[code] >= 0) survey.shared[slot[code]].positions.push_back(p);
    }
  }
  return survey;
}

bool IsDamaged(const DataFileSurvey& survey) {
  return survey.partial_bytes != 0 || !survey.lengths.empty() || !survey.flags.empty();
}

std::string SurveyText(const DataFileSurvey& survey, std::string_view file_name) {
  std::string out(file_name);
  out += ": " + std::to_string(survey.records) +
         (survey.records == 1 ? " record, " : " records, ") + std::to_string(survey.live) +
         " live, " + std::to_string(survey.deleted) + " deleted\n";
  if (survey.partial_bytes != 0) {
    out += "partial record at the end: " + std::to_string(survey.partial_bytes) +
           (survey.partial_bytes == 1 ? " byte" : " bytes") + " from byte " +
           std::to_string(survey.records * kApplicantSize) + "\n";
  }
  for (const DamagedByte& d : survey.lengths) {
    out += RecordName(d.position) + ": " + std::string(d.field) + " length " +
           std::to_string(d.value) + " over its capacity " + std::to_string(d.capacity) + "\n";
  }
  for (const DamagedByte& d : survey.flags) {
    out += RecordName(d.position) + ": " + std::string(d.field) + " byte " +
           std::to_string(d.value) + ", not 0 or 1\n";
  }
  for (const SharedNumber& s : survey.shared) {
    out += "registration number " + std::to_string(s.code) + " shared by live records";
    for (int64_t p : s.positions) out += " " + std::to_string(p + 1);
    out += "\n";
  }
  out += IsDamaged(survey) ? "damaged\n" : "not damaged\n";
  return out;
}
