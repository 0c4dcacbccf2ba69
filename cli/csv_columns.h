// The columns of the CSV that export writes and import reads: their names as the header gives
// them, in their order, and the field of the record each stands for. deleted, last, stands only
// where every record is written (export --all).
#ifndef VERMOLA_CLI_CSV_COLUMNS_H_
#define VERMOLA_CLI_CSV_COLUMNS_H_

#include <cstddef>
#include <iterator>
#include <string_view>

#include "data/record/applicant.h"

enum class CsvKind { kNumber, kText, kFlag };

struct CsvColumn {
  std::string_view name;
  CsvKind kind;
  int offset;    // of the field in the record
  int capacity;  // of a text field; 0 for the others
};

inline constexpr CsvColumn kCsvColumns[] = {
    {"code", CsvKind::kNumber, Code.offset, 0},
    {"secname", CsvKind::kText, SecName.offset, SecName.capacity},
    {"firstname", CsvKind::kText, FirstName.offset, FirstName.capacity},
    {"patronymic", CsvKind::kText, Patronymic.offset, Patronymic.capacity},
    {"birth", CsvKind::kNumber, Birth.offset, 0},
    {"school", CsvKind::kText, School.offset, School.capacity},
    {"fin", CsvKind::kNumber, Fin.offset, 0},
    {"address", CsvKind::kText, Address.offset, Address.capacity},
    {"medal", CsvKind::kFlag, Medal.offset, 0},
    {"speciality", CsvKind::kText, Speciality.offset, Speciality.capacity},
    {"deleted", CsvKind::kFlag, Deleted.offset, 0},
};
inline constexpr size_t kCsvColumnCount = std::size(kCsvColumns);
inline constexpr size_t kDeletedCsvColumn = kCsvColumnCount - 1;

#endif  // VERMOLA_CLI_CSV_COLUMNS_H_
