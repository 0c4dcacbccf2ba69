// Browsing a data file of generated applicants page by page, in the file's order and sorted, with
// every row checked against the records it shows; and a full page on an 80x24 terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "bench/datagen.h"
#include "data/record/applicant.h"
#include "tests/e2e/operator.h"
#include "tests/e2e/tmux_driver.h"
#include "tests/support/records.h"
#include "text/cp866.h"

namespace {

constexpr int kPageSize = 20;
constexpr char kSortQuestion[] = "Сортировать данные [y/n] ?";
constexpr char kHeading[] = "Рег.N │           ФИО           │ Медаль │ Специальность";
constexpr char kRule[] = "──────┼─────────────────────────┼────────┼──────────────";

std::string PaddedTo(std::string_view text, size_t width) {
  std::string padded(text.substr(0, width));
  padded.resize(width, ' ');
  return padded;
}

char Initial(const Applicant& a, TextField field) {
  std::string_view value = GetText(a, field);
  return value.empty() ? ' ' : value[0];
}

// The row the listing shows for a: the number in 6 columns, the surname and the initials in 24,
// the medal in 7, the speciality in 15, parted by "│ ".
std::string ExpectedRow(const Applicant& a) {
  const std::string bar = cp866::FromUtf8("│ ");
  std::string name(GetText(a, SecName));
  name += ' ';
  name += Initial(a, FirstName);
  name += '.';
  name += Initial(a, Patronymic);
  name += '.';
  return Shown(PaddedTo(std::to_string(GetNumber(a, Code)), 6) + bar + PaddedTo(name, 24) + bar +
               PaddedTo(cp866::FromUtf8(GetFlag(a, Medal) != 0 ? "Да" : "Нет"), 7) + bar +
               PaddedTo(GetText(a, Speciality), 15));
}

// The pages of the listing of records, in this order, each as the terminal shows it: the heading,
// the rule, a row for each live record of the page's 20 positions, then the pause; after the
// last page an empty line comes first, and the pause is the menu's.
std::vector<std::vector<std::string>> ExpectedPages(const std::vector<Applicant>& records,
                                                    size_t terminal_rows) {
  std::vector<std::vector<std::string>> pages;
  for (size_t first = 0; first < records.size(); first += kPageSize) {
    std::vector<std::string> page = {kHeading, kRule};
    size_t end = std::min(records.size(), first + kPageSize);
    for (size_t i = first; i < end; ++i) {
      if (GetFlag(records[i], Deleted) == 0) page.push_back(ExpectedRow(records[i]));
    }
    if (end == records.size()) page.push_back("");
    page.push_back(kPause);
    pages.push_back(Padded(page, terminal_rows));
  }
  return pages;
}

std::string FileBytes(const std::vector<Applicant>& records) {
  std::string bytes;
  for (const Applicant& a : records) {
    bytes.append(reinterpret_cast<const char*>(a.bytes), kApplicantSize);
  }
  return bytes;
}

// 45 generated applicants, with some set by hand where a page starts and ends, and one deleted.
std::vector<Applicant> FortyFiveApplicants() {
  std::vector<Applicant> records = GenerateApplicants({.count = 45, .seed = 45});
  records[0] = MakeApplicant({.code = 517,
                              .sec_name = "Иванов",
                              .first_name = "Иван",
                              .patronymic = "Петрович",
                              .birth = 2005,
                              .medal = 1,
                              .speciality = "Физика"});
  SetFlag(&records[7], Deleted, 1);
  records[20] = MakeApplicant({.code = 65535,
                               .sec_name = "Преображенский-Тихом",
                               .first_name = "Ян",
                               .patronymic = "Ильич",
                               .speciality = "Приборостроение"});
  records[44] = MakeApplicant({.code = 0, .sec_name = "Ли", .patronymic = "Юрьевна", .medal = 2});
  return records;
}

class ListingE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!TmuxAvailable(&why)) GTEST_SKIP() << why;
  }
};

TEST_F(ListingE2e, FortyFivePositionsInThreePagesInFileOrderAndSorted) {
  const std::vector<Applicant> records = FortyFiveApplicants();
  std::vector<Applicant> by_code_descending = records;
  // Descending keeps records with equal keys in their order.
  std::stable_sort(by_code_descending.begin(), by_code_descending.end(),
                   [](const Applicant& a, const Applicant& b) {
                     return GetNumber(a, Code) > GetNumber(b, Code);
                   });
  // Rows written out by hand, as a check on the rows derived from the records.
  const char kIvanov[] = "517   │ Иванов И.П.             │ Да     │ Физика";
  // 24 columns for the name: its last point is cut.
  const char kLongSurname[] = "65535 │ Преображенский-Тихом Я.И│ Нет    │ Приборостроение";
  // An empty first name leaves a blank before its point; a Medal byte of 2 is a medal.
  const char kLi[] = "0     │ Ли  .Ю.                 │ Да     │";
  struct HandRow {
    size_t page;
    size_t row;  // 0-based; kLast for the last row listed
    const char* text;
  };
  constexpr size_t kLast = ~size_t{0};
  struct Case {
    const char* name;
    bool sort;
    std::vector<Applicant> shown;  // the records in the order listed
    std::vector<HandRow> hand_rows;
  };
  const Case cases[] = {
      {"the file's order",
       false,
       records,
       {{0, 2, kIvanov}, {1, 2, kLongSurname}, {2, kLast, kLi}}},
      {"sorted by Code, descending",
       true,
       by_code_descending,
       {{0, 2, kLongSurname}, {2, kLast, kLi}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TmuxPane pane;
    ASSERT_TRUE(WriteApplicants(pane.dir() + "/vermola.dat", records));
    ASSERT_TRUE(AtMenu(pane));
    pane.SendKeys({"1"});
    if (c.sort) {
      ASSERT_TRUE(Press(pane, kSortQuestion, "Enter"));
      ASSERT_TRUE(
          ShowsRows(pane, Padded({"По какому полю сортировать ?", "", "1.Code", "2.SecName",
                                  "3.Birth", "4.School", "5.Fin", "6.Address", "7.Speciality"},
                                 25)));
      ASSERT_TRUE(Press(pane, "", "1"));
      ASSERT_TRUE(Press(pane, "Сортировать по возрастанию [y/n] ?", "Escape"));
      ASSERT_TRUE(Press(pane, "Делать выборку по ключевому полю [y/n] ?", "Escape"));
    } else {
      ASSERT_TRUE(Press(pane, kSortQuestion, "Escape"));
    }
    const std::vector<std::vector<std::string>> pages = ExpectedPages(c.shown, 25);
    ASSERT_EQ(pages.size(), 3u);
    for (size_t p = 0; p < pages.size(); ++p) {
      SCOPED_TRACE("page " + std::to_string(p + 1));
      ASSERT_TRUE(ShowsRows(pane, pages[p]));
      ASSERT_TRUE(WaitForPrompt(pane, kPause));
      const std::vector<std::string> rows = pane.Rows();
      const size_t pause_row = static_cast<size_t>(pane.Cursor().second) - 1;
      for (const HandRow& hand : c.hand_rows) {
        if (hand.page != p) continue;
        // The last page ends with an empty line before the pause.
        EXPECT_EQ(rows[hand.row == kLast ? pause_row - 2 : hand.row], hand.text);
      }
      if (p + 1 < pages.size()) pane.SendKeys({"Space"});
    }
    ASSERT_TRUE(BackAtMenu(pane));
    EXPECT_EQ(pane.ReadFile("vermola.dat"), FileBytes(records)) << "the data file is changed";
  }
}

// A full page fills rows 1 to 22 and the pause stands on row 23: all of it in sight.
TEST_F(ListingE2e, On80x24AFullPageAndItsPauseAreInSight) {
  const std::vector<Applicant> records =
      GenerateApplicants({.count = 21, .seed = 24, .deleted_percent = 0});
  PaneOptions options;
  options.rows = 24;
  TmuxPane pane(options);
  ASSERT_TRUE(WriteApplicants(pane.dir() + "/vermola.dat", records));
  ASSERT_TRUE(AtMenu(pane, 24));
  pane.SendKeys({"1"});
  ASSERT_TRUE(Press(pane, kSortQuestion, "Escape"));
  const std::vector<std::vector<std::string>> pages = ExpectedPages(records, 24);
  ASSERT_EQ(pages.size(), 2u);
  ASSERT_TRUE(ShowsRows(pane, pages[0]));
  EXPECT_EQ(pages[0][22], kPause);
  EXPECT_EQ(pane.Cursor(), std::make_pair(26, 23));
  pane.SendKeys({"Space"});
  ASSERT_TRUE(ShowsRows(pane, pages[1]));
  ASSERT_TRUE(BackAtMenu(pane, 24));
}

}  // namespace
