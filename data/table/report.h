// The report: a heading of 167 characters, a rule of 170 hyphens and one line of 169 characters
// per shown record holding all ten fields, each as wide as its column, columns parted by "│ ".
// The line builders only make bytes; WriteReport puts them in a text file, each with CR LF.
#ifndef VERMOLA_DATA_TABLE_REPORT_H_
#define VERMOLA_DATA_TABLE_REPORT_H_

#include <memory>
#include <string>
#include <string_view>

#include "data/record/applicant.h"
#include "file/file.h"

inline constexpr int kReportRuleWidth = 170;
inline constexpr int kReportLineWidth = 169;

// The report's first line, beginning with a blank.
std::string_view ReportHeading();

// Appends record's report line, exactly 169 bytes and no line end, to *line. Every text column
// is as wide as its field's capacity, so a value is padded but never cut; a damaged length byte
// counts as the capacity.
void AppendReportLine(const Applicant& record, std::string* line);

// The same line and its CR LF, written over the 171 bytes at out from a fixed template: the
// bars and blanks in place, the fields copied in. Returns out + 171.
inline constexpr int kReportLineWithEnd = kReportLineWidth + 2;
char* PutReportLine(const Applicant& record, char* out);

// The report written into a text file a line at a time: the heading and the rule, then the line
// of each record put, every line ended by CR LF, made from the template straight into one buffer
// of about 1 MiB that is handed over when full. Failures are left in IoStatus.
// REQUIRES: report was created for text output; it is neither opened nor closed here.
class ReportWriter {
 public:
  explicit ReportWriter(File* report);
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  void Put(const Applicant& record) {
    end_ = PutReportLine(record, end_);
    if (end_ > last_) Hand();
  }
  // Hands over the lines not yet handed over; the report is then whole.
  void Finish() { Hand(); }

 private:
  void Hand();
  File* report_;
  std::unique_ptr<char[]> buffer_;
  char* end_;
  char* last_;  // a line that ends past it fills the buffer
};

// Writes the heading, the rule and the line of each shown record (Deleted 0) of the loaded Table
// in position order, every line ended by CR LF. Failures are left in IoStatus.
// REQUIRES: report was created for text output; it is neither opened nor closed here.
void WriteReport(File* report);

#endif  // VERMOLA_DATA_TABLE_REPORT_H_
