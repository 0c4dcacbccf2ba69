#include "file/temporary.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "file/io_status.h"
#include "file/sys_calls.h"

namespace {

constexpr std::string_view kInfix = ".new-";
constexpr int kSuffixLength = 6;
constexpr char kSuffixLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The names of the temporaries in the making, for a signal handler. A slot is filled before its
// file is made and emptied once the name is gone, so that the handler may find a name whose file
// does not exist, never a file whose name it does not know.
struct UnfinishedName {
  volatile sig_atomic_t used;
  char path[PATH_MAX];
};
UnfinishedName Unfinished[4];

int KeepUnfinished(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < static_cast<int>(std::size(Unfinished)); ++i) {
    if (Unfinished[i].used) continue;
    std::memcpy(Unfinished[i].path, path.c_str(), path.size() + 1);
    Unfinished[i].used = 1;
    return i;
  }
  return -1;
}

void ForgetUnfinished(const std::string& path) {
  for (UnfinishedName& slot : Unfinished) {
    if (slot.used && path == slot.path) slot.used = 0;
  }
}

// Six letters or digits from the system's random source, or from the clock and the process where
// it has none: the exclusive create finds a name taken all the same.
std::string RandomSuffix() {
  unsigned char bytes[kSuffixLength];
  if (getrandom(bytes, sizeof(bytes), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(bytes))) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^
                        (static_cast<unsigned long>(getpid()) << 20) ^
                        static_cast<unsigned long>(now.tv_sec);
    for (unsigned char& b : bytes) {
      mix = mix * 6364136223846793005UL + 1442695040888963407UL;
      b = static_cast<unsigned char>(mix >> 33);
    }
  }
  std::string suffix;
  for (unsigned char b : bytes) suffix.push_back(kSuffixLetters[b % (sizeof(kSuffixLetters) - 1)]);
  return suffix;
}

// True when name is target's base name followed by a temporary's infix and suffix.
bool IsTemporaryOf(std::string_view name, std::string_view base) {
  if (name.size() != base.size() + kInfix.size() + kSuffixLength) return false;
  if (name.substr(0, base.size()) != base || name.substr(base.size(), kInfix.size()) != kInfix) {
    return false;
  }
  for (char c : name.substr(base.size() + kInfix.size())) {
    if (std::strchr(kSuffixLetters, c) == nullptr || c == '\0') return false;
  }
  return true;
}

std::string BaseNameOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Makes the temporary's file under a fresh name; the name is kept as unfinished when keep.
void MakeTemporary(File* temp, std::string_view target, int record_size) {
  *temp = File{};
  if (IoStatusPending()) return;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string path = std::string(target) + std::string(kInfix) + RandomSuffix();
    const int slot = KeepUnfinished(path);
    const int fd = SysOpen(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int error = errno;
      if (slot >= 0) Unfinished[slot].used = 0;
      if (error == EEXIST) continue;
      FailSystem(error, kIoDeviceFault);
      return;
    }
    temp->path = path;
    temp->fd = fd;
    temp->record_size = record_size;
    if (SysFlock(fd, LOCK_EX | LOCK_NB) != 0) {
      FailSystem(errno, kIoDeviceFault);
      DiscardTemporary(temp);
    }
    return;
  }
  FailIo(kIoDeviceFault, EEXIST);
}

// Whether the name to reaches the open temporary, after a rename or link that says it failed
// (and may have been done all the same: a network file system that lost the answer). kDone when
// it does; kNotDone when it reaches another file or none; kUnknown when either cannot be looked
// at.
Renamed NameReaches(const File& temp, const std::string& to) {
  struct stat named;
  struct stat open;
  if (SysFstat(temp.fd, &open) != 0) return Renamed::kUnknown;
  if (SysStat(to.c_str(), &named) != 0)
    return errno == ENOENT ? Renamed::kNotDone : Renamed::kUnknown;
  return named.st_dev == open.st_dev && named.st_ino == open.st_ino ? Renamed::kDone
                                                                    : Renamed::kNotDone;
}

}  // namespace

void CreateTemporary(File* temp, std::string_view target, int record_size) {
  MakeTemporary(temp, target, record_size);
}

void CreateScratchFile(File* scratch, std::string_view beside, int record_size) {
  MakeTemporary(scratch, beside, record_size);
  if (!FileIsOpen(*scratch)) return;
  // Without a name it is no temporary that anyone could remove; one that keeps its name is
  // removed by the next program, once this one has ended.
  // A name already gone was taken for a left temporary by another program, which may only
  // remove its name: the file stays open here.
  if (SysUnlink(scratch->path.c_str()) != 0 && errno != ENOENT) {
    FailSystem(errno, kIoDeviceFault);
    DiscardTemporary(scratch);
    return;
  }
  ForgetUnfinished(scratch->path);
  scratch->path.clear();
}

bool CopyOwnerAndMode(File* f, const File& model) {
  struct stat st;
  if (f->fd < 0 || SysFstat(model.fd, &st) != 0) return false;
  bool whole = true;
  if (SysFchown(f->fd, st.st_uid, st.st_gid) != 0) {
    whole = false;
    SysFchown(f->fd, static_cast<uid_t>(-1), st.st_gid);
  }
  // After the owner: a change of owner may clear the set-user and set-group bits.
  if (SysFchmod(f->fd, st.st_mode & 07777) != 0) whole = false;
  return whole;
}

void SyncWholeFile(File* f) {
  if (IoStatusPending()) return;
  if (f->fd < 0) {
    FailIo(kIoFileNotOpen);
    return;
  }
  if (SysSync(f->fd, false) != 0 && errno != EINVAL) FailSystem(errno, kIoWriteFault);
}

Renamed RenameOver(File* temp, std::string_view target) {
  if (IoStatusPending()) return Renamed::kNotDone;
  const std::string to(target);
  Renamed renamed = Renamed::kDone;
  if (SysRename(temp->path.c_str(), to.c_str()) != 0) {
    const int error = errno;
    // A rename that says it failed may have been done all the same (a network file system that
    // lost the answer): the name tells.
    renamed = NameReaches(*temp, to);
    if (renamed == Renamed::kUnknown) {
      // The temporary's own name tells the rest: still there, the rename was not done (and the
      // name goes now); gone, it was.
      if (SysUnlink(temp->path.c_str()) == 0) {
        renamed = Renamed::kNotDone;
      } else if (errno == ENOENT) {
        renamed = Renamed::kDone;
      }
    }
    FailSystem(error, kIoDeviceFault);
  }
  if (renamed == Renamed::kDone) {
    ForgetUnfinished(temp->path);
    temp->path = to;
  }
  return renamed;
}

Renamed RenameToNew(File* temp, std::string_view target) {
  if (IoStatusPending()) return Renamed::kNotDone;
  const std::string to(target);
  if (SysRenameNoReplace(temp->path.c_str(), to.c_str()) == 0) {
    ForgetUnfinished(temp->path);
    temp->path = to;
    return Renamed::kDone;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    // Refused, or failed: as with RenameOver, the name tells whether it was done all the same.
    const int error = errno;
    const Renamed renamed = error == EEXIST ? Renamed::kNotDone : NameReaches(*temp, to);
    FailSystem(error, kIoDeviceFault);
    if (renamed == Renamed::kDone) {
      ForgetUnfinished(temp->path);
      temp->path = to;
    }
    return renamed;
  }
  // The file system has no such rename: a link, then the temporary's name removed.
  if (SysLink(temp->path.c_str(), to.c_str()) != 0) {
    const int error = errno;
    // As with a rename, the name tells whether a link that says it failed was made.
    const Renamed renamed = error == EEXIST ? Renamed::kNotDone : NameReaches(*temp, to);
    FailSystem(error, kIoDeviceFault);
    if (renamed != Renamed::kDone) return renamed;
  }
  // The file has its new name; the old one goes, and a failure of that takes nothing back.
  const IoFailure failure = TakeIoFailure();
  SysUnlink(temp->path.c_str());
  FailIo(failure);
  ForgetUnfinished(temp->path);
  temp->path = to;
  return Renamed::kDone;
}

void SyncDirectoryOf(std::string_view path) {
  if (IoStatusPending()) return;
  const int fd =
      SysOpen(DirectoryOf(std::string(path)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) {
    FailSystem(errno, kIoDeviceFault);
    return;
  }
  // EINVAL: a file system that has nothing to sync.
  if (SysSync(fd, false) != 0 && errno != EINVAL) FailSystem(errno, kIoWriteFault);
  SysClose(fd);
}

bool DiscardTemporary(File* temp) {
  if (temp->path.empty()) return true;
  const bool gone = SysUnlink(temp->path.c_str()) == 0 || errno == ENOENT;
  if (gone) ForgetUnfinished(temp->path);
  const IoFailure failure = TakeIoFailure();
  if (FileIsOpen(*temp)) CloseFile(temp);
  TakeIoFailure();
  FailIo(failure);
  *temp = File{};
  return gone;
}

void RemoveLeftTemporaries(std::string_view target) {
  const std::string directory = DirectoryOf(std::string(target));
  const std::string base = BaseNameOf(target);
  const int dir_fd = SysOpen(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dir_fd < 0) return;
  DIR* dir = fdopendir(dir_fd);
  if (dir == nullptr) {
    SysClose(dir_fd);
    return;
  }
  while (const struct dirent* entry = readdir(dir)) {
    if (!IsTemporaryOf(entry->d_name, base)) continue;
    const std::string path = directory + "/" + entry->d_name;
    const int fd = SysOpen(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) continue;
    struct stat open;
    struct stat named;
    // A lock had at once: its maker has ended. The name is looked at again under the lock, so
    // that only the file whose lock was had loses its name.
    if (SysFstat(fd, &open) == 0 && S_ISREG(open.st_mode) && SysFlock(fd, LOCK_EX | LOCK_NB) == 0 &&
        SysStat(path.c_str(), &named) == 0 && named.st_dev == open.st_dev &&
        named.st_ino == open.st_ino) {
      SysUnlink(path.c_str());
    }
    SysClose(fd);
  }
  closedir(dir);
}

void RemoveUnfinishedTemporaries() {
  for (UnfinishedName& slot : Unfinished) {
    if (slot.used) unlink(slot.path);
  }
}

bool NameTaken(std::string_view path) {
  if (IoStatusPending()) return false;
  struct stat st;
  if (SysLstat(std::string(path).c_str(), &st) == 0) return true;
  if (errno != ENOENT) FailSystem(errno, kIoPathNotFound);
  return false;
}

bool RealPathOf(std::string_view path, std::string* real_path) {
  if (IoStatusPending()) return false;
  if (SysRealPath(std::string(path).c_str(), real_path)) return true;
  FailSystem(errno, kIoPathNotFound);
  return false;
}
