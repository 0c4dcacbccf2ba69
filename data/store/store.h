// Where the records are kept: the data file (data/record/data_file.h), as it always was, or the
// table of a PostgreSQL database (data/database/database.h) when the environment variable
// VERMOLA_DATABASE names one. The choice is made once, at start; the commands reach the records
// through the few operations here, which do on the data file exactly what they did before the
// database was there (the same steps, locks and bytes), and on the table what those steps mean.
//
// data/store is the seam between the commands and the two stores; it holds no state of its own
// but the choice.
#ifndef VERMOLA_DATA_STORE_STORE_H_
#define VERMOLA_DATA_STORE_STORE_H_

#include <cstdint>
#include <string_view>

#include "data/database/database.h"
#include "data/record/applicant.h"
#include "data/record/data_file.h"
#include "data/record/record_change.h"
#include "file/file.h"

// The variable that names the database, and its value: null when it is unset or empty.
inline constexpr char kDatabaseVariable[] = "VERMOLA_DATABASE";
const char* DatabaseOfEnvironment();

// Keeps the records in the database that conninfo names (program is the name the server is
// told), or, for null, in the data file that DataFile is bound to. Connects to nothing.
void ChooseStore(const char* conninfo, std::string_view program);

// The database the records are kept in, or null when they are in the data file.
Database* StoreDatabase();

// Whether the records can be reached: 0, or a status that IsNotThereStatus takes for no records
// at all (no data file, no table), or another for a failure. Leaves IoStatus at 0.
int ProbeStore();

// Fills the record table with every record, in their order (LoadTable, or LoadDatabaseTable).
[[nodiscard]] bool LoadStoreTable();

// Makes ready to add records: the data file opened (created when there is none), or the
// database connected. A failure is left in IoStatus.
void OpenStoreForAppend();

// Adds record at the end, on the disk or in the table when it returns true (AppendRecords, or an
// INSERT); false with the failure in IoStatus.
[[nodiscard]] bool AppendToStore(const Applicant& record);

// Closes what OpenStoreForAppend opened; the database's connection is kept for the next command.
void CloseStore();

// What FindFirstLive returns: no live record with that number (or no records at all), and a
// failure to read them.
inline constexpr int64_t kNoLiveRecord = -1;
inline constexpr int64_t kStoreFailed = -2;

// The first live record with registration number code: its position (0 or more), read under the
// data file's shared lock, or kNoLiveRecord, or kStoreFailed. A status pending at the call finds
// nothing. Leaves IoStatus at 0.
int64_t FindFirstLive(uint16_t code);

// Reads into *a the record that FindFirstLive found at position, or, when another program has
// deleted it since, the first live record with the number; false when none is left. A failure
// is left in IoStatus (and the call returns true).
bool ReadFirstLive(int64_t position, uint16_t code, Applicant* a);

// Marks deleted the first live record with registration number code (on the data file, the one
// found at position when it still is: DeleteRecord), under the lock that no other program can
// take at once, so that two deleting one number that two live records carry delete both.
Deletion DeleteFirstLive(int64_t position, uint16_t code);

// The change of one record at its position (its place among all records, from 0), for
// vermola-data's edit and undelete: on the data file that data_file is bound to, ReadRecordAt,
// CorrectRecord, UndeleteRecord and FindLiveRecordAfter; on the table, each change in a
// transaction of its own (before_writing called right before it is ended), the search over the
// table read whole.
[[nodiscard]] bool ReadStoreRecordAt(File* data_file, int64_t position, Applicant* record,
                                     int64_t* count);
RecordChange CorrectStoreRecord(File* data_file, int64_t position, const Applicant& as_seen,
                                const Applicant& corrected, const BeforeWriting& before_writing,
                                CorrectedAt* at);
RecordChange UndeleteStoreRecord(File* data_file, int64_t position,
                                 const BeforeWriting& before_writing);
[[nodiscard]] bool FindStoreLiveRecordAfter(File* data_file, int64_t position,
                                            const RecordWanted& wanted, int64_t* found);

#endif  // VERMOLA_DATA_STORE_STORE_H_
