#include "data/table/report.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "data/table/table.h"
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
// A field written by whole words runs past its column by up to 7 bytes, never beyond the next
// field's first word; a number or the medal is one word, which its column and the bar after it
// hold.
static_assert(kSecNameAt + 24 <= kFirstNameAt + 8 && kFirstNameAt + 16 <= kPatronymicAt + 8);
static_assert(kPatronymicAt + 16 <= kBirthAt + 8 && kSchoolAt + 32 <= kFinAt + 8);
static_assert(kAddressAt + 32 <= kMedalAt + 8);
static_assert(kCodeWidth + 1 >= 8 && kBirthWidth >= 8 && kFinWidth >= 8 && kMedalWidth + 1 >= 8);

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

constexpr uint64_t kBlanks = 0x2020202020202020ull;

// kKeep[k]: the low k bytes of a word.
constexpr std::array<uint64_t, 9> kKeep = {0,
                                           0xFFull,
                                           0xFFFFull,
                                           0xFFFFFFull,
                                           0xFFFFFFFFull,
                                           0xFFFFFFFFFFull,
                                           0xFFFFFFFFFFFFull,
                                           0xFFFFFFFFFFFFFFull,
                                           ~uint64_t{0}};

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

void PutWord(uint64_t word, char* out) { std::memcpy(out, &word, sizeof(word)); }

// The eight bytes of text at `at` (of a text of `length` bytes) in the order of memory, blanks
// past the text's end. REQUIRES: a little-endian processor.
uint64_t TextWord(const uint8_t* text, int length, int at) {
  uint64_t word;
  std::memcpy(&word, text + at, sizeof(word));
  const uint64_t keep = kKeep[std::clamp(length - at, 0, 8)];
  return (word & keep) | (kBlanks & ~keep);
}

// The field's text at out, with blanks after it: by whole words up to 7 bytes past the field's
// capacity, which the caller covers again, or, for the record's last field, by two words of
// which the second ends at the capacity.
template <int kCapacity>
void PutText(const Applicant& record, TextField field, char* out) {
  const uint8_t* text = record.bytes + field.offset + 1;
  const int length = std::min<int>(text[-1], kCapacity);
  if constexpr (kLittleEndian) {
    if (field.offset + 1 + (kCapacity + 7) / 8 * 8 <= kApplicantSize) {
      for (int at = 0; at < kCapacity; at += 8) PutWord(TextWord(text, length, at), out + at);
      return;
    }
    if (kCapacity > 8 && kCapacity <= 16) {
      PutWord(TextWord(text, length, 0), out);
      PutWord(TextWord(text, length, kCapacity - 8), out + kCapacity - 8);
      return;
    }
  }
  std::memcpy(out, text, static_cast<size_t>(length));
}

// The decimal digits of n, no sign, no leading zeros, at out, then blanks up to 8 bytes.
[[gnu::always_inline]] inline void PutNumber(uint16_t n, char* out) {
  if constexpr (kLittleEndian) {
    // Five digits, the first in the lowest byte, by pairs; the leading zeros shifted out.
    static constexpr std::array<uint16_t, 100> kPairs = [] {
      std::array<uint16_t, 100> pairs{};
      for (int i = 0; i < 100; ++i)
        pairs[i] = static_cast<uint16_t>(('0' + i / 10) | ('0' + i % 10) << 8);
      return pairs;
    }();
    const uint32_t high = n / 100u;
    const uint64_t digits = uint64_t{'0' + high / 100u} | uint64_t{kPairs[high % 100u]} << 8 |
                            uint64_t{kPairs[n % 100u]} << 24;
    const int count = 1 + (n >= 10) + (n >= 100) + (n >= 1000) + (n >= 10000);
    PutWord((digits >> (8 * (5 - count))) | (kBlanks & ~kKeep[count]), out);
    return;
  }
  char digits[5];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  for (int i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
}

// The medal's word at out, then blanks up to 8 bytes.
void PutMedal(uint8_t flag, char* out) {
  if constexpr (kLittleEndian) {
    auto word_of = [](uint8_t f) {
      uint64_t word = kBlanks;
      std::memcpy(&word, MedalText(f).data(), MedalText(f).size());
      return word;
    };
    static const uint64_t kWords[2] = {word_of(0), word_of(1)};
    PutWord(kWords[flag != 0], out);
    return;
  }
  const std::string_view medal = MedalText(flag);
  std::memcpy(out, medal.data(), medal.size());
}

}  // namespace

char* PutReportLine(const Applicant& record, char* out) {
  std::memcpy(out, kTemplate.data(), kTemplate.size());
  // Fields by whole words, from left to right: the blanks a text writes past its column are
  // covered by the next field; those a number or the medal writes past its column are the
  // column's own, but for the bar after it, and the bars go back last.
  PutNumber(GetNumber(record, Code), out + kCodeAt);
  PutText<20>(record, SecName, out + kSecNameAt);
  PutText<10>(record, FirstName, out + kFirstNameAt);
  PutText<15>(record, Patronymic, out + kPatronymicAt);
  PutNumber(GetNumber(record, Birth), out + kBirthAt);
  PutText<25>(record, School, out + kSchoolAt);
  PutNumber(GetNumber(record, Fin), out + kFinAt);
  PutText<25>(record, Address, out + kAddressAt);
  PutMedal(GetFlag(record, Medal), out + kMedalAt);
  PutText<15>(record, Speciality, out + kSpecialityAt);
  const char bar = kTemplate[kSecNameAt - 2];
  out[kSecNameAt - 2] = bar;
  out[kFirstNameAt - 2] = bar;
  out[kPatronymicAt - 2] = bar;
  out[kBirthAt - 2] = bar;
  out[kSchoolAt - 2] = bar;
  out[kFinAt - 2] = bar;
  out[kAddressAt - 2] = bar;
  out[kMedalAt - 2] = bar;
  out[kSpecialityAt - 2] = bar;
  return out + kReportLineWithEnd;
}

void AppendReportLine(const Applicant& record, std::string* line) {
  char full[kReportLineWithEnd];
  PutReportLine(record, full);
  line->append(full, kReportLineWidth);
}

namespace {

constexpr size_t kBufferLines = 6000;  // about 1 MiB

void PutLine(std::string_view text, char** end) {
  std::memcpy(*end, text.data(), text.size());
  *end += text.size();
  *(*end)++ = '\r';
  *(*end)++ = '\n';
}

}  // namespace

ReportWriter::ReportWriter(File* report)
    : report_(report), buffer_(new char[kBufferLines * kReportLineWithEnd]) {
  end_ = buffer_.get();
  last_ = buffer_.get() + (kBufferLines - 1) * kReportLineWithEnd;
  PutLine(ReportHeading(), &end_);
  PutLine(RepeatChar('-', kReportRuleWidth), &end_);
}

void ReportWriter::Hand() {
  WriteText(report_, std::string_view(buffer_.get(), end_ - buffer_.get()));
  end_ = buffer_.get();
}

void WriteReport(File* report) {
  ReportWriter writer(report);
  ForEachShownRecord(Table, [&](const Applicant& record) { writer.Put(record); });
  writer.Finish();
}
