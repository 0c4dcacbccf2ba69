// Keys as tmux sends them to the real terminal, with the keypad in transmit mode, down to the
// console bytes the program reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/tmux_driver.h"

namespace {

struct KeyCase {
  std::vector<std::string> keys;  // tmux key names
  std::string codes;              // the console bytes read, in decimal
};

// Types keys into the key echo on a terminal of type term and returns the bytes it read.
std::string ReadKeys(const std::string& term, const std::vector<std::string>& keys,
                     const std::string& literal = "") {
  PaneOptions options;
  options.term = term;
  options.program = KeyEchoBinary();
  TmuxPane pane(options);
  if (!pane.WaitForText("ready")) return "not started: " + pane.Screen();
  pane.SendKeys(keys);
  if (!literal.empty()) pane.Type(literal);
  // q only once something has been read: right after a lone Esc it would make Alt+Q.
  for (const int64_t deadline = NowMs() + kPatienceMs;
       pane.ReadFile("keys.txt").empty() && NowMs() < deadline;) {
    usleep(10000);
  }
  pane.SendKeys({"q"});
  if (!pane.WaitForExit()) return "not ended: " + pane.ReadFile("keys.txt");
  std::string codes = pane.ReadFile("keys.txt");
  return codes.substr(0, codes.size() - 5);  // without "113 " for q and its blank
}

class KeysE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!TmuxAvailable(&why)) GTEST_SKIP() << why;
  }
};

TEST_F(KeysE2e, KeysWithoutACharacterCodeGiveZeroAndTheScanCode) {
  const std::vector<KeyCase> cases = {
      {{"F1", "F5", "F10", "F11", "F12"}, "0 59 0 63 0 68 0 133 0 134"},
      {{"S-F1", "C-F1", "M-F1", "S-F12", "C-F12", "M-F12"}, "0 84 0 94 0 104 0 136 0 138 0 140"},
      {{"Home", "End", "PageUp", "PageDown", "IC", "DC"}, "0 71 0 79 0 73 0 81 0 82 0 83"},
      {{"Up", "Down", "Left", "Right", "BTab"}, "0 72 0 80 0 75 0 77 0 15"},
      {{"C-Left", "C-Right", "C-Home", "C-End", "C-PageUp", "C-PageDown"},
       "0 115 0 116 0 119 0 117 0 132 0 118"},
      {{"M-a", "M-Q", "M-1", "M-0", "M--", "M-="}, "0 30 0 16 0 120 0 129 0 130 0 131"},
  };
  // The pane's TERM changes which terminfo strings are learned, not what tmux sends.
  for (const char* term : {"tmux-256color", "xterm"}) {
    for (const KeyCase& c : cases) {
      SCOPED_TRACE(std::string(term) + ": " + c.keys[0]);
      EXPECT_EQ(ReadKeys(term, c.keys), c.codes);
    }
  }
}

TEST_F(KeysE2e, CharacterKeysGiveTheirBytes) {
  // Ctrl-Z (26) suspends the program instead.
  EXPECT_EQ(ReadKeys("tmux-256color", {"a", "Z", "BSpace", "Tab", "Enter", "C-a", "C-x"}),
            "97 90 8 9 13 1 24");
  EXPECT_EQ(ReadKeys("tmux-256color", {"Escape"}), "27");
  // ё Я № in CP866; € has no CP866 byte and is ignored.
  EXPECT_EQ(ReadKeys("tmux-256color", {}, "ёЯ€№"), "241 159 252");
}

}  // namespace
