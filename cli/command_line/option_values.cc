/*
 * Turns the text given for a command-line option or operand into a typed value, one function per
 * kind of value. Each function returns true once its result is stored, or false with a translated
 * message in *error. Sorting, selecting and plain key fields share one name lookup, KeyNamed, so
 * they accept the same names in any ASCII case. No state is kept between calls; results go only
 * through the pointers passed in.
 */
#include "cli/command_line/option_values.h"

#include <algorithm>

#include "cli/csv/csv_records.h"
#include "cli/encodings/transcode.h"
#include "cli/language/language.h"
#include "text/text.h"

namespace {

// Compared with the fragment after its conversion to CP866, where a character is one byte, so the
// limit counts characters and not UTF-8 bytes.
constexpr size_t kFragmentCapacity = 255;

// Leaves *key alone when no name matches; the message then lists the names in kKeyFields, so a
// field added there is accepted and shown without a change here.
bool KeyNamed(std::string_view name, SortKey* key, std::string* error) {
  const std::string lower = LowerAscii(name);
  for (const KeyField& field : kKeyFields) {
    if (field.name == lower) {
      *key = field.key;
      return true;
    }
  }
  std::string names;
  for (const KeyField& field : kKeyFields) {
    names += (names.empty() ? "" : ", ") + std::string(field.name);
  }
  *error = Tr("'%s' is not a key field (%s)", name, names);
  return false;
}

}  // namespace

// Splits at the first colon: "NAME:desc" gives the key NAME and ascending false, while "NAME:" is
// refused because its direction is empty. A failed call may already have changed ascending, so
// given, set last, is what tells that a sort was stored.
bool ParseSort(std::string_view value, SortOption* sort, std::string* error) {
  std::string_view name = value;
  // Without a direction the order is ascending, even if the struct held a descending sort before.
  sort->ascending = true;
  const size_t colon = value.find(':');
  if (colon != std::string_view::npos) {
    name = value.substr(0, colon);
    const std::string direction = LowerAscii(value.substr(colon + 1));
    if (direction != "desc" && direction != "asc") {
      *error = Tr("--sort %s: the direction is asc or desc", value);
      return false;
    }
    sort->ascending = direction == "asc";
  }
  if (!KeyNamed(name, &sort->key, error)) return false;
  sort->given = true;
  return true;
}

// The key is looked up first, because its type decides which mark is allowed: ~ for a text key, =
// for a number key. On failure key, fragment or a bound may already be overwritten, but given is
// not set.
bool ParseSelect(std::string_view value, SelectOption* select, std::string* error) {
  // The first mark splits the value, so later ones belong to the text: in "FIELD~a=b" the fragment
  // is "a=b".
  const size_t mark = value.find_first_of("=~");
  if (mark == std::string_view::npos) {
    *error = Tr("--select %s: give FIELD=LOW..HIGH, FIELD=VALUE or FIELD~TEXT", value);
    return false;
  }
  if (!KeyNamed(value.substr(0, mark), &select->key, error)) return false;
  const std::string_view rest = value.substr(mark + 1);
  const std::string name(KeyFieldOf(select->key).name);
  if (value[mark] == '~') {
    if (!IsTextKey(select->key)) {
      *error =
          Tr("--select: %s is a number field: give %s=LOW..HIGH or %s=VALUE", name, name, name);
      return false;
    }
    std::string reason;
    if (!Cp866FromUtf8(rest, &select->fragment, &reason)) {
      *error = "--select: " + reason;
      return false;
    }
    if (select->fragment.size() > kFragmentCapacity) {
      *error = Tr("--select: the text is longer than 255 characters");
      return false;
    }
  } else {
    if (IsTextKey(select->key)) {
      *error = Tr("--select: %s is a text field: give %s~TEXT", name, name);
      return false;
    }
    // One value stands for both bounds.
    const size_t dots = rest.find("..");
    // "10..20" has its dots at index 2, giving low "10" and high "20"; "7" has none, so both
    // bounds become 7.
    const std::string_view low = dots == std::string_view::npos ? rest : rest.substr(0, dots);
    const std::string_view high = dots == std::string_view::npos ? rest : rest.substr(dots + 2);
    if (!ParseNumber(low, &select->lower) || !ParseNumber(high, &select->upper)) {
      *error = Tr("--select %s: give LOW..HIGH or one VALUE, signed 32-bit numbers", value);
      return false;
    }
  }
  select->given = true;
  return true;
}

bool ParseDelimiter(std::string_view value, char* delimiter, std::string* error) {
  // A real tab character is taken here; the backslash and t typed as two characters, or the word
  // tab, are taken below.
  if (value == "," || value == ";" || value == "\t") {
    *delimiter = value[0];
    return true;
  }
  if (value == "\\t" || LowerAscii(value) == "tab") {
    *delimiter = '\t';
    return true;
  }
  *error = Tr("--delimiter %s: give , or ; or tab", value);
  return false;
}

bool ParseEncoding(std::string_view value, InputEncoding* encoding, std::string* error) {
  if (EncodingNamed(value, encoding)) return true;
  *error =
      Tr("--encoding %s: give utf-8, windows-1251, cp866, koi8-r, utf-16, utf-16le or utf-16be",
         value);
  return false;
}

bool ParseKeyField(std::string_view value, SortKey* key, std::string* error) {
  return KeyNamed(value, key, error);
}

// Only the name is checked here, against the export's columns; the value is stored as it stands,
// even when empty. *setting is written only on success.
bool ParseSetting(std::string_view value, FieldSetting* setting, std::string* error) {
  const size_t equals = value.find('=');
  // Without an equals sign substr takes the whole value as the name; the test after the loop
  // refuses that case even if the name is a known column.
  const std::string name = LowerAscii(value.substr(0, equals));
  // The columns of an export of the live records: the record's own fields.
  std::string header = CsvHeader(/*with_deleted=*/false);
  // Otherwise the line end would stick to the last column's name and that field would never match.
  header.resize(header.size() - 2);  // CR LF
  bool known = false;
  for (size_t start = 0; start <= header.size();) {
    // After the last name find returns npos, which min turns into the header's length; start then
    // passes the length and the loop ends.
    const size_t comma = std::min(header.find(',', start), header.size());
    known = known || header.substr(start, comma - start) == name;
    start = comma + 1;
  }
  if (equals == std::string_view::npos || !known) {
    std::string names = header;
    for (char& c : names) {
      if (c == ',') c = ' ';
    }
    *error = Tr("--set %s: give FIELD=VALUE, FIELD one of %s", value, names);
    return false;
  }
  setting->field = name;
  // Only the first equals sign separates, so "FIELD=a=b" stores "a=b".
  setting->value = std::string(value.substr(equals + 1));
  return true;
}

bool ParsePosition(std::string_view value, int64_t* position, std::string* error) {
  int64_t n = 0;
  // Fifteen digits at most keep n below 10^15, well inside int64_t. Longer input starts with
  // digits false, so nothing is accumulated and n cannot overflow.
  bool digits = !value.empty() && value.size() <= 15;
  for (char c : value) {
    if (c < '0' || c > '9') digits = false;
    if (digits) n = n * 10 + (c - '0');
  }
  // Leading zeros are accepted, "007" being 7, but zero itself is refused since positions start at
  // 1.
  if (!digits || n == 0) {
    *error =
        Tr("'%s' is not a record's position (a number from 1, as check and find show them)", value);
    return false;
  }
  *position = n;
  return true;
}

// Both min and max are allowed values. A sign is not a digit, so negative input is refused
// whatever min is.
bool ParseCount(std::string_view option, std::string_view value, int min, int max, int* count,
                std::string* error) {
  int64_t n = 0;
  // Nine digits reach at most 999999999, which fits a 32-bit int, so the cast at the end loses
  // nothing.
  bool digits = !value.empty() && value.size() <= 9;
  for (char c : value) {
    if (c < '0' || c > '9') digits = false;
    if (digits) n = n * 10 + (c - '0');
  }
  if (!digits || n < min || n > max) {
    *error = Tr("%s %s: give a number from %lld to %lld", option, value, min, max);
    return false;
  }
  *count = static_cast<int>(n);
  return true;
}

// Case does not matter, but the name must be whole; *dialect keeps its value when the name is
// refused.
bool ParseSqlDialect(std::string_view value, SqlDialect* dialect, std::string* error) {
  const std::string lower = LowerAscii(value);
  if (lower == "postgresql") {
    *dialect = SqlDialect::kPostgresql;
    return true;
  }
  if (lower == "sqlite") {
    *dialect = SqlDialect::kSqlite;
    return true;
  }
  *error = Tr("--sql %s: give postgresql or sqlite", value);
  return false;
}
