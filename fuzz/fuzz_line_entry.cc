// Line entry on arbitrary key bytes: the entry gives exactly what the editing rules make of the
// keys, never more than 126 bytes and never a byte that cannot be typed into a line.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_common.h"

namespace {

// The line that the keys up to the first Enter make, by the editing rules.
std::string ExpectedLine(const std::string& keys) {
  std::string line;
  for (size_t i = 0; i < keys.size(); ++i) {
    auto key = static_cast<uint8_t>(keys[i]);
    if (key == 13) break;
    if (key == 0) {
      ++i;  // the scan code of a key without a character code
    } else if (key == 8) {
      if (!line.empty()) line.pop_back();
    } else if (key == 27 || key == 127) {
      line.clear();
    } else if (key >= 32 && line.size() < 126) {
      line.push_back(static_cast<char>(key));
    }
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string keys(reinterpret_cast<const char*>(data), size);
  keys += "\r";
  StartFuzzConsole(keys);
  std::string text;
  try {
    text = ReadText(255);
    EndEntryLine();
  } catch (const ScriptKeysRanOut&) {
    return 0;  // the final Enter was taken as the scan code of a key
  } catch (const ScriptProgramEnded&) {
    return 0;
  }
  Require(text == ExpectedLine(keys), "the entry is what the editing rules make of the keys");
  Require(text.size() <= 126, "at most 126 bytes");
  for (char c : text) {
    auto b = static_cast<uint8_t>(c);
    Require((b >= 32 && b != 127), "only typeable bytes");
  }
  Require(CursorColumn() == 1, "Enter ends the line");
  return 0;
}
