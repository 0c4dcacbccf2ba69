#include "data/table/table.h"

#include <sys/mman.h>

#include "data/record/data_file.h"
#include "file/file.h"
#include "file/io_status.h"

static_assert(sizeof(Applicant) == kApplicantSize, "the block is an image of the file");

ApplicantTable Table;
SortWay TableSortWay = SortWay::kTuned;

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

size_t RoundUp(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

// A block of at least `bytes`, zeroed by the system on first touch, on huge pages where the
// system gives them: a mapping of whole huge pages, cut to start at one. Null when it cannot be
// had; *mapped is the length to unmap.
void* MapBlock(size_t bytes, size_t* mapped) {
  const size_t length = RoundUp(bytes, kHugePage);
  void* raw =
      mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  auto* start = static_cast<char*>(raw);
  auto* aligned = reinterpret_cast<char*>(RoundUp(reinterpret_cast<uintptr_t>(start), kHugePage));
  if (aligned > start) munmap(start, aligned - start);
  const size_t tail = kHugePage - (aligned - start);
  if (tail > 0) munmap(aligned + length, tail);
  madvise(aligned, length, MADV_HUGEPAGE);  // only advice: small pages do as well, if slower
  *mapped = length;
  return aligned;
}

}  // namespace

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
  void* block = nullptr;
  size_t mapped = 0;
  size_t records_bytes = 0;
  if (count <= kMaxTableRecords) {
    records_bytes = RoundUp(static_cast<size_t>(count) * sizeof(Applicant), 64);
    block = MapBlock(records_bytes + SortScratchBytes(static_cast<uint32_t>(count)), &mapped);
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
    munmap(block, mapped);
    return false;
  }
  Table.Records = static_cast<Applicant*>(block);
  Table.Count = static_cast<uint32_t>(records_read);
  Table.SortScratch = static_cast<char*>(block) + records_bytes;
  Table.BlockBytes = mapped;
  return true;
}

void SortLoadedTable(SortKey key, bool ascending) {
  if (Table.Order != nullptr) {  // the order the sort starts from is the records' own
    MoveIntoOrder(Table.Records, LastPosition(Table), Table.Order);
  }
  Table.Order = OrderRecords(Table.Records, LastPosition(Table), key, ascending, TableSortWay,
                             Table.SortScratch);
}

void ReleaseTable() {
  if (Table.Records != nullptr) munmap(Table.Records, Table.BlockBytes);
  Table = ApplicantTable{};
}
