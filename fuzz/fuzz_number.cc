// Number parsing: TextNumber against an independent reading by strtoll, and the console's number
// entry on arbitrary typed bytes.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_common.h"
#include "text/text.h"

namespace {

bool IsDigitOf(char c, int base) {
  if (c >= '0' && c <= '9') return true;
  return base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// What TextNumber should give, by another road.
int32_t ExpectedNumber(std::string s) {
  size_t i = s.find_first_not_of(' ');
  if (i == std::string::npos) return 0;
  std::string sign;
  if (s[i] == '+' || s[i] == '-') sign = s[i++];
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  }
  std::string digits = s.substr(i);
  if (digits.empty()) return 0;
  for (char c : digits) {
    if (!IsDigitOf(c, base)) return 0;
  }
  errno = 0;
  long long value = std::strtoll((sign + digits).c_str(), nullptr, base);
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  Require(TextNumber(input) == ExpectedNumber(input), "TextNumber agrees with strtoll");

  StartFuzzConsole(input + "\r");
  int32_t value = -1;
  int status = -1;
  try {
    value = ReadNumber();
    status = TakeIoStatus();
    EndEntryLine();
  } catch (const ScriptKeysRanOut&) {
    return 0;  // only blanks and empty lines: the entry still waits for its number
  } catch (const ScriptProgramEnded&) {
    return 0;
  }
  Require(status == 0 || status == kIoBadNumber, "a number entry fails only as a bad number");
  Require(status == 0 || value == 0, "a failed number entry gives 0");
  Require(CursorColumn() >= 1 && CursorColumn() <= 80 && CursorRow() >= 1 && CursorRow() <= 25,
          "the cursor stays on the screen");
  return 0;
}
