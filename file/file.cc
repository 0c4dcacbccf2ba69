#include "file/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "file/io_status.h"
#include "text/cp866.h"

namespace {

constexpr size_t kTextBufferSize = 64 * 1024;
// The most one read asks for: a read of a regular file is not cut short by a signal, so a large
// file is read in pieces that a termination signal or the break can end between.
constexpr size_t kReadPieceSize = 8 * 1024 * 1024;

// The IoStatus code for a failed system call; fallback for errors that name no cause.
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

std::string PathOf(const File& f) { return cp866::ToUtf8(f.name); }

// Writes all of bytes at the file's position; returns how many were written.
size_t WriteAll(int fd, const char* bytes, size_t size, int* error) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

void FlushText(File* f) {
  if (f->pending.empty()) return;
  int error = 0;
  size_t done = WriteAll(f->fd, f->pending.data(), f->pending.size(), &error);
  if (done < f->pending.size()) FailIo(StatusOf(error, kIoWriteFault));
  f->pending.clear();
}

void Open(File* f, int flags, int record_size) {
  if (IoStatusPending()) return;
  if (f->name.empty()) {
    FailIo(kIoFileNotFound);
    return;
  }
  int fd = open(PathOf(*f).c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    FailIo(StatusOf(errno, kIoAccessDenied));
    return;
  }
  f->fd = fd;
  f->record_size = record_size;
  f->is_stdout = false;
  f->pending.clear();
}

// Gives the descriptor back, without writing pending text or touching the status.
void Release(File* f) {
  if (f->fd >= 0 && !f->is_stdout) close(f->fd);
  f->fd = -1;
  f->is_stdout = false;
  f->pending.clear();
}

// A new file's name reaches the disk with its directory, not with the file: without this a
// power cut could take a new data file away together with the records synced into it. Best
// effort; a directory that cannot be opened or synced leaves the file as it is.
void SyncDirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

File::File(File&& other) noexcept
    : name(std::move(other.name)),
      fd(std::exchange(other.fd, -1)),
      record_size(other.record_size),
      is_stdout(std::exchange(other.is_stdout, false)),
      pending(std::move(other.pending)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Release(this);
    name = std::move(other.name);
    fd = std::exchange(other.fd, -1);
    record_size = other.record_size;
    is_stdout = std::exchange(other.is_stdout, false);
    pending = std::move(other.pending);
  }
  return *this;
}

File::~File() { Release(this); }

void AssignFile(File* f, std::string_view name) {
  *f = File{};
  f->name = std::string(name);
}

void OpenExisting(File* f, int record_size) { Open(f, O_RDWR, record_size); }

void CreateFile(File* f, int record_size) {
  Open(f, O_RDWR | O_CREAT | O_TRUNC, record_size);
  if (f->fd >= 0) SyncDirectoryOf(PathOf(*f));
}

int64_t FileRecordCount(File* f) {
  if (IoStatusPending() || f->fd < 0) return 0;
  struct stat st;
  if (fstat(f->fd, &st) != 0) {
    FailIo(StatusOf(errno, kIoDeviceFault));
    return 0;
  }
  return st.st_size / f->record_size;
}

void SeekRecord(File* f, int64_t n) {
  if (IoStatusPending()) return;
  if (f->fd < 0) {
    FailIo(kIoFileNotOpen);
    return;
  }
  if (lseek(f->fd, static_cast<off_t>(n) * f->record_size, SEEK_SET) < 0) {
    FailIo(StatusOf(errno, kIoDeviceFault));
  }
}

void ReadRecords(File* f, void* records, int64_t count, int64_t* records_read) {
  *records_read = 0;
  if (IoStatusPending()) return;
  if (f->fd < 0) {
    FailIo(kIoFileNotOpen);
    return;
  }
  auto* bytes = static_cast<char*>(records);
  const size_t wanted = static_cast<size_t>(count) * f->record_size;
  size_t done = 0;
  int error = 0;
  while (done < wanted) {
    ssize_t n = read(f->fd, bytes + done, std::min(wanted - done, kReadPieceSize));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : 0;
      break;
    }
    done += static_cast<size_t>(n);
  }
  *records_read = static_cast<int64_t>(done / f->record_size);
  if (done < wanted) FailIo(StatusOf(error, kIoReadFault));
}

void ReadRecord(File* f, void* record) {
  int64_t records_read = 0;
  ReadRecords(f, record, 1, &records_read);
}

void WriteRecord(File* f, const void* record) {
  if (IoStatusPending()) return;
  if (f->fd < 0) {
    FailIo(kIoFileNotOpen);
    return;
  }
  struct stat st;
  off_t start = lseek(f->fd, 0, SEEK_CUR);
  if (start < 0 || fstat(f->fd, &st) != 0) {
    FailIo(StatusOf(errno, kIoDeviceFault));
    return;
  }
  int error = 0;
  size_t size = static_cast<size_t>(f->record_size);
  size_t done = WriteAll(f->fd, static_cast<const char*>(record), size, &error);
  if (done < size) {
    // A record that reached past the old end is taken back whole, with any partial record that
    // stood at the end before it.
    if (start + static_cast<off_t>(size) > st.st_size && S_ISREG(st.st_mode)) {
      if (ftruncate(f->fd, start) == 0) lseek(f->fd, start, SEEK_SET);
    }
    FailIo(StatusOf(error, kIoWriteFault));
    return;
  }
  if (fdatasync(f->fd) != 0 && errno != EINVAL && errno != EROFS) {
    FailIo(StatusOf(errno, kIoWriteFault));
  }
}

void CreateText(File* f) {
  if (IoStatusPending()) return;
  if (!f->name.empty()) {
    // A FIFO without a reader fails at once (ENXIO) rather than blocking the open; the file is
    // then written blocking like any other.
    Open(f, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, 1);
    if (f->fd >= 0) fcntl(f->fd, F_SETFL, fcntl(f->fd, F_GETFL) & ~O_NONBLOCK);
    return;
  }
  f->is_stdout = true;
  f->fd = STDOUT_FILENO;
}

bool FileIsTerminal(const File& f) { return f.fd >= 0 && isatty(f.fd); }

bool FileIsOpen(const File& f) { return f.fd >= 0; }

void WriteText(File* f, std::string_view bytes) {
  if (IoStatusPending()) return;
  if (f->fd < 0) {
    FailIo(kIoFileNotOpen);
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
  if (f->fd >= 0 && !f->is_stdout) {
    if (close(f->fd) != 0) FailIo(StatusOf(errno, kIoWriteFault));
  }
  f->fd = -1;
  f->is_stdout = false;
}

bool FileExists(std::string_view name) {
  File probe;
  AssignFile(&probe, name);
  OpenExisting(&probe, 1);
  CloseFile(&probe);
  return TakeIoStatus() == 0;
}

bool SameFile(std::string_view name, std::string_view other) {
  struct stat a;
  struct stat b;
  const bool a_found =
      name.empty() ? fstat(STDOUT_FILENO, &a) == 0 : stat(cp866::ToUtf8(name).c_str(), &a) == 0;
  return a_found && stat(cp866::ToUtf8(other).c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}
