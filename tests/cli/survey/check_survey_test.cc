// check's survey read in blocks and passes: the same text as the survey of the whole bytes, with
// blocks, held findings and shared positions made small enough that every edge falls inside a
// small file: a damaged record on either side of a block's end, a partial record after a full
// block, a shared number's positions cut into pieces, findings too many to hold.
#include "cli/survey/check_survey.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/survey/damage.h"
#include "file/fault_injection.h"
#include "file/io_status.h"
#include "tests/support/harness.h"
#include "tests/support/records.h"

namespace {

struct Written {
  std::string text;
  SurveyVerdict found;
  int status = 0;
};

Written SurveyOf(const std::string& bytes, const CheckLimits& limits) {
  WriteFileBytes("v.dat", bytes);
  File file;
  AssignPath(&file, "v.dat", /*read_only=*/true);
  OpenExisting(&file, 1);
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  Written written;
  written.found = WriteSurvey(&file, static_cast<int64_t>(bytes.size()), "v.dat", limits, out);
  std::fclose(out);
  written.text.assign(text, size);
  std::free(text);
  CloseFile(&file);
  written.status = TakeIoStatus();
  return written;
}

Applicant WithLength(Applicant a, TextField field, uint8_t length) {
  a.bytes[field.offset] = length;
  return a;
}

// Seven records: damage in records 2 to 5 (counted from 1), number 7 shared by three live
// records, 3 by two, the deleted 7s left out.
std::string Sample() {
  return DataFileBytes({
      MakeApplicant({.code = 7}),
      WithLength(MakeApplicant({.code = 3}), SecName, 21),
      MakeApplicant({.deleted = 2, .code = 7, .medal = 9}),
      WithLength(MakeApplicant({.code = 7}), Speciality, 200),
      MakeApplicant({.deleted = 1, .code = 7, .medal = 3}),
      MakeApplicant({.code = 3}),
      MakeApplicant({.code = 7}),
  });
}

// Live records of one number, each after the other, alike but for a field (an edit cut short
// between its writes) or in every field (a record stored twice), with records between them; and
// records of a number that are not alike, or alike but not one after the other.
std::string Twice() {
  const Applicant ivanov = MakeApplicant({.code = 540,
                                          .sec_name = "Иванов",
                                          .first_name = "Иван",
                                          .birth = 2007,
                                          .speciality = "Химия"});
  Applicant corrected = ivanov;
  SetText(&corrected, Address, "Тверь");
  Applicant deleted = ivanov;
  SetFlag(&deleted, Deleted, 1);
  Applicant twice_changed = ivanov;
  SetNumber(&twice_changed, Birth, 2001);
  SetNumber(&twice_changed, Fin, 2020);
  Applicant same_length = ivanov;  // a text of the same length, one letter apart
  SetText(&same_length, SecName, "Иванав");
  Applicant other_number = ivanov;
  SetNumber(&other_number, Code, 541);
  return DataFileBytes({ivanov, MakeApplicant({.code = 7}), other_number, deleted, corrected,
                        twice_changed, same_length, MakeApplicant({.code = 7}),
                        MakeApplicant({.code = 7, .medal = 1}), other_number});
}

TEST(CheckSurvey, SaysWhatTheWholeBytesSayWhereverTheBlocksAndPassesEnd) {
  ScopedTempDir dir;
  std::string many_findings;
  for (int k = 0; k < 40; ++k) {
    many_findings += DataFileBytes({MakeApplicant({.deleted = 5, .code = 1, .medal = 4})});
  }
  const std::string sample = Sample();
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"empty", ""},
      {"only a partial record", std::string(57, 'x')},
      {"the sample", sample},
      {"the sample and a partial record", sample + std::string(1, '\0')},
      {"two full blocks of two and a partial record", sample.substr(0, size_t{4} * 124) + "xyz"},
      {"one number in every live record",
       DataFileBytes({MakeApplicant({.code = 65535}), MakeApplicant({.code = 65535}),
                      MakeApplicant({.code = 65535})})},
      {"numbers 0 and 65535 shared",
       DataFileBytes({MakeApplicant({.code = 0}), MakeApplicant({.code = 65535}),
                      MakeApplicant({.code = 0}), MakeApplicant({.code = 65535})})},
      {"forty records each twice damaged", many_findings},
      {"applicants there twice", Twice()},
  };
  // A block of 300 bytes holds two whole records, so that a record is on each side of its end.
  const CheckLimits limits[] = {
      {},
      {.block_bytes = 124, .findings_bytes = 0, .shared_positions = 1},
      {.block_bytes = 300, .findings_bytes = 60, .shared_positions = 2},
      {.block_bytes = int64_t{3} * 124, .findings_bytes = 1000, .shared_positions = 3},
      {.block_bytes = 1, .findings_bytes = 1 << 20, .shared_positions = 5},
  };
  for (const auto& file : files) {
    const DataFileSurvey whole = SurveyDataFile(file.bytes);
    for (const CheckLimits& limit : limits) {
      SCOPED_TRACE(std::string(file.name) + ", block " + std::to_string(limit.block_bytes) +
                   ", findings " + std::to_string(limit.findings_bytes) + ", positions " +
                   std::to_string(limit.shared_positions));
      const Written written = SurveyOf(file.bytes, limit);
      EXPECT_EQ(written.status, 0);
      EXPECT_EQ(written.text, SurveyText(whole, "v.dat"));
      EXPECT_EQ(written.found.damaged, IsDamaged(whole));
      EXPECT_EQ(written.found.alike, static_cast<int64_t>(whole.alike.size()));
    }
  }
}

TEST(CheckSurvey, TheSampleAsCheckSaysIt) {
  ScopedTempDir dir;
  EXPECT_EQ(
      SurveyOf(Sample(), {.block_bytes = 300, .findings_bytes = 0, .shared_positions = 2}).text,
      "v.dat: 7 records, 5 live, 2 deleted\n"
      "record 2: SecName length 21 over its capacity 20\n"
      "record 4: Speciality length 200 over its capacity 15\n"
      "record 3: Deleted byte 2, not 0 or 1\n"
      "record 3: Medal byte 9, not 0 or 1\n"
      "record 5: Medal byte 3, not 0 or 1\n"
      "registration number 3 shared by live records 2 6\n"
      "registration number 7 shared by live records 1 4 7\n"
      "records 1 and 4, both live, of registration number 7, differ only in speciality: an edit "
      "cut short may have left record 1 beside its correction\n"
      "records 2 and 6, both live, of registration number 3, differ only in secname: an edit "
      "cut short may have left record 2 beside its correction\n"
      "records 4 and 7, both live, of registration number 7, differ only in speciality: an edit "
      "cut short may have left record 4 beside its correction\n"
      "damaged\n");
}

TEST(CheckSurvey, NamesTheRecordsThatLookLikeOneApplicantTwice) {
  ScopedTempDir dir;
  const std::string text =
      "v.dat: 10 records, 9 live, 1 deleted\n"
      "registration number 7 shared by live records 2 8 9\n"
      "registration number 540 shared by live records 1 5 6 7\n"
      "registration number 541 shared by live records 3 10\n"
      "records 1 and 5, both live, of registration number 540, differ only in address: an edit "
      "cut short may have left record 1 beside its correction\n"
      "records 2 and 8, both live, of registration number 7, are alike in every field: one "
      "applicant stored twice\n"
      "records 8 and 9, both live, of registration number 7, differ only in medal: an edit cut "
      "short may have left record 8 beside its correction\n"
      "records 3 and 10, both live, of registration number 541, are alike in every field: one "
      "applicant stored twice\n"
      "not damaged, but 4 applicants may be there twice\n";
  for (const CheckLimits& limits : {CheckLimits{}, CheckLimits{.findings_bytes = 100}}) {
    const Written written = SurveyOf(Twice(), limits);
    EXPECT_EQ(written.text, text);
    EXPECT_FALSE(written.found.damaged);
    EXPECT_EQ(written.found.alike, 4);
  }
}

// While the findings and the positions fit, every read comes before the first write: a failed
// read leaves nothing written, as when check read the file whole.
TEST(CheckSurvey, AFailedReadWritesNothingWhileTheSurveyFits) {
  ScopedTempDir dir;
  const std::string sample = Sample();
  const CheckLimits fits{.block_bytes = 300, .findings_bytes = 1000, .shared_positions = 100};
  ResetSysCalls();
  SurveyOf(sample, fits);
  const int64_t reads = SysCallCount(SysCall::kRead);
  ASSERT_GT(reads, 4);  // two passes of four blocks
  for (int64_t n = 1; n <= reads; ++n) {
    SCOPED_TRACE("read " + std::to_string(n));
    ResetSysCalls();
    FailSysCall(SysCall::kRead, n, EIO);
    const Written written = SurveyOf(sample, fits);
    ResetSysCalls();
    EXPECT_NE(written.status, 0);
    EXPECT_EQ(written.text, "");
  }
}

}  // namespace
