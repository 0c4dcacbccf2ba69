#include "data/table/table.h"

#include <sys/mman.h>

#include <algorithm>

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
  // Faulted in whole before the read, in one call: huge pages faulted one by one as the read and
  // the sort first touch them cost from run to run up to a fifth more than this (zeroing that the
  // system does unevenly). Only advice: a system without it faults the pages in on first touch.
  madvise(block, mapped, MADV_POPULATE_WRITE);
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
  Table.sort_scratch = static_cast<char*>(block) + records_bytes;
  Table.block_bytes = mapped;
  return true;
}

namespace {

// Leaves the load empty, its block no longer its own.
void Forget(TableLoad* load) {
  load->block = nullptr;
  load->mapped = 0;
  load->count = 0;
  load->capacity = 0;
}

}  // namespace

TableLoad::~TableLoad() {
  if (block != nullptr) munmap(block, mapped);
}

Applicant* NextLoadedRecord(TableLoad* load) {
  if (load->count == load->capacity) {
    // Doubled in place where the system can, else moved: the pages are moved, not copied.
    constexpr uint32_t kFirstCapacity = 1 << 16;
    if (load->capacity >= kMaxTableRecords) return nullptr;
    const uint64_t wanted =
        load->capacity == 0 ? kFirstCapacity
                            : std::min<uint64_t>(2 * uint64_t{load->capacity}, kMaxTableRecords);
    const size_t bytes = RoundUp(static_cast<size_t>(wanted) * sizeof(Applicant), kHugePage);
    void* grown = nullptr;
    if (load->block == nullptr) {
      size_t mapped = 0;
      grown = MapBlock(bytes, &mapped);
      if (grown == nullptr) return nullptr;
      load->mapped = mapped;
    } else {
      grown = mremap(load->block, load->mapped, bytes, MREMAP_MAYMOVE);
      if (grown == MAP_FAILED) return nullptr;
      madvise(grown, bytes, MADV_HUGEPAGE);
      load->mapped = bytes;
    }
    load->block = grown;
    load->capacity = static_cast<uint32_t>(wanted);
  }
  return static_cast<Applicant*>(load->block) + load->count++;
}

bool FinishTableLoad(TableLoad* load) {
  ReleaseTable();
  const uint32_t count = load->count;
  if (count == 0) {
    if (load->block != nullptr) munmap(load->block, load->mapped);
    Forget(load);
    return true;
  }
  const size_t records_bytes = RoundUp(static_cast<size_t>(count) * sizeof(Applicant), 64);
  const size_t bytes = RoundUp(records_bytes + SortScratchBytes(count), kHugePage);
  void* block = bytes == load->mapped ? load->block
                                      : mremap(load->block, load->mapped, bytes, MREMAP_MAYMOVE);
  if (block == MAP_FAILED) {
    munmap(load->block, load->mapped);
    Forget(load);
    return false;
  }
  Table.Records = static_cast<Applicant*>(block);
  Table.Count = count;
  Table.sort_scratch = static_cast<char*>(block) + records_bytes;
  Table.block_bytes = bytes;
  Forget(load);
  return true;
}

void SortLoadedTable(SortKey key, bool ascending) {
  if (Table.order != nullptr) {  // the order the sort starts from is the records' own
    MoveIntoOrder(Table.Records, LastPosition(Table), Table.order);
  }
  Table.order = OrderRecords(Table.Records, LastPosition(Table), key, ascending, TableSortWay,
                             Table.sort_scratch);
}

void ReleaseTable() {
  if (Table.Records != nullptr) munmap(Table.Records, Table.block_bytes);
  Table = ApplicantTable{};
}
