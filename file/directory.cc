/*
 * Each failed system call is turned into the pending status from errno at once, except in
 * ReachSameFile, where a failed lookup just gives false.
 */
#include "file/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "file/io_status.h"
#include "file/sys_calls.h"

void ListNames(std::string_view directory, std::vector<std::string>* names) {
  if (IoStatusPending()) return;
  const int fd = SysOpen(std::string(directory).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) {
    FailSystem(errno, kIoPathNotFound);
    return;
  }
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    // The stream did not take fd over, so it is closed here; after success closedir closes it.
    FailSystem(errno, kIoDeviceFault);
    SysClose(fd);
    return;
  }
  // readdir returns null both at the end and on an error; only errno, cleared before each call,
  // tells them apart.
  errno = 0;
  while (const struct dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names->emplace_back(entry->d_name);
    }
    errno = 0;
  }
  // Names read before the failure stay in *names.
  if (errno != 0) FailSystem(errno, kIoReadFault);
  closedir(dir);
}

bool IsRegularFileNamed(std::string_view path) {
  if (IoStatusPending()) return false;
  struct stat st;
  if (SysLstat(std::string(path).c_str(), &st) == 0) return S_ISREG(st.st_mode);
  if (errno != ENOENT) FailSystem(errno, kIoPathNotFound);
  return false;
}

bool ReachSameFile(std::string_view path, std::string_view other) {
  struct stat a;
  struct stat b;
  // Inode numbers are unique only within one device, so both must match.
  return SysStat(std::string(path).c_str(), &a) == 0 &&
         SysStat(std::string(other).c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

void RemoveName(std::string_view path) {
  if (IoStatusPending()) return;
  // A name already gone fails too, with ENOENT.
  if (SysUnlink(std::string(path).c_str()) != 0) FailSystem(errno, kIoAccessDenied);
}
