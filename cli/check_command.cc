// check: the data file read whole, under its shared lock, and surveyed.
#include <cstdio>

#include "cli/commands.h"
#include "cli/damage.h"
#include "cli/quote.h"
#include "file/file.h"

int RunCheck(const Invocation& invocation) {
  const std::string& path = invocation.data_file;
  if (int code = RefuseStandardStreamsOnDataFile(path); code != 0) return code;
  std::string error;
  if (!IsReadableDataFile(path, &error)) return Fail(error);
  File file;
  AssignPath(&file, path, /*read_only=*/true);
  // Records of size 1 make the record count a byte count, so bytes can take the file whole.
  OpenExisting(&file, 1);
  LockFile(&file, /*exclusive=*/false);
  const int64_t size = FileRecordCount(&file);
  std::string bytes;
  if (!IoStatusPending()) bytes.resize(static_cast<size_t>(size));
  int64_t read = 0;
  ReadRecords(&file, bytes.data(), size, &read);
  CloseFile(&file);
  // The calls above aren't checked one by one; a failure is collected here, once the file is
  // closed.
  if (const IoFailure failure = TakeIoFailure(); failure.status != 0) {
    return Fail(ShownName(path) + ": " + ReasonOf(failure));
  }
  const DataFileSurvey survey = SurveyDataFile(bytes);
  const std::string text = SurveyText(survey, ShownName(path));
  std::fwrite(text.data(), 1, text.size(), stdout);
  // A report that can't be written out gives exit status 1, as damage does.
  if (std::fflush(stdout) != 0) return 1;
  return IsDamaged(survey) ? 1 : 0;
}
