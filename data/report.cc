#include "data/report.h"

#include <array>
#include <cstring>
#include <memory>

#include "data/table.h"
#include "text/cp866.h"
#include "text/text.h"

namespace {

// The number and medal columns, as wide as their headings; the text columns are as wide as their
// fields' capacities.
constexpr int kCodeWidth = 7;
constexpr int kBirthWidth = 13;
constexpr int kFinWidth = 14;
constexpr int kMedalWidth = 7;

}  // namespace

std::string_view ReportHeading() {
  return " Рег.N │ Фамилия             │ Имя       │ Отчество       │ Год рождения │ Школа        "
         "            │ Год окончания │ Адрес                    │ Медаль │ Специальность"_cp866;
}

namespace {

// The column of each field: where its text starts, in the order of the line.
constexpr int kCodeAt = 0;
constexpr int kSecNameAt = kCodeAt + kCodeWidth + 2;
constexpr int kFirstNameAt = kSecNameAt + 20 + 2;
constexpr int kPatronymicAt = kFirstNameAt + 10 + 2;
constexpr int kBirthAt = kPatronymicAt + 15 + 2;
constexpr int kSchoolAt = kBirthAt + kBirthWidth + 2;
constexpr int kFinAt = kSchoolAt + 25 + 2;
constexpr int kAddressAt = kFinAt + kFinWidth + 2;
constexpr int kMedalAt = kAddressAt + 25 + 2;
constexpr int kSpecialityAt = kMedalAt + kMedalWidth + 2;
static_assert(kSpecialityAt + 15 == kReportLineWidth);

// Blanks, a bar and a blank after each column but the last, CR LF.
std::array<char, kReportLineWithEnd> MakeTemplate() {
  std::array<char, kReportLineWithEnd> line;
  line.fill(' ');
  const char bar = std::string_view("│"_cp866)[0];
  for (int at : {kSecNameAt, kFirstNameAt, kPatronymicAt, kBirthAt, kSchoolAt, kFinAt, kAddressAt,
                 kMedalAt, kSpecialityAt}) {
    line[at - 2] = bar;
  }
  line[kReportLineWidth] = '\r';
  line[kReportLineWidth + 1] = '\n';
  return line;
}

const std::array<char, kReportLineWithEnd> kTemplate = MakeTemplate();

// The decimal digits of n, no sign, no leading zeros, at out.
void PutNumber(uint16_t n, char* out) {
  char digits[5];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  for (int i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
}

void PutText(const Applicant& record, TextField field, char* out) {
  const std::string_view text = GetText(record, field);
  std::memcpy(out, text.data(), text.size());
}

}  // namespace

char* PutReportLine(const Applicant& record, char* out) {
  std::memcpy(out, kTemplate.data(), kTemplate.size());
  PutNumber(GetNumber(record, Code), out + kCodeAt);
  PutText(record, SecName, out + kSecNameAt);
  PutText(record, FirstName, out + kFirstNameAt);
  PutText(record, Patronymic, out + kPatronymicAt);
  PutNumber(GetNumber(record, Birth), out + kBirthAt);
  PutText(record, School, out + kSchoolAt);
  PutNumber(GetNumber(record, Fin), out + kFinAt);
  PutText(record, Address, out + kAddressAt);
  const std::string_view medal = MedalText(GetFlag(record, Medal));
  std::memcpy(out + kMedalAt, medal.data(), medal.size());
  PutText(record, Speciality, out + kSpecialityAt);
  return out + kReportLineWithEnd;
}

void AppendReportLine(const Applicant& record, std::string* line) {
  char full[kReportLineWithEnd];
  PutReportLine(record, full);
  line->append(full, kReportLineWidth);
}

void WriteReport(File* report) {
  // Lines made from the template straight into one large buffer, handed over when full.
  constexpr size_t kBufferLines = 6000;  // about 1 MiB
  std::unique_ptr<char[]> buffer(new char[kBufferLines * kReportLineWithEnd]);
  char* end = buffer.get();
  auto put = [&](std::string_view text) {
    std::memcpy(end, text.data(), text.size());
    end += text.size();
    *end++ = '\r';
    *end++ = '\n';
  };
  put(ReportHeading());
  put(RepeatChar('-', kReportRuleWidth));
  char* const last = buffer.get() + (kBufferLines - 1) * kReportLineWithEnd;
  constexpr uint32_t kAhead = 8;  // sorted, the records are read from all over the block
  for (uint32_t i = 0; i < Table.Count; ++i) {
    if (i + kAhead < Table.Count) PrefetchRecordInOrder(Table, i + kAhead);
    const Applicant& record = RecordInOrder(Table, i);
    if (IsDeleted(record)) continue;
    end = PutReportLine(record, end);
    if (end > last) {
      WriteText(report, std::string_view(buffer.get(), end - buffer.get()));
      end = buffer.get();
    }
  }
  WriteText(report, std::string_view(buffer.get(), end - buffer.get()));
}
