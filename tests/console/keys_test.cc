/*
 * Checks how terminal input becomes console key bytes: a character as its CP866 byte, a key
 * without one as 0 and a scan code, and break, redraw and suspend as flags beside the bytes. The
 * tables of cases mostly go through Decode, which starts a new decoder, teaches it terminfo
 * sequences, feeds the input in pieces and then fires the Esc timeout. That order matters, since
 * held bytes can be seen only before the timeout settles them. The last tests use random and
 * overlong input to show that the cutting of reads changes nothing and that held input stays
 * bounded.
 */
#include "console/keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "text/cp866.h"

namespace {

// A std::string, so that + joins it to a literal. Written inside one literal, a following A or
// other hex digit would become part of the escape.
const std::string kEsc = "\x1b";

// The console bytes of a key without a character code.
std::string Scan(uint8_t code) { return std::string(1, '\0') + static_cast<char>(code); }

// What one run of Decode gave: the key bytes in order, and flags for the control keys that put no
// byte among them.
struct Decoded {
  std::string bytes;
  bool brk = false;
  bool redraw = false;
  bool suspend = false;
  bool pending = false;  // bytes were still held before the timeout
};

// Feeds input in pieces of at most chunk bytes (0: all at once), then lets the Esc delay pass.
Decoded Decode(std::string_view input, size_t chunk = 0, bool utf8 = true,
               const std::vector<std::pair<std::string, std::string>>& learned = {}) {
  KeyDecoder d;
  StartKeyDecoder(&d, utf8);
  // The sequences are taught before the first input byte, as they change how that input is split
  // into keys.
  for (const auto& [capability, sequence] : learned) LearnTerminfoKey(&d, capability, sequence);
  DecodedKeys out;
  // One more than the size takes the whole input in the first piece and keeps the step above zero.
  if (chunk == 0) chunk = input.size() + 1;
  // Each call adds to the same out, so the bytes of all pieces end up in one string.
  for (size_t at = 0; at < input.size(); at += chunk) DecodeKeys(&d, input.substr(at, chunk), &out);
  // Asked before the timeout, which resolves whatever is still held.
  bool pending = KeysPending(d);
  DecodeKeysTimeout(&d, &out);
  return {out.bytes, out.brk, out.redraw, out.suspend, pending};
}

// Decodes with no timeout at all: what a complete burst gives at once.
std::string DecodeAtOnce(std::string_view input) {
  // With no timeout, bytes the decoder still holds are simply missing from the result. That is how
  // a key that wrongly waits for more input shows up.
  KeyDecoder d;
  StartKeyDecoder(&d, true);
  DecodedKeys out;
  DecodeKeys(&d, input, &out);
  return out.bytes;
}

// One row of a table: the name for the failure trace, what the terminal sends and what the console
// must get.
struct KeyCase {
  const char* name;
  std::string input;
  std::string bytes;
};

// Complete key sequences: each gives its bytes at once, whole or fed one byte at a time.
void ExpectComplete(const std::vector<KeyCase>& cases) {
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The three checks differ: this one sees output given without a timeout, the next that nothing
    // stays held, and the last that a sequence split at every byte is still joined into one key.
    EXPECT_EQ(DecodeAtOnce(c.input), c.bytes);
    Decoded whole = Decode(c.input);
    EXPECT_EQ(whole.bytes, c.bytes);
    EXPECT_FALSE(whole.pending);
    EXPECT_EQ(Decode(c.input, 1).bytes, c.bytes);
  }
}

// The number before the final byte names the key and a second one the modifier: 2 is Shift, 3 Alt,
// 5 Ctrl. So 21;5 is Ctrl+F10, scan code 103. F1 to F10 start at 59 plain, 84 with Shift, 94 with
// Ctrl and 104 with Alt. Shift on a cursor key is ignored, while a combination without a code
// gives no bytes at all.
TEST(DecodeKeys, XtermSequences) {
  ExpectComplete({
      {"Up", kEsc + "[A", Scan(72)},
      {"Down", kEsc + "[B", Scan(80)},
      {"Right", kEsc + "[C", Scan(77)},
      {"Left", kEsc + "[D", Scan(75)},
      {"Home", kEsc + "[H", Scan(71)},
      {"End", kEsc + "[F", Scan(79)},
      {"Insert", kEsc + "[2~", Scan(82)},
      {"Delete", kEsc + "[3~", Scan(83)},
      {"PgUp", kEsc + "[5~", Scan(73)},
      {"PgDn", kEsc + "[6~", Scan(81)},
      {"F1", kEsc + "OP", Scan(59)},
      {"F4", kEsc + "OS", Scan(62)},
      {"F5", kEsc + "[15~", Scan(63)},
      {"F6", kEsc + "[17~", Scan(64)},
      {"F10", kEsc + "[21~", Scan(68)},
      {"F11", kEsc + "[23~", Scan(133)},
      {"F12", kEsc + "[24~", Scan(134)},
      {"Shift+F1", kEsc + "[1;2P", Scan(84)},
      {"Shift+F5", kEsc + "[15;2~", Scan(88)},
      {"Shift+F10", kEsc + "[21;2~", Scan(93)},
      {"Ctrl+F1", kEsc + "[1;5P", Scan(94)},
      {"Ctrl+F10", kEsc + "[21;5~", Scan(103)},
      {"Alt+F1", kEsc + "[1;3P", Scan(104)},
      {"Alt+F10", kEsc + "[21;3~", Scan(113)},
      {"Shift+F11", kEsc + "[23;2~", Scan(135)},
      {"Shift+F12", kEsc + "[24;2~", Scan(136)},
      {"Ctrl+F11", kEsc + "[23;5~", Scan(137)},
      {"Ctrl+F12", kEsc + "[24;5~", Scan(138)},
      {"Alt+F11", kEsc + "[23;3~", Scan(139)},
      {"Alt+F12", kEsc + "[24;3~", Scan(140)},
      {"Ctrl+Left", kEsc + "[1;5D", Scan(115)},
      {"Ctrl+Right", kEsc + "[1;5C", Scan(116)},
      {"Ctrl+Home", kEsc + "[1;5H", Scan(119)},
      {"Ctrl+End", kEsc + "[1;5F", Scan(117)},
      {"Ctrl+PgUp", kEsc + "[5;5~", Scan(132)},
      {"Ctrl+PgDn", kEsc + "[6;5~", Scan(118)},
      {"Shift+Tab", kEsc + "[Z", Scan(15)},
      {"Shift+Up is Up", kEsc + "[1;2A", Scan(72)},
      {"old xterm Ctrl+Left", kEsc + "[5D", Scan(115)},
      {"old xterm Shift+F1", kEsc + "O2P", Scan(84)},
      {"Ctrl+Up has no code", kEsc + "[1;5A", ""},
      {"Ctrl+Shift+F1 has no code", kEsc + "[1;6P", ""},
      {"keypad 5 has no code", kEsc + "[E", ""},
  });
}

// Here O stands in place of the bracket. The keypad gives plain characters instead of scan codes,
// so 9 on the keypad and 9 in the top row look the same to the console.
TEST(DecodeKeys, Vt100ApplicationModeSequences) {
  ExpectComplete({
      {"Up", kEsc + "OA", Scan(72)},
      {"Down", kEsc + "OB", Scan(80)},
      {"Right", kEsc + "OC", Scan(77)},
      {"Left", kEsc + "OD", Scan(75)},
      {"Home", kEsc + "OH", Scan(71)},
      {"End", kEsc + "OF", Scan(79)},
      {"Ctrl+Right modifier form", kEsc + "O5C", Scan(116)},
      {"keypad 0", kEsc + "Op", "0"},
      {"keypad 9", kEsc + "Oy", "9"},
      {"keypad Enter", kEsc + "OM", "\r"},
      {"keypad minus", kEsc + "Om", "-"},
      {"keypad point", kEsc + "On", "."},
  });
}

// The second bracket changes what the final letter means: [[A is F1, where [A is Up. Numbers 25
// and 34 stand for shifted keys by themselves, without a modifier: 25 gives 86, two past Shift+F1
// at 84.
TEST(DecodeKeys, Vt220AndLinuxConsoleSequences) {
  ExpectComplete({
      {"F1", kEsc + "[[A", Scan(59)},
      {"F2", kEsc + "[[B", Scan(60)},
      {"F5", kEsc + "[[E", Scan(63)},
      {"Home", kEsc + "[1~", Scan(71)},
      {"End", kEsc + "[4~", Scan(79)},
      {"Shift+F3", kEsc + "[25~", Scan(86)},
      {"Shift+F10", kEsc + "[34~", Scan(93)},
      {"unknown Linux F key", kEsc + "[[Z", ""},
  });
}

// The modifier is in the final byte: $ for Shift and ^ for Ctrl where the plain key has ~, so 11^
// is Ctrl+F1, 94. An extra Esc in front adds Alt, and if that pair has no code both Escs go with
// the sequence and none is left over as a key.
TEST(DecodeKeys, RxvtSequences) {
  ExpectComplete({
      {"Home", kEsc + "[7~", Scan(71)},
      {"End", kEsc + "[8~", Scan(79)},
      {"F1", kEsc + "[11~", Scan(59)},
      {"F4", kEsc + "[14~", Scan(62)},
      {"Shift+F11", kEsc + "[23$", Scan(135)},
      {"Ctrl+F1", kEsc + "[11^", Scan(94)},
      {"Ctrl+Home", kEsc + "[7^", Scan(119)},
      {"Ctrl+PgDn", kEsc + "[6^", Scan(118)},
      {"Ctrl+Left", kEsc + "Od", Scan(115)},
      {"Ctrl+Right", kEsc + "Oc", Scan(116)},
      {"Shift+Up is Up", kEsc + "[a", Scan(72)},
      {"Alt+F1 as Esc and F1", kEsc + kEsc + "[11~", Scan(104)},
      {"Alt+F12 as Esc and F12", kEsc + kEsc + "[24~", Scan(140)},
      {"Alt+Left has no code", kEsc + kEsc + "[D", ""},
  });
}

// CR and LF both become CR, and DEL and ^H both become backspace, so the console has one byte for
// each. A typed NUL must go, because a 0 in the output announces a scan code.
TEST(DecodeKeys, SingleBytes) {
  ExpectComplete({
      {"letters and digits", "aZ09", "aZ09"},
      {"punctuation and blank", " ~!{", " ~!{"},
      {"CR is Enter", "\r", "\r"},
      {"LF is Enter", "\n", "\r"},
      {"DEL is Backspace", "\x7f", "\b"},
      {"^H is Backspace", "\b", "\b"},
      {"Tab", "\t", "\t"},
      {"Ctrl-A", "\x01", "\x01"},
      {"Ctrl-backslash", "\x1c", "\x1c"},
      {"Ctrl-underscore", "\x1f", "\x1f"},
      {"NUL is dropped", std::string(1, '\0') + "x", "x"},
  });
}

// These three set a flag and leave no byte behind, and the characters on both sides still come
// through. The b is in a literal of its own because it is a hex digit and would join the escape.
TEST(DecodeKeys, CtrlCIsTheBreakCtrlLTheRedrawAndCtrlZTheSuspend) {
  Decoded brk = Decode(
      "a\x03"
      "b");
  EXPECT_EQ(brk.bytes, "ab");
  EXPECT_TRUE(brk.brk);
  EXPECT_FALSE(brk.redraw);
  Decoded redraw = Decode(
      "a\x0c"
      "b");
  EXPECT_EQ(redraw.bytes, "ab");
  EXPECT_TRUE(redraw.redraw);
  EXPECT_FALSE(redraw.brk);
  Decoded suspend = Decode(
      "a\x1a"
      "b");
  EXPECT_EQ(suspend.bytes, "ab");
  EXPECT_TRUE(suspend.suspend);
  EXPECT_FALSE(suspend.brk || suspend.redraw);
}

// Alt gives the scan code of the key's place on the keyboard, whatever the case or layout: q, й
// and their capitals share one key, so Alt+Q and Alt+й both give 16. A character without such a
// code is swallowed with its Esc, but a control byte after Esc leaves two separate keys.
TEST(DecodeKeys, EscWithAKeyIsAlt) {
  ExpectComplete({
      {"Alt+Q", kEsc + "q", Scan(16)},
      {"Alt+P", kEsc + "P", Scan(25)},
      {"Alt+A", kEsc + "a", Scan(30)},
      {"Alt+L", kEsc + "L", Scan(38)},
      {"Alt+Z", kEsc + "z", Scan(44)},
      {"Alt+M", kEsc + "m", Scan(50)},
      {"Alt+1", kEsc + "1", Scan(120)},
      {"Alt+9", kEsc + "9", Scan(128)},
      {"Alt+0", kEsc + "0", Scan(129)},
      {"Alt+-", kEsc + "-", Scan(130)},
      {"Alt+=", kEsc + "=", Scan(131)},
      {"Alt+й", kEsc + "й", Scan(16)},
      {"Alt+Ц", kEsc + "Ц", Scan(17)},
      {"Alt+з", kEsc + "з", Scan(25)},
      {"Alt+х", kEsc + "х", Scan(26)},
      {"Alt+Ъ", kEsc + "Ъ", Scan(27)},
      {"Alt+ф", kEsc + "ф", Scan(30)},
      {"Alt+д", kEsc + "д", Scan(38)},
      {"Alt+ж", kEsc + "ж", Scan(39)},
      {"Alt+э", kEsc + "э", Scan(40)},
      {"Alt+я", kEsc + "я", Scan(44)},
      {"Alt+Ь", kEsc + "Ь", Scan(50)},
      {"Alt+б", kEsc + "б", Scan(51)},
      {"Alt+ю", kEsc + "ю", Scan(52)},
      {"Alt+ё", kEsc + "ё", Scan(41)},
      {"Alt+Ё", kEsc + "Ё", Scan(41)},
      {"Alt with punctuation has no code", kEsc + ";x", "x"},
      {"Alt with a character CP866 lacks", kEsc + "€x", "x"},
      {"Esc before a control byte is Esc", kEsc + "\r", "\x1b\r"},
  });
}

// A lone Esc may be a key or the start of a sequence, and only the passing of time can tell. It is
// held until the timeout and then given as the key.
TEST(DecodeKeys, EscAloneWaitsForTheTimeout) {
  KeyDecoder d;
  StartKeyDecoder(&d, true);
  DecodedKeys out;
  DecodeKeys(&d, "x\x1b", &out);
  EXPECT_EQ(out.bytes, "x");
  EXPECT_TRUE(KeysPending(d));
  DecodeKeysTimeout(&d, &out);
  EXPECT_EQ(out.bytes, "x\x1b");
  EXPECT_FALSE(KeysPending(d));
  // What comes after the timeout is a key of its own, not the rest of a sequence.
  DecodeKeys(&d, "[A", &out);
  EXPECT_EQ(out.bytes, "x\x1b[A");
}

TEST(DecodeKeys, CutOffInputIsResolvedByTheTimeout) {
  struct Case {
    const char* name;
    std::string input;
    std::string bytes;
  };
  // What is held decides the result. Esc O is both the start of a sequence and a complete Alt+O,
  // so the timeout gives scan code 24. Esc [ and longer beginnings can only be broken sequences
  // and give nothing, while an a typed before them is kept.
  const Case cases[] = {
      {"lone Esc", kEsc, "\x1b"},
      {"two Esc", kEsc + kEsc, "\x1b\x1b"},
      {"Esc O alone is Alt+O", kEsc + "O", Scan(24)},
      {"Esc [ alone is dropped", kEsc + "[", ""},
      {"cut-off CSI dropped", "a" + kEsc + "[1;", "a"},
      {"cut-off SS3 dropped", kEsc + "O5", ""},
      {"cut-off Linux F key dropped", kEsc + "[[", ""},
      {"cut-off UTF-8 dropped", "a\xd0", "a"},
      {"cut-off UTF-8 after Esc dropped", kEsc + "\xd0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded whole = Decode(c.input);
    // Every case here must still be held before the timeout. If it were not, the bytes would have
    // been settled too early and a slow sequence would fall apart.
    EXPECT_TRUE(whole.pending);
    EXPECT_EQ(whole.bytes, c.bytes);
    EXPECT_EQ(Decode(c.input, 1).bytes, c.bytes);
  }
}

// The x after most sequences shows where the dropping ends: too short would let sequence bytes
// through as typed text, too long would eat the x. A sequence cut short by Esc or by a control
// byte is dropped, and the byte that cut it keeps its own meaning.
TEST(DecodeKeys, UnknownSequencesAreDroppedWhole) {
  ExpectComplete({
      {"device attributes reply", kEsc + "[?1;2c" + "x", "x"},
      {"bracketed paste mark", kEsc + "[200~" + "x", "x"},
      {"modifyOtherKeys", kEsc + "[27;5;13~" + "x", "x"},
      {"unknown number", kEsc + "[99~" + "x", "x"},
      {"three parameters", kEsc + "[1;2;3A" + "x", "x"},
      {"intermediate byte", kEsc + "[1 q" + "x", "x"},
      {"unknown SS3", kEsc + "OZ" + "x", "x"},
      {"kitty key", kEsc + "[97;5u" + "x", "x"},
      {"overlong", kEsc + "[" + std::string(100, '1') + "~" + "x", "x"},
      {"cut by Esc", kEsc + "[1;5" + kEsc + "[A", Scan(72)},
      {"cut by a character", kEsc + "[12\r", "\r"},
  });
  // Even inside an unfinished sequence Ctrl-C is the break and is not lost with the rest.
  Decoded cut = Decode(kEsc + "[1;\x03");
  EXPECT_EQ(cut.bytes, "");
  EXPECT_TRUE(cut.brk);
}

// A character with a place in CP866 becomes one byte, and one without is dropped. Malformed input
// gives nothing either: the overlong C0 AF must not turn into a slash. When a lead byte is cut
// off, the byte that follows is decoded afresh, so D0 and b give b.
TEST(DecodeKeys, Utf8BecomesCp866) {
  ExpectComplete({
      {"Cyrillic word", "Привет", std::string("Привет"_cp866.view())},
      {"ё and Ё", "ёЁ", std::string("ёЁ"_cp866.view())},
      {"numero sign", "№", "\xfc"},
      {"box drawing", "─║", "\xc4\xba"},
      {"no-break space", "\xc2\xa0", "\xff"},
      {"euro sign ignored", "a€b", "ab"},
      {"CJK ignored", "a中b", "ab"},
      {"emoji ignored",
       "a\xf0\x9f\x98\x80"
       "b",
       "ab"},
      {"stray continuation byte",
       "a\x80"
       "b",
       "ab"},
      {"overlong slash",
       "\xc0\xaf"
       "b",
       "b"},
      {"overlong three bytes",
       "\xe0\x80\xaf"
       "b",
       "b"},
      {"surrogate",
       "\xed\xa0\x80"
       "b",
       "b"},
      {"beyond U+10FFFF",
       "\xf4\x90\x80\x80"
       "b",
       "b"},
      {"invalid lead",
       "\xff\xfe"
       "b",
       "b"},
      {"lead cut by ASCII",
       "\xd0"
       "b",
       "b"},
      {"lead cut by Esc sequence", "\xe2\x94" + kEsc + "[A", Scan(72)},
  });
}

TEST(DecodeKeys, Cp866TerminalBytesPassThrough) {
  // With utf8 off, high bytes are characters already. That includes 0x9b, a letter in CP866, which
  // must not be taken for the one-byte form of Esc [.
  EXPECT_EQ(Decode("\x8f\xa9\xf1\xff\x9b", 0, false).bytes, "\x8f\xa9\xf1\xff\x9b");
  EXPECT_EQ(Decode(kEsc + "\xa9", 0, false).bytes, Scan(16));  // Alt+й
  EXPECT_EQ(Decode(kEsc + "\xf0", 1, false).bytes, Scan(41));  // Alt+Ё
}

TEST(LearnTerminfoKey, AddsTheTerminalsOwnSequences) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> learned;
    std::string input;
    std::string bytes;
  };
  // Function key numbers run in groups of twelve: 13 to 24 with Shift, 25 to 36 with Ctrl, 37 to
  // 48 with both, 49 on with Alt. So kf36 is 36 - 24 = 12, Ctrl+F12, scan code 138. A taught
  // sequence beats the Alt reading but not a built-in key: 25~ stays Shift+F3 although kf13 claims
  // it. One that only begins a built-in sequence is not used, or Insert would stop working.
  const Case cases[] = {
      {"VT52 cursor key beats Alt", {{"kcuu1", kEsc + "A"}}, kEsc + "A", Scan(72)},
      {"without it Esc A is Alt+A", {}, kEsc + "A", Scan(30)},
      {"unknown CSI taught", {{"kf1", kEsc + "[[Z"}}, kEsc + "[[Z", Scan(59)},
      {"Shift group", {{"kf14", kEsc + "[x"}}, kEsc + "[x", Scan(85)},
      {"Ctrl group", {{"kf36", kEsc + "[x"}}, kEsc + "[x", Scan(138)},
      {"Alt group", {{"kf49", kEsc + "[x"}}, kEsc + "[x", Scan(104)},
      {"Ctrl+Shift group has no code", {{"kf37", kEsc + "[x"}}, kEsc + "[x" + "y", "y"},
      {"extended Ctrl name", {{"kNXT5", kEsc + "[x"}}, kEsc + "[x", Scan(118)},
      {"Alt as Esc before it", {{"kf1", kEsc + "[[Z"}}, kEsc + kEsc + "[[Z", Scan(104)},
      {"longer of two learned",
       {{"kf1", kEsc + "!a"}, {"kf2", kEsc + "!ab"}},
       kEsc + "!ab",
       Scan(60)},
      {"shorter of two learned",
       {{"kf1", kEsc + "!a"}, {"kf2", kEsc + "!ab"}},
       kEsc + "!ac",
       Scan(59) + "c"},
      {"built-in meaning kept", {{"kf13", kEsc + "[25~"}}, kEsc + "[25~", Scan(86)},
      {"not starting with Esc", {{"kcub1", "\b"}}, "\b", "\b"},
      {"start of a longer sequence", {{"kf2", kEsc + "[2"}}, kEsc + "[2~", Scan(82)},
      {"unknown capability", {{"kfoo", kEsc + "[x"}}, kEsc + "[x" + "y", "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.input, 0, true, c.learned).bytes, c.bytes);
    // Byte by byte, the shorter of two taught sequences has to be held back until the next byte
    // rules out the longer one: Esc !a is F1 only once c comes instead of b.
    EXPECT_EQ(Decode(c.input, 1, true, c.learned).bytes, c.bytes);
  }
}

// The console bytes every key read is made of: the key bytes of the console and, after 0, the
// scan codes of the keys the console knows.
bool IsConsoleOutput(const std::string& bytes, std::string* why) {
  // Built at the first call and then kept, as the random test calls this thousands of times.
  static const std::set<int> kScanCodes = [] {
    std::set<int> s = {15, 41, 71, 72, 73, 75, 77, 79, 80, 81, 82, 83, 115, 116, 117, 118, 119};
    for (int c = 16; c <= 27; ++c) s.insert(c);    // Alt+Q..P [ ]
    for (int c = 30; c <= 40; ++c) s.insert(c);    // Alt+A..L ; '
    for (int c = 44; c <= 52; ++c) s.insert(c);    // Alt+Z..M , .
    for (int c = 59; c <= 68; ++c) s.insert(c);    // F1..F10
    for (int c = 84; c <= 113; ++c) s.insert(c);   // Shift, Ctrl, Alt+F1..F10
    for (int c = 120; c <= 140; ++c) s.insert(c);  // Alt+digits, Ctrl+PgUp, F11, F12
    return s;
  }();
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<uint8_t>(bytes[i]);
    if (b == 0) {
      // A 0 as the last byte is refused as well, since its scan code is missing.
      if (i + 1 == bytes.size() || kScanCodes.count(static_cast<uint8_t>(bytes[i + 1])) == 0) {
        *why = "0 without a known scan code at " + std::to_string(i);
        return false;
      }
      // Steps over the scan code so that it is not judged as a character. Alt+8 is 0 and 127, and
      // that 127 would otherwise be refused below.
      ++i;
    } else if (b == 3 || b == 10 || b == 12 || b == 127) {
      *why = "byte " + std::to_string(b) + " at " + std::to_string(i);
      // These four must have been turned into something else: 3 into the break, 10 into CR, 12
      // into the redraw and 127 into backspace.
      return false;
    }
  }
  return true;
}

// Random input leaning on the bytes sequences are made of: whatever it is, only console bytes
// come out, and the way the input is cut into reads makes no difference.
TEST(DecodeKeys, AnyInputGivesOnlyConsoleBytesWhateverTheReads) {
  // Esc, the bracket and O are repeated to be drawn more often, so that many inputs hold real or
  // nearly real sequences. The zero byte is added apart because a literal ends at it when made
  // into a string.
  const std::string alphabet = std::string("\x1b\x1b\x1b[[OO0123456789;;~$^@ABCDHFPQRSZabcdpxMu?") +
                               "\x03\x08\x0c\r\n\x7f\x01 \xd0\xd1\x9f\xbf\xe2\x94\x80\xf0\xff" +
                               std::string(1, '\0');
  // The fixed seed gives the same inputs in each run, so the round number in a failure message is
  // enough to find the input again.
  std::mt19937 random(866);
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    int length = 1 + static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) input.push_back(alphabet[random() % alphabet.size()]);
    for (bool utf8 : {true, false}) {
      // The uncut input is the measure that the cut runs below are compared with.
      Decoded whole = Decode(input, 0, utf8);
      std::string why;
      ASSERT_TRUE(IsConsoleOutput(whole.bytes, &why)) << why << " for input of round " << round;
      // Small pieces make the cuts fall inside escape sequences and multi-byte characters, which
      // is where held input has to be joined correctly.
      for (size_t chunk : {size_t{1}, size_t{2}, size_t{5}}) {
        Decoded cut = Decode(input, chunk, utf8);
        ASSERT_EQ(cut.bytes, whole.bytes) << "round " << round << " chunk " << chunk;
        ASSERT_EQ(cut.brk, whole.brk);
        ASSERT_EQ(cut.redraw, whole.redraw);
      }
    }
  }
}

TEST(DecodeKeys, PendingBytesStayBounded) {
  for (const std::string& start : {kEsc + "[", kEsc + "O"}) {
    // Leaves out the Esc so that the trace shows a readable [ or O.
    SCOPED_TRACE(start.substr(1));
    KeyDecoder d;
    StartKeyDecoder(&d, true);
    DecodedKeys out;
    DecodeKeys(&d, start, &out);
    // This sends 20000 bytes of parameters with no final byte. The decoder may not store them all,
    // yet must remember that it is inside a sequence, or the later digits would come out as typed
    // text.
    for (int i = 0; i < 10000; ++i) DecodeKeys(&d, "1;", &out);
    EXPECT_LE(d.pending.size(), 64u);
    // The ~ still ends the overlong sequence and is dropped with it, so only the x after it is a
    // key.
    DecodeKeys(&d, "~x", &out);
    EXPECT_EQ(out.bytes, "x");
  }
}

// Parameters past the limit make garbage of a sequence whether it comes in one read or in many,
// even when they would spell a key: forty zeros and a 1 are no Home.
TEST(DecodeKeys, ParametersPastTheLimitAreGarbageHoweverTheReadsCutThem) {
  const std::string zeros(40, '0');
  // Read as numbers, the zeros and the 1 would equal [1~, which is Home. The three inputs take the
  // bracket form, the O form and the bracket form with the extra Esc of Alt.
  for (const std::string& input :
       {kEsc + "[" + zeros + "1~x", kEsc + "O" + zeros + "Px", kEsc + kEsc + "[" + zeros + "1~x"}) {
    SCOPED_TRACE(input.substr(1, 1));
    // A chunk of 0 feeds all at once, 1 reaches the limit byte by byte, and 7 puts the cuts at
    // places unrelated to the limit.
    for (size_t chunk : {size_t{0}, size_t{1}, size_t{7}}) {
      EXPECT_EQ(Decode(input, chunk).bytes, "x") << "chunk " << chunk;
    }
  }
}

}  // namespace
