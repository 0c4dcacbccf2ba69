#include "data/table.h"

#include <cstdlib>
#include <limits>

#include "data/data_file.h"
#include "file/file.h"
#include "file/io_status.h"

static_assert(sizeof(Applicant) == kApplicantSize, "the block is an image of the file");

ApplicantTable Table;

bool LoadTable() {
  ReleaseTable();
  OpenExisting(&DataFile, kApplicantSize);
  const int opened = TakeIoStatus();
  if (opened != 0) return IsNotThereStatus(opened);  // no file to read: an empty table, silently
  LockFile(&DataFile, false);  // no append or deletion of another program while it reads
  if (IoStatusPending()) {
    CloseFile(&DataFile);
    TakeIoStatus();
    return false;
  }
  const int64_t count = FileRecordCount(&DataFile);
  if (count <= 0) {
    const bool counted = !IoStatusPending();
    CloseFile(&DataFile);
    TakeIoStatus();
    return counted;
  }
  Applicant* block = nullptr;
  if (count <= std::numeric_limits<uint32_t>::max()) {
    block = static_cast<Applicant*>(std::malloc(static_cast<size_t>(count) * sizeof(Applicant)));
  }
  if (block == nullptr) {
    CloseFile(&DataFile);
    TakeIoStatus();
    return false;
  }
  // The whole file in one call; a read that fails shows no part of the file as if it were all.
  int64_t records_read = 0;
  ReadRecords(&DataFile, block, count, &records_read);
  const bool read_whole = TakeIoStatus() == 0;
  CloseFile(&DataFile);
  TakeIoStatus();  // only read: a failure to close changes nothing that was read
  if (!read_whole) {
    std::free(block);
    return false;
  }
  Table.Records = block;
  Table.Count = static_cast<uint32_t>(records_read);
  return true;
}

void ReleaseTable() {
  std::free(Table.Records);
  Table = ApplicantTable{};
}
