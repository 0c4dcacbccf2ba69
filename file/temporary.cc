#include "file/temporary.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "file/io_status.h"
#include "file/sys_calls.h"

namespace {

constexpr std::string_view kInfix = ".new-";
constexpr int kSuffixLength = 6;
constexpr char kSuffixLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// The most digits an inode number has in decimal (2^64 - 1).
constexpr size_t kMaxInodeDigits = 20;

// The names of the temporaries in the making, for a signal handler. A slot is filled before its
// file gets the name and emptied once the name is gone, so that the handler may find a name whose
// file does not exist, never a file whose name it does not know.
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
// it has none: the exclusive create or link finds a name taken all the same.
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

bool IsSuffixLetter(char c) { return c != '\0' && std::strchr(kSuffixLetters, c) != nullptr; }

// The marked name of the file whose inode number is inode, beside target.
std::string MarkedName(std::string_view target, ino_t inode) {
  return std::string(target) + std::string(kInfix) + std::to_string(inode) + "-" + RandomSuffix();
}

// Reads what follows the base name in a marked name: ".new-", an inode number in decimal as
// MarkedName writes it (no leading zero), "-" and six letters or digits. False for anything else.
bool ReadMarkedEnd(std::string_view end, uint64_t* inode) {
  if (!end.starts_with(kInfix)) return false;
  end.remove_prefix(kInfix.size());
  const size_t dash = end.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash > kMaxInodeDigits ||
      end.size() != dash + 1 + kSuffixLength || (end[0] == '0' && dash > 1)) {
    return false;
  }
  uint64_t number = 0;
  for (char c : end.substr(0, dash)) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (number > (UINT64_MAX - digit) / 10) return false;
    number = number * 10 + digit;
  }
  if (!std::all_of(end.begin() + dash + 1, end.end(), IsSuffixLetter)) return false;
  *inode = number;
  return true;
}

std::string BaseNameOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

void Hold(File* temp, int fd, const std::string& path, int record_size) {
  temp->path = path;
  temp->fd = fd;
  temp->record_size = record_size;
  // Nobody else knows the file yet: the lock is had at once.
  if (SysFlock(fd, LOCK_EX | LOCK_NB) != 0) {
    FailSystem(errno, kIoDeviceFault);
    DiscardTemporary(temp);
  }
}

// Where the file system cannot make a file without a name: one made under a name of its own,
// then given its marked name. A kill between the two leaves a file under the first name, which
// nothing removes; a catchable signal removes it (the name is kept as unfinished).
void MakeNamedTemporary(File* temp, std::string_view beside, int record_size) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string first = std::string(beside) + std::string(kInfix) + RandomSuffix();
    const int slot = KeepUnfinished(first);
    const int fd = SysOpen(first.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int error = errno;
      if (slot >= 0) Unfinished[slot].used = 0;
      if (error == EEXIST) continue;
      FailSystem(error, kIoDeviceFault);
      return;
    }
    Hold(temp, fd, first, record_size);
    if (!FileIsOpen(*temp)) return;
    struct stat st;
    if (SysFstat(fd, &st) != 0) {
      FailSystem(errno, kIoDeviceFault);
      DiscardTemporary(temp);
      return;
    }
    const std::string marked = MarkedName(beside, st.st_ino);
    KeepUnfinished(marked);
    if (SysRename(first.c_str(), marked.c_str()) != 0) {
      FailSystem(errno, kIoDeviceFault);
      ForgetUnfinished(marked);
      DiscardTemporary(temp);
      return;
    }
    ForgetUnfinished(first);
    temp->path = marked;
    return;
  }
  FailIo(kIoDeviceFault, EEXIST);
}

// Makes the temporary's file in the directory of beside: without a name where the file system
// can, else under its marked name.
void MakeTemporary(File* temp, std::string_view beside, int record_size) {
  *temp = File{};
  if (IoStatusPending()) return;
  const std::string directory = DirectoryOf(std::string(beside));
  const int fd = SysOpenUnnamed(directory.c_str(), 0600);
  if (fd >= 0) {
    Hold(temp, fd, "", record_size);
    return;
  }
  // A file system without such files says EOPNOTSUPP; a kernel that does not know the flag
  // takes it for a directory's open, EISDIR.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    FailSystem(errno, kIoDeviceFault);
    return;
  }
  MakeNamedTemporary(temp, beside, record_size);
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

// Gives a temporary without a name its marked name beside target, kept as unfinished. False,
// with the status set, when it cannot.
bool GiveMarkedName(File* temp, std::string_view target) {
  struct stat st;
  if (SysFstat(temp->fd, &st) != 0) {
    FailSystem(errno, kIoDeviceFault);
    return false;
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = MarkedName(target, st.st_ino);
    const int slot = KeepUnfinished(name);
    const bool linked = SysLinkOpen(temp->fd, name.c_str()) == 0;
    const int error = errno;
    // A link that says it failed may have been made all the same, as a rename may.
    if (linked || (error != EEXIST && NameReaches(*temp, name) == Renamed::kDone)) {
      temp->path = name;
      return true;
    }
    if (slot >= 0) Unfinished[slot].used = 0;
    if (error == EEXIST) continue;
    FailSystem(error, kIoDeviceFault);
    return false;
  }
  FailIo(kIoDeviceFault, EEXIST);
  return false;
}

// The names of the extended attributes of the open file fd. A file system that has none gives
// none. False, with the status set, when they cannot be read.
bool ListAttributes(int fd, std::vector<std::string>* names) {
  names->clear();
  std::vector<char> list;
  // A list that grows between the two calls is asked for again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = SysListAttributes(fd, nullptr, 0);
    if (size < 0 && errno == EOPNOTSUPP) return true;
    if (size < 0) break;
    if (size == 0) return true;
    list.resize(static_cast<size_t>(size));
    const ssize_t got = SysListAttributes(fd, list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) break;
    for (size_t at = 0; at < static_cast<size_t>(got);) {
      const auto from = list.begin() + static_cast<ptrdiff_t>(at);
      const size_t end = std::find(from, list.begin() + got, '\0') - list.begin();
      if (end > at) names->emplace_back(list.data() + at, end - at);
      at = end + 1;
    }
    return true;
  }
  FailSystem(errno, kIoDeviceFault);
  return false;
}

// The value of fd's extended attribute name into *value; *gone when the file no longer has it.
// False, with the status set, when it cannot be read.
bool GetAttribute(int fd, const std::string& name, std::string* value, bool* gone) {
  *gone = false;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = SysGetAttribute(fd, name.c_str(), nullptr, 0);
    if (size < 0 && errno == ENODATA) {
      *gone = true;
      return true;
    }
    if (size < 0) break;
    value->resize(static_cast<size_t>(size));
    const ssize_t got = SysGetAttribute(fd, name.c_str(), value->data(), value->size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0 && errno == ENODATA) {
      *gone = true;
      return true;
    }
    if (got < 0) break;
    value->resize(static_cast<size_t>(got));
    return true;
  }
  FailSystem(errno, kIoDeviceFault);
  return false;
}

// The errors that say the user may not give an attribute (or the file system takes none of that
// name), as against a failure.
bool NotPermitted(int error) { return error == EPERM || error == EACCES || error == EOPNOTSUPP; }

// Gives the open file to the extended attributes of the open file from, and takes from it those
// that from lacks; the names of those it may not give or take go into *not_kept. False, with the
// status set, on a failure.
bool CopyAttributes(int to, int from, std::vector<std::string>* not_kept) {
  std::vector<std::string> wanted;
  std::vector<std::string> had;
  if (!ListAttributes(from, &wanted) || !ListAttributes(to, &had)) return false;
  for (const std::string& name : had) {
    if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) continue;
    if (SysRemoveAttribute(to, name.c_str()) == 0 || errno == ENODATA) continue;
    if (!NotPermitted(errno)) {
      FailSystem(errno, kIoDeviceFault);
      return false;
    }
    not_kept->push_back(name);
  }
  std::string value;
  for (const std::string& name : wanted) {
    bool gone = false;
    if (!GetAttribute(from, name, &value, &gone)) return false;
    if (gone) continue;
    if (SysSetAttribute(to, name.c_str(), value.data(), value.size()) == 0) continue;
    if (!NotPermitted(errno)) {
      FailSystem(errno, kIoDeviceFault);
      return false;
    }
    not_kept->push_back(name);
  }
  return true;
}

}  // namespace

void CreateTemporary(File* temp, std::string_view beside, int record_size) {
  MakeTemporary(temp, beside, record_size);
}

void CreateScratchFile(File* scratch, std::string_view beside, int record_size) {
  MakeTemporary(scratch, beside, record_size);
  if (!FileIsOpen(*scratch) || scratch->path.empty()) return;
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

bool CopyFileAttributes(File* f, const File& model, AttributesNotKept* not_kept) {
  *not_kept = AttributesNotKept{};
  if (IoStatusPending()) return false;
  if (f->fd < 0 || model.fd < 0) {
    FailIo(kIoFileNotOpen);
    return false;
  }
  struct stat wanted;
  if (SysFstat(model.fd, &wanted) != 0) {
    FailSystem(errno, kIoDeviceFault);
    return false;
  }
  not_kept->uid = wanted.st_uid;
  not_kept->gid = wanted.st_gid;
  not_kept->mode_bits = wanted.st_mode & 07777;
  // A user who may not give the file its owner keeps it, and gives it the group where he may.
  if (SysFchown(f->fd, wanted.st_uid, wanted.st_gid) != 0) {
    if (errno != EPERM ||
        (SysFchown(f->fd, static_cast<uid_t>(-1), wanted.st_gid) != 0 && errno != EPERM)) {
      FailSystem(errno, kIoDeviceFault);
      return false;
    }
  }
  if (!CopyAttributes(f->fd, model.fd, &not_kept->attributes)) return false;
  // Last: a change of owner clears the set-ID bits, and an ACL set after it would make the
  // group bits its mask; so set, they are the model's, mask and all.
  if (SysFchmod(f->fd, wanted.st_mode & 07777) != 0) {
    FailSystem(errno, kIoDeviceFault);
    return false;
  }
  struct stat given;
  if (SysFstat(f->fd, &given) != 0) {
    FailSystem(errno, kIoDeviceFault);
    return false;
  }
  not_kept->owner = given.st_uid != wanted.st_uid;
  not_kept->group = given.st_gid != wanted.st_gid;
  not_kept->mode = (given.st_mode & 07777) != (wanted.st_mode & 07777);
  return true;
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
  if (temp->path.empty() && !GiveMarkedName(temp, target)) return Renamed::kNotDone;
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
        ForgetUnfinished(temp->path);
        temp->path.clear();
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
  if (temp->path.empty()) {
    // A file without a name takes its first one: never over another.
    if (SysLinkOpen(temp->fd, to.c_str()) == 0) {
      temp->path = to;
      return Renamed::kDone;
    }
    const int error = errno;
    const Renamed renamed = error == EEXIST ? Renamed::kNotDone : NameReaches(*temp, to);
    FailSystem(error, kIoDeviceFault);
    if (renamed == Renamed::kDone) temp->path = to;
    return renamed;
  }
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
  bool gone = true;
  if (!temp->path.empty()) {
    gone = SysUnlink(temp->path.c_str()) == 0 || errno == ENOENT;
    if (gone) ForgetUnfinished(temp->path);
  }
  const IoFailure failure = TakeIoFailure();
  if (FileIsOpen(*temp)) CloseFile(temp);
  TakeIoStatus();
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
    const std::string_view name = entry->d_name;
    uint64_t inode = 0;
    if (!name.starts_with(base) || !ReadMarkedEnd(name.substr(base.size()), &inode)) continue;
    const std::string path = directory + "/" + entry->d_name;
    const int fd = SysOpen(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) continue;
    struct stat open;
    struct stat named;
    // The file the name bears the number of, with no lock held: its maker has ended. The name is
    // looked at again under the lock, so that only the file whose lock was had loses its name.
    if (SysFstat(fd, &open) == 0 && S_ISREG(open.st_mode) && open.st_ino == inode &&
        SysFlock(fd, LOCK_EX | LOCK_NB) == 0 && SysStat(path.c_str(), &named) == 0 &&
        named.st_dev == open.st_dev && named.st_ino == open.st_ino) {
      SysUnlink(path.c_str());
    }
    SysClose(fd);
  }
  closedir(dir);
}

bool IsTemporaryName(std::string_view path) {
  const std::string name = BaseNameOf(path);
  const size_t infix = name.rfind(kInfix);
  uint64_t inode = 0;
  return infix != std::string::npos && infix > 0 &&
         ReadMarkedEnd(std::string_view(name).substr(infix), &inode);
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
