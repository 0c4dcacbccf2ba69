// The records in a PostgreSQL table, the second store beside the data file (data/store/store.h
// chooses between them): the table applicants of the database that a libpq connection string
// names, one row a record, in the order of its column position, which a sequence keeps (an
// identity column), so that a record's place among all records is its place in that order, as in
// the file. The columns are the CSV's, and deleted:
//
//   position    bigint, generated: the order of the records
//   code        integer 0..65535         birth, fin   integer 0..65535
//   secname     text of up to 20         firstname    text of up to 10
//   patronymic  text of up to 15         school       text of up to 25
//   address     text of up to 25         speciality   text of up to 15
//   medal       smallint 0..255          deleted      smallint 0..255 (the bytes as stored)
//
// The texts are UTF-8 whose every character is one of CP866, held to their fields' lengths in
// CP866 by checks, as the numbers are held to their bytes, so that any record of the table is one
// that the data file can hold, and other programs read and write it with plain SQL. A text of the
// file that holds a 0 byte, which a text of the database cannot hold, is refused.
//
// Every statement takes its values as parameters or as COPY data, never as SQL text. A
// connection has a few seconds to be made (connect_timeout) and a statement a few seconds
// without a byte from the server before it is given up (the connection dropped, the next call
// connecting again); a lock is waited for 3 seconds at most, as the data file's is. A failure sets
// IoStatus (kIoFileNotFound when the table is not there, kIoDeviceFault otherwise), as a file step
// does, and its reason goes into Database::error: where the server was sought and what it said,
// never the connection string or its password.
//
// data/database is the only room that includes libpq.
#ifndef VERMOLA_DATA_DATABASE_DATABASE_H_
#define VERMOLA_DATA_DATABASE_DATABASE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/record/applicant.h"
#include "data/record/data_file.h"
#include "data/record/record_change.h"

struct pg_conn;

// One database to keep the records in, and its connection while it is had.
struct Database {
  std::string conninfo;  // as VERMOLA_DATABASE gives it; never shown
  std::string program;   // the application name the server is told, unless conninfo names one
  pg_conn* connection = nullptr;
  std::string place;  // where the server is, for messages: "database d on socket /run/.../x"
  std::string error;  // the reason of the last failure, one line

  Database() = default;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();  // drops the connection
};

// The table's name, as messages name the store.
inline constexpr std::string_view kRecordTable = "applicants";

// Has a connection that works: the one kept when it still stands (a server that has gone or
// closed it is found out without a round trip), or a new one. False, with the status set and the
// reason in db->error, when none can be had; a status pending at the call makes it fail too.
[[nodiscard]] bool ConnectDatabase(Database* db);

// Drops the connection, if there is one.
void DisconnectDatabase(Database* db);

// What CreateRecordTable did.
enum class TableMade { kMade, kExists, kFailed };

// Makes the table, its checks and its index on the live records' numbers, in one transaction;
// kExists, changing nothing, when the database has a table of that name already. Refuses a
// database whose texts are not UTF-8.
TableMade CreateRecordTable(Database* db);

// Whether the table is there: true, or false with the status set (kIoFileNotFound when it is not).
[[nodiscard]] bool RecordTableThere(Database* db);

// Fills the record table (data/table/table.h) with every record, in position order, through one
// COPY of the rows in binary. False, with the table empty and the status set, when they cannot be
// had. Within a change (BeginDatabaseChange) it reads the change's own view of the table.
[[nodiscard]] bool LoadDatabaseTable(Database* db);

// What FindLiveInDatabase returns when there is no such record, and when the lookup failed.
inline constexpr int64_t kNotInDatabase = -1;
inline constexpr int64_t kDatabaseFailed = -2;

// The first live record with registration number code, in position order, into *record: its
// position key (0 or more), or kNotInDatabase, or kDatabaseFailed with the status set.
int64_t FindLiveInDatabase(Database* db, uint16_t code, Applicant* record);

// Marks deleted the first live record with registration number code, in one statement: its row is
// locked, and a desk that waited for that lock takes the next live one of the number, never the
// same one. kNotFound when there is none.
Deletion DeleteLiveInDatabase(Database* db, uint16_t code);

// Inserts one record as a new row, whole or not at all.
[[nodiscard]] bool InsertIntoDatabase(Database* db, const Applicant& record);

// Why the database cannot hold record, naming the field ("secname holds a 0 byte, which a text of
// the database cannot hold"), or empty when it can.
std::string WhyDatabaseCannotHold(const Applicant& record);

// A change of several steps, all of them or none: a transaction. With snapshot, every read in it
// sees the table as it was at its first read, and a row that another program changes meanwhile
// fails the change when it is written (repeatable read). Bulk steps in it have no time limit but
// the server's silence.
[[nodiscard]] bool BeginDatabaseChange(Database* db, bool snapshot);

// Rows of records copied into the table within a change: BeginCopyIn, then PutCopyRecords as
// often as needed, then EndCopyIn. A record that WhyDatabaseCannotHold refuses fails the copy.
[[nodiscard]] bool BeginCopyIn(Database* db);
[[nodiscard]] bool PutCopyRecords(Database* db, const Applicant* records, int64_t count);
[[nodiscard]] bool EndCopyIn(Database* db);

// Locks the table, within a change, against every other program's writing of it to the change's
// end (and against another such lock); for a load, which fills an empty table only.
[[nodiscard]] bool LockRecordTable(Database* db);

// How many records the table holds, deleted ones included; -1 on a failure.
int64_t CountDatabaseRecords(Database* db);

// A record at its place among all records in position order (from 0, as a data file's record at
// that position), with its position key.
struct PlacedRecord {
  int64_t place = 0;
  int64_t key = 0;
  Applicant record{};
};

// The records at those places, in place order, those past the end left out.
[[nodiscard]] bool ReadDatabaseRecordsAt(Database* db, const std::vector<int64_t>& places,
                                         std::vector<PlacedRecord>* found);

// Marks deleted, within a change, the live rows of those position keys: false when one of them is
// not there live any more (another program deleted it meanwhile).
[[nodiscard]] bool MarkDeletedInDatabase(Database* db, const std::vector<int64_t>& keys);

// Removes, within a change, every row; *removed gets how many.
[[nodiscard]] bool RemoveAllFromDatabase(Database* db, int64_t* removed);

// Removes, within a change, the rows of the deleted records; *removed gets how many.
[[nodiscard]] bool RemoveDeletedFromDatabase(Database* db, int64_t* removed);

// What ending a change came to.
enum class Committed {
  kDone,     // every step of it is in the table
  kFailed,   // none is (a step had failed, or the server refused the end); the status set
  kUnknown,  // the connection was lost while the end was asked for: all of it or none
};

// Ends the change, asking the server to keep it.
Committed CommitDatabaseChange(Database* db);

// Ends the change, keeping none of it (what a failure has left of it on the server goes with it).
// Keeps the status and the reason as they were.
void AbandonDatabaseChange(Database* db);

// The record at place (from 0) into *record, and the table's count of records into *count; true
// with place >= *count when there is no such record.
[[nodiscard]] bool ReadDatabaseRecordAt(Database* db, int64_t place, Applicant* record,
                                        int64_t* count);

// edit on the table: when the record at place is still as_seen, inserts corrected as a new row and
// marks the old one deleted, both in one transaction; *new_place gets the corrected record's place.
// kPartly when the connection was lost as the change was ended (all of it or none).
// before_writing, when given, is called right before the transaction is ended.
RecordChange CorrectInDatabase(Database* db, int64_t place, const Applicant& as_seen,
                               const Applicant& corrected, const BeforeWriting& before_writing,
                               int64_t* new_place);

// undelete on the table: makes the deleted record at place live.
RecordChange UndeleteInDatabase(Database* db, int64_t place, const BeforeWriting& before_writing);

#endif  // VERMOLA_DATA_DATABASE_DATABASE_H_
