// Fills the record table for a test the way the commands do: through a data file.
#ifndef VERMOLA_TESTS_SUPPORT_LOADED_TABLE_H_
#define VERMOLA_TESTS_SUPPORT_LOADED_TABLE_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/record/applicant.h"
#include "data/table/table.h"
#include "tests/support/harness.h"

// The bytes of a data file holding these records in this order.
inline std::string FileOf(const std::vector<Applicant>& records) {
  std::string bytes;
  for (const Applicant& a : records) {
    bytes.append(reinterpret_cast<const char*>(a.bytes), kApplicantSize);
  }
  return bytes;
}

// Writes records as "vermola.dat" in the current directory and loads the table from it.
inline void LoadRecords(const std::vector<Applicant>& records) {
  WriteFileBytes("vermola.dat", FileOf(records));
  ASSERT_TRUE(LoadTable());
  ASSERT_EQ(Table.Count, records.size());
}

#endif  // VERMOLA_TESTS_SUPPORT_LOADED_TABLE_H_
