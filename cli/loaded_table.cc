/*
 * Works on the one global Table that these functions share: LoadForReading fills it from the data
 * file, and SelectLoaded and TakeDeletedBytes then act on those records in place, so they mean
 * something only after it has returned 0.
 */
#include "cli/loaded_table.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "cli/commands.h"
#include "data/record/data_file.h"
#include "data/table/select.h"
#include "data/table/table.h"

TableGuard::~TableGuard() { ReleaseTable(); }

int LoadForReading(const Invocation& invocation) {
  std::string name;
  std::string error;
  if (!LayerName(invocation.data_file, &name, &error)) return Fail(error);
  // The table's load passes over a file it cannot open, so the reason is found out here.
  if (!IsReadableDataFile(invocation.data_file, &error)) return Fail(error);
  // The size is taken before the load, so a file that grows in between still passes the count
  // check below.
  struct stat st;
  if (stat(invocation.data_file.c_str(), &st) != 0) {
    return Fail(invocation.data_file + ": " + std::strerror(errno));
  }
  BindDataFileForReading(name);
  if (!LoadTable()) {
    return Fail(invocation.data_file +
                ": cannot be read (locked by another program for over 3 seconds, a read failed, "
                "or memory is short)");
  }
  // The division drops an incomplete tail: a file of ten and a half records needs ten in the
  // table.
  if (Table.Count < st.st_size / kApplicantSize) {
    return Fail(invocation.data_file + ": the file could not be read whole");
  }
  return 0;
}

void SelectLoaded(const SelectOption& option) {
  Selection selection;
  selection.Records = Table.Records;
  selection.Last = LastPosition(Table);
  selection.Key = option.key;
  selection.SearchText = option.fragment;
  selection.Lower = option.lower;
  selection.Upper = option.upper;
  SelectTable(selection);
}

std::vector<uint8_t> TakeDeletedBytes() {
  std::vector<uint8_t> deleted(Table.Count);
  for (uint32_t i = 0; i < Table.Count; ++i) {
    // Saved before the flag is zeroed, as the table alone can't tell afterwards which records were
    // deleted.
    deleted[i] = GetFlag(Table.Records[i], Deleted);
    SetFlag(&Table.Records[i], Deleted, 0);
  }
  return deleted;
}
