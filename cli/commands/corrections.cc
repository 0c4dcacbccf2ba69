/*
 * Turns CSV rows that name records by position into a plan, and copies a data file with the
 * planned positions marked deleted. TakePositionColumn takes the column out of the header and
 * returns its index, which TakePosition needs to take the same field out of each row, so that
 * header and rows stay aligned. PlanCorrectionsOf reads each named record through a callback and
 * lets Refusal judge the row against it; PlanCorrections supplies that callback for a data file.
 * CopyMarking relies on the ascending order in which the plan lists its marked positions.
 */
#include "cli/commands/corrections.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "cli/encodings/quote.h"
#include "cli/formats/record_fields.h"
#include "cli/language/language.h"
#include "file/io_status.h"

namespace {

// Names the column in error messages; the header itself is matched through CsvColumnOfName.
constexpr std::string_view kPositionColumn = "position";
constexpr int64_t kPieceRecords = 2048;

bool IsPositionName(std::string_view name) { return CsvColumnOfName(name) == kPositionCsvColumn; }

// True when a and b hold the same values but for the Deleted byte.
bool SameValues(const Applicant& a, const Applicant& b) {
  return std::memcmp(a.bytes + 1, b.bytes + 1, kApplicantSize - 1) == 0;
}

// Why the row of c may not correct the record found at its position, or empty when it may;
// *corrected gets the record the row makes of it (the fields it leaves out as they are), and
// *unchanged is set when that is the record as it is.
std::string Refusal(const Correction& c, const Applicant& found,
                    const std::vector<std::string>& names, Applicant* corrected, bool* unchanged) {
  Applicant as_stored{};
  std::vector<ImportError> none;
  *corrected = c.record;
  // A stored record always reads back: every value it can hold is one that import takes.
  (void)CorrectedRecord(found, {}, &as_stored, &none);
  // Has to run before the comparison below: a field the header leaves out could otherwise differ
  // from the stored one and make an untouched row look changed.
  KeepFieldsNotNamed(names, as_stored, corrected);
  *unchanged = SameValues(as_stored, *corrected) && IsDeleted(found) == IsDeleted(c.record);
  // Tested before the deletion checks, so a deleted record whose row also says deleted, with the
  // same values, counts as unchanged instead of being refused.
  if (*unchanged) return "";
  const int64_t record = c.position + 1;
  // A header without code keeps the record's number, which then holds the row to nothing.
  if (GetNumber(found, Code) != GetNumber(*corrected, Code)) {
    return Tr(
        "record %lld has registration number %lld, not %lld: the data file has changed "
        "since the export (export again), or the number was changed (vermola-data edit "
        "changes it)",
        record, GetNumber(found, Code), GetNumber(*corrected, Code));
  }
  if (IsDeleted(found)) {
    return Tr(
        "record %lld has been deleted since the export (by an import of these rows, or a "
        "deletion): export again",
        record);
  }
  if (IsDeleted(c.record)) return Tr("record %lld is live, and an import deletes nothing", record);
  return "";
}

}  // namespace

int TakePositionColumn(CsvRow* header) {
  for (size_t i = 0; i < header->fields.size(); ++i) {
    if (!IsPositionName(header->fields[i])) continue;
    header->fields.erase(header->fields.begin() + static_cast<std::ptrdiff_t>(i));
    --header->field_count;
    // This is the index from before the erase, which is where the rows still carry the field.
    return static_cast<int>(i);
  }
  return -1;
}

bool TakePosition(CsvRow* row, int column, int64_t* position, ImportError* error) {
  *position = -1;
  const auto at = static_cast<size_t>(column);
  if (at >= row->fields.size()) return true;  // a row too short, which its check names
  const std::string_view value = row->fields[at];
  // Erased before the value is judged, so an empty or refused position also leaves the row without
  // the field; value stays usable because it views the string in row->fields only until this
  // point.
  row->fields.erase(row->fields.begin() + static_cast<std::ptrdiff_t>(at));
  --row->field_count;
  if (value.empty()) return true;
  int64_t n = 0;
  // Fifteen digits keep n below 10^15, far inside int64_t. A longer value is refused even if it is
  // all leading zeros.
  bool digits = value.size() <= 15;
  for (char c : value) {
    if (c < '0' || c > '9') digits = false;
    if (digits) n = n * 10 + (c - '0');
  }
  // Zero is refused because positions count from 1 in the CSV: "7" becomes 6 below, while "0"
  // would become -1, the mark of a row to add.
  if (!digits || n == 0) {
    *error = {row->line, std::string(kPositionColumn),
              Tr("%s is not a record's position (a number from 1, or empty for a new record)",
                 QuotedStart(value, 24))};
    return false;
  }
  *position = n - 1;
  return true;
}

void FindRepeatedPositions(const std::vector<Correction>& corrections,
                           std::vector<ImportError>* errors) {
  std::vector<const Correction*> sorted;
  sorted.reserve(corrections.size());
  for (const Correction& c : corrections) sorted.push_back(&c);
  std::stable_sort(sorted.begin(), sorted.end(), [](const Correction* a, const Correction* b) {
    return a->position < b->position;
  });
  std::vector<ImportError> found;
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i]->position != sorted[i - 1]->position) continue;
    found.push_back({sorted[i]->line, std::string(kPositionColumn),
                     Tr("record %lld is named by line %lld too", sorted[i]->position + 1,
                        sorted[i - 1]->line)});
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const ImportError& a, const ImportError& b) { return a.line < b.line; });
  errors->insert(errors->end(), found.begin(), found.end());
}

// The lines of CorrectionPlan::changes for the record at position corrected from old.
std::vector<std::string> ChangedFields(int64_t position, const Applicant& old,
                                       const Applicant& corrected) {
  const std::vector<FieldChange> before = RecordValues(old);
  const std::vector<FieldChange> after = RecordValues(corrected);
  std::vector<std::string> lines;
  for (size_t f = 0; f < before.size() && f < after.size(); ++f) {
    // Values are matched by index and compared as RecordValues gives them, so a field gets a line
    // when its shown value differs.
    if (before[f].value == after[f].value) continue;
    lines.push_back(std::to_string(position + 1) + " " + before[f].field + ": " +
                    Quoted(before[f].value) + " \u2192 " + Quoted(after[f].value));
  }
  return lines;
}

bool PlanCorrections(File* data_file, int64_t count, const std::vector<std::string>& names,
                     const std::vector<Correction>& corrections, CorrectionPlan* plan,
                     std::vector<ImportError>* errors) {
  const ReadRecordAtPosition read = [data_file](int64_t position, Applicant* record) {
    // Seeks for every record, since the named positions need not be adjacent. A failed read shows
    // as a pending status, which is left for the caller to take.
    SeekRecord(data_file, position);
    ReadRecord(data_file, record);
    return !IoStatusPending();
  };
  return PlanCorrectionsOf(read, count, names, corrections, plan, errors);
}

bool PlanCorrectionsOf(const ReadRecordAtPosition& read, int64_t count,
                       const std::vector<std::string>& names,
                       const std::vector<Correction>& corrections, CorrectionPlan* plan,
                       std::vector<ImportError>* errors) {
  *plan = CorrectionPlan{};
  // In the order of the positions, so that the file is read forward.
  std::vector<size_t> order(corrections.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts indexes rather than the corrections, so that corrects, made and changed stay keyed by
  // row. Rows naming records 9 and 4 are read as positions 3 and 8 and marked in that order, while
  // their corrected records are still appended with record 9's first.
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return corrections[a].position < corrections[b].position; });
  std::vector<ImportError> found;
  std::vector<bool> corrects(corrections.size(), false);
  std::vector<Applicant> made(corrections.size());
  std::vector<std::vector<std::string>> changed(corrections.size());
  Applicant record{};
  for (size_t i : order) {
    const Correction* c = &corrections[i];
    // Positions run from 0 to count - 1: with 24 records, a row naming record 25 has position 24
    // and is refused. Rows to add, with position -1, have to be kept out of corrections by the
    // caller.
    if (c->position >= count) {
      found.push_back(
          {c->line, std::string(kPositionColumn),
           Tr("there is no record %lld (the file holds %lld)", c->position + 1, count)});
      continue;
    }
    // Leaves at once, dropping the refusals found so far and leaving the plan half filled, so the
    // plan is to be used only after a true result.
    if (!read(c->position, &record)) return false;
    bool unchanged = false;
    const std::string refusal = Refusal(*c, record, names, &made[i], &unchanged);
    if (!refusal.empty()) {
      found.push_back({c->line, "", refusal});
    } else if (unchanged) {
      ++plan->unchanged;
    } else {
      plan->marked.push_back(c->position);
      corrects[i] = true;
      changed[i] = ChangedFields(c->position, record, made[i]);
    }
  }
  // A second pass in row order, because the loop above ran in position order and the records and
  // change lines are promised in the order of the rows.
  for (size_t i = 0; i < corrections.size(); ++i) {
    if (!corrects[i]) continue;
    plan->records.push_back(made[i]);
    for (std::string& line : changed[i]) plan->changes.push_back(std::move(line));
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const ImportError& a, const ImportError& b) { return a.line < b.line; });
  errors->insert(errors->end(), found.begin(), found.end());
  // Reflects this pass alone: errors that were already in *errors do not make it false.
  return found.empty();
}

void CopyMarking(File* from, int64_t count, const std::vector<int64_t>& marked, NewDataFile* out) {
  SeekRecord(from, 0);
  // Holds at least one record even for a count of 0, and no more than one piece however large the
  // file is.
  std::vector<Applicant> piece(static_cast<size_t>(std::clamp<int64_t>(count, 1, kPieceRecords)));
  auto mark = marked.begin();
  for (int64_t start = 0; start < count && !IoStatusPending(); start += kPieceRecords) {
    const int64_t wanted = std::min(kPieceRecords, count - start);
    int64_t got = 0;
    ReadRecords(from, piece.data(), wanted, &got);
    if (got < wanted) return;  // the read failed, and said so
    // The iterator carries over from piece to piece, so marked must be ascending; a smaller
    // position after a larger one could fall before start. Position 2050 is passed over in the
    // first piece and becomes index 2 of the second, which starts at 2048.
    for (; mark != marked.end() && *mark < start + got; ++mark) {
      SetFlag(&piece[static_cast<size_t>(*mark - start)], Deleted, 1);
    }
    PutRecords(out, piece.data(), got);
  }
}
