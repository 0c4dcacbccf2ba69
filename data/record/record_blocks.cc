#include "data/record/record_blocks.h"

#include <algorithm>
#include <bit>

#include "data/record/data_file.h"
#include "file/io_status.h"

void RecordMarks::Reset(int64_t count) {
  size_ = count;
  words_.assign(static_cast<size_t>((count + 63) / 64), 0);
}

int64_t RecordMarks::CountIn(int64_t first, int64_t count) const {
  int64_t marked = 0;
  const int64_t end = first + count;
  for (int64_t p = first; p < end;) {
    uint64_t word = words_[Word(p)] >> (p & 63);
    const int64_t in_word = std::min<int64_t>(64 - (p & 63), end - p);
    if (in_word < 64) word &= (uint64_t{1} << in_word) - 1;
    marked += std::popcount(word);
    p += in_word;
  }
  return marked;
}

bool OpenRecordBlocks(std::string_view path, int64_t block_bytes, RecordBlocks* blocks) {
  *blocks = RecordBlocks{};
  if (IoStatusPending()) return false;
  AssignPath(&blocks->file, path, /*read_only=*/true);
  if (!LockDataFile(&blocks->file, DataFileLock::kRead)) return false;
  blocks->locked = true;
  const int64_t length = FileLength(&blocks->file);
  if (IoStatusPending()) {
    DropDataFile(&blocks->file);
    blocks->locked = false;
    return false;
  }
  blocks->records = length / kApplicantSize;
  blocks->partial_bytes = length % kApplicantSize;
  blocks->block_records =
      std::clamp<int64_t>(block_bytes / kApplicantSize, 1, std::max<int64_t>(1, blocks->records));
  // Not zeroed: every pass reads into it before it looks, and a kernel that reads past the
  // records it was given only looks at bytes within them.
  blocks->block = std::make_unique_for_overwrite<uint8_t[]>(
      static_cast<size_t>(blocks->block_records) * kApplicantSize + kBlockSlack);
  return true;
}

namespace {

// Reads count records from position first into the block. False with the status set when fewer
// came.
bool ReadInto(RecordBlocks* blocks, int64_t first, int64_t count, uint8_t* to) {
  SeekRecord(&blocks->file, first);
  int64_t read = 0;
  ReadRecords(&blocks->file, to, count, &read);  // fewer than count set the status
  return !IoStatusPending();
}

}  // namespace

bool ReadRecordBlocks(RecordBlocks* blocks, int64_t first, int64_t last, const TakeRecords& take) {
  if (IoStatusPending()) return false;
  last = std::min(last, blocks->records);
  for (int64_t at = first; at < last;) {
    const int64_t count = std::min(blocks->block_records, last - at);
    if (!ReadInto(blocks, at, count, blocks->block.get())) return false;
    if (!take(reinterpret_cast<const Applicant*>(blocks->block.get()), at, count)) return true;
    at += count;
  }
  return true;
}

bool ReadMarkedRecords(RecordBlocks* blocks, const RecordMarks& marks, const TakeRecord& take) {
  if (IoStatusPending()) return false;
  const auto* records = reinterpret_cast<const Applicant*>(blocks->block.get());
  for (int64_t at = 0; at < blocks->records; at += blocks->block_records) {
    const int64_t count = std::min(blocks->block_records, blocks->records - at);
    const int64_t marked = marks.CountIn(at, count);
    if (marked == 0) continue;
    // A few marks in a block are read one record at a time, not the whole block for them.
    if (marked * 64 < count) {
      for (int64_t p = at; p < at + count; ++p) {
        if (!marks.Marked(p)) continue;
        if (!ReadInto(blocks, p, 1, blocks->block.get())) return false;
        take(records[0], p);
      }
      continue;
    }
    if (!ReadInto(blocks, at, count, blocks->block.get())) return false;
    for (int64_t k = 0; k < count; ++k) {
      if (marks.Marked(at + k)) take(records[k], at + k);
    }
  }
  return true;
}

void GiveBackLock(RecordBlocks* blocks) {
  if (!blocks->locked) return;
  blocks->locked = false;
  const IoFailure before = TakeIoFailure();
  UnlockFile(&blocks->file);
  if (TakeIoStatus() != 0) DropDataFile(&blocks->file);
  FailIo(before);
}
