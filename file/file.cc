#include "file/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "file/clock.h"
#include "file/io_status.h"
#include "file/sys_calls.h"
#include "text/cp866.h"

namespace {

constexpr size_t kTextBufferSize = size_t{64} * 1024;
// The most one read asks for: a read of a regular file is not cut short by a signal, so a large
// file is read in pieces that a termination signal or the break can end between.
constexpr size_t kReadPieceSize = size_t{8} * 1024 * 1024;

// A lock held by another process is asked for again every kLockPollMs, for kLockWaitMs at most
// of the wait clock (file/clock.h).
constexpr int kLockWaitMs = 3000;
constexpr int kLockPollMs = 10;

void FlushText(File* f) {
  if (f->pending.empty()) return;
  int error = 0;
  size_t done = WriteAll(f->fd, f->pending.data(), f->pending.size(), &error);
  if (done < f->pending.size()) FailSystem(error, kIoWriteFault);
  f->pending.clear();
}

// Opens the file by name with flags; returns the descriptor, or -1 with the status set. The
// fallback status of an error that names no cause is a device fault: only the errors that say
// the file is missing or may not be opened make the status of a file that is not there.
int OpenFd(const File& f, int flags) {
  if (f.path.empty()) {
    FailIo(kIoFileNotFound);
    return -1;
  }
  int fd = SysOpen(f.path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) FailSystem(errno, kIoDeviceFault);
  return fd;
}

void Adopt(File* f, int fd, int record_size) {
  f->fd = fd;
  f->record_size = record_size;
  f->is_standard = false;
  f->pending.clear();
}

void Open(File* f, int flags, int record_size) {
  if (IoStatusPending()) return;
  int fd = OpenFd(*f, flags);
  if (fd >= 0) Adopt(f, fd, record_size);
}

// Gives the descriptor back, without writing pending text or touching the status.
void Release(File* f) {
  if (f->fd >= 0 && !f->is_standard) SysClose(f->fd);
  f->fd = -1;
  f->is_standard = false;
  f->pending.clear();
}

// A new file's name reaches the disk with its directory, not with the file: without this a
// power cut could take a new data file away together with the records synced into it. Best
// effort; a directory that cannot be opened or synced leaves the file as it is.
void SyncDirectoryBestEffort(const std::string& path) {
  int fd = SysOpen(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  SysSync(fd, false);
  SysClose(fd);
}

// Keeps fd as f's record file when it is a regular file; otherwise closes it and fails. A device,
// a FIFO or a socket never holds records: what is written to it is gone or never comes back.
void AdoptRegular(File* f, int fd, int record_size) {
  struct stat st;
  if (SysFstat(fd, &st) != 0) {
    FailSystem(errno, kIoDeviceFault);
    SysClose(fd);
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    FailIo(kIoAccessDenied, S_ISDIR(st.st_mode) ? EISDIR : 0);
    SysClose(fd);
    return;
  }
  Adopt(f, fd, record_size);
}

// Open flags of a record file: never blocks, also on a FIFO, which is then refused by its type.
constexpr int kRecordFileFlags = O_RDWR | O_NONBLOCK;

// A step on an open file runs only while nothing has failed; a step on a file that is not open
// fails.
bool ReadyForStep(File* f) {
  if (IoStatusPending()) return false;
  if (f->fd < 0) {
    FailIo(kIoFileNotOpen);
    return false;
  }
  return true;
}

}  // namespace

File::File(File&& other) noexcept
    : path(std::move(other.path)),
      fd(std::exchange(other.fd, -1)),
      record_size(other.record_size),
      is_standard(std::exchange(other.is_standard, false)),
      read_only(other.read_only),
      pending(std::move(other.pending)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Release(this);
    path = std::move(other.path);
    fd = std::exchange(other.fd, -1);
    record_size = other.record_size;
    is_standard = std::exchange(other.is_standard, false);
    read_only = other.read_only;
    pending = std::move(other.pending);
  }
  return *this;
}

File::~File() { Release(this); }

void AssignFile(File* f, std::string_view name) { AssignPath(f, cp866::ToUtf8(name)); }

void AssignReadOnly(File* f, std::string_view name) {
  AssignPath(f, cp866::ToUtf8(name), /*read_only=*/true);
}

void AssignPath(File* f, std::string_view path, bool read_only) {
  *f = File{};
  f->path = std::string(path);
  f->read_only = read_only;
}

void OpenExisting(File* f, int record_size) {
  if (IoStatusPending()) return;
  const int flags = f->read_only ? (kRecordFileFlags & ~O_ACCMODE) | O_RDONLY : kRecordFileFlags;
  int fd = OpenFd(*f, flags);
  if (fd >= 0) AdoptRegular(f, fd, record_size);
}

void OpenOrCreate(File* f, int record_size) {
  if (IoStatusPending()) return;
  // Another program may create the file, or remove it, between the two opens; a few rounds
  // settle it.
  for (int round = 0; round < 3; ++round) {
    int fd = OpenFd(*f, kRecordFileFlags);
    if (fd >= 0) {
      AdoptRegular(f, fd, record_size);
      return;
    }
    const IoFailure failure = TakeIoFailure();
    if (failure.error != ENOENT) {
      FailIo(failure);  // the system's own reason: no permission, a read-only disk, ...
      return;
    }
    fd = OpenFd(*f, kRecordFileFlags | O_CREAT | O_EXCL);
    if (fd >= 0) {
      SyncDirectoryBestEffort(f->path);
      AdoptRegular(f, fd, record_size);
      return;
    }
    if (errno != EEXIST) return;  // the status tells why
    TakeIoStatus();
    // The name is there but reaches nothing: a link to nothing, through which no file is made.
    struct stat st;
    if (SysLstat(f->path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      FailIo(failure);
      return;
    }
    // Else made meanwhile: open that one.
  }
  FailIo(kIoNameMoving);
}

void OpenInput(File* f) {
  if (IoStatusPending()) return;
  if (f->path.empty()) {
    Adopt(f, STDIN_FILENO, 1);
    f->is_standard = true;
    return;
  }
  int fd = OpenFd(*f, O_RDONLY);
  if (fd >= 0) Adopt(f, fd, 1);
}

int64_t ReadSome(File* f, void* bytes, int64_t size) {
  if (!ReadyForStep(f)) return 0;
  for (;;) {
    const ssize_t n = SysRead(f->fd, bytes, static_cast<size_t>(size));
    if (n >= 0) return n;
    if (errno != EINTR) break;
  }
  FailSystem(errno, kIoReadFault);
  return 0;
}

void LockFile(File* f, bool exclusive) {
  if (!ReadyForStep(f)) return;
  const int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  const int64_t start = WaitClockMs();
  while (true) {
    if (SysFlock(f->fd, operation) == 0) return;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (WaitClockMs() - start >= kLockWaitMs) break;
    WaitClockSleep(kLockPollMs);
  }
  FailSystem(errno, kIoDeviceFault);
}

void UnlockFile(File* f) {
  if (!ReadyForStep(f)) return;
  if (SysFlock(f->fd, LOCK_UN) != 0) FailSystem(errno, kIoDeviceFault);
}

bool FileStillNamed(const File& f) {
  if (f.fd < 0) return false;
  struct stat named;
  struct stat open;
  return SysStat(f.path.c_str(), &named) == 0 && SysFstat(f.fd, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

int64_t FileRecordCount(File* f) { return FileLength(f) / f->record_size; }

int64_t FileLength(File* f) {
  if (IoStatusPending() || f->fd < 0) return 0;
  struct stat st;
  if (SysFstat(f->fd, &st) != 0) {
    FailSystem(errno, kIoDeviceFault);
    return 0;
  }
  return st.st_size;
}

int64_t FileLinkCount(File* f) {
  if (!ReadyForStep(f)) return 0;
  struct stat st;
  if (SysFstat(f->fd, &st) != 0) {
    FailSystem(errno, kIoDeviceFault);
    return 0;
  }
  return static_cast<int64_t>(st.st_nlink);
}

void SeekRecord(File* f, int64_t n) {
  if (!ReadyForStep(f)) return;
  if (SysSeek(f->fd, static_cast<off_t>(n) * f->record_size, SEEK_SET) < 0) {
    FailSystem(errno, kIoDeviceFault);
  }
}

void ReadRecords(File* f, void* records, int64_t count, int64_t* records_read) {
  *records_read = 0;
  if (!ReadyForStep(f)) return;
  auto* bytes = static_cast<char*>(records);
  const size_t wanted = static_cast<size_t>(count) * f->record_size;
  size_t done = 0;
  int error = 0;
  while (done < wanted) {
    ssize_t n = SysRead(f->fd, bytes + done, std::min(wanted - done, kReadPieceSize));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : 0;
      break;
    }
    done += static_cast<size_t>(n);
  }
  *records_read = static_cast<int64_t>(done / f->record_size);
  if (done < wanted) FailSystem(error, kIoReadFault);
}

void ReadRecord(File* f, void* record) {
  int64_t records_read = 0;
  ReadRecords(f, record, 1, &records_read);
}

void WriteRecords(File* f, const void* records, int64_t count) {
  if (!ReadyForStep(f)) return;
  int error = 0;
  const size_t size = static_cast<size_t>(count) * f->record_size;
  if (WriteAll(f->fd, static_cast<const char*>(records), size, &error) < size) {
    FailSystem(error, kIoWriteFault);
  }
}

void WriteBytesAt(File* f, int64_t offset, const void* bytes, size_t size) {
  if (!ReadyForStep(f)) return;
  int error = 0;
  if (SysSeek(f->fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    FailSystem(errno, kIoDeviceFault);
  } else if (WriteAll(f->fd, static_cast<const char*>(bytes), size, &error) < size) {
    FailSystem(error, kIoWriteFault);
  }
}

void SyncFile(File* f) {
  if (!ReadyForStep(f)) return;
  // EINVAL: a file system that has nothing to sync.
  if (SysSync(f->fd, true) != 0 && errno != EINVAL) FailSystem(errno, kIoWriteFault);
}

bool CutBack(File* f, int64_t length) {
  if (f->fd < 0) return false;
  // A second try, for a failure that passes.
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat st;
    if (SysFstat(f->fd, &st) != 0) continue;
    if (st.st_size <= length) return true;
    if (SysTruncate(f->fd, static_cast<off_t>(length)) != 0) continue;
    SysSync(f->fd, true);
    return true;
  }
  return false;
}

void CreateText(File* f) {
  if (IoStatusPending()) return;
  if (!f->path.empty()) {
    // A FIFO without a reader fails at once (ENXIO) rather than blocking the open; the file is
    // then written blocking like any other.
    Open(f, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, 1);
    if (f->fd >= 0) fcntl(f->fd, F_SETFL, fcntl(f->fd, F_GETFL) & ~O_NONBLOCK);
    return;
  }
  f->is_standard = true;
  f->fd = STDOUT_FILENO;
}

bool FileIsTerminal(const File& f) { return f.fd >= 0 && isatty(f.fd); }

int TerminalColumns(const File& f) {
  struct winsize size;
  if (f.fd < 0 || ioctl(f.fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool FileIsOpen(const File& f) { return f.fd >= 0; }

void WriteText(File* f, std::string_view bytes) {
  if (!ReadyForStep(f)) return;
  if (f->pending.empty() && bytes.size() >= kTextBufferSize) {
    // Large enough to go as it is, without a copy into the buffer.
    int error = 0;
    if (WriteAll(f->fd, bytes.data(), bytes.size(), &error) < bytes.size()) {
      FailSystem(error, kIoWriteFault);
    }
    return;
  }
  f->pending.append(bytes);
  if (f->pending.size() >= kTextBufferSize) FlushText(f);
}

void WriteTextLineEnd(File* f) { WriteText(f, "\r\n"); }

void CloseFile(File* f) {
  if (f->fd < 0) {
    FailIo(kIoFileNotOpen);
    return;
  }
  // The descriptor is given back even after a failed step, so that failures cannot use them up;
  // the buffered text is written only while nothing has failed.
  if (!IoStatusPending()) FlushText(f);
  f->pending.clear();
  if (f->fd >= 0 && !f->is_standard) {
    if (SysClose(f->fd) != 0) FailSystem(errno, kIoWriteFault);
  }
  f->fd = -1;
  f->is_standard = false;
}

int ProbeFile(std::string_view name) {
  File probe;
  AssignFile(&probe, name);
  OpenExisting(&probe, 1);
  // The probe only reads the name: a failure to give it back tells nothing of the file.
  Release(&probe);
  return TakeIoStatus();
}

bool FileExists(std::string_view name) { return ProbeFile(name) == 0; }

bool IsNotThereStatus(int status) {
  return status == kIoFileNotFound || status == kIoPathNotFound || status == kIoAccessDenied;
}

bool IsSpecialFile(std::string_view name) {
  struct stat st;
  return SysStat(cp866::ToUtf8(name).c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
         !S_ISDIR(st.st_mode);
}

bool LookAtName(std::string_view path, bool follow, NameLook* look) {
  *look = NameLook{};
  if (IoStatusPending()) return false;
  const std::string name(path);
  struct stat st;
  if ((follow ? SysStat(name.c_str(), &st) : SysLstat(name.c_str(), &st)) != 0) {
    if (errno == ENOENT) return true;
    FailSystem(errno, kIoPathNotFound);
    return false;
  }
  look->owner = st.st_uid;
  look->device = st.st_dev;
  switch (st.st_mode & S_IFMT) {
    case S_IFREG:
      look->kind = FileKind::kRegular;
      break;
    case S_IFDIR:
      look->kind = FileKind::kDirectory;
      break;
    case S_IFCHR:
      look->kind = FileKind::kCharacterDevice;
      break;
    case S_IFBLK:
      look->kind = FileKind::kBlockDevice;
      break;
    case S_IFIFO:
      look->kind = FileKind::kFifo;
      break;
    case S_IFSOCK:
      look->kind = FileKind::kSocket;
      break;
    case S_IFLNK:
      look->kind = FileKind::kLink;
      break;
    default:
      look->kind = FileKind::kOther;
  }
  return true;
}

bool OnOneFileSystem(const File& a, const File& b) {
  struct stat sa;
  struct stat sb;
  return a.fd >= 0 && b.fd >= 0 && SysFstat(a.fd, &sa) == 0 && SysFstat(b.fd, &sb) == 0 &&
         sa.st_dev == sb.st_dev;
}

bool SameFile(std::string_view name, std::string_view other) {
  struct stat a;
  struct stat b;
  const bool a_found = name.empty() ? SysFstat(STDOUT_FILENO, &a) == 0
                                    : SysStat(cp866::ToUtf8(name).c_str(), &a) == 0;
  return a_found && SysStat(cp866::ToUtf8(other).c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash == 0 ? 1 : slash);
}
