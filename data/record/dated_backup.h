// Backups into a directory under names of the time they were made, as a nightly job keeps them,
// and the keeping of the newest few. A dated copy of vermola.dat made on 3 January 2027 at
// 01:25:30, local time, is vermola-2027-01-03T012530.dat: the data file's name without its
// directory and its extension, the date and the time, ".dat"; so the names sort by age, as text
// and as ls lists them. Only the regular files of such names for the same data file are its dated
// copies: nothing else in the directory is ever removed, however it is named.
#ifndef VERMOLA_DATA_RECORD_DATED_BACKUP_H_
#define VERMOLA_DATA_RECORD_DATED_BACKUP_H_

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// The name, without a directory, of the copy of data_file (a path) made at when.
std::string DatedCopyName(std::string_view data_file, const std::tm& when);

// True when name (without a directory) is DatedCopyName(data_file, ...) of some date and time.
bool IsDatedCopyName(std::string_view name, std::string_view data_file);

// The path in directory of the copy of data_file made at now, in local time; empty when the
// time cannot be told as a date. A copy is written there by BackupDataFile without replacing,
// so that a name taken (two copies in one second) is never written over.
std::string DatedCopyPath(std::string_view directory, std::string_view data_file, std::time_t now);

// Removes the dated copies of data_file in directory but the newest keep of them by their names;
// copy, the path of the one just made, is kept as one of them whatever its name says (a clock
// put back), and so is a name that reaches the data file itself. *removed counts the copies
// removed, oldest first. Fails with the status set when the directory cannot be read or a copy
// cannot be removed, stopping there, *not_removed set to that copy's path (left empty for the
// directory). REQUIRES: keep >= 1.
void KeepNewestCopies(std::string_view directory, std::string_view data_file, int keep,
                      std::string_view copy, int64_t* removed, std::string* not_removed);

// Removes from directory the new files (file/temporary.h) of dated copies of data_file whose
// makers ended before naming them (a kill, a power cut during a night's copy): the next copy
// under its own name never meets them. Only those of names of before (local time) or earlier are
// looked at, a time that the caller puts well before the copies being made now, so that none of
// them is in the moment between its making and its lock. Best effort: touches no status.
void RemoveLeftDatedTemporaries(std::string_view directory, std::string_view data_file,
                                std::time_t before);

#endif  // VERMOLA_DATA_RECORD_DATED_BACKUP_H_
