// The whole-text conversion from UTF-8 to CP866, which checks its input 16 or 32 bytes at a
// time, and the steps of 32 and 64 that a scan converts by, against the conversion that goes a
// character at a time: the same bytes, and the same refusals, by every way that this processor
// has, for every character and every malformed form at every place in a step and across two.
#include "text/cp866.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "text/cp866_steps.h"

namespace {

// What FromUtf8Prefix makes of text whole, or "refused" when it stops short.
std::string ByPrefix(std::string_view text) {
  std::string out(text.size() + 1, '\0');
  const cp866::Utf8Prefix p = cp866::FromUtf8Prefix(text, out.data());
  if (p.read != text.size()) return "refused";
  out.resize(p.written);
  return out;
}

// The ways of FromUtf8Whole that this processor has.
std::vector<cp866::WholeSteps> WaysHere() {
  std::vector<cp866::WholeSteps> ways = {cp866::WholeSteps::kCharacters};
  if (cp866::FastestWholeSteps() >= cp866::WholeSteps::kSsse3) {
    ways.push_back(cp866::WholeSteps::kSsse3);
  }
  if (cp866::FastestWholeSteps() >= cp866::WholeSteps::kAvx2) {
    ways.push_back(cp866::WholeSteps::kAvx2);
  }
  return ways;
}

std::string ByWhole(cp866::WholeSteps way, const std::string& text) {
  // Bytes after the text that FromUtf8Whole reads, none of which may count.
  const std::string padded = text + std::string(cp866::kFromUtf8WholeReadsPast, '\xBF');
  std::string out(text.size() + cp866::kFromUtf8WholeReadsPast, '\0');
  size_t written = 0;
  if (!cp866::FromUtf8WholeBy(way, std::string_view(padded).substr(0, text.size()), out.data(),
                              &written)) {
    return "refused";
  }
  out.resize(written);
  return out;
}

#if defined(__x86_64__)
// text by RussianStep32 alone, 32 bytes a step, or "refused" where a step refuses.
[[gnu::target("avx2,popcnt")]] std::string ByRussianSteps(const std::string& text) {
  const std::string padded = text + std::string(34, '\xBF');
  const auto* in = reinterpret_cast<const uint8_t*>(padded.data());
  std::string out(text.size() + 32, '\0');
  size_t at = 0;
  cp866::RussianStep step;
  for (size_t base = 0; base < text.size(); base += 32) {
    const size_t n = std::min<size_t>(32, text.size() - base);
    if (!cp866::RussianStep32(in + base, n == 32 ? ~0u : (1u << n) - 1, out.data() + at, &step)) {
      return "refused";
    }
    at += static_cast<size_t>(__builtin_popcount(step.starts));
  }
  if (step.carry != 0) return "refused";
  out.resize(at);
  return out;
}

// The same by RussianStep64Of, 64 bytes a step.
[[gnu::target("avx512f,avx512bw,avx512vbmi2,popcnt")]] std::string ByRussianSteps64(
    const std::string& text) {
  const std::string padded = text + std::string(66, '\xBF');
  const auto* in = reinterpret_cast<const uint8_t*>(padded.data());
  std::string out(text.size() + 64, '\0');
  size_t at = 0;
  cp866::RussianStep64 step;
  for (size_t base = 0; base < text.size(); base += 64) {
    const size_t n = std::min<size_t>(64, text.size() - base);
    const uint64_t in_text = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    if (!cp866::RussianStep64Of(in + base, in_text, out.data() + at, &step)) return "refused";
    at += static_cast<size_t>(__builtin_popcountll(step.starts));
  }
  if (step.carry != 0) return "refused";
  out.resize(at);
  return out;
}

#endif

// Whether this processor has what RussianStep64Of takes.
bool HasAvx512Steps() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

// True when text is well formed and holds only ASCII, the Russian letters and "№".
bool OnlyRussian(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const Utf8Char u = DecodeUtf8(text.substr(i));
    if (u.kind != Utf8Char::kCharacter) return false;
    const char32_t c = u.c;
    if (!(c < 0x80 || (c >= 0x410 && c <= 0x44F) || c == 0x401 || c == 0x451 || c == 0x2116)) {
      return false;
    }
    i += u.length;
  }
  return true;
}

// Every form put after 0 to 130 bytes of ASCII or of Cyrillic, and before a little more, so that
// it falls at every place of a step of 16, 32 or 64 and across the step after it.
TEST(FromUtf8Whole, AgreesWithTheCharacterAtATimeWay) {
  std::vector<std::string> forms = {
      "\x80",
      "\xBF",
      "\xC0\x80",
      "\xC1\xBF",
      "\xC2",
      "\xD0",
      "\xD0\x41",
      "\xD0\xD0\x90",
      "\xE0\x80\x80",
      "\xE0\x9F\xBF",
      "\xE2\x84",
      "\xE2\x84\x41",
      "\xED\xA0\x80",
      "\xF0\x9F\x98\x80",
      "\xF4\x8F\xBF\xBF",
      "\xF8\x88\x80\x80\x80",
      "\xFF",
      "\xFE",
      "\xD0\x90\xBF",
      "\xE2\x94\x80\x80",
  };
  for (char32_t c = 0; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string utf8;
    cp866::AppendUtf8(c, &utf8);
    uint8_t b = 0;
    // Every character CP866 has, and a sample of the others.
    if (cp866::FromUnicode(c, &b) || c % 97 == 0) forms.push_back(utf8);
  }
  int wrong = 0;
  for (const cp866::WholeSteps way : WaysHere()) {
    for (const std::string& form : forms) {
      for (const std::string_view pad : {std::string_view("a"), std::string_view("я")}) {
        // Past 65 bytes only the steps of 64 have places left to reach.
        const size_t most_before = way == cp866::WholeSteps::kAvx2 && HasAvx512Steps() ? 130 : 65;
        for (size_t before = 0; before <= most_before && wrong < 10; ++before) {
          std::string text;
          for (size_t i = 0; i < before; i += pad.size()) text += pad;
          text += form;
          for (const std::string_view after : {"", "z", "ё 1", "№ 34, Школа"}) {
            const std::string whole = text + std::string(after);
            const std::string theirs = ByPrefix(whole);
            const std::string ours = before > 65 ? theirs : ByWhole(way, whole);
            if (ours != theirs) {
              ++wrong;
              ADD_FAILURE() << "way " << static_cast<int>(way) << ", "
                            << testing::PrintToString(whole) << ": " << testing::PrintToString(ours)
                            << " where the other way gives " << testing::PrintToString(theirs);
            }
#if defined(__x86_64__)
            // The steps of 32 alone take every such text and no other.
            if (way == cp866::WholeSteps::kAvx2) {
              const std::string expected = OnlyRussian(whole) ? theirs : "refused";
              const std::string steps = before > 65 ? expected : ByRussianSteps(whole);
              if (steps != expected) {
                ++wrong;
                ADD_FAILURE() << "steps of 32, " << testing::PrintToString(whole) << ": "
                              << testing::PrintToString(steps);
              }
              if (HasAvx512Steps() && ByRussianSteps64(whole) != expected) {
                ++wrong;
                ADD_FAILURE() << "steps of 64, " << testing::PrintToString(whole) << ": "
                              << testing::PrintToString(ByRussianSteps64(whole));
              }
            }
#endif
          }
        }
      }
    }
  }
}

TEST(FromUtf8Whole, ConvertsALongMixedText) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Школа № 34 г. Москва, ул. Молодёжная; ║═╗ ";
  std::string letters;
  for (int i = 0; i < 20; ++i) letters += "Ёлка ёжик, Миронов Пётр Иванович 2003 ";
  for (const cp866::WholeSteps way : WaysHere()) {
    for (const std::string& t : {text, letters}) {
      EXPECT_EQ(ByWhole(way, t), ByPrefix(t)) << static_cast<int>(way);
      EXPECT_NE(ByWhole(way, t), "refused") << static_cast<int>(way);
    }
    EXPECT_EQ(ByWhole(way, ""), "");
  }
}

}  // namespace
