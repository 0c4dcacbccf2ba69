// The applicant record's byte layout: fields, numbers, short strings and flags.
#include "data/record/applicant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/cp866.h"
#include "text/text.h"

namespace {

// With all bytes 0, a setter that writes outside its field leaves a visible trace.
Applicant Zeroed() {
  Applicant a;
  std::memset(a.bytes, 0, sizeof(a.bytes));
  return a;
}

// Returned as ints so that a failed comparison prints numbers and not characters.
std::vector<int> Bytes(const Applicant& a, int from, int count) {
  return std::vector<int>(a.bytes + from, a.bytes + from + count);
}

TEST(Applicant, WorkedExampleByteForByte) {
  Applicant a = Zeroed();
  SetFlag(&a, Deleted, 0);
  SetNumber(&a, Code, 517);
  SetText(&a, SecName, "Иванов"_cp866);
  SetFlag(&a, Medal, 1);

  // In order: the deleted flag, 517 = 0x0205 with its low byte first, the length 6, then the six
  // CP866 letters of the surname.
  EXPECT_EQ(Bytes(a, 0, 10),
            (std::vector<int>{0x00, 0x05, 0x02, 0x06, 0x88, 0xA2, 0xA0, 0xAD, 0xAE, 0xA2}));
  // The surname field is a length byte at 3 and 20 bytes of text from 4 to 23. Six are used, so 14
  // remain from 10 on.
  EXPECT_EQ(Bytes(a, 10, 14), std::vector<int>(14, 0));  // the rest of the surname field
  EXPECT_EQ(a.bytes[107], 0x01);
  EXPECT_EQ(GetNumber(a, Code), 517);
  EXPECT_EQ(GetText(a, SecName), "Иванов"_cp866.view());
}

TEST(Applicant, NumbersAreUnsignedLittleEndian) {
  struct Case {
    NumberField field;
    uint16_t value;
    int low, high;
  };
  const Case cases[] = {
      {Code, 65535, 0xFF, 0xFF}, {Code, 0x1234, 0x34, 0x12}, {Birth, 2007, 0xD7, 0x07},
      {Fin, 65535, 0xFF, 0xFF},  {Fin, 0, 0x00, 0x00},
  };
  for (const Case& c : cases) {
    Applicant a = Zeroed();
    SetNumber(&a, c.field, c.value);
    EXPECT_EQ(Bytes(a, c.field.offset, 2), (std::vector<int>{c.low, c.high})) << c.value;
    EXPECT_EQ(GetNumber(a, c.field), c.value);
    // Nothing ahead of the field may change, which catches a write that starts too early.
    EXPECT_EQ(Bytes(a, 0, c.field.offset), std::vector<int>(c.field.offset, 0));
  }
}

TEST(Applicant, FieldsTileTheRecordWithoutGaps) {
  struct Field {
    int offset, size;
  };
  const Field fields[] = {
      {Deleted.offset, 1},
      {Code.offset, 2},
      {SecName.offset, SecName.capacity + 1},
      {FirstName.offset, FirstName.capacity + 1},
      {Patronymic.offset, Patronymic.capacity + 1},
      {Birth.offset, 2},
      {School.offset, School.capacity + 1},
      {Fin.offset, 2},
      {Address.offset, Address.capacity + 1},
      {Medal.offset, 1},
      {Speciality.offset, Speciality.capacity + 1},
  };
  int next = 0;
  for (const Field& f : fields) {
    // Each field must start where the one before it ended: the flag takes byte 0, the code 1 and
    // 2, and the surname starts at 3. The list must therefore stay in record order.
    EXPECT_EQ(f.offset, next);
    next = f.offset + f.size;
  }
  EXPECT_EQ(next, kApplicantSize);
  // Padding added by the compiler would make the struct larger than the record it stands for.
  EXPECT_EQ(sizeof(Applicant), size_t{kApplicantSize});
}

const TextField kTextFields[] = {SecName, FirstName, Patronymic, School, Address, Speciality};

TEST(Applicant, LengthZeroIsEmptyWhateverFollows) {
  for (TextField f : kTextFields) {
    Applicant a = Zeroed();
    // Filler that would show up if the text were read up to its capacity and not by its length
    // byte.
    std::memset(a.bytes + f.offset + 1, 'X', f.capacity);
    EXPECT_EQ(GetText(a, f), "") << f.offset;
  }
}

TEST(Applicant, DamagedLengthReadsAtMostTheCapacity) {
  for (TextField f : kTextFields) {
    Applicant a;
    for (int i = 0; i < kApplicantSize; ++i) a.bytes[i] = static_cast<uint8_t>('A' + i % 26);
    // The smallest length that is too large and the largest a byte can hold: 26 and 255 for a
    // capacity of 25.
    for (int length : {f.capacity + 1, 255}) {
      a.bytes[f.offset] = static_cast<uint8_t>(length);
      std::string_view text = GetText(a, f);
      EXPECT_EQ(text.size(), size_t(f.capacity)) << f.offset;
      // The text is a view into the record and not a copy, so it must not outlive the record and
      // changes along with it.
      EXPECT_EQ(text.data(), reinterpret_cast<const char*>(a.bytes + f.offset + 1));
    }
  }
}

TEST(Applicant, SetTextCutsToCapacityAndKeepsTheBytesAfterTheValue) {
  for (TextField f : kTextFields) {
    Applicant a = Zeroed();
    std::string long_value(f.capacity + 5, 'L');
    SetText(&a, f, long_value);
    EXPECT_EQ(GetText(a, f), long_value.substr(0, f.capacity));
    // The first byte after the field: its offset, the length byte and the full capacity.
    int end = f.offset + f.capacity + 1;
    EXPECT_EQ(Bytes(a, end, kApplicantSize - end), std::vector<int>(kApplicantSize - end, 0))
        << "wrote past the field at " << f.offset;

    // The shorter value rewrites only the length byte and two characters, so the bytes from
    // f.offset + 3 on still hold the earlier text.
    SetText(&a, f, "ab");
    EXPECT_EQ(a.bytes[f.offset], 2);
    EXPECT_EQ(GetText(a, f), "ab");
    // What a longer earlier value left after the new one stays.
    EXPECT_EQ(Bytes(a, f.offset + 3, f.capacity - 2), std::vector<int>(f.capacity - 2, 'L'));
  }
}

TEST(Applicant, FlagsAreZeroAgainstNonZero) {
  // 2 and 255 are here because a flag counts as set on any non-zero byte; a comparison with 1
  // would fail on them.
  for (int value : {0, 1, 2, 255}) {
    Applicant a = Zeroed();
    SetFlag(&a, Deleted, static_cast<uint8_t>(value));
    SetFlag(&a, Medal, static_cast<uint8_t>(value));
    EXPECT_EQ(IsDeleted(a), value != 0) << value;
    EXPECT_EQ(MedalText(GetFlag(a, Medal)), value != 0 ? "Да"_cp866.view() : "Нет"_cp866.view());
  }
}

TEST(MedalText, AnyNonZeroByteIsYes) {
  EXPECT_EQ(MedalText(0), "Нет"_cp866.view());
  for (int flag : {1, 2, 255}) EXPECT_EQ(MedalText(flag), "Да"_cp866.view()) << flag;
}

}  // namespace
