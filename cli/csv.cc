#include "cli/csv.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::string_view WithoutByteOrderMark(std::string_view text) {
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(3);
  return text;
}

bool NextCsvRow(std::string_view text, size_t* pos, int64_t* line, CsvRow* row,
                CsvError* error) {
  size_t i = *pos;
  error->reason.clear();
  row->fields.clear();
  // Wholly empty lines hold no row.
  while (i < text.size() &&
         (text[i] == '\n' || (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))) {
    i += text[i] == '\n' ? 1 : 2;
    ++*line;
  }
  *pos = i;
  if (i >= text.size()) return false;
  row->line = *line;
  for (;;) {
    std::string field;
    if (text[i] == '"' ) {
      const int64_t opened_on = *line;
      ++i;
      for (;;) {
        if (i >= text.size()) {
          *error = {opened_on, "a quoted field is not closed"};
          return false;
        }
        const char c = text[i++];
        if (c == '"') {
          if (i < text.size() && text[i] == '"') {
            field.push_back('"');
            ++i;
            continue;
          }
          break;
        }
        if (c == '\n') ++*line;
        field.push_back(c);
      }
      const bool at_end = i >= text.size() || text[i] == ',' || text[i] == '\n' ||
                          (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
      if (!at_end) {
        *error = {*line, "a closing quote is followed by more than a comma or a line end"};
        return false;
      }
    } else {
      while (i < text.size() && text[i] != ',' && text[i] != '\n' &&
             !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
        if (text[i] == '"') {
          *error = {*line, "a quote inside a field that does not begin with one"};
          return false;
        }
        field.push_back(text[i++]);
      }
    }
    row->fields.push_back(std::move(field));
    if (i < text.size() && text[i] == ',') {
      ++i;
      if (i >= text.size()) {  // a comma at the very end: one more empty field
        row->fields.emplace_back();
        break;
      }
      continue;
    }
    if (i < text.size()) {
      i += text[i] == '\n' ? 1 : 2;
      ++*line;
    }
    break;
  }
  *pos = i;
  return true;
}

bool ParseCsv(std::string_view text, std::vector<CsvRow>* rows, CsvError* error) {
  rows->clear();
  text = WithoutByteOrderMark(text);
  size_t pos = 0;
  int64_t line = 1;
  CsvRow row;
  while (NextCsvRow(text, &pos, &line, &row, error)) rows->push_back(row);
  return error->reason.empty();
}

void AppendCsvField(std::string_view field, std::string* out) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out->append(field);
    return;
  }
  out->push_back('"');
  for (char c : field) {
    if (c == '"') out->push_back('"');
    out->push_back(c);
  }
  out->push_back('"');
}

void AppendCsvRow(const std::vector<std::string>& fields, std::string* out) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out->push_back(',');
    AppendCsvField(fields[i], out);
  }
  out->append("\r\n");
}
