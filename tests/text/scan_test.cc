// The scans' small kernels in each form, against what they are to give, byte by byte: the marks of
// four bytes among 16 and the first of them, and a text's first bytes put with zeros after them.
// (The rows' blocks are held to the character-at-a-time conversion in cp866_test.cc.)
#include "text/scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "text/scan_sse2.h"

namespace {

using MarksOf16 = uint32_t (*)(const char*, char, char, char, char);
using ScanFor = size_t (*)(const char*, size_t, char, char, char, char);
using PutPrefix32 = void (*)(const char*, size_t, uint8_t*);

struct Form {
  const char* name;
  MarksOf16 marks_of;
  ScanFor scan_for;
  PutPrefix32 put_prefix;
};

std::vector<Form> Forms() {
  std::vector<Form> forms = {
      {"plain", scan::plain::MarksOf16, scan::plain::ScanFor, scan::plain::PutPrefix32}};
#if defined(__x86_64__)
  forms.push_back({"sse2", scan::sse2::MarksOf16, scan::sse2::ScanFor, scan::sse2::PutPrefix32});
#endif
  return forms;
}

TEST(Scan, MarksAreTheBytesThatAreAnyOfFourAndTheScanFindsTheFirst) {
  std::mt19937 random(5);
  for (const Form& form : Forms()) {
    SCOPED_TRACE(form.name);
    for (int round = 0; round < 2000; ++round) {
      // Bytes of every value, the marks among them often, and a mark at the end for the scan.
      std::string bytes(48, '\0');
      for (char& b : bytes)
        b = static_cast<char>(random() % 3 == 0 ? ",\"\r\n"[random() % 4] : random());
      bytes[47] = '\n';
      for (size_t at = 0; at + 16 <= bytes.size(); at += 16) {
        uint32_t expected = 0;
        for (unsigned i = 0; i < 16; ++i) {
          const char c = bytes[at + i];
          if (c == ',' || c == '"' || c == '\r' || c == '\n') expected |= 1u << i;
        }
        ASSERT_EQ(form.marks_of(bytes.data() + at, ',', '"', '\r', '\n'), expected);
      }
      const size_t from = random() % 32;
      ASSERT_EQ(form.scan_for(bytes.data(), from, ',', '"', '\r', '\n'),
                bytes.find_first_of(std::string(",\"\r\n", 4), from));
    }
  }
}

TEST(Scan, APrefixIsPutWithZerosAfterIt) {
  std::string text(32, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(0x80 + i);
  for (const Form& form : Forms()) {
    for (size_t length = 0; length <= 32; ++length) {
      uint8_t to[32];
      std::fill(std::begin(to), std::end(to), 0xEE);
      form.put_prefix(text.data(), length, to);
      for (size_t i = 0; i < 32; ++i) {
        ASSERT_EQ(to[i], i < length ? static_cast<uint8_t>(text[i]) : 0)
            << form.name << ", " << length << " bytes, byte " << i;
      }
    }
  }
}

}  // namespace
