// check: the data file surveyed under its shared lock, read in blocks (cli/survey/check_survey.h);
// exit code 1 for damage and for alike records, which the user must see to.
#include <cstdio>

#include "cli/commands/commands.h"
#include "cli/commands/database_commands.h"
#include "cli/encodings/quote.h"
#include "cli/survey/check_survey.h"
#include "file/file.h"

int RunCheck(const Invocation& invocation) {
  if (OnDatabase()) return CheckDatabase(invocation);
  const std::string& path = invocation.data_file;
  if (int code = CheckDataFileToOpen(path); code != 0) return code;
  File file;
  AssignPath(&file, path, /*read_only=*/true);
  OpenExisting(&file, 1);
  LockFile(&file, /*exclusive=*/false);
  const int64_t size = FileLength(&file);
  const SurveyVerdict found = IoStatusPending()
                                  ? SurveyVerdict{}
                                  : WriteSurvey(&file, size, ShownName(path), CheckLimits{}, stdout,
                                                /*only_if_damaged=*/invocation.quiet);
  CloseFile(&file);
  if (const IoFailure failure = TakeIoFailure(); failure.status != 0) {
    return Fail(ShownName(path) + ": " + ReasonOf(failure));
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) return 1;
  return found.damaged || found.alike > 0 ? 1 : 0;
}
