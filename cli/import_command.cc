// import: the CSV read as a stream and checked row by row, the records of the good rows kept
// aside in a scratch file beside the data file (so that memory holds one row, however long the
// CSV); then, when every row is good, the data file replaced in one step by one that holds its
// records and the new ones (data/record/replace.h), or nothing changed at all.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/csv.h"
#include "cli/csv_records.h"
#include "cli/process.h"
#include "cli/quote.h"
#include "data/record/data_file.h"
#include "data/record/replace.h"
#include "file/file.h"
#include "file/io_status.h"
#include "file/temporary.h"

namespace {

// No value of any column takes more than 25 characters of at most 3 bytes each; a field this
// long is refused even where --cut would cut it, before the rest of it is read.
constexpr size_t kMaxFieldBytes = 1024;
// A row of the most columns, each of the longest field quoted, with every quote doubled.
constexpr size_t kMaxRowBytes = kMaxCsvColumns * (2 * kMaxFieldBytes + 3);
// Faults written one a line; the rows refused after them are only counted.
constexpr int64_t kMaxErrorLines = 100;
// Records kept aside a piece at a time.
constexpr size_t kPieceRecords = 512;

// Every failure of an import says what became of the data file.
int Refuse(const std::string& reason) { return Fail(reason + "; nothing was added"); }

std::string Plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The faults of the rows, written as they are found, up to kMaxErrorLines lines.
struct Faults {
  std::string input_name;   // for the start of each line
  int64_t lines = 0;        // written
  int64_t count = 0;        // all of them
  int64_t rows_unsaid = 0;  // rows refused whose faults were not written

  void Take(std::vector<ImportError>* errors) {
    if (errors->empty()) return;
    bool unsaid = false;
    for (const ImportError& e : *errors) {
      ++count;
      if (lines >= kMaxErrorLines) {
        unsaid = true;
        continue;
      }
      std::string line = input_name + ":" + std::to_string(e.line) + ": ";
      if (!e.column.empty()) line += e.column + ": ";
      line += e.reason;
      line = Printable(line) + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
      ++lines;
    }
    if (unsaid) ++rows_unsaid;
    errors->clear();
  }
};

// The records of the good rows, kept aside in a scratch file.
struct KeptRecords {
  File file;
  bool keep = false;  // false with --dry-run: only counted
  int64_t count = 0;
  std::vector<Applicant> piece;

  void Put(const Applicant& record) {
    ++count;
    if (!keep) return;
    piece.push_back(record);
    if (piece.size() >= kPieceRecords) Flush();
  }
  void Flush() {
    if (!piece.empty()) WriteRecords(&file, piece.data(), static_cast<int64_t>(piece.size()));
    piece.clear();
  }
};

// Reads every row of the input into *kept, its faults into *faults. Returns 0, or the exit code
// of a failure it has reported (the input, or the scratch file, failing).
int ReadRows(File* input, bool cut, const std::string& input_name, Faults* faults,
             KeptRecords* kept) {
  CsvReader reader;
  reader.source = [input](char* bytes, int64_t size) -> int64_t {
    const int64_t n = ReadSome(input, bytes, size);
    return IoStatusPending() ? -1 : n;
  };
  reader.max_field_bytes = kMaxFieldBytes;
  reader.max_row_bytes = kMaxRowBytes;
  reader.max_fields = kMaxCsvColumns + 1;
  std::vector<ImportError> errors;
  CsvRow row;
  CsvError csv_error;
  CsvColumns columns;
  CsvRead read = ReadCsvRow(&reader, &row, &csv_error);
  if (read == CsvRead::kRow) {
    if (!ColumnsOfHeader(row, &columns, &errors)) {
      faults->Take(&errors);
      return 0;  // no row means anything under a header that is wrong
    }
    Applicant record;
    while ((read = ReadCsvRow(&reader, &row, &csv_error)) == CsvRead::kRow) {
      if (RecordOfRow(row, columns, cut, &record, &errors)) {
        if (faults->count == 0) kept->Put(record);
      } else {
        faults->Take(&errors);
      }
      if (IoStatusPending()) break;  // the scratch file failed
    }
    kept->Flush();
    if (const IoFailure failure = TakeIoFailure(); failure.status != 0) {
      return Refuse("cannot keep the rows aside beside the data file: " + ReasonOf(failure));
    }
  } else if (read == CsvRead::kEnd) {
    errors.push_back({1, "", "no header line"});
  }
  if (read == CsvRead::kError) {
    if (csv_error.input_failed) {
      return Refuse(input_name + ": " + ReasonOf(TakeIoFailure()));
    }
    errors.push_back({csv_error.line, "", csv_error.reason});
  }
  faults->Take(&errors);
  return 0;
}

// Replaces the data file by one that holds its records and the kept ones.
int Add(const Invocation& invocation, KeptRecords* kept) {
  const std::string shown = ShownName(invocation.data_file);
  // Every message is made before the change, so that nothing is left to allocate after it but
  // the reason of a failure.
  const std::string records = Plural(kept->count, "record", "records");
  const std::string added = records + " added to " + shown;
  const std::string not_synced = shown + ": " + records +
                                 " added, but its directory could not "
                                 "be synced to the disk (";
  const std::string not_synced_end =
      "): a power cut now could take them back; run vermola-data "
      "check before importing them again";
  const std::string unknown = shown + ": the new file with the " + records +
                              " could not be put "
                              "in place, and whether it was cannot be told (";
  const std::string unknown_end =
      "): the data file holds all of them or none; run vermola-data "
      "check and count its records before importing again";
  File data_file;
  AssignPath(&data_file, invocation.data_file);
  const FillNewDataFile fill = [kept](File* old_file, int64_t old_count, NewDataFile* out) {
    CopyRecords(old_file, 0, old_count, out);
    CopyRecords(&kept->file, 0, kept->count, out);
    return !IoStatusPending();
  };
  const Replacement done = ReplaceDataFile(&data_file, fill, BeginCommit);
  const IoFailure failure = TakeIoFailure();
  switch (done) {
    case Replacement::kReplaced:
      std::printf("%s\n", added.c_str());
      return 0;
    case Replacement::kNotSynced:
      return Fail(not_synced + ReasonOf(failure) + not_synced_end);
    case Replacement::kUnknown:
      return Fail(unknown + ReasonOf(failure) + unknown_end);
    case Replacement::kUnchanged:
      break;
  }
  return Refuse(shown + ": " + ReasonOf(failure));
}

}  // namespace

int RunImport(const Invocation& invocation) {
  const std::string& path = invocation.data_file;
  const bool from_stdin = invocation.csv_file == "-";
  const std::string input_name = from_stdin ? "stdin" : ShownName(invocation.csv_file);
  if (int code = RefuseStandardStreamsOnDataFile(path); code != 0) return code;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return Refuse(ShownName(path) +
                  (S_ISDIR(st.st_mode) ? ": is a directory" : ": is not a regular file"));
  }
  File input;
  AssignPath(&input, from_stdin ? "" : invocation.csv_file, /*read_only=*/true);
  OpenInput(&input);
  if (const IoFailure failure = TakeIoFailure(); failure.status != 0) {
    return Refuse(input_name + ": " + ReasonOf(failure));
  }
  KeptRecords kept;
  kept.keep = !invocation.dry_run;
  if (kept.keep) {
    CreateScratchFile(&kept.file, path, kApplicantSize);
    if (const IoFailure failure = TakeIoFailure(); failure.status != 0) {
      return Refuse("cannot make a file beside " + ShownName(path) + ": " + ReasonOf(failure));
    }
  }
  Faults faults;
  faults.input_name = input_name;
  if (int code = ReadRows(&input, invocation.cut, input_name, &faults, &kept); code != 0) {
    return code;
  }
  if (faults.count > 0) {
    if (faults.rows_unsaid > 0) {
      std::fprintf(stderr, "%s: %lld more %s refused, their faults not written\n",
                   input_name.c_str(), static_cast<long long>(faults.rows_unsaid),
                   faults.rows_unsaid == 1 ? "row" : "rows");
    }
    return Refuse(input_name + ": " + Plural(faults.count, "error", "errors"));
  }
  const std::string records = Plural(kept.count, "record", "records");
  if (invocation.dry_run) {
    std::printf("%s checked; nothing was added (--dry-run)\n", records.c_str());
    return 0;
  }
  if (kept.count == 0) {
    std::printf("no row in %s; nothing was added\n", input_name.c_str());
    return 0;
  }
  return Add(invocation, &kept);
}
