// Text that would take over a terminal, and malformed UTF-8: a data file whose strings hold
// control sequences shows them as glyphs on the card and in the listing, moving nothing; UTF-8
// that is not well formed never becomes ASCII.
#include <gtest/gtest.h>

#include <string>

#include "app/browse_command.h"
#include "app/commands.h"
#include "console/console.h"
#include "data/table/table.h"
#include "tests/support/harness.h"
#include "tests/support/loaded_table.h"
#include "tests/support/records.h"
#include "text/cp866.h"

namespace {

// Clear screen, home, a title change ended by BEL, a colour, CR LF and Backspace: as glyphs.
// Esc shows as ←, BEL as •, CR as ♪, LF as ◙, Backspace as ◘.
const std::string kClear = "\x1b[2J\x1b[H";
const std::string kTitle = "\x1b]2;pwned\x07";

Applicant HostileRecord() {
  Applicant a = MakeApplicant({.code = 66, .birth = 2007, .fin = 2024, .medal = 1});
  SetText(&a, SecName, kClear + "\x07");
  SetText(&a, FirstName, kTitle);
  SetText(&a, Patronymic, "\r\n\b\b\x1b[31m");
  SetText(&a, School, kTitle + "\x1b[?1049h");
  SetText(&a, Address,
          "\x1b"
          "c\x1b[0;0H\x9b"
          "2J");                              // RIS, and CSI as one byte (CP866 Ы)
  SetText(&a, Speciality, "\x1bP1$q\x1b\\");  // a DCS request
  return a;
}

class HostileTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartScriptedConsole();
    WriteFileBytes("vermola.dat", FileOf({HostileRecord()}));
  }
  void TearDown() override { ReleaseTable(); }
  ScopedTempDir dir_;
};

TEST_F(HostileTextTest, CardShowsControlSequencesAsGlyphs) {
  TypeKeys("66\r");
  ASSERT_EQ(RunScript(ViewCommand).kind, RunOutcome::kReturned);
  EXPECT_EQ(ScreenPicture(),
            "Личные данные абитуриента\n"
            "\n"
            "Регистрационный номер: 66\n"
            "Фамилия:               ←[2J←[H•\n"
            "Имя:                   ←]2;pwned•\n"
            "Отчество:              ♪◙◘◘←[31m\n"
            "Год рождения:          2007\n"
            "Учебное заведение:     ←]2;pwned•←[?1049h\n"
            "Год окончания:         2024\n"
            "Адрес:                 ←c←[0;0HЫ2J\n"
            "Медаль:                Да\n"
            "Специальность:         ←P1$q←\\");
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 14);
}

TEST_F(HostileTextTest, ListingShowsControlSequencesAsGlyphs) {
  TypeKeys("n");
  ASSERT_EQ(RunScript(BrowseCommand).kind, RunOutcome::kReturned);
  EXPECT_EQ(ScreenPicture(),
            "Рег.N │           ФИО           │ Медаль │ Специальность\n"
            "──────┼─────────────────────────┼────────┼──────────────\n"
            "66    │ ←[2J←[H• ←.♪.           │ Да     │ ←P1$q←\\");
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 5);
}

TEST(FromUtf8, MalformedFormsBecomeQuestionMarksNeverAscii) {
  struct Case {
    const char* what;
    std::string utf8;
    std::string cp866;
  };
  const Case cases[] = {
      {"well formed", "a Я ё │", "a \x9f \xf1 \xb3"},
      {"an overlong '/'", "\xc0\xaf", "?"},
      {"an overlong 'A'", "\xc1\x81", "?"},
      {"an overlong Esc in three bytes", "\xe0\x80\x9b", "?"},
      {"an overlong NUL in four bytes", "\xf0\x80\x80\x80", "?"},
      {"a surrogate", "\xed\xa0\x80", "?"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "?"},
      {"a lead byte cut off",
       "\xd0"
       "a",
       "?a"},
      {"a lone continuation byte", "\x80", "?"},
      {"a character CP866 lacks", "\xe2\x82\xac", "?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp866::FromUtf8(c.utf8), c.cp866) << c.what;
  }
}

}  // namespace
