/*
 * Appends applicant records through a descriptor opened for the one call: the file is opened or
 * created, locked, measured, written and synced, and cut back when the write or sync fails. A
 * failed step skips the later ones except the close, and errno brings its cause to the caller.
 */
#include "data/data_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "text/cp866.h"

File DataFile;

void BindDataFile(std::string_view name) { AssignFile(&DataFile, name); }

void BindDataFileForReading(std::string_view name) { AssignReadOnly(&DataFile, name); }

namespace {

constexpr int kLockWaitMs = 3000;
constexpr int kLockPollMs = 20;

// Opens the file for appending records, creating it only when no file of that name exists.
int OpenOrCreate(const std::string& path, bool* created) {
  *created = false;
  for (;;) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) return fd;
    // O_EXCL lets just one of several racing programs create the file, so created is true only for
    // the one that must sync the directory.
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *created = true;
      return fd;
    }
    if (errno != EEXIST) return -1;  // made by another between the two opens: open that one
  }
}

bool LockWithin(int fd, int wait_ms) {
  // With 3000 and 20, a lock that stays busy is tried 151 times, with 150 pauses between.
  for (int waited = 0;; waited += kLockPollMs) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (waited >= wait_ms) return false;
    const timespec pause{0, kLockPollMs * 1000000L};
    nanosleep(&pause, nullptr);
  }
}

void SyncDirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// The write and the sync, at end; false on the first failure.
bool WriteAt(int fd, const char* bytes, size_t size, off_t end) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(fd, bytes + done, size - done, end + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A pwrite that returns 0 sets no errno, and the caller learns the cause from errno.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return fdatasync(fd) == 0;
}

}  // namespace

bool AppendRecords(File* data_file, const Applicant* records, int64_t count) {
  const std::string path = cp866::ToUtf8(data_file->name);
  bool created = false;
  const int fd = OpenOrCreate(path, &created);
  if (fd < 0) return false;
  bool ok = LockWithin(fd, kLockWaitMs);
  struct stat st;
  if (ok) ok = fstat(fd, &st) == 0;
  off_t end = 0;
  if (ok) {
    // 300 bytes hold two whole records and 52 bytes more, so end is 248 and the partial record is
    // overwritten.
    end = st.st_size - st.st_size % kApplicantSize;
    ok = WriteAt(fd, reinterpret_cast<const char*>(records),
                 static_cast<size_t>(count) * kApplicantSize, end);
    if (!ok) {
      const int error = errno;
      // The lock is still held, so the cut cannot take records that another locking program
      // appended.
      if (ftruncate(fd, end) == 0) fdatasync(fd);
      errno = error;
    }
  }
  if (ok && created) SyncDirectoryOf(path);
  const int error = errno;
  close(fd);  // gives the lock back
  errno = error;
  return ok;
}
