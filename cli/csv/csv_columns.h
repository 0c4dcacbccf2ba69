// The columns of the CSV that export writes and import reads: their names as the header gives
// them (and their Russian headings, UTF-8, which export --header ru writes and import takes too),
// in their order, and the field of the record each stands for. deleted, last, stands only where
// every record is written (export --all).
#ifndef VERMOLA_CLI_CSV_CSV_COLUMNS_H_
#define VERMOLA_CLI_CSV_CSV_COLUMNS_H_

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
  std::string_view russian;
};

inline constexpr CsvColumn kCsvColumns[] = {
    {"code", CsvKind::kNumber, Code.offset, 0, "Рег. номер"},
    {"secname", CsvKind::kText, SecName.offset, SecName.capacity, "Фамилия"},
    {"firstname", CsvKind::kText, FirstName.offset, FirstName.capacity, "Имя"},
    {"patronymic", CsvKind::kText, Patronymic.offset, Patronymic.capacity, "Отчество"},
    {"birth", CsvKind::kNumber, Birth.offset, 0, "Год рождения"},
    {"school", CsvKind::kText, School.offset, School.capacity, "Школа"},
    {"fin", CsvKind::kNumber, Fin.offset, 0, "Год окончания"},
    {"address", CsvKind::kText, Address.offset, Address.capacity, "Адрес"},
    {"medal", CsvKind::kFlag, Medal.offset, 0, "Медаль"},
    {"speciality", CsvKind::kText, Speciality.offset, Speciality.capacity, "Специальность"},
    {"deleted", CsvKind::kFlag, Deleted.offset, 0, "Удалена"},
};
inline constexpr size_t kCsvColumnCount = std::size(kCsvColumns);
inline constexpr size_t kDeletedCsvColumn = kCsvColumnCount - 1;

// The column of export --positions before the others: the record's position, from 1 (the
// corrections of cli/commands/corrections.h).
inline constexpr std::string_view kPositionCsvName = "position";
inline constexpr std::string_view kPositionCsvRussian = "Позиция";

#endif  // VERMOLA_CLI_CSV_CSV_COLUMNS_H_
