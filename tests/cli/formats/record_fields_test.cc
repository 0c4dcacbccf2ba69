// A record as the "field: value" lines of edit's editor file and back: every stored byte comes
// back through them, the faults of a line are named by its number, and the values are checked
// as import checks them.
#include "cli/formats/record_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/records.h"
#include "text/cp866.h"

namespace {

// The text fields that the round trip fills and compares; the numbers and the flag are checked by
// name.
const TextField kTexts[] = {SecName, FirstName, Patronymic, School, Address, Speciality};

// Compares the whole stored record, so that leftovers behind a text's end or in a flag count as a
// difference too, which GetText and GetFlag would not show.
bool SameBytes(const Applicant& a, const Applicant& b) {
  return std::memcmp(a.bytes, b.bytes, kApplicantSize) == 0;
}

TEST(RecordFields, EveryStoredByteComesBackThroughTheEditorsFile) {
  // Texts over every byte value, blanks at their ends among them; junk after each value and
  // flags of 2, which the correction does not keep.
  int next = 0;
  // Twelve rounds keep round * 5000 at 55000 or less, within the 16 bits of the code.
  for (int round = 0; round < 12; ++round) {
    Applicant record = MakeApplicant({.deleted = 0, .code = 65535, .birth = 0, .fin = 2024});
    // The fill has to come before the setters, which then write over it; what they leave untouched
    // is the junk that the correction must clear. The first three bytes keep what MakeApplicant
    // gave them.
    std::memset(record.bytes + 3, 0xAA, kApplicantSize - 3);
    SetNumber(&record, Code, static_cast<uint16_t>(round * 5000));
    SetNumber(&record, Birth, 65535);
    SetFlag(&record, Medal, 2);
    for (const TextField& field : kTexts) {
      std::string value;
      // next runs on through the fields and rounds and wraps at 256, so a byte value meets
      // different fields and positions.
      for (int k = 0; k < field.capacity; ++k) value.push_back(static_cast<char>(next++ % 256));
      // Rounds 0, 3, 6 and 9 begin each text with a blank, and rounds 0, 4 and 8 end it with one.
      // The reader trims blanks around a value, so these come back only if they were written as
      // escapes.
      if (round % 3 == 0) value.front() = ' ';
      if (round % 4 == 0) value.back() = ' ';
      SetText(&record, field, value);
    }
    const std::string text = EditText(record, "record 1 of vermola.dat");
    std::vector<FieldChange> changes;
    std::vector<ImportError> errors;
    // errors[0] is read only when the assertion fails, since the message is not evaluated
    // otherwise.
    ASSERT_TRUE(ReadEditText(text, &changes, &errors)) << errors[0].reason;
    // The file names all ten fields, changed or not, so leaving the editor without a change gives
    // ten changes as well.
    ASSERT_EQ(changes.size(), 10u);
    Applicant corrected{};
    ASSERT_TRUE(CorrectedRecord(record, changes, &corrected, &errors)) << errors[0].reason;
    for (const TextField& field : kTexts)
      EXPECT_EQ(GetText(corrected, field), GetText(record, field));
    EXPECT_EQ(GetNumber(corrected, Code), round * 5000);
    EXPECT_EQ(GetNumber(corrected, Birth), 65535);
    // The flag was stored as 2 and comes back as 1: a yes is kept, the odd byte is not.
    EXPECT_EQ(GetFlag(corrected, Medal), 1);
    // The same record as no change at all gives.
    Applicant as_stored{};
    ASSERT_TRUE(CorrectedRecord(record, {}, &as_stored, &errors));
    EXPECT_TRUE(SameBytes(as_stored, corrected));
  }
  // More than 768 bytes were written in a row, so each of the 256 values was tried at least three
  // times, save where a blank took its place.
  EXPECT_GT(next, 3 * 256);
}

TEST(RecordFields, TheFileIsCommentsAndOneLineAField) {
  const Applicant record = MakeApplicant({.code = 517, .sec_name = "Иванов", .address = " a\\b\t"});
  const std::string text = EditText(record, "record 1 of vermola.dat\nsecond line");
  // The title's second line needs a # of its own, or it would be read back as a field. rfind from
  // position 0 tests that the text begins so.
  EXPECT_EQ(text.rfind("# record 1 of vermola.dat\n# second line\n# ", 0), 0u) << text;
  EXPECT_NE(text.find("\ncode: 517\nsecname: Иванов\nfirstname: \n"), std::string::npos) << text;
  // The blank in front and the tab at the end become \x20 and \x09, which survive the trimming of
  // a value, and the backslash is doubled so that it begins no escape.
  EXPECT_NE(text.find("\naddress: \\x20a\\\\b\\x09\n"), std::string::npos) << text;
  // The last 14 characters are a line feed, the ten letters of the name, a colon, a blank and a
  // line feed: an empty field still has its line, and nothing follows it.
  EXPECT_EQ(text.substr(text.size() - 14), "\nspeciality: \n");
}

TEST(RecordFields, ReadsLinesAsAnEditorLeavesThem) {
  std::vector<FieldChange> changes;
  std::vector<ImportError> errors;
  ASSERT_TRUE(
      ReadEditText("# a comment\r\n\n  SecName :  Петров \r\n\tbirth:2007\naddress: a\\x20"
                   "\\\\\\q\\x4\n",
                   &changes, &errors));
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].field, "secname");
  EXPECT_EQ(changes[0].value, "Петров");
  EXPECT_EQ(changes[0].line, 3);
  EXPECT_EQ(changes[1].value, "2007");
  // \\ and \xHH are escapes; any other backslash stands for itself.
  EXPECT_EQ(changes[2].value, "a \\\\q\\x4");
}

TEST(RecordFields, TheFaultsOfLinesAndValuesAreNamedByTheirLines) {
  // column is empty where the line names no known field; reason is compared whole.
  struct Case {
    std::string text;
    int64_t line;
    std::string column;
    std::string reason;
  };
  const Case cases[] = {
      {"code: 1\nsurname: Петров\n", 2, "", "\"surname\" is not a field"},
      {"code: 1\njust words\n", 2, "", "not a \"field: value\" line"},
      {"code: 1\nCODE: 2\n", 2, "code", "the field comes twice"},
      {"#\nbirth: 20о7\n", 2, "birth", "\"20о7\" is not a decimal number"},
      {"code: 70000\n", 1, "code", "\"70000\" is outside 0..65535"},
      {"\n\nmedal: 2\n", 3, "medal",
       "\"2\" is not a yes or a no (1 or 0, yes or no, да or нет, true or false)"},
      {"firstname: Александрина\n", 1, "firstname", "12 characters where the field holds 10"},
      {"school: €\n", 1, "school", "\"€\" (U+20AC) is not in CP866"},
  };
  const Applicant record = MakeApplicant({.code = 517, .sec_name = "Иванов"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<FieldChange> changes;
    std::vector<ImportError> errors;
    Applicant corrected{};
    const bool read = ReadEditText(c.text, &changes, &errors);
    // A fault may be found while the lines are read or when the values are put into the record.
    // Both calls add to the same errors, so the checks below need not know which of them found it.
    if (read) {
      EXPECT_FALSE(CorrectedRecord(record, changes, &corrected, &errors));
    }
    // Exactly one error must be there before its members are read, and a single fault must not be
    // reported twice.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].line, c.line);
    EXPECT_EQ(errors[0].column, c.column);
    EXPECT_EQ(errors[0].reason, c.reason);
  }
}

}  // namespace
