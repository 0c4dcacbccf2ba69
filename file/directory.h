// The names in a directory, for a command that keeps files of its own there: the names listed,
// what one of them is, and one removed; each through the file layer's system calls, so that the
// tests' seam reaches them. Like every step of the file layer, each does nothing while a status
// is pending and sets one when it fails.
#ifndef VERMOLA_FILE_DIRECTORY_H_
#define VERMOLA_FILE_DIRECTORY_H_

#include <string>
#include <string_view>
#include <vector>

// Appends the names in directory, but "." and "..", to *names, in no order. Fails when the
// directory cannot be opened or read.
void ListNames(std::string_view directory, std::vector<std::string>* names);

// True when path names a regular file itself, not a link to one nor anything else. Fails only
// when it cannot be looked at for another reason than the name's absence.
bool IsRegularFileNamed(std::string_view path);

// True when both paths, in the system's bytes, reach one existing file, also through a link.
// Touches no status.
bool ReachSameFile(std::string_view path, std::string_view other);

// Removes the name path (the file goes with its last name). Fails when it cannot be removed.
void RemoveName(std::string_view path);

#endif  // VERMOLA_FILE_DIRECTORY_H_
