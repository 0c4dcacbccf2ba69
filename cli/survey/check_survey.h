// check's reading of a data file: the survey of cli/survey/damage.h, read in blocks over a few
// passes, so that its memory stays the same whatever the file's size. The first pass counts the
// records, the live records of each registration number, the damage and the alike records (keeping
// the last live record of each number, 8 MiB); the second gathers the positions of the shared
// numbers' records, as many as the limit holds (the rest in later passes).
#ifndef VERMOLA_CLI_SURVEY_CHECK_SURVEY_H_
#define VERMOLA_CLI_SURVEY_CHECK_SURVEY_H_

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "file/file.h"

// How much the survey holds at once. The tests make these small to reach the passes' edges.
struct CheckLimits {
  int64_t block_bytes = 4 << 20;        // one read; cut down to whole records, at least one
  int64_t findings_bytes = 1 << 20;     // text of the damage found by the first pass; beyond it,
                                        // each kind is found again by a pass of its own
  int64_t shared_positions = 10 << 20;  // positions of shared numbers' records, 4 bytes each
};

// What the survey found that its verdict tells: IsDamaged, and the pairs of alike records.
struct SurveyVerdict {
  bool damaged = false;
  int64_t alike = 0;
};

// Writes to out what SurveyText(SurveyDataFile(bytes), file_name) says of the file's first size
// bytes, reading them from the open file f, and returns what it found. A read that fails leaves
// the status pending and stops the survey; when the positions of the shared numbers fit in
// limits.shared_positions and the text of the damage and of the alike records, each, in
// limits.findings_bytes, every read comes before the first write, so that a failure writes
// nothing. Stops early once out has failed. With only_if_damaged, a file neither damaged nor
// holding alike records is read once and nothing is written of it.
// REQUIRES: f was opened with a record size of 1 and holds at least size bytes.
SurveyVerdict WriteSurvey(File* f, int64_t size, std::string_view file_name,
                          const CheckLimits& limits, std::FILE* out, bool only_if_damaged = false);

#endif  // VERMOLA_CLI_SURVEY_CHECK_SURVEY_H_
