// The entry form on arbitrary key bytes: every row takes what the editing rules make of the keys,
// a number row asks again in place until a number comes, and the record and the screen are
// exactly what a plain model of the form, written here, makes of the same keys. The keys may run
// out anywhere: the rows completed by then are in the record, and nothing else has changed.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "app/add_command.h"
#include "app/field_labels.h"
#include "console/screen.h"
#include "fuzz/fuzz_common.h"
#include "text/cp866.h"

namespace {

constexpr std::string_view kMedalQuestion = "Медаль [y/n] ?"_cp866;
constexpr uint8_t kFill = 0xEE;  // every byte of the record before the form

// The keys, read one byte at a time; false once they have run out.
struct KeyStream {
  std::string_view keys;
  size_t next = 0;
  bool Read(uint8_t* b) {
    if (next == keys.size()) return false;
    *b = static_cast<uint8_t>(keys[next++]);
    return true;
  }
};

// A DOS text screen, by the rules the operator sees: cells written as they are, wrapping at
// column 80, a line end scrolling at row 25.
struct ScreenModel {
  uint8_t cells[kScreenRows][kScreenColumns];
  int column = 1;
  int row = 1;
  int scrolls = 0;  // rows scrolled off the top so far

  ScreenModel() { std::memset(cells, ' ', sizeof(cells)); }
  void LineEnd() {
    column = 1;
    if (row < kScreenRows) {
      ++row;
      return;
    }
    std::memmove(cells[0], cells[1], sizeof(cells) - sizeof(cells[0]));
    std::memset(cells[kScreenRows - 1], ' ', kScreenColumns);
    ++scrolls;
  }
  void Put(uint8_t b) {
    cells[row - 1][column - 1] = b;
    if (column < kScreenColumns) {
      ++column;
    } else {
      LineEnd();
    }
  }
  void Write(std::string_view text) {
    for (char c : text) Put(static_cast<uint8_t>(c));
  }
  // Blanks the cell before the cursor and moves there; nothing when it has scrolled off.
  void EraseBack() {
    if (column > 1) {
      --column;
    } else if (row > 1) {
      column = kScreenColumns;
      --row;
    } else {
      return;
    }
    cells[row - 1][column - 1] = ' ';
  }
};

// The form as the operator sees it work.
struct FormModel {
  KeyStream keys;
  ScreenModel screen;
  Applicant record;

  // One entry line, echoed as it is edited; false when the keys run out before its Enter.
  bool ReadLine(std::string* line) {
    line->clear();
    uint8_t b;
    for (;;) {
      if (!keys.Read(&b)) return false;
      if (b == 13) break;
      if (b == 0) {
        if (!keys.Read(&b)) return false;  // the scan code of a key without a character code
      } else if (b == 8 || b == 27 || b == 127) {
        const size_t keep = b == 8 && !line->empty() ? line->size() - 1 : 0;
        while (line->size() > keep) {
          line->pop_back();
          screen.EraseBack();
        }
      } else if (b >= 32 && line->size() < 126) {
        line->push_back(static_cast<char>(b));
        screen.Put(b);
      }
    }
    screen.LineEnd();
    return true;
  }

  // A number row: lines of blanks are passed over; the first run of other bytes must be a number
  // of at most 32 bytes, else the row is wiped back to its label and asked again.
  bool AskNumber(std::string_view label, int offset) {
    int label_row = screen.row;
    for (;;) {
      const int scrolls = screen.scrolls;
      screen.Write(label);
      std::string line;
      size_t start;
      do {
        if (!ReadLine(&line)) return false;
        start = line.find_first_not_of(' ');
      } while (start == std::string::npos);
      const std::string run = line.substr(start, line.find(' ', start) - start);
      int64_t value;
      if (run.size() <= 32 && Number(run, &value)) {
        record.bytes[offset] = static_cast<uint8_t>(value & 0xFF);
        record.bytes[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
        return true;
      }
      label_row = std::max(1, label_row - (screen.scrolls - scrolls));
      const int end_row = screen.row;
      for (int r = label_row; r < end_row; ++r) std::memset(screen.cells[r - 1], ' ', 80);
      screen.row = label_row;
      screen.column = 1;
    }
  }

  bool AskText(std::string_view label, int offset, size_t capacity) {
    screen.Write(label);
    std::string line;
    if (!ReadLine(&line)) return false;
    const size_t length = std::min(line.size(), capacity);
    record.bytes[offset] = static_cast<uint8_t>(length);
    std::memcpy(record.bytes + offset + 1, line.data(), length);
    return true;
  }

  // The medal question: keys are passed over until a yes or no; the question is then blanked,
  // with a line end after the blanks, and the cursor goes back to where it began.
  bool AskMedal() {
    const int column = screen.column;
    const int row = screen.row;
    screen.Write(kMedalQuestion);
    uint8_t b;
    for (;;) {
      if (!keys.Read(&b)) return false;
      if (b == 13 || b == 'Y' || b == 'y' || b == 0x8D || b == 0xAD) {
        record.bytes[107] = 1;
        break;
      }
      if (b == 27 || b == 'N' || b == 'n' || b == 0x92 || b == 0xE2) {
        record.bytes[107] = 0;
        break;
      }
    }
    screen.column = column;
    screen.row = row;
    screen.Write(std::string(kMedalQuestion.size(), ' '));
    screen.LineEnd();
    screen.column = column;
    screen.row = row;
    return true;
  }

  // Static because a number is checked here by its own rule: an optional sign, then decimal
  // digits or '$' and hexadecimal digits, within the signed 32-bit range.
  static bool Number(std::string_view token, int64_t* value) {
    size_t i = 0;
    const bool negative = i < token.size() && token[i] == '-';
    if (i < token.size() && (token[i] == '-' || token[i] == '+')) ++i;
    int base = 10;
    if (i < token.size() && token[i] == '$') {
      base = 16;
      ++i;
    }
    if (i == token.size()) return false;
    int64_t magnitude = 0;
    for (; i < token.size(); ++i) {
      const char c = token[i];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return false;
      magnitude = magnitude * base + digit;
      if (magnitude > (int64_t{1} << 31)) return false;
    }
    if (!negative && magnitude == (int64_t{1} << 31)) return false;
    *value = negative ? -magnitude : magnitude;
    return true;
  }

  // Runs the rows in order, as far as the keys go.
  void Run() {
    record.bytes[0] = 0;
    AskNumber(kCodeLabel, 1) && AskText(kSecNameLabel, 3, 20) && AskText(kFirstNameLabel, 24, 10) &&
        AskText(kPatronymicLabel, 35, 15) && AskNumber(kBirthLabel, 51) &&
        AskText(kSchoolLabel, 53, 25) && AskNumber(kFinLabel, 79) &&
        AskText(kAddressLabel, 81, 25) && AskMedal() && AskText(kSpecialityLabel, 108, 15) &&
        (screen.LineEnd(), true);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string keys(reinterpret_cast<const char*>(data), size);
  FormModel model;
  model.keys.keys = keys;
  std::memset(model.record.bytes, kFill, sizeof(model.record.bytes));
  model.Run();

  StartFuzzConsole(keys);
  Applicant record;
  std::memset(record.bytes, kFill, sizeof(record.bytes));
  try {
    EnterApplicant(&record);
  } catch (const ScriptKeysRanOut&) {
    // the keys ran out inside a row: the rows before it must be in the record
  } catch (const ScriptProgramEnded&) {
    Require(false, "the form never ends the program");
  }
  Require(std::memcmp(record.bytes, model.record.bytes, sizeof(record.bytes)) == 0,
          "the record holds what the completed rows took from the keys");
  const Screen& screen = CurrentScreen();
  Require(std::memcmp(screen.cells, model.screen.cells, sizeof(screen.cells)) == 0,
          "the screen shows the form as the keys made it");
  Require(screen.column == model.screen.column && screen.row == model.screen.row,
          "the cursor stands where the form left it");
  Require(!IoStatusPending(), "the form leaves no status pending");
  return 0;
}
