// The system calls on files, each through the tests' seam (file/fault_injection.h): those of the
// file layer, and those that vermola-data's rooms make themselves, with the system's own meaning
// (errno set on a failure); and the IoStatus of a failed one. Each is async-signal-safe when the
// call it makes is.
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
// pread: counted as a read.
ssize_t SysReadAt(int fd, void* bytes, size_t size, off_t offset);
ssize_t SysWrite(int fd, const void* bytes, size_t size);
int SysSync(int fd, bool data_only);
int SysTruncate(int fd, off_t length);
off_t SysSeek(int fd, off_t offset, int whence);
int SysFstat(int fd, struct stat* st);
int SysStat(const char* path, struct stat* st);
int SysLstat(const char* path, struct stat* st);
int SysClose(int fd);
// access: counted as a stat.
int SysAccess(const char* path, int mode);
// readlink, into bytes of size, without a terminating 0: counted as a stat.
ssize_t SysReadLink(const char* path, char* bytes, size_t size);
// isatty: counted as a stat. False, errno set, for a descriptor that is no terminal too.
bool SysIsTerminal(int fd);
// A new descriptor of fd's open file, closed on exec (fcntl F_DUPFD_CLOEXEC): counted as an open.
int SysDuplicate(int fd);
// dup2: fd's open file under the descriptor to as well. Counted as an open.
int SysDuplicateTo(int fd, int to);
// mkstemps: a new file of its own, mode 0600, named by pattern, whose XXXXXX before its last
// suffix_length bytes are made letters or digits there; open for reading and writing. Counted as
// an open.
int SysMakeUniqueFile(char* pattern, int suffix_length);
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
