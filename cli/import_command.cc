// import: the CSV read whole and checked row by row, then appended in one step under the data
// file's lock, or nothing appended at all.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/commands.h"
#include "cli/csv_records.h"
#include "data/record/data_file.h"
#include "file/file.h"
#include "file/io_status.h"

int RunImport(const Invocation& invocation) {
  const std::string shown_name = invocation.csv_file == "-" ? "stdin" : invocation.csv_file;
  std::string name;
  std::string error;
  if (!LayerName(invocation.data_file, &name, &error)) return Fail(error);
  std::string text;
  if (!ReadWholeFile(invocation.csv_file, &text, &error)) return Fail(error);
  std::vector<ImportError> errors;
  const std::vector<Applicant> records = RecordsFromCsv(text, invocation.cut, &errors);
  if (!errors.empty()) {
    for (const ImportError& e : errors) {
      std::string line = shown_name + ":" + std::to_string(e.line) + ": ";
      if (!e.column.empty()) line += e.column + ": ";
      line += e.reason;
      std::fprintf(stderr, "%s\n", line.c_str());
    }
    return Fail(shown_name + ": " + std::to_string(errors.size()) +
                (errors.size() == 1 ? " error" : " errors") + "; nothing was added");
  }
  const char* noun = records.size() == 1 ? "record" : "records";
  if (invocation.dry_run) {
    std::printf("%zu %s checked; nothing was added (--dry-run)\n", records.size(), noun);
    return 0;
  }
  File data_file;
  AssignFile(&data_file, name);
  errno = 0;
  if (!AppendRecords(&data_file, records.data(), static_cast<int64_t>(records.size()))) {
    const int status = TakeIoStatus();
    const std::string reason = errno == EWOULDBLOCK ? "locked by another program for over 3 seconds"
                               : errno != 0         ? std::strerror(errno)
                                                    : "error " + std::to_string(status);
    return Fail(invocation.data_file + ": " + reason + "; nothing was added");
  }
  std::printf("%zu %s added to %s\n", records.size(), noun, invocation.data_file.c_str());
  return 0;
}
