// Temporary files beside a file, for replacing that file in one step: a new file is made in the
// same directory, filled and synced, then renamed over the file's name, which then reaches either
// the old file or the new one, each whole, and never anything between.
//
// A temporary is made without a name where the file system can (O_TMPFILE), so that a maker
// killed while it fills one leaves nothing: the file goes with its last descriptor. It gets a
// name only for the rename that puts it in place, and only then: the target's name, ".new-", the
// file's own inode number, "-" and six letters or digits ("vermola.dat.new-1835029-4fQz9a").
// Where the file system cannot make a file without a name, it is made under the target's name,
// ".new-" and six letters or digits, and at once renamed to that marked name.
//
// Its maker holds the exclusive lock (flock) on it for as long as it works on it. A file is taken
// for a temporary whose maker has ended only when all three hold: its name has that form, the
// number in the name is the file's own inode number (which no copy of the file has, nor any
// other file that a user puts under that name), and no lock is held on it. A file merely named
// like one is never removed.
#ifndef VERMOLA_FILE_TEMPORARY_H_
#define VERMOLA_FILE_TEMPORARY_H_

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "file/file.h"

// Makes a new empty file in the directory of beside, as above, with mode 0600, open for reading
// and writing in records of record_size, with its exclusive lock held. Its path is empty while it
// has no name; a name it is given is kept for RemoveUnfinishedTemporaries until it is renamed or
// discarded. Fails with the status set, nothing made.
void CreateTemporary(File* temp, std::string_view beside, int record_size);

// As CreateTemporary, but the file never has a name (or loses it at once): a file that goes when
// it is closed or its maker ends, for records kept aside on the disk.
void CreateScratchFile(File* scratch, std::string_view beside, int record_size);

// What CopyFileAttributes could not give a file because the user may not: the model's owner and
// group (the file keeps the user's), its extended attributes by name (system.posix_acl_access is
// its access control list), and set-ID bits of its mode that the system cleared.
struct AttributesNotKept {
  bool owner = false;
  bool group = false;
  bool mode = false;
  uid_t uid = 0;  // the model's owner, group and permission bits
  gid_t gid = 0;
  mode_t mode_bits = 0;
  std::vector<std::string> attributes;

  bool Any() const { return owner || group || mode || !attributes.empty(); }
};

// Gives the open file f what cp --preserve=all keeps of the open file model: its owner and group,
// its extended attributes (the access control list among them; any that f has and model lacks,
// such as an ACL inherited from the directory, removed) and its permission bits, in that order,
// so that a change of owner cannot clear the set-ID bits and the mode's group bits end as the
// ACL's mask. What the user may not give is put in *not_kept and f keeps the user's own; any
// other failure sets the status and returns false (a failed fchmod is never a silent 0600).
[[nodiscard]] bool CopyFileAttributes(File* f, const File& model, AttributesNotKept* not_kept);

// Has the disk hold the whole file, its content and its metadata (fsync).
void SyncWholeFile(File* f);

// What RenameOver did.
enum class Renamed {
  kDone,     // target reaches the temporary's file
  kNotDone,  // target is as it was; the temporary has no name, or its own
  kUnknown,  // the rename failed, and whether it took effect could not be found out
};

// Renames the temporary over target, on the same file system; a temporary without a name is
// first given its marked name beside target. A rename that reports a failure is looked at
// again: target reaching the temporary's file is kDone all the same. The status is set on a
// failure, kDone or not. On kDone temp is bound to target, still open and locked, and its name is
// no longer kept as unfinished.
Renamed RenameOver(File* temp, std::string_view target);

// As RenameOver, but never over a file: fails with EEXIST when target exists. A temporary without
// a name is given target as its name at once; one with a name, where the file system cannot
// rename without replacing, gets target as a new name (link) and only then loses its own; a name
// left by a kill or a failure between the two is one that RemoveLeftTemporaries removes.
Renamed RenameToNew(File* temp, std::string_view target);

// Has the disk hold the entries of the directory that path is in, so that a rename or a new name
// there survives a power cut.
void SyncDirectoryOf(std::string_view path);

// Removes the temporary's name, if it has one, and closes it (giving its lock back). Runs also
// while a status is pending, and sets none. False when the name could not be removed: a later
// RemoveLeftTemporaries removes it.
bool DiscardTemporary(File* temp);

// Removes the temporaries beside target whose makers have ended, as told above. Best effort:
// touches no status. A temporary gets its marked name only once its lock is held, so no
// temporary in the making is taken for a left one.
void RemoveLeftTemporaries(std::string_view target);

// True when the last part of path has the form of a temporary's marked name, whatever file it
// is: a name that a file of the user's should not have, as a later run may take it for one left.
bool IsTemporaryName(std::string_view path);

// For a signal handler about to end the process: removes the names of the temporaries named and
// not yet renamed or discarded. Async-signal-safe.
void RemoveUnfinishedTemporaries();

// True when something has the name path (a link too, whatever it reaches). A failure to look,
// but for the name's absence, sets the status and gives false.
bool NameTaken(std::string_view path);

// The real path of an existing file: every link, "." and ".." resolved. False, with the status
// set, when it cannot be had.
[[nodiscard]] bool RealPathOf(std::string_view path, std::string* real_path);

#endif  // VERMOLA_FILE_TEMPORARY_H_
