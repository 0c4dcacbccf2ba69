// The values of vermola-data's options that are more than a file name: a sort, a selection, a
// field delimiter, an input's encoding, a database dialect, a field's new value, a record's
// position, a count. Pure.
#ifndef VERMOLA_CLI_COMMAND_LINE_OPTION_VALUES_H_
#define VERMOLA_CLI_COMMAND_LINE_OPTION_VALUES_H_

#include <string>
#include <string_view>

#include "cli/command_line/invocation.h"

// --sort's value: a key field's name in any case, then optionally ":desc" or ":asc".
[[nodiscard]] bool ParseSort(std::string_view value, SortOption* sort, std::string* error);

// --select's value: FIELD=LOW..HIGH or FIELD=VALUE for a number field, the bounds signed 32-bit
// numbers as the dialogue reads them; FIELD~TEXT for a text field, TEXT UTF-8 of at most 255
// CP866 characters.
[[nodiscard]] bool ParseSelect(std::string_view value, SelectOption* select, std::string* error);

// --delimiter's value: "," ";" or a tab, given as the character itself, as \t or as the word
// tab.
[[nodiscard]] bool ParseDelimiter(std::string_view value, char* delimiter, std::string* error);

// --encoding's value: one of the names that EncodingNamed (transcode.h) takes.
[[nodiscard]] bool ParseEncoding(std::string_view value, InputEncoding* encoding,
                                 std::string* error);

// --by's value: a key field's name in any case.
[[nodiscard]] bool ParseKeyField(std::string_view value, SortKey* key, std::string* error);

// --set's value: FIELD=VALUE, FIELD one of the record's columns as the CSV names them (in any
// case), VALUE anything (checked when it is stored).
[[nodiscard]] bool ParseSetting(std::string_view value, FieldSetting* setting, std::string* error);

// A record's position as the user gives it: decimal digits, from 1.
[[nodiscard]] bool ParsePosition(std::string_view value, int64_t* position, std::string* error);

// --width's or --keep's value (named by option, for the message): decimal digits, a number from
// min to max.
[[nodiscard]] bool ParseCount(std::string_view option, std::string_view value, int min, int max,
                              int* count, std::string* error);

// --sql's value: postgresql or sqlite, in any case.
[[nodiscard]] bool ParseSqlDialect(std::string_view value, SqlDialect* dialect, std::string* error);

#endif  // VERMOLA_CLI_COMMAND_LINE_OPTION_VALUES_H_
