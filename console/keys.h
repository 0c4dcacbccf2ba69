// The keyboard decoder: turns the bytes a terminal sends for key presses into console key bytes.
// Pure: no I/O and no clock. Bytes go in as they arrive; a sequence or a UTF-8 character cut off
// at the end of the input is held until the rest comes, or until the caller says that the wait
// for it is over (DecodeKeysTimeout), which also makes a lone Esc out of a held Esc.
//
// Only these come out: printable ASCII, CP866 bytes 128-255, Backspace 8, Tab 9, Enter 13, Esc
// 27, the other control bytes 1-31 but for 3, 10, 12 and 26 (which become the break, Enter, the
// redraw and the suspend), and 0 followed by a scan code of a key without a character code.
// Sequences of keys the console has no code for, unknown sequences and malformed UTF-8 are dropped
// whole.
#ifndef VERMOLA_CONSOLE_KEYS_H_
#define VERMOLA_CONSOLE_KEYS_H_

#include <string>
#include <string_view>
#include <vector>

// What the decoded bytes came to.
struct DecodedKeys {
  std::string bytes;     // console key bytes in typed order
  bool brk = false;      // Ctrl-C came
  bool redraw = false;   // Ctrl-L came
  bool suspend = false;  // Ctrl-Z came
};

// A key string that the terminal's terminfo entry gives, taught to the decoder.
struct LearnedKey {
  std::string sequence;
  int capability;  // index into TerminfoKeyCapabilities()
};

// The decoder between calls. Set up by StartKeyDecoder.
struct KeyDecoder {
  bool utf8 = true;       // the terminal sends UTF-8; otherwise it sends CP866 bytes
  std::string pending;    // the start of a sequence or character whose rest may follow
  bool dropping = false;  // inside an overlong sequence, dropped up to its final byte
  std::vector<LearnedKey> learned;
};

// A fresh decoder for a terminal that sends UTF-8 (utf8) or CP866 bytes, knowing the built-in
// xterm, VT100/VT220, Linux console and rxvt key sequences.
void StartKeyDecoder(KeyDecoder* d, bool utf8);

// The terminfo capabilities the decoder can learn: kf1 to kf63, the cursor and editing keys,
// and the extended Ctrl forms kLFT5, kRIT5, kHOM5, kEND5, kPRV5, kNXT5.
const std::vector<std::string>& TerminfoKeyCapabilities();

// Teaches d the terminal's own string for capability, one of TerminfoKeyCapabilities(). The
// built-in sequences stay as they are: a string the decoder already knows as a key, one that does
// not start with Esc, and one that is only the start of a longer sequence are not learned.
void LearnTerminfoKey(KeyDecoder* d, std::string_view capability, std::string_view sequence);

// Decodes input, which follows what came before, appending to *out. What may be the start of a
// longer sequence or character stays pending in d.
void DecodeKeys(KeyDecoder* d, std::string_view input, DecodedKeys* out);

// True when bytes are held for their rest: the caller should wait the Esc delay for more input
// and then call DecodeKeysTimeout.
bool KeysPending(const KeyDecoder& d);

// The Esc delay has passed with no more input: resolves what is pending (a lone Esc gives 27, Esc
// with a letter is Alt and the letter, the rest of a cut-off sequence or character is dropped).
void DecodeKeysTimeout(KeyDecoder* d, DecodedKeys* out);

#endif  // VERMOLA_CONSOLE_KEYS_H_
