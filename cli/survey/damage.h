// What a data file holds and what of it is damaged, read from its bytes: the records, live and
// deleted, a partial record at the end, text lengths over their fields' capacities, Deleted and
// Medal bytes other than 0 and 1, the registration numbers that live records share, and the live
// records that look like one applicant twice: of one number, each after the other among its live
// records, alike in every field but one at most. An edit stopped between storing the corrected
// record and marking the old one deleted leaves such a pair (differing in the field corrected);
// so does a record stored twice (alike in every field). Pure.
#ifndef VERMOLA_CLI_SURVEY_DAMAGE_H_
#define VERMOLA_CLI_SURVEY_DAMAGE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A damaged byte of one record: position (0 for the first record), the field and its byte.
struct DamagedByte {
  int64_t position = 0;
  std::string_view field;  // "Deleted", "Medal", or a text field's name
  int value = 0;           // the flag byte, or the length byte
  int capacity = 0;        // a text field's; 0 for a flag
};

// A registration number held by more than one live record, and their positions in file order.
struct SharedNumber {
  uint16_t code = 0;
  std::vector<int64_t> positions;
};

// How much of a file looks like records of ours: the verdict that the commands which write a data
// file take before they change it (a mistaken -f that names a CSV), and that check gives too.
struct DataFileLook {
  int64_t bytes = 0;      // the file's length
  int64_t looked_at = 0;  // whole records looked at: all of them, or a sample
  int64_t foreign = 0;    // of those, records whose bytes no record of ours holds
  int64_t blank = 0;      // of those, records of nothing but zero bytes
};

// Two live records of one registration number, the second the next live record of that number
// after the first, that hold the same values in every field but one at most.
struct AlikeRecords {
  int64_t first = 0;  // positions from 0
  int64_t second = 0;
  uint16_t code = 0;
  std::string_view field;  // the field they differ in, by its CSV name; empty when none
};

struct DataFileSurvey {
  DataFileLook look;  // over every whole record
  int64_t records = 0;
  int64_t live = 0;  // Deleted 0
  int64_t deleted = 0;
  int64_t partial_bytes = 0;         // after the last whole record
  std::vector<DamagedByte> lengths;  // text lengths over capacity, by position then field
  std::vector<DamagedByte> flags;    // Deleted and Medal bytes not 0 or 1
  std::vector<SharedNumber> shared;  // by number
  std::vector<AlikeRecords> alike;   // by the second record's position
};

// Surveys the bytes of a data file.
DataFileSurvey SurveyDataFile(std::string_view bytes);

// Appends what is damaged in one record at position: its text lengths over their capacities, in
// the order of the fields, to lengths; its Deleted and Medal bytes other than 0 and 1 to flags.
// REQUIRES: record holds kApplicantSize bytes.
void FindRecordDamage(const uint8_t* record, int64_t position, std::vector<DamagedByte>* lengths,
                      std::vector<DamagedByte>* flags);

// True when no record that vermola or vermola-data writes has these bytes: a Deleted or Medal
// byte that is text (a tab, a line end, a printable ASCII character or a byte from 128 up, as in
// a CSV, a report or JSON), or three or more of the six text lengths over their capacities.
// REQUIRES: record holds kApplicantSize bytes.
bool IsForeignRecord(const uint8_t* record);

// True when every byte of the record is 0: a blank applicant, as a file of zeros holds.
bool IsBlankRecord(const uint8_t* record);

// Counts count whole records at records into *look.
void LookAtRecords(const uint8_t* records, int64_t count, DataFileLook* look);

// False when the file is not a data file: it has bytes but not one whole record, or more than half
// of the records looked at are foreign or blank. A damaged data file (a partial record at its
// end, a few damaged records) is still one.
bool IsDataFile(const DataFileLook& look);

// Why IsDataFile said no, for a message: "its 57 bytes are less than one record of 124", "7 of the
// 8 records looked at hold bytes that no record holds (...)".
std::string NotDataFileReason(const DataFileLook& look);

// The fields in which the records a and b hold different values, their registration numbers and
// Deleted bytes left out (of nine); *first gets the name of the first of them, or empty. A text
// is its length and the bytes its field holds of it. REQUIRES: each holds kApplicantSize bytes.
int DifferingFields(const uint8_t* a, const uint8_t* b, std::string_view* first);

// True when a and b differ in one field at most (DifferingFields), *field its name or empty.
bool AlikeButForOne(const uint8_t* a, const uint8_t* b, std::string_view* field);

// True when the survey found damage: a partial record, a length or a flag byte, or a file that is
// not a data file at all. Shared numbers and alike records are not damage.
bool IsDamaged(const DataFileSurvey& survey);

// True when the survey found what its user must see to: damage, or alike records. check's exit
// code is 1 then.
bool NeedsLooking(const DataFileSurvey& survey);

// The survey as lines of text, each ended by LF: the counts first, then every finding, positions
// counted from 1 as "record N" (byte offsets from 0), and a last line saying whether the file is
// damaged.
std::string SurveyText(const DataFileSurvey& survey, std::string_view file_name);

// The lines of SurveyText one at a time, each appended to *out, for a survey written as it is
// read. The counts and the partial record: the text's first line or two.
void AppendSurveyCounts(const DataFileSurvey& survey, std::string_view file_name, std::string* out);
void AppendLengthLine(const DamagedByte& length, std::string* out);
void AppendFlagLine(const DamagedByte& flag, std::string* out);
// A shared number's line is its start, then each position (from 0) as the line gives it, then LF.
void AppendSharedStart(uint16_t code, std::string* out);
void AppendSharedPosition(int64_t position, std::string* out);
// The line said of a file that is not a data file, before the verdict: its reason, and that
// commands which write a data file refuse it.
void AppendNotDataFileLine(const DataFileLook& look, std::string* out);
// The line of two alike records.
void AppendAlikeLine(const AlikeRecords& alike, std::string* out);
// The last line: "damaged", or "not damaged" and how many pairs of alike records there are.
void AppendVerdict(bool damaged, int64_t alike, std::string* out);

#endif  // VERMOLA_CLI_SURVEY_DAMAGE_H_
