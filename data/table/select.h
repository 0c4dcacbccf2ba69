// Narrowing the loaded table to the records whose key field lies in a range of numbers or holds a
// fragment of text. The others are hidden by setting their Deleted byte in the loaded copy, which
// the listing and the report pass over; nothing reaches the data file.
#ifndef VERMOLA_DATA_TABLE_SELECT_H_
#define VERMOLA_DATA_TABLE_SELECT_H_

#include <cstdint>
#include <string>

#include "data/record/applicant.h"
#include "data/sort/sort.h"

// The parameters of one selection. Only those of the key's kind are read: Lower and Upper for a
// number key, SearchText for a text key.
struct Selection {
  Applicant* Records = nullptr;
  int64_t Last = -1;  // position of the last record; -1 for an empty table
  SortKey Key = SortKey::kCode;
  std::string SearchText;  // CP866, at most 255 bytes
  int32_t Lower = 0;       // smallest value kept
  int32_t Upper = 0;       // largest value kept
};

// Hides every record at positions 0 to Last that fails the test: a number key's value, widened
// to signed 32 bits (0 to 65535), outside Lower..Upper inclusive; a text key's field, made
// capital by UpperCp866, not holding the capital SearchText anywhere. An empty SearchText is
// never found. Allocates nothing per record.
void SelectTable(const Selection& selection);

// One selection's test of a record, made once and asked of each record as it comes, for the
// commands that read the data file a block at a time rather than load it.
struct RecordSelection {
  bool text = false;
  TextField field{};
  NumberField number{};
  std::string capital_fragment;  // UpperCp866 of SearchText
  int32_t lower = 0;
  int32_t upper = 0;
};

// The test of selection's key and bounds (its Records and Last are not looked at).
RecordSelection MakeRecordSelection(const Selection& selection);

// Whether record passes the test, as SelectTable would leave it shown (its Deleted byte aside).
bool Selects(const RecordSelection& selection, const Applicant& record);

// Sets record's Deleted byte to 1 when hide is true or it was not 0, and to 0 otherwise: hiding
// is only ever added.
void MarkHidden(Applicant* record, bool hide);

#endif  // VERMOLA_DATA_TABLE_SELECT_H_
