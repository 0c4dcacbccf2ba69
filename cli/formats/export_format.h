// The formats that export writes, as the command line names them and the writers take them.
#ifndef VERMOLA_CLI_FORMATS_EXPORT_FORMAT_H_
#define VERMOLA_CLI_FORMATS_EXPORT_FORMAT_H_

#include <cstdint>

// What export writes: CSV (with Delimiter between fields; Excel's flavour of it), JSON Lines, a
// script for a database server, or an .xlsx workbook.
enum class ExportFormat : uint8_t { kCsv, kExcel, kJson, kSql, kXlsx };
enum class SqlDialect : uint8_t { kPostgresql, kSqlite };

#endif  // VERMOLA_CLI_FORMATS_EXPORT_FORMAT_H_
