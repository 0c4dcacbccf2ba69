// A copy of the data file's whole records in a file of the user's naming, made so that it is
// never half written: into a new file beside the name given (file/temporary.h), given the data
// file's owner, group, mode and extended attributes (as far as the user may: a copy of another
// user's file is the user's own), synced, then named as the target (over an existing file only
// when told), and the directory synced. Killed at any moment, the target is as it was or the
// whole copy. The copy is taken under a lock of the data file, so that it holds no half-added
// record: the shared lock of a backup of its own (BackupDataFile), held only while the records
// are copied, or the exclusive one of a replacement that writes a copy first (WriteBackup, from
// its fill).
//
// Only a regular file is ever replaced: a directory, a device, a FIFO or a socket is refused, by
// its name or through a link. A symbolic link is followed within the directory named; out of it
// only when told to replace and the link is the user's own (a link that another user planted in
// a shared directory leads nowhere), and only on the same file system, as the copy is made
// beside the name given. A name of the form of a temporary's (file/temporary.h) is refused, as a
// later run could take the file for one left by a killed one.
//
// The temporaries of copies whose makers were killed are removed by the next copy to the same
// target.
#ifndef VERMOLA_DATA_RECORD_BACKUP_H_
#define VERMOLA_DATA_RECORD_BACKUP_H_

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "data/record/replace.h"
#include "file/file.h"

// What a copy came to.
enum class Backup {
  kDone,       // the target is the copy, on the disk with its directory entry
  kNotSynced,  // the target is the copy, but the directory's sync failed (in IoStatus)
  kExists,     // the target exists and was not to be replaced; nothing written
  kRefused,    // the target is no place for a copy (BackupTarget::refusal); nothing written
  kFailed,     // a step failed (in IoStatus); the target is as it was
  kUnknown,    // the naming failed and whether it took effect could not be found out (in
               // IoStatus): the target is as it was or the whole copy
};

// Why a target is no place for a copy.
enum class TargetRefusal : uint8_t {
  kNone,
  kNotAFile,         // the name is a directory, a device, a FIFO or a socket (kind)
  kLinkNotAFile,     // a symbolic link that reaches one of those (kind)
  kLinkToNothing,    // a symbolic link that reaches nothing
  kLinkOfAnother,    // a link of another user's (link_owner) out of the directory named
  kOtherFileSystem,  // the user's own link to a file on another file system (path)
  kTemporaryName,    // the name, or the file a link reaches (path), is named as a temporary
};

// A backup's target as the user named it, and what it was found to be.
struct BackupTarget {
  std::string name;      // as given, in the system's bytes
  bool replace = false;  // an existing file may be replaced
  // Found by LookAtTarget:
  TargetRefusal refusal = TargetRefusal::kNone;
  FileKind kind = FileKind::kNone;  // what the name is, or what a link reaches
  uid_t link_owner = 0;
  std::string path;  // the file the copy takes the place of: name, or the one a link reaches
};

// Looks at target->name as told above, filling in what it found: kDone when a copy may go there,
// kExists, kRefused, or kFailed with the status set when the name cannot be looked at.
Backup LookAtTarget(BackupTarget* target);

// Copies the first count records of the open record file from, which the caller holds locked,
// as told above. before_rename is called just before the copy is named, when everything up to it
// has succeeded; false gives the copy up.
Backup WriteBackup(File* from, int64_t count, BackupTarget* target,
                   const BeforeRename& before_rename = nullptr);

// Copies the data file that data_file's name reaches, under its shared lock (following the name
// when it moves before the lock is had), as WriteBackup does, giving the lock back once the
// records are copied: *records gets how many whole records were copied and *left_bytes the bytes
// of a partial record at its end, which are not. The handle is left closed.
Backup BackupDataFile(File* data_file, BackupTarget* target, int64_t* records, int64_t* left_bytes,
                      const BeforeRename& before_rename = nullptr);

#endif  // VERMOLA_DATA_RECORD_BACKUP_H_
