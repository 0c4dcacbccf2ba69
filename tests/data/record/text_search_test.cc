// find's search of the records' texts, under every instruction set this processor has, held to
// the plain rule: a record holds a text when one of its six text values, folded for search, holds
// the folded text. Records of few letters in both cases (Е, е, Ё and ё among them, which fold to
// one), damaged lengths and bytes after the values that hold the text themselves; texts of one
// byte, of a field's length and longer, taken from the records and made up; blocks of every
// length, so that the kernels' pieces end anywhere.
#include "data/record/text_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "data/record/applicant.h"
#include "data/record/record_blocks.h"
#include "text/cp866.h"
#include "text/isa.h"
#include "text/text.h"

namespace {

constexpr TextField kTexts[] = {SecName, FirstName, Patronymic, School, Address, Speciality};

bool HoldsByTheRule(const Applicant& record, const std::string& text) {
  const std::string folded = FoldForSearch(text);
  for (const TextField& field : kTexts) {
    if (FoldForSearch(std::string(GetText(record, field))).find(folded) != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST(TextSearch, ABlockOfRecordsHoldsTheTextWhereTheRuleSaysUnderEveryInstructionSet) {
  std::mt19937 random(7);
  const std::string letters = cp866::FromUtf8("еЕёЁкКzZ №");
  constexpr int kRecords = 300;
  // The block as the reader has it: the records, then bytes that a kernel may read.
  std::vector<uint8_t> block(size_t{kRecords} * kApplicantSize + kBlockSlack);
  auto* records = reinterpret_cast<Applicant*>(block.data());
  for (uint8_t& b : block) b = static_cast<uint8_t>(letters[random() % letters.size()]);
  for (int i = 0; i < kRecords; ++i) {
    for (const TextField& f : kTexts) {
      records[i].bytes[f.offset] =
          static_cast<uint8_t>(random() % 10 == 0 ? 255 : random() % (f.capacity + 1));
    }
  }
  std::vector<std::string> texts = {"", "к", "ЁЁ", "ее", cp866::FromUtf8("№№№"), "zz"};
  texts.push_back(std::string(25, 'z'));
  texts.push_back(std::string(26, 'z'));
  for (int i = 0; i < 40; ++i) {
    const TextField f = kTexts[random() % std::size(kTexts)];
    const std::string_view value = GetText(records[random() % kRecords], f);
    if (value.empty()) continue;
    const size_t from = random() % value.size();
    std::string part(value.substr(from, 1 + random() % (value.size() - from)));
    for (char& c : part) {
      if (random() % 2 == 0) c = static_cast<char>(UpperCp866(std::string(1, c))[0]);
    }
    texts.push_back(part);
  }
  for (std::string& text : texts) text = cp866::FromUtf8(cp866::ToUtf8(text));
  for (const Isa isa : IsasHere()) {
    const ScopedIsa active(isa);
    for (const std::string& text : texts) {
      SCOPED_TRACE(std::string(IsaName(isa)) + ": \"" + cp866::ToUtf8(text) + "\"");
      const TextSought sought = SeekText(text);
      for (const int count : {kRecords, 1, 2, 33, 97}) {
        const int first = static_cast<int>(random() % (kRecords - count + 1));
        std::vector<int64_t> expected;
        for (int i = 0; i < count; ++i) {
          EXPECT_EQ(HoldsText(sought, records[first + i]),
                    HoldsByTheRule(records[first + i], text));
          if (HoldsByTheRule(records[first + i], text)) expected.push_back(i);
        }
        std::vector<int64_t> found;
        FindHolding(sought, records + first, count, &found);
        ASSERT_EQ(found, expected) << count << " records from " << first;
      }
    }
  }
}

}  // namespace
