// The system calls of the file layer, each through the tests' seam (file/fault_injection.h), and
// the IoStatus of a failed one. For the file layer's own units only.
#ifndef VERMOLA_FILE_SYS_CALLS_H_
#define VERMOLA_FILE_SYS_CALLS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

int SysOpen(const char* path, int flags, mode_t mode);
// A new file without a name in directory, open for reading and writing (O_TMPFILE); EOPNOTSUPP
// (or EISDIR, from a kernel that does not know the flag) where the file system cannot make one.
int SysOpenUnnamed(const char* directory, mode_t mode);
ssize_t SysRead(int fd, void* bytes, size_t size);
ssize_t SysWrite(int fd, const void* bytes, size_t size);
int SysSync(int fd, bool data_only);
int SysTruncate(int fd, off_t length);
off_t SysSeek(int fd, off_t offset, int whence);
int SysFstat(int fd, struct stat* st);
int SysStat(const char* path, struct stat* st);
int SysLstat(const char* path, struct stat* st);
int SysClose(int fd);
int SysFlock(int fd, int operation);
int SysRename(const char* from, const char* to);
// Counted as renames: each gives a name. SysRenameNoReplace fails with EEXIST when to exists.
int SysRenameNoReplace(const char* from, const char* to);
int SysLink(const char* from, const char* to);
// Gives the open file fd, which may have no name (O_TMPFILE), the new name to (linkat); EEXIST
// when to exists. Counted as a rename.
int SysLinkOpen(int fd, const char* to);
int SysUnlink(const char* path);
int SysFchown(int fd, uid_t owner, gid_t group);
int SysFchmod(int fd, mode_t mode);
// The extended attributes of an open file (flistxattr, fgetxattr, fsetxattr, fremovexattr),
// counted with fchown and fchmod.
ssize_t SysListAttributes(int fd, char* names, size_t size);
ssize_t SysGetAttribute(int fd, const char* name, void* value, size_t size);
int SysSetAttribute(int fd, const char* name, const void* value, size_t size);
int SysRemoveAttribute(int fd, const char* name);
// realpath: the path with every link and "." or ".." resolved; false, errno set, on failure.
bool SysRealPath(const char* path, std::string* resolved);

// The IoStatus code for a failed system call's error; fallback for errors that name no cause.
int StatusOf(int error, int fallback);

// Records the failure of a system call that failed with error: its status (StatusOf) and error.
void FailSystem(int error, int fallback);

// Writes all of bytes at the file's position, going on after EINTR; returns how many were
// written, with *error set when fewer.
size_t WriteAll(int fd, const char* bytes, size_t size, int* error);

#endif  // VERMOLA_FILE_SYS_CALLS_H_
