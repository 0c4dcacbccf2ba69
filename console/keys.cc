#include "console/keys.h"

#include <cstdint>

#include "text/cp866.h"
#include "text/utf8.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The Keys table: what each key becomes on the console.

// Keys that terminals send as escape sequences.
enum class Key : uint8_t {
  kNone,  // a key the console has no code for (keypad 5, Ctrl+Up, ...): its sequence is dropped
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kHome,
  kUp,
  kPageUp,
  kLeft,
  kRight,
  kEnd,
  kDown,
  kPageDown,
  kInsert,
  kDelete,
  kBackTab,
};

// Modifier bits, numbered as xterm does (its modifier parameter minus one).
constexpr uint8_t kShift = 1;
constexpr uint8_t kAlt = 2;
constexpr uint8_t kCtrl = 4;

// A key press read from a sequence. Keypad keys in application mode stand for a character.
struct KeyPress {
  Key key = Key::kNone;
  uint8_t modifiers = 0;
  char character = 0;  // when not 0, the press is this character and key is kNone
};

// The PC BIOS scan codes that follow the 0 byte. 0 here: no code, the key is dropped. Shift
// with a cursor or editing key gives the key's own code, as on a PC.
struct ScanCodes {
  Key key;
  uint8_t plain, shift, ctrl, alt;
};
constexpr ScanCodes kScanCodes[] = {
    {Key::kF1, 59, 84, 94, 104},     {Key::kF2, 60, 85, 95, 105},
    {Key::kF3, 61, 86, 96, 106},     {Key::kF4, 62, 87, 97, 107},
    {Key::kF5, 63, 88, 98, 108},     {Key::kF6, 64, 89, 99, 109},
    {Key::kF7, 65, 90, 100, 110},    {Key::kF8, 66, 91, 101, 111},
    {Key::kF9, 67, 92, 102, 112},    {Key::kF10, 68, 93, 103, 113},
    {Key::kF11, 133, 135, 137, 139}, {Key::kF12, 134, 136, 138, 140},
    {Key::kHome, 71, 71, 119, 0},    {Key::kUp, 72, 72, 0, 0},
    {Key::kPageUp, 73, 73, 132, 0},  {Key::kLeft, 75, 75, 115, 0},
    {Key::kRight, 77, 77, 116, 0},   {Key::kEnd, 79, 79, 117, 0},
    {Key::kDown, 80, 80, 0, 0},      {Key::kPageDown, 81, 81, 118, 0},
    {Key::kInsert, 82, 82, 0, 0},    {Key::kDelete, 83, 83, 0, 0},
    {Key::kBackTab, 15, 15, 0, 0},
};

// Alt with a letter, digit, '-' or '=' key: the key's scan code. A row of keys has consecutive
// codes. Letters count in either case; a Cyrillic letter by its place on the Russian keyboard.
struct AltRow {
  std::string_view keys;  // CP866
  uint8_t first_scan;
};
constexpr AltRow kAltRows[] = {
    {"QWERTYUIOP", 16},
    {"qwertyuiop", 16},
    {"ASDFGHJKL", 30},
    {"asdfghjkl", 30},
    {"ZXCVBNM", 44},
    {"zxcvbnm", 44},
    {"1234567890-=", 120},
    {"ЙЦУКЕНГШЩЗХЪ"_cp866, 16},
    {"йцукенгшщзхъ"_cp866, 16},
    {"ФЫВАПРОЛДЖЭ"_cp866, 30},
    {"фывапролджэ"_cp866, 30},
    {"ЯЧСМИТЬБЮ"_cp866, 44},
    {"ячсмитьбю"_cp866, 44},
    {"Ё"_cp866, 41},  // the key left of 1
    {"ё"_cp866, 41},
};

// A key sent as one ASCII byte, appended to *out: itself, but Enter comes as CR or LF and the
// erase key as DEL or ^H, Ctrl-C is the break, Ctrl-L the redraw and Ctrl-Z the suspend, and NUL
// means nothing.
constexpr uint8_t kEscape = 27;
void AppendByteKey(uint8_t c, DecodedKeys* out) {
  switch (c) {
    case 3:
      out->brk = true;
      break;
    case 12:
      out->redraw = true;
      break;
    case 26:
      out->suspend = true;
      break;
    case '\r':
    case '\n':
      out->bytes.push_back('\r');
      break;
    case 0x7F:
    case '\b':
      out->bytes.push_back('\b');
      break;
    case 0:
      break;
    default:
      out->bytes.push_back(static_cast<char>(c));
  }
}

// The terminfo key capabilities after kf1..kf63, and the presses they name. kf13 to kf63 follow
// the xterm layout: twelve keys each with Shift, Ctrl, Ctrl+Shift, Alt, Alt+Shift.
struct NamedCapability {
  std::string_view name;
  KeyPress press = {};
};
constexpr NamedCapability kNamedCapabilities[] = {
    {"khome", {Key::kHome}},
    {"kend", {Key::kEnd}},
    {"kpp", {Key::kPageUp}},
    {"knp", {Key::kPageDown}},
    {"kich1", {Key::kInsert}},
    {"kdch1", {Key::kDelete}},
    {"kcuu1", {Key::kUp}},
    {"kcud1", {Key::kDown}},
    {"kcub1", {Key::kLeft}},
    {"kcuf1", {Key::kRight}},
    {"kcbt", {Key::kBackTab}},
    {"kLFT5", {Key::kLeft, kCtrl}},
    {"kRIT5", {Key::kRight, kCtrl}},
    {"kHOM5", {Key::kHome, kCtrl}},
    {"kEND5", {Key::kEnd, kCtrl}},
    {"kPRV5", {Key::kPageUp, kCtrl}},
    {"kNXT5", {Key::kPageDown, kCtrl}},
};
constexpr int kFunctionKeyCapabilities = 63;

KeyPress CapabilityPress(int index) {
  if (index >= kFunctionKeyCapabilities)
    return kNamedCapabilities[index - kFunctionKeyCapabilities].press;
  constexpr uint8_t kGroupModifiers[] = {0, kShift, kCtrl, kCtrl | kShift, kAlt, kAlt | kShift};
  auto key = static_cast<Key>(static_cast<int>(Key::kF1) + index % 12);
  return {key, kGroupModifiers[index / 12]};
}

// The console bytes of a press, appended to *out; nothing for a key without a code.
void AppendPress(const KeyPress& press, std::string* out) {
  if (press.character != 0) {
    if (press.modifiers == 0) out->push_back(press.character);
    return;
  }
  for (const ScanCodes& row : kScanCodes) {
    if (row.key != press.key) continue;
    uint8_t scan = press.modifiers == 0        ? row.plain
                   : press.modifiers == kShift ? row.shift
                   : press.modifiers == kCtrl  ? row.ctrl
                   : press.modifiers == kAlt   ? row.alt
                                               : 0;
    if (scan != 0) {
      out->push_back('\0');
      out->push_back(static_cast<char>(scan));
    }
    return;
  }
}

// Alt with the key of CP866 byte b, appended to *out; nothing for a key without an Alt code.
void AppendAlt(uint8_t b, std::string* out) {
  for (const AltRow& row : kAltRows) {
    size_t at = row.keys.find(static_cast<char>(b));
    if (at == std::string_view::npos) continue;
    out->push_back('\0');
    out->push_back(static_cast<char>(row.first_scan + at));
    return;
  }
}

// ---------------------------------------------------------------------------------------------
// Sequences: CSI (Esc [) and SS3 (Esc O) in the xterm, VT220, Linux console and rxvt forms.

// CSI n ~ and the rxvt forms CSI n $ ^ @: the key of n. rxvt and the Linux console send Shift+F3
// to Shift+F10 as 25 to 34 (their Shift+F1 and F2 are F11 and F12).
struct NumberedKey {
  int number;
  Key key;
  uint8_t modifiers = 0;
};
constexpr NumberedKey kTildeKeys[] = {
    {1, Key::kHome},        {2, Key::kInsert},      {3, Key::kDelete},      {4, Key::kEnd},
    {5, Key::kPageUp},      {6, Key::kPageDown},    {7, Key::kHome},        {8, Key::kEnd},
    {11, Key::kF1},         {12, Key::kF2},         {13, Key::kF3},         {14, Key::kF4},
    {15, Key::kF5},         {17, Key::kF6},         {18, Key::kF7},         {19, Key::kF8},
    {20, Key::kF9},         {21, Key::kF10},        {23, Key::kF11},        {24, Key::kF12},
    {25, Key::kF3, kShift}, {26, Key::kF4, kShift}, {28, Key::kF5, kShift}, {29, Key::kF6, kShift},
    {31, Key::kF7, kShift}, {32, Key::kF8, kShift}, {33, Key::kF9, kShift}, {34, Key::kF10, kShift},
};

// CSI and SS3 sequences ending in a letter: the key of the letter.
struct LetterKey {
  char letter;
  Key key;
};
constexpr LetterKey kLetterKeys[] = {
    {'A', Key::kUp},   {'B', Key::kDown}, {'C', Key::kRight}, {'D', Key::kLeft},
    {'H', Key::kHome}, {'F', Key::kEnd},  {'E', Key::kNone},  // keypad 5
    {'P', Key::kF1},   {'Q', Key::kF2},   {'R', Key::kF3},    {'S', Key::kF4},
};

// The numeric keypad in application mode (SS3 and a letter): the character of the key.
constexpr std::string_view kKeypadFinals = "pqrstuvwxyMjklmnoX";
constexpr std::string_view kKeypadCharacters = "0123456789\r*+,-./=";

// Sequences whose parameters run longer than this are garbage, dropped up to their final byte.
constexpr size_t kLongestSequence = 32;

bool IsParameterByte(uint8_t c) { return c >= 0x20 && c <= 0x3F && c != '$'; }
bool IsFinalByte(uint8_t c) { return (c >= 0x40 && c <= 0x7E) || c == '$'; }

// How the bytes at the start of the input read as a sequence.
struct Match {
  enum Kind {
    kNotSequence,  // not a CSI, SS3 or learned sequence (a lone Esc or Esc and a character)
    kNeedMore,     // the start of one; the rest may still come
    kKey,          // the sequence of press
    kUnknown,      // an unknown sequence, or one cut off: length bytes to drop
    kOverlong,     // garbage: length bytes to drop, and the rest up to a final byte
  } kind = kNotSequence;
  size_t length = 0;
  KeyPress press = {};
};

// Reads "", "n" or "n;m" into *n (0 when absent) and the modifiers of m into *modifiers.
bool ParseParameters(std::string_view p, int* n, uint8_t* modifiers) {
  int values[2] = {0, 0};
  int count = 0;
  bool digits = false;
  for (char c : p) {
    if (c == ';') {
      if (count == 1 || !digits) return false;
      count = 1;
      digits = false;
    } else if (c >= '0' && c <= '9') {
      if (values[count] > 999) return false;
      values[count] = values[count] * 10 + (c - '0');
      digits = true;
    } else {
      return false;
    }
  }
  if (count == 1 && !digits) return false;
  *n = values[0];
  *modifiers = 0;
  if (count == 1) {
    if (values[1] < 1 || values[1] > 16) return false;
    *modifiers = static_cast<uint8_t>(values[1] - 1);
  }
  return true;
}

// The press of a letter-final sequence with parameters p: "", "1;m", or "m" as older xterms and
// some others send the modifier alone.
bool LetterPress(std::string_view p, char final, KeyPress* press) {
  int n = 0;
  uint8_t modifiers = 0;
  if (!ParseParameters(p, &n, &modifiers)) return false;
  if (p.find(';') == std::string_view::npos && n > 1) {
    if (n > 16) return false;
    modifiers = static_cast<uint8_t>(n - 1);
  } else if (n > 1) {
    return false;
  }
  for (const LetterKey& k : kLetterKeys) {
    if (k.letter == final) {
      *press = {k.key, modifiers};
      return true;
    }
  }
  return false;
}

bool CsiPress(std::string_view p, char final, KeyPress* press) {
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    int n = 0;
    uint8_t modifiers = 0;
    if (!ParseParameters(p, &n, &modifiers)) return false;
    if (final == '$') modifiers |= kShift;
    if (final == '^') modifiers |= kCtrl;
    if (final == '@') modifiers |= kCtrl | kShift;
    for (const NumberedKey& k : kTildeKeys) {
      if (k.number == n) {
        *press = {k.key, static_cast<uint8_t>(modifiers | k.modifiers)};
        return true;
      }
    }
    return false;
  }
  if (final == 'Z' && p.empty()) {
    *press = {Key::kBackTab};
    return true;
  }
  // rxvt: Shift with the arrows.
  constexpr std::string_view kShiftArrows = "abcd";
  constexpr Key kArrows[] = {Key::kUp, Key::kDown, Key::kRight, Key::kLeft};
  if (size_t at = kShiftArrows.find(final); at != std::string_view::npos && p.empty()) {
    *press = {kArrows[at], kShift};
    return true;
  }
  return LetterPress(p, final, press);
}

bool Ss3Press(std::string_view p, char final, KeyPress* press) {
  if (p.empty()) {
    if (size_t at = kKeypadFinals.find(final); at != std::string_view::npos) {
      *press = {Key::kNone, 0, kKeypadCharacters[at]};
      return true;
    }
    // rxvt: Ctrl with the arrows.
    constexpr std::string_view kCtrlArrows = "abcd";
    constexpr Key kArrows[] = {Key::kUp, Key::kDown, Key::kRight, Key::kLeft};
    if (size_t at = kCtrlArrows.find(final); at != std::string_view::npos) {
      *press = {kArrows[at], kCtrl};
      return true;
    }
  }
  return LetterPress(p, final, press);
}

// Esc [ ... : the CSI at the start of b (which starts with Esc [).
Match MatchCsi(std::string_view b, bool final_call) {
  if (b.size() == 2) return final_call ? Match{Match::kUnknown, 2} : Match{Match::kNeedMore};
  if (b[2] == '[') {  // the Linux console's F1 to F5: Esc [ [ A to E
    if (b.size() == 3) return final_call ? Match{Match::kUnknown, 3} : Match{Match::kNeedMore};
    auto c = static_cast<uint8_t>(b[3]);
    if (c >= 'A' && c <= 'E') {
      return {Match::kKey, 4, {static_cast<Key>(static_cast<int>(Key::kF1) + (c - 'A'))}};
    }
    return {Match::kUnknown, c >= 0x20 && c <= 0x7E ? size_t{4} : size_t{3}};
  }
  size_t i = 2;
  while (i < b.size() && IsParameterByte(static_cast<uint8_t>(b[i]))) ++i;
  // Parameters longer than any key's are garbage, whether their final byte has come in this read
  // or is still to come: the reads must not decide what they are.
  if (i > kLongestSequence) return {Match::kOverlong, i};
  if (i == b.size()) return final_call ? Match{Match::kUnknown, i} : Match{Match::kNeedMore};
  auto c = static_cast<uint8_t>(b[i]);
  if (!IsFinalByte(c)) return {Match::kUnknown, i};  // cut off by a control or a non-ASCII byte
  Match m{Match::kUnknown, i + 1};
  if (CsiPress(b.substr(2, i - 2), static_cast<char>(c), &m.press)) m.kind = Match::kKey;
  return m;
}

// Esc O ... : the SS3 at the start of b (which starts with Esc O). Esc O alone at the end of the
// wait, or followed by what cannot continue it, is Alt+O.
Match MatchSs3(std::string_view b, bool final_call) {
  size_t i = 2;
  while (i < b.size() && b[i] >= 0x30 && b[i] <= 0x3F) ++i;
  if (i > kLongestSequence) return {Match::kOverlong, i};  // as for CSI; and not held unbounded
  if (i == b.size()) {
    if (!final_call) return {Match::kNeedMore};
    return i == 2 ? Match{Match::kNotSequence} : Match{Match::kUnknown, i};
  }
  auto c = static_cast<uint8_t>(b[i]);
  if (c < 0x40 || c > 0x7E) return i == 2 ? Match{Match::kNotSequence} : Match{Match::kUnknown, i};
  Match m{Match::kUnknown, i + 1};
  if (Ss3Press(b.substr(2, i - 2), static_cast<char>(c), &m.press)) m.kind = Match::kKey;
  return m;
}

// The sequence at the start of b, which starts with Esc: a learned one first, then the built-in
// forms.
Match MatchSequence(const std::vector<LearnedKey>& learned, std::string_view b, bool final_call) {
  Match best;
  for (const LearnedKey& k : learned) {
    if (k.sequence.size() > b.size()) {
      if (!final_call && k.sequence.compare(0, b.size(), b) == 0) return {Match::kNeedMore};
    } else if (k.sequence.size() > best.length && b.substr(0, k.sequence.size()) == k.sequence) {
      best = {Match::kKey, k.sequence.size(), CapabilityPress(k.capability)};
    }
  }
  if (best.kind == Match::kKey) return best;
  if (b.size() == 1) return final_call ? Match{Match::kNotSequence} : Match{Match::kNeedMore};
  if (b[1] == '[') return MatchCsi(b, final_call);
  if (b[1] == 'O') return MatchSs3(b, final_call);
  return {};
}

// ---------------------------------------------------------------------------------------------
// Characters.

// The character at the start of b (b[0] >= 128) as a CP866 byte in *byte, or false when CP866
// lacks it: its length, 0 when b is the start of one and may go on, -1 when it is malformed (then
// its first byte is to be dropped).
int ReadCharacter(const KeyDecoder& d, std::string_view b, bool final_call, uint8_t* byte,
                  bool* known) {
  if (!d.utf8) {
    *byte = static_cast<uint8_t>(b[0]);
    *known = true;
    return 1;
  }
  const Utf8Char u = DecodeUtf8(b, /*more_to_come=*/!final_call);
  switch (u.kind) {
    case Utf8Char::kCharacter:
      *known = cp866::FromUnicode(u.c, byte);
      return u.length;
    case Utf8Char::kUnfinished:
      return 0;
    case Utf8Char::kMalformed:
      break;
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// The decoder.

// Esc and what follows it at the start of b: Alt with a character or a key, a sequence, or a
// lone Esc. Returns the bytes taken, 0 when the rest may still come.
size_t DecodeEscape(KeyDecoder* d, std::string_view b, bool final_call, DecodedKeys* out) {
  Match m = MatchSequence(d->learned, b, final_call);
  switch (m.kind) {
    case Match::kNeedMore:
      return 0;
    case Match::kKey:
      AppendPress(m.press, &out->bytes);
      return m.length;
    case Match::kOverlong:
      d->dropping = true;
      return m.length;
    case Match::kUnknown:
      return m.length;
    case Match::kNotSequence:
      break;
  }
  if (b.size() == 1) {
    out->bytes.push_back(static_cast<char>(kEscape));
    return 1;
  }
  auto next = static_cast<uint8_t>(b[1]);
  if (next == kEscape) {  // Esc and a key sent as a sequence: Alt with the key (rxvt)
    Match inner = MatchSequence(d->learned, b.substr(1), final_call);
    switch (inner.kind) {
      case Match::kNeedMore:
        return 0;
      case Match::kKey:
        inner.press.modifiers |= kAlt;
        AppendPress(inner.press, &out->bytes);
        return 1 + inner.length;
      case Match::kOverlong:
        d->dropping = true;
        return 1 + inner.length;
      case Match::kUnknown:
        return 1 + inner.length;
      case Match::kNotSequence:
        out->bytes.push_back(static_cast<char>(kEscape));
        return 1;
    }
  }
  if (next >= 0x20 && next <= 0x7E) {
    AppendAlt(next, &out->bytes);
    return 2;
  }
  if (next >= 0x80) {
    uint8_t byte = 0;
    bool known = false;
    int length = ReadCharacter(*d, b.substr(1), final_call, &byte, &known);
    if (length == 0) return 0;
    if (length < 0) return 1;  // the malformed byte is dropped on its own next
    if (known) AppendAlt(byte, &out->bytes);
    return 1 + length;
  }
  // Esc before a control byte: an Esc key of its own, then that key.
  out->bytes.push_back(static_cast<char>(kEscape));
  return 1;
}

// Decodes the key at the start of b. Returns the bytes taken, 0 when the rest may still come
// (never with final_call).
size_t DecodeOne(KeyDecoder* d, std::string_view b, bool final_call, DecodedKeys* out) {
  auto c = static_cast<uint8_t>(b[0]);
  if (d->dropping) {
    if (IsParameterByte(c)) return 1;
    d->dropping = false;
    if (IsFinalByte(c)) return 1;
  }
  if (c == kEscape) return DecodeEscape(d, b, final_call, out);
  if (c >= 0x80) {
    uint8_t byte = 0;
    bool known = false;
    int length = ReadCharacter(*d, b, final_call, &byte, &known);
    if (length == 0) return 0;
    if (length < 0) return 1;
    if (known) out->bytes.push_back(static_cast<char>(byte));
    return static_cast<size_t>(length);
  }
  AppendByteKey(c, out);
  return 1;
}

void Decode(KeyDecoder* d, bool final_call, DecodedKeys* out) {
  std::string_view rest = d->pending;
  while (!rest.empty()) {
    size_t taken = DecodeOne(d, rest, final_call, out);
    if (taken == 0) break;
    rest.remove_prefix(taken);
  }
  d->pending.erase(0, d->pending.size() - rest.size());
}

}  // namespace

void StartKeyDecoder(KeyDecoder* d, bool utf8) { *d = KeyDecoder{utf8, {}, false, {}}; }

const std::vector<std::string>& TerminfoKeyCapabilities() {
  static const std::vector<std::string> kNames = [] {
    std::vector<std::string> v;
    for (int i = 1; i <= kFunctionKeyCapabilities; ++i) v.push_back("kf" + std::to_string(i));
    for (const NamedCapability& c : kNamedCapabilities) v.emplace_back(c.name);
    return v;
  }();
  return kNames;
}

void LearnTerminfoKey(KeyDecoder* d, std::string_view capability, std::string_view sequence) {
  const std::vector<std::string>& names = TerminfoKeyCapabilities();
  int index = -1;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == capability) index = static_cast<int>(i);
  }
  if (index < 0 || sequence.size() < 2 || static_cast<uint8_t>(sequence[0]) != kEscape) return;
  // Only whole sequences: a learned prefix of a longer built-in one would cut that one short.
  Match open = MatchSequence({}, sequence, false);
  if (open.kind == Match::kNeedMore) return;
  Match known = MatchSequence({}, sequence, true);
  if (known.kind == Match::kKey && known.length == sequence.size()) return;
  for (const LearnedKey& k : d->learned) {
    if (k.sequence == sequence) return;
  }
  d->learned.push_back({std::string(sequence), index});
}

void DecodeKeys(KeyDecoder* d, std::string_view input, DecodedKeys* out) {
  d->pending.append(input);
  Decode(d, false, out);
}

bool KeysPending(const KeyDecoder& d) { return !d.pending.empty(); }

void DecodeKeysTimeout(KeyDecoder* d, DecodedKeys* out) {
  Decode(d, true, out);
  d->dropping = false;
}
