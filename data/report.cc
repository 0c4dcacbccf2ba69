#include "data/report.h"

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

void AppendReportLine(const Applicant& record, std::string* line) {
  constexpr std::string_view kBar = "│ "_cp866;
  AppendPadded(NumberText(GetNumber(record, Code)), kCodeWidth, line);
  line->append(kBar);
  AppendPadded(GetText(record, SecName), SecName.capacity, line);
  line->append(kBar);
  AppendPadded(GetText(record, FirstName), FirstName.capacity, line);
  line->append(kBar);
  AppendPadded(GetText(record, Patronymic), Patronymic.capacity, line);
  line->append(kBar);
  AppendPadded(NumberText(GetNumber(record, Birth)), kBirthWidth, line);
  line->append(kBar);
  AppendPadded(GetText(record, School), School.capacity, line);
  line->append(kBar);
  AppendPadded(NumberText(GetNumber(record, Fin)), kFinWidth, line);
  line->append(kBar);
  AppendPadded(GetText(record, Address), Address.capacity, line);
  line->append(kBar);
  AppendPadded(MedalText(GetFlag(record, Medal)), kMedalWidth, line);
  line->append(kBar);
  AppendPadded(GetText(record, Speciality), Speciality.capacity, line);
}

void WriteReport(File* report) {
  WriteText(report, ReportHeading());
  WriteTextLineEnd(report);
  WriteText(report, RepeatChar('-', kReportRuleWidth));
  WriteTextLineEnd(report);
  std::string line;  // one buffer for every line
  line.reserve(kReportLineWidth + 16);
  for (uint32_t i = 0; i < Table.Count; ++i) {
    const Applicant& record = Table.Records[i];
    if (IsDeleted(record)) continue;
    line.clear();
    AppendReportLine(record, &line);
    WriteText(report, line);
    WriteTextLineEnd(report);
  }
}
