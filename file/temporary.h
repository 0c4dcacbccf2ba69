// Temporary files beside a file, for replacing that file in one step: a new file is made in the
// same directory under a name of its own, filled and synced, then renamed over the file's name,
// which then reaches either the old file or the new one, each whole, and never anything between.
//
// A temporary is named after its target: the target's name, ".new-" and six letters or digits
// ("vermola.dat.new-4fQz9a"). Its maker holds the exclusive lock (flock) on it for as long as it
// works on it, so that a later program can tell a temporary whose maker has ended (no lock held:
// killed, or the machine went down) from one still being made, and remove only the former.
#ifndef VERMOLA_FILE_TEMPORARY_H_
#define VERMOLA_FILE_TEMPORARY_H_

#include <string>
#include <string_view>

#include "file/file.h"

// Makes a new empty file beside target, named as above, exclusively and with mode 0600, open for
// reading and writing in records of record_size, with its exclusive lock held (taken at once:
// nobody else knows the file yet). Its name is kept for RemoveUnfinishedTemporaries until it is
// renamed or discarded. Fails with the status set, nothing made.
// REQUIRES: target is the path of the file itself, not of a link to it.
void CreateTemporary(File* temp, std::string_view target, int record_size);

// As CreateTemporary, but the name is removed at once: a file that no name reaches, which goes
// when it is closed or its maker ends, for records kept aside on the disk.
void CreateScratchFile(File* scratch, std::string_view beside, int record_size);

// Gives the open file f the owner, group and permission bits of the open file model, as far as
// the user may: where the owner may not be given, the group alone; where neither, the mode.
// Touches no status. False when not all of them could be given.
bool CopyOwnerAndMode(File* f, const File& model);

// Has the disk hold the whole file, its content and its metadata (fsync).
void SyncWholeFile(File* f);

// What RenameOver did.
enum class Renamed {
  kDone,     // target reaches the temporary's file
  kNotDone,  // target is as it was; the temporary keeps its own name
  kUnknown,  // the rename failed, and whether it took effect could not be found out
};

// Renames the temporary over target, which must be in the same directory. A rename that reports
// a failure is looked at again: target reaching the temporary's file is kDone all the same. The
// status is set on a failure, kDone or not. On kDone temp is bound to target, still open and
// locked, and its name is no longer kept as unfinished.
Renamed RenameOver(File* temp, std::string_view target);

// As RenameOver, but never over a file: fails with EEXIST when target exists. Where the file
// system cannot rename so, target is given to the file as a new name (link) and only then is the
// temporary's own name removed; a name left by a kill or a failure between the two is one that
// RemoveLeftTemporaries removes.
Renamed RenameToNew(File* temp, std::string_view target);

// Has the disk hold the entries of the directory that path is in, so that a rename or a new name
// there survives a power cut.
void SyncDirectoryOf(std::string_view path);

// Removes the temporary's name and closes it (giving its lock back). Runs also while a status is
// pending, and sets none. False when the name could not be removed: a later
// RemoveLeftTemporaries removes it.
bool DiscardTemporary(File* temp);

// Removes the temporaries beside target whose makers have ended: those of its name's pattern
// that no lock is held on. Best effort: touches no status.
// REQUIRES: the caller holds the exclusive lock of the file that target reaches, as every maker
// of a temporary beside it does while it makes one, so that no temporary is looked at in the
// moment between its making and its lock.
void RemoveLeftTemporaries(std::string_view target);

// For a signal handler about to end the process: removes the names of the temporaries made and
// not yet renamed or discarded. Async-signal-safe.
void RemoveUnfinishedTemporaries();

// True when something has the name path (a link too, whatever it reaches). A failure to look,
// but for the name's absence, sets the status and gives false.
bool NameTaken(std::string_view path);

// The real path of an existing file: every link, "." and ".." resolved. False, with the status
// set, when it cannot be had.
[[nodiscard]] bool RealPathOf(std::string_view path, std::string* real_path);

#endif  // VERMOLA_FILE_TEMPORARY_H_
