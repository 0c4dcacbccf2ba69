// check: the data file read whole and surveyed.
#include <cstdio>

#include "cli/commands.h"
#include "cli/damage.h"

int RunCheck(const Invocation& invocation) {
  std::string bytes;
  std::string error;
  if (!IsReadableDataFile(invocation.data_file, &error) ||
      !ReadWholeFile(invocation.data_file, &bytes, &error)) {
    return Fail(error);
  }
  const DataFileSurvey survey = SurveyDataFile(bytes);
  const std::string text = SurveyText(survey, invocation.data_file);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return IsDamaged(survey) ? 1 : 0;
}
