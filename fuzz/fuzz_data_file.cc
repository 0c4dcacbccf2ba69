// A data file of arbitrary bytes: the load, every record's listing row, card and report line, the
// sort and the selection, directly and through the browse and export commands. Each result is
// checked against a reading of the raw bytes made here, the data file must come out of it all
// byte for byte as it went in, and AddressSanitizer stops anything that reads past a field or a
// record.
//
// The same bytes go through vermola-data's survey of a data file and its CSV rows: the survey
// must count what the raw bytes hold, check's reading of the file in small blocks and passes must
// say what the survey of the whole bytes says, and every record whose lengths fit must read back
// from its CSV row with the same values.
//
// Input: a header of parameters, then the bytes of the data file.
//   0      bits 0-2: the sort key (mod 7); bit 3: ascending; bit 4: make a selection
//   1-4    the selection's lower bound, 5-8 its upper bound (signed 32-bit, low byte first)
//   9      the fragment's length (mod 7), 10-15 its bytes (those a line entry cannot hold are
//          left out, so that the dialogue can type the fragment)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/browse_command.h"
#include "app/commands.h"
#include "app/field_labels.h"
#include "app/listing.h"
#include "app/lookup_commands.h"
#include "cli/csv/csv_records.h"
#include "cli/survey/check_survey.h"
#include "cli/survey/damage.h"
#include "console/screen.h"
#include "data/record/data_file.h"
#include "data/sort/sort.h"
#include "data/table/report.h"
#include "data/table/select.h"
#include "data/table/table.h"
#include "file/file.h"
#include "file/io_status.h"
#include "fuzz/fuzz_common.h"
#include "tests/support/exchange_sort.h"
#include "text/cp866.h"

namespace {

constexpr size_t kHeaderSize = 16;
constexpr size_t kMaxFragment = 6;
// Tables up to this size are compared record by record with the reference sort; larger ones go
// through the same steps and only must not fail.
constexpr size_t kCheckedRecords = 60;
// The records whose numbers are looked up and viewed through the view command.
constexpr size_t kViewedRecords = 4;

struct Parameters {
  SortKey key;
  bool ascending;
  bool select;
  int32_t lower;
  int32_t upper;
  std::string fragment;
};

int32_t Int32At(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                              uint32_t{p[3]} << 24);
}

Parameters ReadParameters(const uint8_t* h) {
  Parameters p;
  p.key = static_cast<SortKey>((h[0] & 7) % kSortKeyCount);
  p.ascending = (h[0] & 8) != 0;
  p.select = (h[0] & 16) != 0;
  p.lower = Int32At(h + 1);
  p.upper = Int32At(h + 5);
  for (size_t i = 0; i < h[9] % (kMaxFragment + 1); ++i) {
    if (h[10 + i] >= 32 && h[10 + i] != 127) p.fragment.push_back(static_cast<char>(h[10 + i]));
  }
  return p;
}

constexpr std::string_view kYes = "Да"_cp866;
constexpr std::string_view kNo = "Нет"_cp866;
constexpr std::string_view kBar = "│ "_cp866;
constexpr std::string_view kCardTitle = "Личные данные абитуриента"_cp866;
constexpr std::string_view kNotFound = "Запись не найдена"_cp866;

// The record's fields read straight from its bytes, by offset and capacity.
uint16_t RawNumber(const Applicant& a, int offset) {
  return static_cast<uint16_t>(a.bytes[offset] + 256 * a.bytes[offset + 1]);
}
std::string_view RawText(const Applicant& a, int offset, int capacity) {
  const int length = std::min<int>(a.bytes[offset], capacity);
  return {reinterpret_cast<const char*>(a.bytes + offset + 1), static_cast<size_t>(length)};
}
std::string_view MedalOf(const Applicant& a) { return a.bytes[107] != 0 ? kYes : kNo; }

// Appends s to *out, cut or filled with blanks to width.
void Put(std::string_view s, size_t width, std::string* out) {
  s = s.substr(0, std::min(s.size(), width));
  out->append(s);
  out->append(width - s.size(), ' ');
}

std::string ExpectedListingRow(const Applicant& a) {
  const std::string_view first = RawText(a, 24, 10);
  const std::string_view patronymic = RawText(a, 35, 15);
  std::string name(RawText(a, 3, 20));
  name += ' ';
  name += first.empty() ? ' ' : first[0];
  name += '.';
  name += patronymic.empty() ? ' ' : patronymic[0];
  name += '.';
  std::string row;
  Put(std::to_string(RawNumber(a, 1)), 6, &row);
  row += kBar;
  Put(name, 24, &row);
  row += kBar;
  Put(MedalOf(a), 7, &row);
  row += kBar;
  Put(RawText(a, 108, 15), 15, &row);
  return row;
}

// The report's columns: a field's offset, its capacity (0 for a number, -1 for the medal) and the
// column's width.
struct ReportColumn {
  int offset;
  int capacity;
  size_t width;
};
constexpr ReportColumn kReportColumns[] = {{1, 0, 7},    {3, 20, 20},  {24, 10, 10}, {35, 15, 15},
                                           {51, 0, 13},  {53, 25, 25}, {79, 0, 14},  {81, 25, 25},
                                           {107, -1, 7}, {108, 15, 15}};

std::string ExpectedReportLine(const Applicant& a) {
  std::string line;
  for (const ReportColumn& c : kReportColumns) {
    if (c.offset != 1) line += kBar;
    if (c.capacity == 0) {
      Put(std::to_string(RawNumber(a, c.offset)), c.width, &line);
    } else if (c.capacity < 0) {
      Put(MedalOf(a), c.width, &line);
    } else {
      Put(RawText(a, c.offset, c.capacity), c.width, &line);
    }
  }
  return line;
}

// True when the screen's row holds text and blanks after it.
bool RowIs(int row, std::string_view label, std::string_view value = {}) {
  std::string text(label);
  text += value;
  text.resize(kScreenColumns, ' ');
  return std::memcmp(CurrentScreen().cells[row - 1], text.data(), kScreenColumns) == 0;
}

// True when rows 1 to 12 of the screen show a's card.
bool ShowsCard(const Applicant& a) {
  return RowIs(1, kCardTitle) && RowIs(2, "") &&
         RowIs(3, kCodeLabel, std::to_string(RawNumber(a, 1))) &&
         RowIs(4, kSecNameLabel, RawText(a, 3, 20)) &&
         RowIs(5, kFirstNameLabel, RawText(a, 24, 10)) &&
         RowIs(6, kPatronymicLabel, RawText(a, 35, 15)) &&
         RowIs(7, kBirthLabel, std::to_string(RawNumber(a, 51))) &&
         RowIs(8, kSchoolLabel, RawText(a, 53, 25)) &&
         RowIs(9, kFinLabel, std::to_string(RawNumber(a, 79))) &&
         RowIs(10, kAddressLabel, RawText(a, 81, 25)) && RowIs(11, kMedalLabel, MedalOf(a)) &&
         RowIs(12, kSpecialityLabel, RawText(a, 108, 15));
}

// The capital of b as the selection folds it: a-z, а-п and р-я; nothing else.
char Capital(char c) {
  auto b = static_cast<uint8_t>(c);
  if ((b >= 'a' && b <= 'z') || (b >= 0xA0 && b <= 0xAF)) return static_cast<char>(b - 0x20);
  if (b >= 0xE0 && b <= 0xEF) return static_cast<char>(b - 0x50);
  return c;
}

// The records after the selection: a record is hidden (Deleted 1) when it was deleted or fails
// the key's test, and live (Deleted 0) otherwise; no other byte changes.
void ExpectedSelection(std::vector<Applicant>* records, const Parameters& p) {
  static constexpr int kOffsets[] = {1, 3, 51, 53, 79, 81, 108};
  static constexpr int kCapacities[] = {0, 20, 0, 25, 0, 25, 15};
  const int k = static_cast<int>(p.key);
  std::string fragment = p.fragment;
  std::transform(fragment.begin(), fragment.end(), fragment.begin(), Capital);
  for (Applicant& a : *records) {
    bool kept;
    if (kCapacities[k] == 0) {
      const int64_t value = RawNumber(a, kOffsets[k]);
      kept = value >= p.lower && value <= p.upper;
    } else {
      std::string text(RawText(a, kOffsets[k], kCapacities[k]));
      std::transform(text.begin(), text.end(), text.begin(), Capital);
      kept = !fragment.empty() && text.find(fragment) != std::string::npos;
    }
    a.bytes[0] = a.bytes[0] != 0 || !kept ? 1 : 0;
  }
}

// The loaded table's records, in its order, are want (or want is empty).
bool SameRecords(const std::vector<Applicant>& want) {
  for (uint32_t i = 0; i < want.size(); ++i) {
    if (std::memcmp(RecordInOrder(Table, i).bytes, want[i].bytes, sizeof(Applicant)) != 0) {
      return false;
    }
  }
  return true;
}

// Runs a command on a fresh console with keys typed; false when it did not return.
bool RunCommand(void (*command)(), const std::string& keys) {
  StartFuzzConsole(keys);
  BindDataFile();
  try {
    command();
  } catch (const ScriptKeysRanOut&) {
    return false;
  } catch (const ScriptProgramEnded&) {
    return false;
  }
  return true;
}

// The card shows every field of the record.
void CheckCard(const Applicant& a) {
  StartFuzzConsole("");
  WriteCard(a);
  Require(ShowsCard(a), "the card shows the record's fields");
  Require(CursorRow() == 13 && CursorColumn() == 1, "the card ends below its last field");
}

// The view of the first records' numbers shows the card of the first live record that has each,
// read from the file.
void CheckViews(const std::vector<Applicant>& records) {
  for (size_t i = 0; i < std::min(records.size(), kViewedRecords); ++i) {
    const uint16_t code = RawNumber(records[i], 1);
    Require(RunCommand(ViewCommand, std::to_string(code) + "\r"), "the view returns");
    Require(!IoStatusPending(), "the view leaves no status pending");
    auto first = std::find_if(records.begin(), records.end(), [&](const Applicant& a) {
      return a.bytes[0] == 0 && RawNumber(a, 1) == code;
    });
    if (first == records.end()) {
      Require(RowIs(4, kNotFound), "a number no live record has is not found");
      continue;
    }
    Require(ShowsCard(*first), "the view shows the card");
    Require(CursorRow() == 14 && CursorColumn() == 1, "an empty line follows the card");
  }
}

// Sorts and narrows the loaded table directly. sorted and narrowed are what each step should
// leave, or empty for a table too large to compare.
void CheckSortAndSelection(const Parameters& p, const std::vector<Applicant>& sorted,
                           const std::vector<Applicant>& narrowed) {
  SortLoadedTable(p.key, p.ascending);
  Require(SameRecords(sorted), "the sort gives the exchange sort's order");
  if (!p.select) return;
  Selection selection;
  selection.Records = Table.Records;
  selection.Last = LastPosition(Table);
  selection.Key = p.key;
  selection.SearchText = p.fragment;
  selection.Lower = p.lower;
  selection.Upper = p.upper;
  SelectTable(selection);
  Require(SameRecords(narrowed), "the selection hides what fails its test");
}

// The keys that answer the dialogue with p.
std::string DialogueKeys(const Parameters& p) {
  std::string keys = "y";
  keys += static_cast<char>('1' + static_cast<int>(p.key));
  keys += p.ascending ? 'y' : 'n';
  keys += p.select ? 'y' : 'n';
  if (!p.select) return keys;
  if (IsTextKey(p.key)) return keys + p.fragment + "\r";
  return keys + std::to_string(p.lower) + "\r" + std::to_string(p.upper) + "\r";
}

// The export through its dialogue writes the report of the records as sorted and narrowed.
void CheckExport(const std::vector<Applicant>& records, const std::vector<Applicant>& narrowed,
                 const Parameters& p) {
  const std::string keys = "report.txt\r" + DialogueKeys(p);
  std::remove("report.txt");  // a new file each time: ext4 flushes a file emptied and rewritten
  Require(RunCommand(ExportCommand, keys), "the export returns");
  Require(!IoStatusPending() && Table.Count == 0, "the export leaves nothing behind");
  if (records.size() > kCheckedRecords) return;
  std::string want = std::string(ReportHeading()) + "\r\n" + std::string(170, '-') + "\r\n";
  for (const Applicant& a : narrowed) {
    if (a.bytes[0] == 0) want += ExpectedReportLine(a) + "\r\n";
  }
  Require(ReadFileBytes("report.txt") == want, "the report holds the shown records' lines");
}

// The browse through its dialogue shows the last page of the records as sorted and narrowed.
void CheckBrowse(const std::vector<Applicant>& records, const std::vector<Applicant>& shown,
                 const Parameters& p) {
  const size_t pages = (records.size() + kListingPageSize - 1) / kListingPageSize;
  const std::string keys = DialogueKeys(p) + std::string(pages, ' ');
  Require(RunCommand(BrowseCommand, keys), "the browse returns");
  Require(!IoStatusPending() && Table.Count == 0, "the browse leaves nothing behind");
  if (records.empty() || records.size() > kCheckedRecords) return;
  int row = 1;
  Require(RowIs(row++, ListingHeading()), "the heading");
  Require(RowIs(row++, ListingRule()), "the rule");
  for (size_t i = (pages - 1) * kListingPageSize; i < shown.size(); ++i) {
    if (shown[i].bytes[0] != 0) continue;
    Require(RowIs(row++, ExpectedListingRow(shown[i])), "a listing row");
  }
  Require(CursorRow() == row + 1, "an empty line ends the listing");
}

std::string WorkDir;

void RemoveWorkDir() {
  std::error_code ignored;
  std::filesystem::remove_all(WorkDir, ignored);
}

// Each run works in one private directory, in memory when /dev/shm is there, since a run writes
// and reads its files many times. Between runs the fuzzer's own directory is the current one
// again, for the relative paths it was given.
void EnterWorkDir() {
  if (WorkDir.empty()) {
    std::error_code error;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, error) || access(base.c_str(), W_OK) != 0) {
      base = std::filesystem::temp_directory_path();
    }
    std::string pattern = (base / "vermola-fuzz-XXXXXX").string();
    Require(mkdtemp(pattern.data()) != nullptr, "a private directory");
    WorkDir = pattern;
    StartDirectory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Require(StartDirectory >= 0, "the fuzzer's directory can be gone back to");
    std::atexit(RemoveWorkDir);
  }
  Require(chdir(WorkDir.c_str()) == 0, "into the private directory");
}

// The text fields by offset and capacity.
constexpr int kTextOffsets[] = {3, 24, 35, 53, 81, 108};
constexpr int kTextCapacities[] = {20, 10, 15, 25, 25, 15};

// The survey against a count of the raw bytes; the CSV rows of the records whose lengths fit
// their fields against those records' values.
void CheckSurveyAndCsv(const std::string& file, const std::vector<Applicant>& records) {
  const DataFileSurvey survey = SurveyDataFile(file);
  int64_t live = 0;
  size_t flags = 0;
  size_t lengths = 0;
  int64_t blank = 0;  // records of nothing but zero bytes
  std::string csv = CsvHeader(true);
  std::vector<Applicant> fitting;
  for (const Applicant& a : records) {
    live += a.bytes[0] == 0;
    blank += std::all_of(a.bytes, a.bytes + kApplicantSize, [](uint8_t b) { return b == 0; });
    flags += (a.bytes[0] > 1) + (a.bytes[107] > 1);
    size_t over = 0;
    for (int k = 0; k < 6; ++k) over += a.bytes[kTextOffsets[k]] > kTextCapacities[k];
    lengths += over;
    if (over != 0) continue;
    AppendRecordRow(a, true, a.bytes[0] != 0, &csv);
    // What an import stores: the flags 0 or 1, the values, and 0 after each text's value.
    Applicant want{};
    want.bytes[0] = a.bytes[0] != 0;
    want.bytes[107] = a.bytes[107] != 0;
    for (int offset : {1, 51, 79}) {
      want.bytes[offset] = a.bytes[offset];
      want.bytes[offset + 1] = a.bytes[offset + 1];
    }
    for (int k = 0; k < 6; ++k) {
      const int length = a.bytes[kTextOffsets[k]];
      std::memcpy(want.bytes + kTextOffsets[k], a.bytes + kTextOffsets[k], length + 1);
    }
    fitting.push_back(want);
  }
  Require(survey.records == static_cast<int64_t>(records.size()), "the survey counts records");
  Require(survey.partial_bytes == static_cast<int64_t>(file.size() % kApplicantSize),
          "the survey finds the partial record");
  Require(survey.live == live && survey.deleted == survey.records - live,
          "the survey counts live and deleted records");
  Require(survey.flags.size() == flags && survey.lengths.size() == lengths,
          "the survey finds every damaged flag and length");
  // A file whose records are mostly nothing but zeros is not a data file, and so damaged too; a
  // record with a damaged flag or length, which also makes a file not one, is counted above.
  const bool mostly_blank = 2 * blank > static_cast<int64_t>(records.size());
  Require(IsDamaged(survey) ==
              (flags != 0 || lengths != 0 || survey.partial_bytes != 0 || mostly_blank),
          "damage is a partial record, a flag, a length or records mostly of zeros");
  {
    // Blocks of one to four records and one to three positions at a time, a few findings held,
    // as the file's length has it: every edge of the passes falls within a few records.
    const auto some = static_cast<int64_t>(file.size() / kApplicantSize);
    const CheckLimits limits{.block_bytes = (1 + some % 4) * kApplicantSize,
                             .findings_bytes = 200,
                             .shared_positions = 1 + some % 3};
    File data;
    AssignPath(&data, "vermola.dat", /*read_only=*/true);
    OpenExisting(&data, 1);
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    const SurveyVerdict found =
        WriteSurvey(&data, static_cast<int64_t>(file.size()), "v.dat", limits, out);
    std::fclose(out);
    const std::string written(text, size);
    std::free(text);
    CloseFile(&data);
    Require(TakeIoStatus() == 0, "check's reading of the file succeeds");
    Require(written == SurveyText(survey, "v.dat") && found.damaged == IsDamaged(survey) &&
                found.alike == static_cast<int64_t>(survey.alike.size()),
            "check's reading in blocks says what the survey of the whole bytes says");
  }
  std::vector<ImportError> errors;
  const std::vector<Applicant> back = RecordsFromCsv(csv, false, &errors);
  Require(errors.empty() && back.size() == fitting.size(), "the CSV rows read back");
  Require(fitting.empty() ||
              std::memcmp(back.data(), fitting.data(), fitting.size() * sizeof(Applicant)) == 0,
          "every stored value comes back from its CSV row");
}

void LeaveWorkDir() { Require(fchdir(StartDirectory) == 0, "back to the fuzzer's directory"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderSize) return 0;
  EnterWorkDir();
  const Parameters p = ReadParameters(data);
  const std::string file(reinterpret_cast<const char*>(data + kHeaderSize), size - kHeaderSize);
  std::remove("vermola.dat");
  WriteFileBytes("vermola.dat", file);

  std::vector<Applicant> records(file.size() / kApplicantSize);
  if (!records.empty()) std::memcpy(records.data(), file.data(), records.size() * kApplicantSize);

  TakeIoStatus();
  BindDataFile();
  Require(LoadTable(), "the table loads");
  Require(Table.Count == records.size(), "every whole record is loaded, and no more");
  Require(SameRecords(records), "the table is the file's image");
  Require(!IoStatusPending() && DataFile.fd < 0, "the load closes the file and takes its status");

  std::string row;
  std::string line;
  for (uint32_t i = 0; i < Table.Count; ++i) {
    row.clear();
    AppendListingRow(Table.Records[i], &row);
    Require(row == ExpectedListingRow(records[i]), "the listing row, 58 bytes");
    line.clear();
    AppendReportLine(Table.Records[i], &line);
    Require(line.size() == kReportLineWidth, "the report line is 169 bytes");
    Require(line == ExpectedReportLine(records[i]), "the report line holds the fields");
    char put[kReportLineWithEnd];
    Require(PutReportLine(Table.Records[i], put) == put + kReportLineWithEnd &&
                std::string_view(put, kReportLineWithEnd) == line + "\r\n",
            "the report line in a buffer is the same, with CR LF");
  }
  for (const Applicant& a : records) CheckCard(a);
  std::vector<Applicant> sorted;
  std::vector<Applicant> narrowed;
  if (records.size() <= kCheckedRecords) {
    sorted = records;
    reference::ExchangeSort(&sorted, p.key, p.ascending);
    narrowed = sorted;
    if (p.select) ExpectedSelection(&narrowed, p);
  }
  CheckSortAndSelection(p, sorted, narrowed);
  ReleaseTable();

  CheckViews(records);
  CheckExport(records, narrowed, p);
  CheckBrowse(records, narrowed, p);
  CheckSurveyAndCsv(file, records);
  Require(ReadFileBytes("vermola.dat") == file, "the data file is unchanged");
  LeaveWorkDir();
  return 0;
}
