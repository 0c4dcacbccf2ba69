// The README and the guides under doc/, kept in step with the program. Every screen they
// picture, and the report's first lines, must be what the program shows when the operator types
// the keys given here at the main menu; the table of the record layout in doc/formats.md must
// match the record's fields.
//
// A picture in a document is a fenced block right after a marker line naming it:
//
//   <!-- screen: main-menu -->
//   ```
//   ...
//   ```
//
// Trailing blanks of each line and trailing empty lines do not count: the screen has them
// without end and editors drop them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/menu.h"
#include "data/record/applicant.h"
#include "data/table/table.h"
#include "tests/support/harness.h"
#include "tests/support/records.h"
#include "text/cp866.h"

namespace {

using Lines = std::vector<std::string>;

// The data file behind the pictures, in file order. Яковлева is deleted.
const ApplicantFields kSampleApplicants[] = {
    {0, 517, "Иванов", "Иван", "Петрович", 2007, "Школа № 57", 2024, "Москва, ул. Ленина, 5", 1,
     "Физика"},
    {0, 518, "Петрова", "Анна", "Сергеевна", 2006, "Лицей № 2", 2024, "Тверь, ул. Советская, 12", 0,
     "Математика"},
    {0, 519, "Сидоров", "Алексей", "Николаевич", 2007, "Гимназия № 1", 2024, "Клин, ул. Мира, 3", 0,
     "Информатика"},
    {0, 520, "Кузнецова", "Мария", "Андреевна", 2006, "Школа № 12", 2023, "Москва, Тверская ул., 8",
     1, "Химия"},
    {0, 521, "Смирнов", "Дмитрий", "Олегович", 2007, "Колледж связи", 2024, "Дубна, ул. Мира, 4", 0,
     "Радиотехника"},
    {0, 522, "Волкова", "Елена", "Игоревна", 2007, "Школа № 3", 2024, "Тула, пр. Ленина, 40", 1,
     "Биология"},
    {0, 523, "Соколов", "Павел", "Викторович", 2006, "Лицей № 1580", 2023,
     "Москва, ул. Бауманская, 9", 0, "Физика"},
    {0, 524, "Морозова", "Ольга", "Павловна", 2007, "Школа № 1", 2024, "Калуга, ул. Кирова, 15", 0,
     "Экономика"},
    {0, 525, "Новиков", "Артём", "Сергеевич", 2007, "Гимназия № 4", 2024, "Рязань, ул. Есенина, 7",
     0, "Математика"},
    {0, 526, "Фёдорова", "Дарья", "Ильинична", 2006, "Школа № 45", 2024, "Москва, ул. Арбат, 20", 1,
     "Филология"},
    {0, 527, "Михайлов", "Кирилл", "Андреевич", 2007, "Лицей № 7", 2024, "Коломна, ул. Зайцева, 2",
     0, "Информатика"},
    {0, 528, "Алексеева", "Софья", "Дмитриевна", 2007, "Школа № 8", 2024, "Серпухов, ул. Чехова, 6",
     1, "Химия"},
    {0, 529, "Лебедев", "Никита", "Романович", 2006, "Школа № 19", 2023, "Москва, ул. Лесная, 11",
     0, "Физика"},
    {0, 530, "Егорова", "Полина", "Максимовна", 2007, "Гимназия № 2", 2024,
     "Тверь, ул. Горького, 30", 0, "Экономика"},
    {0, 531, "Козлов", "Максим", "Евгеньевич", 2007, "Школа № 6", 2024, "Ярославль, ул. Свободы, 3",
     0, "Экономика"},
    {0, 532, "Степанова", "Вера", "Николаевна", 2006, "Лицей № 10", 2024, "Москва, ул. Садовая, 14",
     0, "Биология"},
    {0, 533, "Николаев", "Роман", "Ильич", 2007, "Школа № 21", 2024, "Подольск, ул. Кирова, 5", 0,
     "Радиотехника"},
    {0, 534, "Орлова", "Ксения", "Олеговна", 2007, "Школа № 2", 2024, "Орёл, ул. Ленина, 17", 1,
     "Математика"},
    {0, 535, "Андреев", "Илья", "Вадимович", 2006, "Колледж связи", 2023, "Москва, ул. Новая, 2", 0,
     "Информатика"},
    {0, 536, "Макарова", "Алина", "Юрьевна", 2007, "Школа № 33", 2024, "Тула, ул. Гоголя, 9", 0,
     "Филология"},
    {0, 537, "Захаров", "Егор", "Станиславович", 2007, "Гимназия № 9", 2024, "Клин, ул. Победы, 1",
     0, "Физика"},
    {1, 538, "Яковлева", "Юлия", "Борисовна", 2007, "Школа № 4", 2024, "Дубна, ул. Мира, 8", 0,
     "Химия"},
    {0, 539, "Белов", "Григорий", "Антонович", 2007, "Лицей № 3", 2024, "Калуга, ул. Суворова, 4",
     1, "Математика"},
};

std::string SampleDataFile() {
  std::string bytes;
  for (const ApplicantFields& f : kSampleApplicants) {
    bytes.append(reinterpret_cast<const char*>(MakeApplicant(f).bytes), kApplicantSize);
  }
  return bytes;
}

// One picture of the documents: the keys typed at the main menu (UTF-8; \r is Enter) up to the
// moment pictured, while the program waits for the next key.
struct Picture {
  const char* name;
  bool with_data;  // the sample data file in the current directory; otherwise none
  const char* keys;
  bool report = false;  // the picture is of report.txt, not of the screen
};

const Picture kPictures[] = {
    {"main-menu", true, ""},
    {"entry-form", false,
     "2517\rИванов\rИван\rПетрович\r2007\rШкола № 57\r2024\rМосква, ул. Ленина, 5\r\rФизика\r"},
    {"delete", true, "3523\r"},
    {"card", true, "4517\r"},
    {"sort-question", true, "1"},
    {"sort-dialog", true, "1y2"},
    {"selection", true, "1y3yy2006\r"},
    {"listing", true, "1y2yn"},
    {"export", true, "5report.txt\rn"},
    {"report", true, "5report.txt\rn", true},
};

std::string RightTrimmed(std::string line) {
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

// text cut at '\n' (a CR before it dropped), trailing blanks and trailing empty lines removed.
Lines SplitLines(std::string_view text) {
  Lines lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(RightTrimmed(line));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// One document's pictures by name, and what is wrong with its markers.
struct DocumentPictures {
  std::map<std::string, Lines> pictures;
  std::vector<std::string> problems;
};

// The pictures of text, the document named document.
DocumentPictures ReadPictures(const std::string& text, const std::string& document) {
  constexpr std::string_view kOpen = "<!-- screen: ";
  constexpr std::string_view kClose = " -->";
  DocumentPictures out;
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string marker = RightTrimmed(lines[i]);
    if (!marker.starts_with(kOpen)) continue;
    const std::string where = document + " line " + std::to_string(i + 1);
    if (!marker.ends_with(kClose)) {
      out.problems.push_back(where + ": a marker not closed by \" -->\"");
      continue;
    }
    const std::string name =
        marker.substr(kOpen.size(), marker.size() - kOpen.size() - kClose.size());
    if (i + 1 >= lines.size() || !lines[i + 1].starts_with("```")) {
      out.problems.push_back(where + ": the marker of \"" + name + "\" is not right before a ```");
      continue;
    }
    size_t end = i + 2;
    while (end < lines.size() && RightTrimmed(lines[end]) != "```") ++end;
    if (end == lines.size()) {
      out.problems.push_back(where + ": the picture \"" + name + "\" has no closing ```");
      continue;
    }
    std::string block;
    for (size_t k = i + 2; k < end; ++k) block += lines[k] + "\n";
    if (!out.pictures.emplace(name, SplitLines(block)).second) {
      out.problems.push_back(where + ": a second picture named \"" + name + "\"");
    }
    i = end;
  }
  return out;
}

// A line diff of want (the document) against got (the program): common lines with two blanks in
// front, the document's own with "- ", the program's own with "+ ".
std::string LineDiff(const Lines& want, const Lines& got) {
  const size_t n = want.size();
  const size_t m = got.size();
  // common[i][j]: the longest common run of lines of want[i..] and got[j..].
  std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;) {
      common[i][j] = want[i] == got[j] ? common[i + 1][j + 1] + 1
                                       : std::max(common[i + 1][j], common[i][j + 1]);
    }
  }
  std::string diff;
  size_t i = 0;
  size_t j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && want[i] == got[j]) {
      diff += "  " + want[i++] + "\n";
      ++j;
    } else if (j < m && (i == n || common[i][j + 1] >= common[i + 1][j])) {
      diff += "+ " + got[j++] + "\n";
    } else {
      diff += "- " + want[i++] + "\n";
    }
  }
  return diff;
}

// What the program shows for picture p.
Lines Produce(const Picture& p) {
  ScopedTempDir dir;
  if (p.with_data) WriteFileBytes("vermola.dat", SampleDataFile());
  StartScriptedConsole();
  TypeKeys(cp866::FromUtf8(p.keys));
  const RunOutcome outcome = RunScript(MainMenu);
  ReleaseTable();  // a run stopped inside browse still holds it
  EXPECT_EQ(outcome.kind, RunOutcome::kWaitingForKeys) << p.name << ": the keys end the run";
  if (!p.report) return SplitLines(ScreenPicture());
  return SplitLines(cp866::ToUtf8(ReadFileBytes("report.txt")));
}

// A document of the source tree, by its path there ("doc/formats.md").
std::string ReadDocument(const std::string& document) {
  const std::string path = std::string(VERMOLA_SOURCE_DIR) + "/" + document;
  std::string text = ReadFileBytes(path);
  EXPECT_FALSE(text.empty()) << "cannot read " << path;
  return text;
}

// The documents that may picture the program: the README and every Markdown file under doc/.
std::vector<std::string> Documents() {
  std::vector<std::string> documents = {"README.md"};
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(VERMOLA_SOURCE_DIR) + "/doc")) {
    if (entry.is_regular_file() && entry.path().extension() == ".md") {
      documents.push_back("doc/" + entry.path().filename().string());
    }
  }
  std::sort(documents.begin() + 1, documents.end());
  return documents;
}

TEST(Readme, PicturesShowWhatTheProgramShows) {
  std::map<std::string, DocumentPictures> documents;
  for (const std::string& document : Documents()) {
    documents[document] = ReadPictures(ReadDocument(document), document);
  }
  for (const Picture& p : kPictures) {
    SCOPED_TRACE(p.name);
    Lines got = Produce(p);
    bool pictured = false;
    for (const auto& [document, pictures] : documents) {
      const auto found = pictures.pictures.find(p.name);
      if (found == pictures.pictures.end()) continue;
      pictured = true;
      const Lines& want = found->second;
      Lines shown = got;
      if (p.report) {
        // Only the report's first lines are pictured: the heading, the rule and some records.
        ASSERT_GE(want.size(), 3u) << document << ": the report's picture shows no record line";
        if (shown.size() > want.size()) shown.resize(want.size());
      }
      if (want != shown) {
        ADD_FAILURE() << document << "'s picture \"" << p.name << "\" differs from the program (- "
                      << document << ", + program):\n"
                      << LineDiff(want, shown);
      }
    }
    EXPECT_TRUE(pictured) << "no document has the picture \"" << p.name
                          << "\" (<!-- screen: " << p.name << " --> before its ```)";
  }
}

TEST(Readme, EveryPictureIsChecked) {
  for (const std::string& document : Documents()) {
    const DocumentPictures found = ReadPictures(ReadDocument(document), document);
    for (const std::string& problem : found.problems) ADD_FAILURE() << problem;
    for (const auto& picture : found.pictures) {
      const std::string& name = picture.first;
      const bool known = std::any_of(std::begin(kPictures), std::end(kPictures),
                                     [&](const Picture& p) { return name == p.name; });
      EXPECT_TRUE(known) << document << " pictures \"" << name
                         << "\", which tests/app/readme_test.cc does not check";
    }
  }
}

TEST(Readme, PictureMarkersAndDiff) {
  // The reader of markers and the diff are what make a wrong picture fail readably.
  const DocumentPictures r = ReadPictures(
      "text\n"
      "<!-- screen: a -->\n```\none  \ntwo\n\n```\n"
      "<!-- screen: b -->\nno fence\n"
      "<!-- screen: a -->\n```text\nagain\n```\n"
      "<!-- screen: c -->\n```\nopen\n",
      "doc/x.md");
  ASSERT_EQ(r.pictures.count("a"), 1u);
  EXPECT_EQ(r.pictures.at("a"), (Lines{"one", "two"}));
  EXPECT_EQ(r.pictures.size(), 1u);
  EXPECT_EQ(r.problems, (std::vector<std::string>{
                            "doc/x.md line 8: the marker of \"b\" is not right before a ```",
                            "doc/x.md line 10: a second picture named \"a\"",
                            "doc/x.md line 14: the picture \"c\" has no closing ```",
                        }));

  EXPECT_EQ(LineDiff({"a", "b", "c"}, {"a", "x", "c", "d"}), "  a\n+ x\n- b\n  c\n+ d\n");
  EXPECT_EQ(LineDiff({"a"}, {"a"}), "  a\n");
}

// The table of the record layout in doc/formats.md: rows "| offset | size | `Field` | ...".
TEST(Readme, RecordLayoutTableMatchesTheRecord) {
  struct Row {
    const char* field;
    int offset;
    int size;
  };
  const Row rows[] = {
      {"Deleted", Deleted.offset, 1},
      {"Code", Code.offset, 2},
      {"SecName", SecName.offset, SecName.capacity + 1},
      {"FirstName", FirstName.offset, FirstName.capacity + 1},
      {"Patronymic", Patronymic.offset, Patronymic.capacity + 1},
      {"Birth", Birth.offset, 2},
      {"School", School.offset, School.capacity + 1},
      {"Fin", Fin.offset, 2},
      {"Address", Address.offset, Address.capacity + 1},
      {"Medal", Medal.offset, 1},
      {"Speciality", Speciality.offset, Speciality.capacity + 1},
  };
  const std::string formats = ReadDocument("doc/formats.md");
  for (const Row& row : rows) {
    const std::string wanted = "| " + std::to_string(row.offset) + " | " +
                               std::to_string(row.size) + " | `" + row.field + "` |";
    EXPECT_TRUE(formats.find(wanted) != std::string::npos)
        << "doc/formats.md's record layout has no row beginning " << wanted;
  }
}

}  // namespace
