// Loading the data file into the record table, and releasing it.
#include "data/table/table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "data/record/data_file.h"
#include "data/sort/sort.h"
#include "file/io_status.h"
#include "tests/support/exchange_sort.h"
#include "tests/support/harness.h"
#include "tests/support/records.h"

namespace {

class LoadTableTest : public ::testing::Test {
 protected:
  void SetUp() override { StartScriptedConsole(); }
  void TearDown() override { ReleaseTable(); }
  ScopedTempDir dir_;
};

// True when the table is empty as it is between commands, the data file is closed and no status
// is left pending.
bool EmptyAndClosed() {
  return Table.Count == 0 && Table.Records == nullptr && DataFile.fd == -1 && !IoStatusPending();
}

std::string ManyRecords(int n) {
  std::string bytes;
  for (int i = 0; i < n; ++i) {
    bytes += DataFileBytes({MakeApplicant({.deleted = static_cast<uint8_t>(i % 7 == 0),
                                           .code = static_cast<uint16_t>(i * 97),
                                           .sec_name = "Фамилия",
                                           .birth = static_cast<uint16_t>(1980 + i % 20)})});
  }
  return bytes;
}

TEST_F(LoadTableTest, HoldsEveryWholeRecordInFileOrder) {
  const Applicant first = MakeApplicant({.code = 517, .sec_name = "Иванов", .medal = 1});
  const Applicant second = MakeApplicant({.code = 65535, .sec_name = "Петров"});
  const std::string two = DataFileBytes({first, second});
  struct Case {
    const char* what;
    std::string file;
    uint32_t count;
  };
  const Case cases[] = {
      {"length 0", "", 0},
      {"123 bytes: a partial record only", two.substr(0, 123), 0},
      {"250 bytes: two records and 2 bytes", two + "\x01\x02", 2},
      {"deleted records keep their place and flag",
       DataFileBytes({first, MakeApplicant({.deleted = 1, .code = 2}),
                      MakeApplicant({.deleted = 2, .code = 3}), second}),
       4},
      {"600 records", ManyRecords(600), 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes("vermola.dat", c.file);
    ASSERT_TRUE(LoadTable());
    EXPECT_EQ(Table.Count, c.count);
    EXPECT_EQ(Table.Records == nullptr, c.count == 0);
    if (Table.Count == c.count && c.count > 0) {
      EXPECT_EQ(std::memcmp(Table.Records, c.file.data(), size_t{c.count} * kApplicantSize), 0);
    }
    EXPECT_EQ(DataFile.fd, -1);
    EXPECT_FALSE(IoStatusPending());
    ReleaseTable();
  }
}

TEST_F(LoadTableTest, FileThatCannotBeOpenedLeavesTheTableEmpty) {
  // Missing.
  ASSERT_TRUE(LoadTable());
  EXPECT_TRUE(EmptyAndClosed());

  // A directory of that name: no one can open it for writing.
  ASSERT_EQ(mkdir("vermola.dat", 0755), 0);
  ASSERT_TRUE(LoadTable());
  EXPECT_TRUE(EmptyAndClosed());
  ASSERT_EQ(rmdir("vermola.dat"), 0);

  // Read-only, for a user who may not write it.
  WriteFileBytes("vermola.dat", DataFileBytes({MakeApplicant({.code = 1})}));
  ASSERT_EQ(chmod("vermola.dat", 0444), 0);
  std::string why_not;
  bool empty = RunUnprivileged([] { return LoadTable() && EmptyAndClosed(); }, &why_not);
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  EXPECT_TRUE(empty);
}

TEST_F(LoadTableTest, BlockThatCannotBeHadLeavesTheTableEmpty) {
  // More records than a 32-bit Count holds; sparse, so it takes no disk.
  int fd = open("vermola.dat", O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, (off_t{1} << 32) * kApplicantSize), 0);
  close(fd);
  EXPECT_FALSE(LoadTable());
  EXPECT_TRUE(EmptyAndClosed());
}

TEST_F(LoadTableTest, ReleaseEmptiesTheTable) {
  ReleaseTable();  // already empty: nothing to free
  EXPECT_TRUE(EmptyAndClosed());
  WriteFileBytes("vermola.dat", ManyRecords(3));
  ASSERT_TRUE(LoadTable());
  ASSERT_EQ(Table.Count, 3u);
  ReleaseTable();
  EXPECT_TRUE(EmptyAndClosed());
  ReleaseTable();
  EXPECT_TRUE(EmptyAndClosed());
}

TEST_F(LoadTableTest, GuardReleasesTheTableWhereverTheScopeEnds) {
  WriteFileBytes("vermola.dat", ManyRecords(3));
  for (bool early : {false, true}) {
    SCOPED_TRACE(early ? "left early" : "left at the end");
    [early] {
      LoadedTableGuard release;
      ASSERT_TRUE(LoadTable());
      if (early) return;
      SortLoadedTable(SortKey::kCode, false);
    }();
    EXPECT_TRUE(EmptyAndClosed());
  }
}

// The walk of the shown records: the live ones among places first to last - 1 of the order, in
// that order, each with its position in the records, in file order and sorted.
TEST_F(LoadTableTest, WalkOfTheShownRecordsFollowsTheOrderAndPassesOverTheHidden) {
  WriteFileBytes("vermola.dat", ManyRecords(30));  // records 0, 7, 14, 21 and 28 deleted
  ASSERT_TRUE(LoadTable());
  for (bool sorted : {false, true}) {
    SCOPED_TRACE(sorted ? "sorted by birth" : "in file order");
    if (sorted) SortLoadedTable(SortKey::kBirth, true);
    for (const auto& [first, last] :
         {std::pair{0u, 30u}, std::pair{3u, 17u}, std::pair{29u, 30u}, std::pair{12u, 12u}}) {
      std::vector<uint32_t> want;
      for (uint32_t i = first; i < last; ++i) {
        if (!IsDeleted(RecordInOrder(Table, i))) want.push_back(PositionInOrder(Table, i));
      }
      std::vector<uint32_t> walked;
      ForEachShownRecord(Table, first, last, [&](const Applicant& record, uint32_t position) {
        EXPECT_EQ(&record, &Table.Records[position]);
        walked.push_back(position);
      });
      EXPECT_EQ(walked, want) << first << ".." << last;
    }
    int shown = 0;
    ForEachShownRecord(Table,
                       [&](const Applicant& record) { shown += IsDeleted(record) ? 100 : 1; });
    EXPECT_EQ(shown, 25);
  }
}

// The loaded table's records in its order.
std::vector<Applicant> InOrder() {
  std::vector<Applicant> records;
  for (uint32_t i = 0; i < Table.Count; ++i) records.push_back(RecordInOrder(Table, i));
  return records;
}

bool SameBytes(const std::vector<Applicant>& a, const std::vector<Applicant>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Applicant)) == 0;
}

TEST_F(LoadTableTest, SortKeepsTheRecordsInPlaceAndReadsThemInTheExchangeSortsOrder) {
  // Few distinct surnames and years, so that equal keys meet in both directions.
  std::vector<Applicant> file;
  const char* names[] = {"Орлов", "Иванов", "Орлова", "Иванов", "Ан"};
  for (int i = 0; i < 40; ++i) {
    file.push_back(MakeApplicant({.code = static_cast<uint16_t>(i * 7919 % 23),
                                  .sec_name = names[i * 3 % 5],
                                  .birth = static_cast<uint16_t>(1990 + i % 3),
                                  .address = i % 4 == 0 ? "ул. Мира" : "ул. Ленина"}));
  }
  WriteFileBytes("vermola.dat", std::string(reinterpret_cast<const char*>(file.data()),
                                            file.size() * sizeof(Applicant)));
  struct Step {
    SortKey key;
    bool ascending;
  };
  // Each case sorts the loaded table twice: the second sort starts from the first one's order.
  const Step cases[][2] = {
      {{SortKey::kCode, true}, {SortKey::kSecName, true}},
      {{SortKey::kSecName, false}, {SortKey::kBirth, true}},
      {{SortKey::kAddress, true}, {SortKey::kAddress, true}},
      {{SortKey::kBirth, false}, {SortKey::kCode, false}},
  };
  for (const auto& steps : cases) {
    ASSERT_TRUE(LoadTable());
    std::vector<Applicant> want = file;
    for (const Step& step : steps) {
      SortLoadedTable(step.key, step.ascending);
      reference::ExchangeSort(&want, step.key, step.ascending);
      EXPECT_TRUE(SameBytes(InOrder(), want)) << "key " << static_cast<int>(step.key)
                                              << (step.ascending ? " ascending" : " descending");
      if (&step == &steps[0]) {
        EXPECT_TRUE(
            SameBytes(std::vector<Applicant>(Table.Records, Table.Records + Table.Count), file))
            << "the first sort leaves the records where the load put them";
      }
    }
    ReleaseTable();
  }
}

// The address space the process holds now, in bytes.
size_t AddressSpaceNow() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == "VmSize:") {
      size_t kib = 0;
      status >> kib;
      return kib * 1024;
    }
  }
  return 0;
}

// Limits the address space to what the process holds now plus headroom.
bool LimitAddressSpace(size_t headroom) {
  const size_t now = AddressSpaceNow();
  if (now == 0) return false;
  const rlimit limit{now + headroom, now + headroom};
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

// Runs body in a child process, under the limits it sets; its result is the child's exit code.
int InChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

constexpr size_t kMiB = size_t{1} << 20;

TEST_F(LoadTableTest, ScratchThatCannotBeHadFailsTheLoadAsAWhole) {
  // Ten million records, sparse: the block alone (1,240 MB) would fit under the limit, the block
  // with the sort's scratch (160 MB more) does not.
  constexpr off_t kRecords = 10'000'000;
  int fd = open("vermola.dat", O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, kRecords * kApplicantSize), 0);
  close(fd);
  const size_t block = kRecords * kApplicantSize;
  const int result = InChild([&] {
    if (!LimitAddressSpace(block + 80 * kMiB)) return 10;
    if (LoadTable()) return 1;
    return EmptyAndClosed() ? 0 : 2;
  });
  EXPECT_EQ(result, 0) << "10: no limit set; 1: the load went ahead; 2: the table not left empty";
}

TEST_F(LoadTableTest, LoadedTableSortsWithNoMemoryBeyondItsBlock) {
  // Once loaded, nothing more can be had: a sort that asked for memory, or fell back on the
  // passes of the exchange sort for want of it, would fail or not finish.
  constexpr int kRecords = 200'000;
  std::vector<Applicant> records(kRecords);
  uint32_t random = 1;
  for (Applicant& a : records) {
    std::memset(a.bytes, 0, sizeof(a.bytes));
    random = random * 1103515245u + 12345u;
    SetNumber(&a, Code, static_cast<uint16_t>(random >> 16));
  }
  WriteFileBytes("vermola.dat", std::string(reinterpret_cast<const char*>(records.data()),
                                            records.size() * sizeof(Applicant)));
  const int result = InChild([] {
    if (!LoadTable() || Table.Count != kRecords) return 1;
    if (!LimitAddressSpace(kMiB)) return 10;
    SortLoadedTable(SortKey::kCode, /*ascending=*/true);
    for (uint32_t i = 1; i < Table.Count; ++i) {
      if (GetNumber(RecordInOrder(Table, i - 1), Code) > GetNumber(RecordInOrder(Table, i), Code)) {
        return 2;
      }
    }
    return 0;
  });
  EXPECT_EQ(result, 0) << "1: the load failed; 2: not sorted; 10: no limit set";
}

}  // namespace
