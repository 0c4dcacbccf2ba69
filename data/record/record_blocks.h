// The data file read in blocks of whole records, by the commands that only read it and need no
// more than a pass or a few over it (export and report without a sort, find, stats), so that
// their memory stays the same whatever the file's size.
//
// The first pass is made under the file's shared lock, as every read of the file is; it fixes
// the records read (those whole when the lock was had) and looks at every one of them. The
// later passes are made with the lock given back, so that an operator's add or deletion never
// waits for the output of a long command: they read the same records again, which is sound
// because a record, once written, never changes but for its Deleted byte (an add writes after
// the last whole record, a deletion, an edit's mark and an undeletion write that one byte, and
// every other change replaces the whole file by a new one, which this handle does not see). So a
// later pass reads every byte as the first pass read it, except the Deleted byte, which its
// caller takes from the first pass (RecordMarks).
#ifndef VERMOLA_DATA_RECORD_RECORD_BLOCKS_H_
#define VERMOLA_DATA_RECORD_RECORD_BLOCKS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "data/record/applicant.h"
#include "file/file.h"

// One bit for each position of a file's records, for what a first pass found of each.
class RecordMarks {
 public:
  // Room for count positions, none marked.
  void Reset(int64_t count);
  void Mark(int64_t position) { words_[Word(position)] |= Bit(position); }
  bool Marked(int64_t position) const { return (words_[Word(position)] & Bit(position)) != 0; }
  // The marked positions among first..first+count-1.
  int64_t CountIn(int64_t first, int64_t count) const;
  int64_t Count() const { return CountIn(0, size_); }

 private:
  static size_t Word(int64_t position) { return static_cast<size_t>(position >> 6); }
  static uint64_t Bit(int64_t position) { return uint64_t{1} << (position & 63); }
  std::vector<uint64_t> words_;
  int64_t size_ = 0;
};

// The bytes of a block past its last record that a scan may read, whatever they hold: a vector
// kernel reads a whole vector from anywhere in the block, and one a text's length further on.
inline constexpr size_t kBlockSlack = 96;

// The open data file and the one block that every pass reads it through.
struct RecordBlocks {
  File file;
  int64_t records = 0;        // whole records when the lock was had: every pass reads these
  int64_t partial_bytes = 0;  // of a partial record after them, which no pass reads
  int64_t block_records = 0;  // the most one read takes
  std::unique_ptr<uint8_t[]> block;
  bool locked = false;
};

// The size of block that the commands read with: 4 MiB, cut down to whole records.
inline constexpr int64_t kRecordBlockBytes = int64_t{4} << 20;

// Opens the data file at path (the system's bytes) for reading only and takes its shared lock,
// following the name when it moves before the lock is had (LockDataFile), and counts its whole
// records; the block is had for block_bytes of records (at least one, at most the file's).
// False, with IoStatus set and nothing held, when the file cannot be opened or locked.
[[nodiscard]] bool OpenRecordBlocks(std::string_view path, int64_t block_bytes,
                                    RecordBlocks* blocks);

// Hands the records from position first to last - 1 to take(records, position of the first,
// count), a block at a time, in file order, until take returns false. False when a read failed
// or found fewer records than were counted (a program that shortened the file, which no program
// that keeps to the rules of data_file.h does), with IoStatus set; true otherwise, also when
// take stopped it. A block's Deleted bytes are as the file holds them now: only the first pass's
// are those of the moment it fixed.
using TakeRecords = std::function<bool(const Applicant* records, int64_t first, int64_t count)>;
[[nodiscard]] bool ReadRecordBlocks(RecordBlocks* blocks, int64_t first, int64_t last,
                                    const TakeRecords& take);

// The same for the marked positions alone: take(record, position) for each, in file order; the
// blocks that hold none are not read. False as ReadRecordBlocks.
using TakeRecord = std::function<void(const Applicant& record, int64_t position)>;
[[nodiscard]] bool ReadMarkedRecords(RecordBlocks* blocks, const RecordMarks& marks,
                                     const TakeRecord& take);

// Gives the shared lock back, keeping the file open for the later passes; does nothing when it
// is not held. A failure to give it back closes the file, which gives it back all the same, and
// then the later passes fail.
void GiveBackLock(RecordBlocks* blocks);

#endif  // VERMOLA_DATA_RECORD_RECORD_BLOCKS_H_
