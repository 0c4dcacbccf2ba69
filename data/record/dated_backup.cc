#include "data/record/dated_backup.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

#include "file/directory.h"
#include "file/io_status.h"
#include "file/temporary.h"

namespace {

// The part of a dated name after the data file's: "-2027-01-03T012530.dat".
constexpr std::string_view kTimePattern = "-DDDD-DD-DDTDDDDDD.dat";

// The data file's name without its directory and its last extension ("vermola" for
// /srv/vermola.dat); a name that is all extension (".dat") is kept whole.
std::string_view StemOf(std::string_view data_file) {
  const size_t slash = data_file.rfind('/');
  std::string_view base = slash == std::string_view::npos ? data_file : data_file.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot != std::string_view::npos && dot > 0) base = base.substr(0, dot);
  return base;
}

std::string InDirectory(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && path.back() != '/') path.push_back('/');
  return path.append(name);
}

}  // namespace

std::string DatedCopyName(std::string_view data_file, const std::tm& when) {
  char time[80];  // room for any int in each field
  std::snprintf(time, sizeof(time), "-%04d-%02d-%02dT%02d%02d%02d.dat", when.tm_year + 1900,
                when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
  return std::string(StemOf(data_file)) + time;
}

bool IsDatedCopyName(std::string_view name, std::string_view data_file) {
  const std::string_view stem = StemOf(data_file);
  if (name.size() != stem.size() + kTimePattern.size() || !name.starts_with(stem)) return false;
  const std::string_view time = name.substr(stem.size());
  for (size_t i = 0; i < kTimePattern.size(); ++i) {
    const bool digit = time[i] >= '0' && time[i] <= '9';
    if (kTimePattern[i] == 'D' ? !digit : time[i] != kTimePattern[i]) return false;
  }
  return true;
}

std::string DatedCopyPath(std::string_view directory, std::string_view data_file, std::time_t now) {
  std::tm when;
  if (localtime_r(&now, &when) == nullptr) return "";
  return InDirectory(directory, DatedCopyName(data_file, when));
}

void RemoveLeftDatedTemporaries(std::string_view directory, std::string_view data_file,
                                std::time_t before) {
  std::tm when;
  if (IoStatusPending() || localtime_r(&before, &when) == nullptr) return;
  const std::string last = DatedCopyName(data_file, when);
  std::vector<std::string> names;
  ListNames(directory, &names);
  TakeIoStatus();
  std::set<std::string> copies;  // the dated names that new files are named after
  for (const std::string& name : names) {
    const size_t infix = name.find(".new-");
    if (infix == std::string::npos) continue;
    const std::string copy = name.substr(0, infix);
    if (IsDatedCopyName(copy, data_file) && copy <= last) copies.insert(copy);
  }
  for (const std::string& copy : copies) RemoveLeftTemporaries(InDirectory(directory, copy));
}

void KeepNewestCopies(std::string_view directory, std::string_view data_file, int keep,
                      std::string_view copy, int64_t* removed, std::string* not_removed) {
  std::vector<std::string> names;
  ListNames(directory, &names);
  std::vector<std::string> older;  // the dated copies but the one just made
  for (const std::string& name : names) {
    if (!IsDatedCopyName(name, data_file)) continue;
    const std::string path = InDirectory(directory, name);
    if (path != copy && IsRegularFileNamed(path) && !ReachSameFile(path, data_file)) {
      older.push_back(path);
    }
  }
  if (IoStatusPending()) return;
  // The same directory and stem before fixed-width digits: the order of the names is their age.
  std::sort(older.begin(), older.end());
  const size_t kept = static_cast<size_t>(keep - 1);
  for (size_t i = 0; i + kept < older.size(); ++i) {
    RemoveName(older[i]);
    if (IoStatusPending()) {
      *not_removed = older[i];
      return;
    }
    ++*removed;
  }
}
