// Realistic applicant data for the benchmarks and the end-to-end tests: Russian names, schools,
// addresses and specialities, years of birth and of finishing school with few distinct values,
// some medals, some registration numbers given twice, and some records deleted. The same seed
// always gives the same records.
#ifndef VERMOLA_BENCH_DATAGEN_H_
#define VERMOLA_BENCH_DATAGEN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "data/record/applicant.h"

struct GeneratorOptions {
  uint32_t count = 0;
  uint64_t seed = 1;
  int deleted_percent = 5;    // records marked deleted
  int duplicate_percent = 3;  // records that reuse an earlier registration number
};

std::vector<Applicant> GenerateApplicants(const GeneratorOptions& options);

// Writes records as a data file at path, replacing a file there unless replace is false. Returns
// false when it cannot, with errno set (EEXIST for a file that is kept).
[[nodiscard]] bool WriteApplicants(const std::string& path, const std::vector<Applicant>& records,
                                   bool replace = true);

#endif  // VERMOLA_BENCH_DATAGEN_H_
