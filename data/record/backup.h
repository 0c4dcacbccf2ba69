// A copy of the data file's whole records in a file of the user's naming, made so that it is
// never half written: into a new file beside the target (file/temporary.h), synced, given the data
// file's owner and mode, then named as the target (over an existing file only when told), and the
// directory synced. Killed at any moment, the target is as it was or the whole copy. The copy is
// taken under a lock of the data file, so that it holds no half-added record: the shared lock of
// a backup of its own (BackupDataFile), or the exclusive one of a replacement that writes a copy
// first (WriteBackup, from its fill).
//
// The temporaries of copies whose makers were killed are removed by the next copy to the same
// target.
#ifndef VERMOLA_DATA_RECORD_BACKUP_H_
#define VERMOLA_DATA_RECORD_BACKUP_H_

#include <cstdint>
#include <string_view>

#include "data/record/replace.h"
#include "file/file.h"

// What a copy came to.
enum class Backup {
  kDone,       // the target is the copy, on the disk with its directory entry
  kNotSynced,  // the target is the copy, but the directory's sync failed (in IoStatus)
  kExists,     // the target exists and was not to be replaced; nothing written
  kFailed,     // a step failed (in IoStatus); the target is as it was
  kUnknown,    // the naming failed and whether it took effect could not be found out (in
               // IoStatus): the target is as it was or the whole copy
};

// Copies the first count records of the open record file from, which the caller holds locked,
// as told above; replace lets the copy take the place of an existing target. A target that is a
// link is followed: the file it reaches is replaced, beside itself. before_rename is called just
// before the copy is named, when everything up to it has succeeded; false gives the copy up.
Backup WriteBackup(File* from, int64_t count, std::string_view target, bool replace,
                   const BeforeRename& before_rename = nullptr);

// Copies the data file that data_file's name reaches, under its shared lock (following the name
// when it moves before the lock is had), by WriteBackup: *records gets how many whole records
// were copied and *left_bytes the bytes of a partial record at its end, which are not. The
// handle is left closed.
Backup BackupDataFile(File* data_file, std::string_view target, bool replace, int64_t* records,
                      int64_t* left_bytes, const BeforeRename& before_rename = nullptr);

#endif  // VERMOLA_DATA_RECORD_BACKUP_H_
