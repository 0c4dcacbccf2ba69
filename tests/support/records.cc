/*
 * Turns UTF-8 field values into fixed-size CP866 records and joins records into file bytes with no
 * header or separator. Record n therefore starts at n * kApplicantSize, which RecordAt relies on
 * to copy one back out.
 */
#include "tests/support/records.h"

#include <cstring>

#include "text/cp866.h"

Applicant MakeApplicant(const ApplicantFields& f) {
  Applicant a;
  // Cleared before the setters run, so that a byte no value fills is 0.
  std::memset(a.bytes, 0, sizeof(a.bytes));
  SetFlag(&a, Deleted, f.deleted);
  SetNumber(&a, Code, f.code);
  SetText(&a, SecName, cp866::FromUtf8(f.sec_name));
  SetText(&a, FirstName, cp866::FromUtf8(f.first_name));
  SetText(&a, Patronymic, cp866::FromUtf8(f.patronymic));
  SetNumber(&a, Birth, f.birth);
  SetText(&a, School, cp866::FromUtf8(f.school));
  SetNumber(&a, Fin, f.fin);
  SetText(&a, Address, cp866::FromUtf8(f.address));
  SetFlag(&a, Medal, f.medal);
  SetText(&a, Speciality, cp866::FromUtf8(f.speciality));
  return a;
}

namespace {

template <typename Records>
std::string BytesOf(const Records& records) {
  std::string bytes;
  for (const Applicant& a : records) {
    bytes.append(reinterpret_cast<const char*>(a.bytes), kApplicantSize);
  }
  return bytes;
}

}  // namespace

std::string DataFileBytes(std::initializer_list<Applicant> records) { return BytesOf(records); }

std::string DataFileBytes(const std::vector<Applicant>& records) { return BytesOf(records); }

Applicant RecordAt(const std::string& file_bytes, size_t n) {
  Applicant a;
  // The range is not checked here: file_bytes must hold (n + 1) * kApplicantSize bytes, so n = 2
  // needs three whole records.
  std::memcpy(a.bytes, file_bytes.data() + n * kApplicantSize, kApplicantSize);
  return a;
}
