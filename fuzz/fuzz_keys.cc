// The terminal's input bytes through the key decoder, and UTF-8 text through the CP866
// conversion. Whatever the bytes, only the console's key bytes come out: printable ASCII, CP866
// bytes 128-255, the control bytes 1-31 but for 3, 10, 12 and 26, and 0 only before a PC scan
// code.
// How the bytes are cut into reads makes no difference, so a sequence split between two reads
// never leaks its tail as typed characters; and whole keys typed one after another give exactly
// their own bytes, one after another, so that no unknown sequence leaks either.
//
// Input: a first byte of switches, then the terminal's bytes.
//   bit 0  the terminal sends CP866 instead of UTF-8
//   bit 1  the decoder first learns terminfo strings: a count (mod 4), then for each a
//          capability (an index) and a length (mod 9) followed by that many bytes
//   bit 2  the bytes pick whole keys from the table below instead (a UTF-8 terminal)
//   bits 3-7  the size of the reads, less one, for the second way of cutting the input
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.h"
#include "fuzz/fuzz_common.h"
#include "text/cp866.h"

namespace {

// The PC scan codes that a 0 byte may come before: Shift+Tab; Alt with the letters, digits and
// the Russian layout's letter keys; F1-F12 plain, with Shift, Ctrl and Alt; the cursor and
// editing keys, and those with Ctrl.
bool IsScanCode(uint8_t c) {
  return c == 15 || (c >= 16 && c <= 27) || (c >= 30 && c <= 41) || (c >= 44 && c <= 52) ||
         (c >= 59 && c <= 68) || (c >= 71 && c <= 73) || c == 75 || c == 77 ||
         (c >= 79 && c <= 113) || (c >= 115 && c <= 140);
}

// True when bytes are only what the console promises; *at tells where they are not.
bool AreConsoleKeyBytes(std::string_view bytes, size_t* at) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    *at = i;
    if (b == 0) {
      if (i + 1 == bytes.size() || !IsScanCode(static_cast<uint8_t>(bytes[i + 1]))) return false;
      ++i;
    } else if (b == 3 || b == 10 || b == 12 || b == 26 || b == 127) {
      return false;
    }
  }
  return true;
}

struct Result {
  std::string bytes;
  bool brk = false;
  bool redraw = false;
  bool suspend = false;
  bool operator==(const Result&) const = default;
};

struct Learned {
  std::string capability;
  std::string sequence;
};

// Feeds input in reads of at most read_size bytes (0: all in one), then lets the Esc delay pass.
Result Decode(std::string_view input, size_t read_size, bool utf8,
              const std::vector<Learned>& learned) {
  KeyDecoder d;
  StartKeyDecoder(&d, utf8);
  for (const Learned& k : learned) LearnTerminfoKey(&d, k.capability, k.sequence);
  DecodedKeys out;
  if (read_size == 0) read_size = input.size() + 1;
  for (size_t at = 0; at < input.size(); at += read_size) {
    DecodeKeys(&d, input.substr(at, read_size), &out);
    Require(d.pending.size() <= 64, "the bytes held for their rest stay few");
  }
  DecodeKeysTimeout(&d, &out);
  Require(!KeysPending(d), "the end of the Esc delay resolves everything held");
  return {out.bytes, out.brk, out.redraw, out.suspend};
}

// Whole keys as a terminal sends them, and what each is on the console: a PC scan code after 0
// for a key without a character code, nothing for a key the console has no code for.
struct WholeKey {
  std::string_view sent;
  std::string_view console;
};
constexpr WholeKey kWholeKeys[] = {
    {"a", "a"},
    {"~", "~"},
    {"[", "["},
    {"\r", "\r"},
    {"\n", "\r"},
    {"\x7f", "\b"},
    {"\b", "\b"},
    {"\t", "\t"},
    {"\x01", "\x01"},
    {"\x1b\x1b[A", ""},             // Alt+Up: no code
    {"\x1b[A", {"\0H", 2}},         // Up, xterm
    {"\x1bOA", {"\0H", 2}},         // Up, application mode
    {"\x1b[1;5A", ""},              // Ctrl+Up: no code
    {"\x1b[1;5D", {"\0s", 2}},      // Ctrl+Left
    {"\x1bOd", {"\0s", 2}},         // Ctrl+Left, rxvt
    {"\x1b[H", {"\0G", 2}},         // Home
    {"\x1b[4~", {"\0O", 2}},        // End, VT220
    {"\x1b[6~", {"\0Q", 2}},        // Page Down
    {"\x1b[3~", {"\0S", 2}},        // Delete
    {"\x1b[2;2~", {"\0R", 2}},      // Shift+Insert
    {"\x1bOP", {"\0;", 2}},         // F1
    {"\x1b[[A", {"\0;", 2}},        // F1, Linux console
    {"\x1b[15~", {"\0?", 2}},       // F5
    {"\x1b[24;5~", {"\0\x8a", 2}},  // Ctrl+F12
    {"\x1b[Z", {"\0\x0f", 2}},      // Shift+Tab
    {"\x1b[E", ""},                 // keypad 5: no code
    {"\x1bOE", ""},
    {"\x1bOp", "0"},        // keypad 0, application mode
    {"\x1bOM", "\r"},       // keypad Enter
    {"\x1bx", {"\0-", 2}},  // Alt+x
    {"\x1b"
     "5",
     {"\0|", 2}},                     // Alt+5
    {"\x1b\xd0\xb9", {"\0\x10", 2}},  // Alt+й
    {"\x1b[200~", ""},                // bracketed paste start: not a key
    {"\x1b[?1;2c", ""},               // a device attribute report
    {"\x1b[999999~", ""},
    {"\x1b[1;17A", ""},
    {"\x1b[12;3;4~", ""},
    {"\x1b[[Z", ""},
    {"\xd0\xaf", "\x9f"},      // Я
    {"\xd1\x91", "\xf1"},      // ё
    {"\xe2\x94\x82", "\xb3"},  // │
    {"\xe2\x82\xac", ""},      // €: not in CP866
    {"\xc0\xaf", ""},          // an overlong '/'
    {"\xc1\x81", ""},          // an overlong 'A'
    {"\xe0\x80\x9b", ""},      // an overlong Esc
    {"\xed\xa0\x80", ""},      // a surrogate
    {"\xf4\x90\x80\x80", ""},  // past U+10FFFF
    {"\xff", ""},
    {"\x80", ""},
};
constexpr size_t kWholeKeyCount = sizeof(kWholeKeys) / sizeof(kWholeKeys[0]);

// What FromUtf8 should keep of text: its ASCII characters other than '?', in order, since every
// other character comes out as a byte of 128 or more or as '?'.
std::string AsciiOf(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (static_cast<uint8_t>(c) < 0x80 && c != '?') kept.push_back(c);
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t switches = data[0];
  const bool utf8 = (switches & 1) == 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<Learned> learned;
  if ((switches & 2) != 0 && !rest.empty()) {
    const std::vector<std::string>& names = TerminfoKeyCapabilities();
    const int count = static_cast<uint8_t>(rest[0]) % 4;
    rest.remove_prefix(1);
    for (int i = 0; i < count && rest.size() >= 2; ++i) {
      const std::string& name = names[static_cast<uint8_t>(rest[0]) % names.size()];
      const size_t length = std::min<size_t>(static_cast<uint8_t>(rest[1]) % 9, rest.size() - 2);
      learned.push_back({name, std::string(rest.substr(2, length))});
      rest.remove_prefix(2 + length);
    }
  }

  std::string input(rest);
  Result want;
  const bool whole_keys = (switches & 4) != 0 && utf8 && learned.empty();
  if (whole_keys) {
    input.clear();
    for (char pick : rest) {
      const WholeKey& key = kWholeKeys[static_cast<uint8_t>(pick) % kWholeKeyCount];
      input += key.sent;
      want.bytes += key.console;
    }
  }

  const Result at_once = Decode(input, 0, utf8, learned);
  size_t at = 0;
  Require(AreConsoleKeyBytes(at_once.bytes, &at), "only the console's key bytes come out");
  Require(Decode(input, 1, utf8, learned) == at_once, "byte by byte as all at once");
  Require(Decode(input, (switches >> 3) + 1, utf8, learned) == at_once,
          "in reads of any size as all at once");
  if (whole_keys) Require(at_once == want, "whole keys give their own bytes, one after another");

  // The conversion of UTF-8 text keeps its ASCII and makes nothing else ASCII.
  Require(AsciiOf(cp866::FromUtf8(rest)) == AsciiOf(rest),
          "UTF-8 to CP866 makes no ASCII out of other bytes");
  return 0;
}
