// The dialogue kit every screen uses: reading keys until one of a set comes, the pause, and the
// yes/no question. The pause and the question share one switch, ErasePrompts, and one saved
// cursor position.
#ifndef VERMOLA_CONSOLE_KIT_H_
#define VERMOLA_CONSOLE_KIT_H_

#include <cstdint>
#include <initializer_list>
#include <string_view>

// A set over the 256 byte values.
struct KeySet {
  uint64_t bits[4] = {};

  constexpr KeySet(std::initializer_list<uint8_t> keys) {
    for (uint8_t k : keys) bits[k >> 6] |= uint64_t{1} << (k & 63);
  }
  constexpr bool Has(uint8_t key) const { return (bits[key >> 6] >> (key & 63)) & 1; }
};

// Starts the kit. With erase_prompts (the program's only setting), an answered prompt is blanked
// out; without, it stays and the answer is echoed after it.
void StartKit(bool erase_prompts = true);

// Reads key bytes until one in keys comes, and returns it. Others leave no trace.
uint8_t ReadKeyIn(const KeySet& keys);

// Writes "Press any key to continue" at the cursor and takes exactly one key byte; then blanks
// the prompt and ends the line. A status still pending is taken first.
void PressAnyKey();

// Writes question at the cursor and waits for a key of kYesNoKeys: Enter, Y, y, Н, н are yes;
// Esc, N, n, Т, т are no. With ErasePrompts on, the question is blanked and the cursor put back
// where it began. A status still pending is taken first.
bool AskYesNo(std::string_view question);

// Writes prompt at the cursor, reads a number and discards the rest of its line. Text that is not
// a number is wiped off the screen, with any empty lines typed before it, and the prompt is
// written again where it stood, until a number comes; so no failure is left pending. A status
// still pending is taken first.
int32_t AskNumber(std::string_view prompt);

#endif  // VERMOLA_CONSOLE_KIT_H_
