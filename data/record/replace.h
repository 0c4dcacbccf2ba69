// Replacing the data file by a new one in one step, for the changes that an append or a single
// byte cannot make whole: an import of many rows at once, and any rewrite of the records.
//
// Under the exclusive lock of the file that the name reaches, a new file is made in the same
// directory (a temporary, file/temporary.h), filled by the caller, given the old file's owner,
// group, mode and extended attributes (its access control list among them), synced, and renamed
// over the file's name; then the directory is synced. Killed at any
// moment, or cut off by a power cut, the name reaches the old file or the new one, each whole. The
// old file is never written. The lock of the old file is held until after the rename, and the
// new file's lock from its making until the end: a program that waited for the old file's lock
// finds, once it has it, that the name reaches another file, follows the name and waits for that
// file's lock in turn (LockDataFile), so that it writes nothing into the replaced file.
//
// The temporaries of replacements whose makers were killed are removed by the next one.
//
// Before it begins, a replacement looks at what it would lose (ReplaceGuard): a data file of
// several names (hard links), whose other names would keep the old file, and an owner, group,
// mode bits or extended attributes that the user may not give the new file (another user of the
// file's group may not give it its owner back). Either stops it, unless forced.
#ifndef VERMOLA_DATA_RECORD_REPLACE_H_
#define VERMOLA_DATA_RECORD_REPLACE_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "data/record/applicant.h"
#include "file/file.h"
#include "file/temporary.h"

// The new data file that a replacement has its caller fill, records going into it in order.
struct NewDataFile {
  File file;
  int64_t records = 0;             // put into it so far
  std::vector<Applicant> pending;  // put, not yet handed to the system
};

// Puts count records at the end of the new file. A failure sets the status, and the replacement
// then changes nothing.
void PutRecords(NewDataFile* out, const Applicant* records, int64_t count);

// Reads count whole records of the open record file from (of kApplicantSize records: the old
// data file, or any file of records), from record first on, in pieces of at most 2048, and hands
// each piece to take in their order. A read that fails or finds fewer records sets the status and
// ends it; nothing is read once the status is set.
void ReadRecordPieces(File* from, int64_t first, int64_t count,
                      const std::function<void(const Applicant* records, int64_t count)>& take);

// Puts count whole records of the open record file from, from record first on, at the end of the
// new file, as ReadRecordPieces reads them.
void CopyRecords(File* from, int64_t first, int64_t count, NewDataFile* out);

// Fills the new file: called once, under the lock, with the old data file open and locked
// (old_count its whole records; an empty file where there was none) and the new file empty.
// Returns false to give the replacement up.
using FillNewDataFile = std::function<bool(File* old_file, int64_t old_count, NewDataFile* out)>;

// Called once, just before the rename, when everything up to it has succeeded; false gives the
// replacement up. After it returns true, the rename is made.
using BeforeRename = std::function<bool()>;

// What a replacement would lose, which stops it unless force, and what it found of that.
struct ReplaceGuard {
  bool force = false;          // go on all the same: the new file under this name alone, the user's
  int64_t links = 0;           // found: the data file's names, when more than one (else 0)
  AttributesNotKept not_kept;  // found: what the new file could not be given
};

// What ReplaceDataFile did.
enum class Replacement {
  kReplaced,   // the name reaches the new file, which is on the disk with its directory entry
  kNotSynced,  // the name reaches the new file, but the directory's sync failed (in IoStatus):
               // after a power cut the name may reach the old file again, whole
  kUnchanged,  // the name reaches the old file, as it was; a failure is in IoStatus, none when
               // fill or before_rename gave up without one
  kUnknown,    // the rename failed and whether it took effect could not be found out (in
               // IoStatus): the name reaches the old file or the new one, each whole
  kRefused,    // the guard stopped it (what it found is in the guard), before fill unless the
               // data file's attributes changed meanwhile; the name reaches the old file
};

// Replaces the data file that data_file's name reaches (through any links: the file itself is
// replaced, beside itself) by a new file that fill makes, as told above. A data file that does
// not exist is created empty first, so that there is a lock to hold. Without a guard nothing
// stops it (as with force). The handle is left closed. A status pending at the call makes it do
// nothing and return kUnchanged.
Replacement ReplaceDataFile(File* data_file, const FillNewDataFile& fill,
                            const BeforeRename& before_rename = nullptr,
                            ReplaceGuard* guard = nullptr);

// The new data file of an import that only adds records, begun before the lock (BeginAppend):
// the caller writes the added records into it as they come, from record at on, where the data
// file's records end when it was begun; FinishAppend puts the data file's records in front of
// them under the lock. It removes itself when it goes out of scope unfinished.
struct AppendFile {
  File file;
  int64_t at = 0;

  AppendFile() = default;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();
};

// Makes append's new file beside the data file that data_file's name reaches (beside the name,
// when there is no file yet), without its lock, positioned at record append->at. False, with the
// status set, when it cannot be made. The handle is left closed.
bool BeginAppend(File* data_file, AppendFile* append);

// Replaces the data file, as ReplaceDataFile does, by one that holds its whole records and then
// the count records written into append->file from record append->at on. Those are synced
// before the lock is taken; under the lock only the data file's records are copied in front of
// them and synced (or all of it, into another new file, when another program has added records
// meanwhile or the name now reaches a file on another file system). So the lock is held for a
// time that grows with the data file, not with the records added. Leaves append empty.
Replacement FinishAppend(File* data_file, AppendFile* append, int64_t count,
                         const BeforeRename& before_rename = nullptr,
                         ReplaceGuard* guard = nullptr);

// Looks whether guard would stop a replacement of the data file that data_file's name reaches, as
// it is now, without its lock and without changing anything, so that a command may refuse
// before it reads its input: false, guard filled, when it would; false with the status set when
// that cannot be found out (the data file cannot be opened for writing, or a file beside it
// cannot be made). A data file that does not exist would be made, and passes. The handle is left
// closed.
bool ReplacementAllowed(File* data_file, ReplaceGuard* guard);

#endif  // VERMOLA_DATA_RECORD_REPLACE_H_
