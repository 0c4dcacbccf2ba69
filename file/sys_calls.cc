/*
 * Asks the fault seam before a system call and, when a fault is due, gives the call's failure
 * result with errno set instead of making it, so callers meet injected and real failures on the
 * same path. The thin wrappers record nothing: errno is all they leave, and a caller must read it
 * before another call changes it. To put a failure into the IoStatus, the caller hands that errno
 * to FailSystem, which picks the code through StatusOf. WriteAll builds on SysWrite, so a fault
 * can also strike partway through a long write.
 */
#include "file/sys_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "file/fault_injection.h"
#include "file/io_status.h"

namespace {

// True, with errno set, when the seam fails this call of kind.
bool Injected(SysCall kind) {
  int error = 0;
  if (!InjectedFault(kind, &error)) return false;
  errno = error;
  return true;
}

}  // namespace

int SysOpen(const char* path, int flags, mode_t mode) {
  return Injected(SysCall::kOpen) ? -1 : open(path, flags, mode);
}

int SysOpenUnnamed(const char* directory, mode_t mode) {
  // O_EXCL is left out because a file opened with it could not be linked to a name later, as
  // SysLinkOpen does.
  return Injected(SysCall::kUnnamed) ? -1 : open(directory, O_RDWR | O_TMPFILE | O_CLOEXEC, mode);
}

ssize_t SysRead(int fd, void* bytes, size_t size) {
  return Injected(SysCall::kRead) ? -1 : read(fd, bytes, size);
}

ssize_t SysReadAt(int fd, void* bytes, size_t size, off_t offset) {
  return Injected(SysCall::kRead) ? -1 : pread(fd, bytes, size, offset);
}

ssize_t SysWrite(int fd, const void* bytes, size_t size) {
  return Injected(SysCall::kWrite) ? -1 : write(fd, bytes, size);
}

int SysSync(int fd, bool data_only) {
  if (Injected(SysCall::kSync)) return -1;
  // fdatasync may leave out metadata not needed to read the data back, such as times; fsync
  // includes owner and mode.
  return data_only ? fdatasync(fd) : fsync(fd);
}

int SysTruncate(int fd, off_t length) {
  return Injected(SysCall::kTruncate) ? -1 : ftruncate(fd, length);
}

off_t SysSeek(int fd, off_t offset, int whence) {
  return Injected(SysCall::kSeek) ? -1 : lseek(fd, offset, whence);
}

int SysFstat(int fd, struct stat* st) { return Injected(SysCall::kStat) ? -1 : fstat(fd, st); }

int SysStat(const char* path, struct stat* st) {
  return Injected(SysCall::kStat) ? -1 : stat(path, st);
}

int SysLstat(const char* path, struct stat* st) {
  return Injected(SysCall::kStat) ? -1 : lstat(path, st);
}

int SysClose(int fd) {
  int error = 0;
  if (InjectedFault(SysCall::kClose, &error)) {
    close(fd);  // the descriptor is given back all the same, as close does on an error
    // Set after the real close, which may change errno itself.
    errno = error;
    return -1;
  }
  return close(fd);
}

int SysAccess(const char* path, int mode) {
  return Injected(SysCall::kStat) ? -1 : access(path, mode);
}

ssize_t SysReadLink(const char* path, char* bytes, size_t size) {
  return Injected(SysCall::kStat) ? -1 : readlink(path, bytes, size);
}

bool SysIsTerminal(int fd) { return !Injected(SysCall::kStat) && isatty(fd) == 1; }

// The 0 is the lowest descriptor number the copy may get.
int SysDuplicate(int fd) { return Injected(SysCall::kOpen) ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0); }

// Unlike SysDuplicate, the copy stays open across exec, since dup2 clears that flag when the two
// numbers differ.
int SysDuplicateTo(int fd, int to) { return Injected(SysCall::kOpen) ? -1 : dup2(fd, to); }

// The name is written into pattern itself, so it must be a writable array.
int SysMakeUniqueFile(char* pattern, int suffix_length) {
  return Injected(SysCall::kOpen) ? -1 : mkstemps(pattern, suffix_length);
}

int SysFlock(int fd, int operation) { return Injected(SysCall::kLock) ? -1 : flock(fd, operation); }

int SysRename(const char* from, const char* to) {
  return Injected(SysCall::kRename) ? -1 : rename(from, to);
}

int SysRenameNoReplace(const char* from, const char* to) {
  return Injected(SysCall::kRename) ? -1
                                    : renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int SysLink(const char* from, const char* to) {
  return Injected(SysCall::kRename) ? -1 : link(from, to);
}

int SysLinkOpen(int fd, const char* to) {
  if (Injected(SysCall::kRename)) return -1;
  // Through /proc any user may link a file that has no name; AT_EMPTY_PATH needs a privilege,
  // but serves where /proc is not mounted.
  char proc[40];
  // At most 14 characters of prefix, 11 of a 32-bit int and the final 0: 26 of the 40 bytes.
  std::snprintf(proc, sizeof(proc), "/proc/self/fd/%d", fd);
  // The /proc entry is a symbolic link; without AT_SYMLINK_FOLLOW the link itself would be the
  // source, not the open file.
  if (linkat(AT_FDCWD, proc, AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0) return 0;
  // ENOENT may also mean that the directory of to is missing, so the second way is tried only when
  // /proc/self/fd cannot be reached.
  if (errno != ENOENT || access("/proc/self/fd", F_OK) == 0) return -1;
  return linkat(fd, "", AT_FDCWD, to, AT_EMPTY_PATH);
}

int SysUnlink(const char* path) { return Injected(SysCall::kUnlink) ? -1 : unlink(path); }

int SysFchown(int fd, uid_t owner, gid_t group) {
  return Injected(SysCall::kOwner) ? -1 : fchown(fd, owner, group);
}

int SysFchmod(int fd, mode_t mode) { return Injected(SysCall::kOwner) ? -1 : fchmod(fd, mode); }

ssize_t SysListAttributes(int fd, char* names, size_t size) {
  return Injected(SysCall::kOwner) ? -1 : flistxattr(fd, names, size);
}

ssize_t SysGetAttribute(int fd, const char* name, void* value, size_t size) {
  return Injected(SysCall::kOwner) ? -1 : fgetxattr(fd, name, value, size);
}

int SysSetAttribute(int fd, const char* name, const void* value, size_t size) {
  return Injected(SysCall::kOwner) ? -1 : fsetxattr(fd, name, value, size, 0);
}

int SysRemoveAttribute(int fd, const char* name) {
  return Injected(SysCall::kOwner) ? -1 : fremovexattr(fd, name);
}

bool SysRealPath(const char* path, std::string* resolved) {
  if (Injected(SysCall::kStat)) return false;
  // Given a null buffer, realpath allocates one of the needed size, which is freed below.
  char* found = realpath(path, nullptr);
  if (found == nullptr) return false;
  *resolved = found;
  std::free(found);
  return true;
}

// Fallback must not be 0, as FailIo takes no such code. With kIoDeviceFault as fallback, EROFS
// gives 5 and EEXIST, not listed, gives 162.
int StatusOf(int error, int fallback) {
  switch (error) {
    case ENOENT:
      return kIoFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kIoPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return kIoAccessDenied;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return kIoWriteFault;
    case EIO:
    case ENXIO:
    case ENODEV:
      return kIoDeviceFault;
    default:
      return fallback;
  }
}

void FailSystem(int error, int fallback) { FailIo(StatusOf(error, fallback), error); }

size_t WriteAll(int fd, const char* bytes, size_t size, int* error) {
  size_t done = 0;
  while (done < size) {
    // After a short write the rest follows: of 10 bytes with 4 taken, the next call gets bytes + 4
    // and size 6.
    ssize_t n = SysWrite(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno, so it is reported as ENOSPC; going on could loop forever.
    if (n <= 0) {
      *error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}
