// Builders of applicant records and data files for the tests. Texts are given in UTF-8 and
// stored in CP866.
#ifndef VERMOLA_TESTS_SUPPORT_RECORDS_H_
#define VERMOLA_TESTS_SUPPORT_RECORDS_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "data/record/applicant.h"

struct ApplicantFields {
  uint8_t deleted = 0;
  uint16_t code = 0;
  std::string_view sec_name;
  std::string_view first_name;
  std::string_view patronymic;
  uint16_t birth = 0;
  std::string_view school;
  uint16_t fin = 0;
  std::string_view address;
  uint8_t medal = 0;
  std::string_view speciality;
};

// A record with these fields; every byte not part of a field's value is 0.
Applicant MakeApplicant(const ApplicantFields& fields);

// The bytes of a data file holding these records in this order.
std::string DataFileBytes(std::initializer_list<Applicant> records);
std::string DataFileBytes(const std::vector<Applicant>& records);

// The record at position n of a data file's bytes.
Applicant RecordAt(const std::string& file_bytes, size_t n);

#endif  // VERMOLA_TESTS_SUPPORT_RECORDS_H_
