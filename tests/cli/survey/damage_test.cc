// The survey of a data file: each kind of damage found where it is, shared numbers and alike
// records reported but not counted as damage.
#include "cli/survey/damage.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/records.h"

namespace {

// The records are numbered from 1 in file order, and the expected text follows a fixed order:
// totals, the partial record, damage by record, then shared numbers from the lowest up, so 3 comes
// before 7 although 7 is met first.
TEST(Survey, CountsAndFindsEachKindOfDamage) {
  Applicant long_name = MakeApplicant({.code = 3});
  // The byte at a text field's offset holds its length, so one write makes the field overlong: 21
  // is just past the 20 that SecName can hold, and 255 is the most a byte can say.
  long_name.bytes[SecName.offset] = 21;
  long_name.bytes[Speciality.offset] = 255;
  std::string bytes =
      DataFileBytes({MakeApplicant({.code = 7}), MakeApplicant({.deleted = 1, .code = 7}),
                     long_name, MakeApplicant({.deleted = 2, .code = 9, .medal = 2}),
                     MakeApplicant({.code = 7}), MakeApplicant({.code = 3, .medal = 1})});
  // Fewer bytes than a record's 124, so they are not counted as a seventh; they begin at 6 * 124 =
  // 744.
  bytes += std::string(57, 'x');
  const DataFileSurvey survey = SurveyDataFile(bytes);
  EXPECT_EQ(survey.records, 6);
  // Records 1, 3, 5 and 6. Record 4, with a Deleted byte of 2, counts as deleted, and record 2 is
  // left out of the sharers of number 7 for the same reason.
  EXPECT_EQ(survey.live, 4);
  EXPECT_EQ(survey.deleted, 2);
  EXPECT_TRUE(IsDamaged(survey));
  EXPECT_EQ(SurveyText(survey, "v.dat"),
            "v.dat: 6 records, 4 live, 2 deleted\n"
            "partial record at the end: 57 bytes from byte 744\n"
            "record 3: SecName length 21 over its capacity 20\n"
            "record 3: Speciality length 255 over its capacity 15\n"
            "record 4: Deleted byte 2, not 0 or 1\n"
            "record 4: Medal byte 2, not 0 or 1\n"
            "registration number 3 shared by live records 3 6\n"
            "registration number 7 shared by live records 1 5\n"
            "records 1 and 5, both live, of registration number 7, are alike in every field: one "
            "applicant stored twice\n"
            "damaged\n");
}

// What the commands that write a data file take for one, and check too: the edges of the
// judgement, on records made here (the real CSV, report, JSON and zeros: wrong_file_test.cc).
TEST(Survey, AFileIsADataFileUnlessMostOfItsRecordsAreNoneOfOurs) {
  const Applicant real = MakeApplicant({.code = 5, .sec_name = "Иванов"});
  // Each copy starts from the one before, so the overlong fields add up to one, two and three; two
  // still pass as damage, three make the record foreign.
  Applicant one_length = real;
  one_length.bytes[SecName.offset] = 200;  // damage: one length over
  Applicant two_lengths = one_length;
  two_lengths.bytes[School.offset] = 90;
  Applicant three_lengths = two_lengths;
  three_lengths.bytes[Address.offset] = 90;
  Applicant text_flag = real;
  text_flag.bytes[Medal.offset] = 'x';
  const Applicant blank = MakeApplicant({});
  struct Case {
    const char* name;
    std::string bytes;
    bool data_file;
  };
  // Exactly half is still accepted: 2 of 4 foreign or blank pass, 2 of 3 do not. An empty file
  // passes, but bytes too few for one record do not.
  const Case cases[] = {
      {"empty", "", true},
      {"a partial record alone", "code,secname\r\n", false},
      {"real records and a partial one", DataFileBytes({real, real}) + "xyz", true},
      {"damaged records, two lengths over", DataFileBytes({one_length, two_lengths}), true},
      {"three lengths over", DataFileBytes({three_lengths, three_lengths}), false},
      {"a Medal byte that is text", DataFileBytes({text_flag}), false},
      {"half of them foreign or blank", DataFileBytes({real, text_flag, real, blank}), true},
      {"more than half", DataFileBytes({real, text_flag, blank}), false},
      {"zeros", std::string(size_t{5} * 124, '\0'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DataFileSurvey survey = SurveyDataFile(c.bytes);
    EXPECT_EQ(IsDataFile(survey.look), c.data_file);
    // The printed survey must agree with IsDataFile: the line appears just when the judgement is
    // no.
    EXPECT_EQ(SurveyText(survey, "v.dat").find("\nnot a data file: ") == std::string::npos,
              c.data_file);
  }
  // Foreign and blank records are counted apart in the reason, though they weigh together in the
  // judgement.
  EXPECT_EQ(NotDataFileReason(SurveyDataFile(DataFileBytes({real, text_flag, blank})).look),
            "of the 3 records looked at, 1 holds bytes that no record holds (a Deleted or Medal "
            "byte that is text, text lengths over their fields' capacities) and 1 is nothing but "
            "zero bytes");
  EXPECT_EQ(NotDataFileReason(SurveyDataFile("x").look),
            "its 1 byte is less than one record of 124");
}

TEST(Survey, OneOfACountIsSaidInTheSingular) {
  EXPECT_EQ(SurveyText(SurveyDataFile(DataFileBytes({MakeApplicant({.code = 1})}) + "x"), "v.dat"),
            "v.dat: 1 record, 1 live, 0 deleted\n"
            "partial record at the end: 1 byte from byte 124\n"
            "damaged\n");
}

TEST(Survey, EachDamageAloneAndSharedNumbersAreNot) {
  // Address holds 25 characters, so 25 and 26 test both sides of the limit.
  Applicant full_length = MakeApplicant({});
  full_length.bytes[Address.offset] = 25;  // at the capacity: whole
  Applicant over = full_length;
  over.bytes[Address.offset] = 26;
  struct Case {
    const char* name;
    std::string bytes;
    bool damaged;
  };
  // The strings are built with a count because a literal "\0" would convert to an empty string and
  // test nothing.
  const Case cases[] = {
      {"empty", "", false},
      {"lengths at the capacities, shared numbers",
       DataFileBytes({full_length, MakeApplicant({}), MakeApplicant({.medal = 1})}), false},
      {"only a partial record", std::string(1, '\0'), true},
      {"one length over", DataFileBytes({over}), true},
      {"a Deleted byte of 2", DataFileBytes({MakeApplicant({.deleted = 2})}), true},
      {"a Medal byte of 255", DataFileBytes({MakeApplicant({.medal = 255})}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsDamaged(SurveyDataFile(c.bytes)), c.damaged);
  }
}

}  // namespace
