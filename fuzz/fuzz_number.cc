// Number parsing: TextNumber, and the console's number entry on arbitrary typed bytes, each
// against an independent reading by strtoll.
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

// Whether s (blanks in front aside) reads as a number, and which, by another road.
bool ReadsAsNumber(std::string s, int32_t* value) {
  size_t i = s.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  std::string sign;
  if (s[i] == '+' || s[i] == '-') sign = s[i++];
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  }
  std::string digits = s.substr(i);
  if (digits.empty()) return false;
  for (char c : digits) {
    if (!IsDigitOf(c, base)) return false;
  }
  errno = 0;
  long long n = std::strtoll((sign + digits).c_str(), nullptr, base);
  if (errno == ERANGE || n < INT32_MIN || n > INT32_MAX) return false;
  *value = static_cast<int32_t>(n);
  return true;
}

// What TextNumber should give.
int32_t ExpectedNumber(const std::string& s) {
  int32_t value = 0;
  return ReadsAsNumber(s, &value) ? value : 0;
}

// The first run of non-blank bytes on the lines that the typed keys make, as the operator's
// editing leaves them: Enter ends a line, Backspace takes back a byte, Esc and DEL clear the
// line, 0 comes with a scan code, other control bytes and bytes past 126 leave no trace. False
// when the keys make no such run.
bool FirstRun(std::string_view keys, std::string* run) {
  std::string line;
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto b = static_cast<uint8_t>(keys[i]);
    if (b == 13) {
      const size_t start = line.find_first_not_of(' ');
      if (start != std::string::npos) {
        *run = line.substr(start, line.find(' ', start) - start);
        return true;
      }
      line.clear();
    } else if (b == 0) {
      ++i;
    } else if (b == 8) {
      if (!line.empty()) line.pop_back();
    } else if (b == 27 || b == 127) {
      line.clear();
    } else if (b >= 32 && line.size() < 126) {
      line.push_back(static_cast<char>(b));
    }
  }
  return false;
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
  std::string run;
  Require(FirstRun(input + "\r", &run), "the entry ended on a run of non-blank bytes");
  int32_t expected = 0;
  const bool is_number = run.size() <= 32 && ReadsAsNumber(run, &expected);
  Require(status == (is_number ? 0 : kIoBadNumber), "a number entry fails exactly on no number");
  Require(value == expected, "the entry gives the run's value, or 0 for no number");
  Require(CursorColumn() >= 1 && CursorColumn() <= 80 && CursorRow() >= 1 && CursorRow() <= 25,
          "the cursor stays on the screen");
  return 0;
}
