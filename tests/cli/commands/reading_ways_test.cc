// The reading commands that stream the data file (export and report without a sort, find, stats)
// held to the same commands through the loaded table, the way they worked before they streamed
// and the way a sort still works: the same standard output, standard error and exit code, byte
// for byte, for each set of options, on files of every size around the edges of the blocks
// (made a few records long here) and of what find keeps, with deleted records, damaged lengths,
// the bytes after a value that mean nothing, control bytes and a partial record at the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line/args.h"
#include "cli/commands/commands.h"
#include "cli/commands/reading.h"
#include "data/record/applicant.h"
#include "data/record/data_file.h"
#include "data/table/table.h"
#include "file/clock.h"
#include "file/file.h"
#include "file/io_status.h"
#include "tests/support/harness.h"
#include "tests/support/records.h"
#include "tests/support/run_data.h"
#include "text/cp866.h"

namespace {

// Records of few letters in both cases, Ё among them, so that texts are found often and values
// repeat; every byte of every record drawn, so that the bytes after a value are never zeros.
std::string RandomFile(int records, unsigned seed) {
  std::mt19937 random(seed);
  const std::string letters = cp866::FromUtf8("аАбБеЕёЁяЯzZ 1\r");
  std::vector<Applicant> all(static_cast<size_t>(records));
  for (Applicant& a : all) {
    for (uint8_t& b : a.bytes) b = static_cast<uint8_t>(random());
    for (const TextField& f : {SecName, FirstName, Patronymic, School, Address, Speciality}) {
      // Mostly short values, now and then a damaged length (read as the capacity).
      a.bytes[f.offset] = static_cast<uint8_t>(random() % 8 == 0 ? 200 : random() % 4);
      for (int i = 1; i <= f.capacity; ++i) {
        a.bytes[f.offset + i] = static_cast<uint8_t>(letters[random() % letters.size()]);
      }
    }
    a.bytes[Deleted.offset] = static_cast<uint8_t>(random() % 5 == 0 ? random() % 3 + 1 : 0);
    a.bytes[Medal.offset] = static_cast<uint8_t>(random() % 3);
    SetNumber(&a, Code, static_cast<uint16_t>(random() % 40));
    SetNumber(&a, Birth, static_cast<uint16_t>(2000 + random() % 6));
  }
  return DataFileBytes(all) + std::string(static_cast<size_t>(random() % 2) * 50, 'x');
}

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
  bool operator==(const Outcome&) const = default;
};

// Runs the command of args in this process as vermola-data does, its standard output and error
// into files.
Outcome RunIn(const std::vector<std::string_view>& args) {
  Invocation invocation;
  std::string error;
  EXPECT_TRUE(ParseArgs(args, &invocation, &error)) << error;
  int (*const command)(const Invocation&) = invocation.command == "export"   ? RunExport
                                            : invocation.command == "report" ? RunReport
                                            : invocation.command == "find"   ? RunFind
                                                                             : RunStats;
  StandardStreamsInFiles streams(".out", ".err");
  Outcome outcome;
  outcome.code = command(invocation);
  streams.Restore();
  EXPECT_EQ(TakeIoStatus(), 0) << "a status left pending";
  EXPECT_EQ(Table.Count, 0u) << "the table left loaded";
  outcome.out = ReadFileBytes(".out");
  outcome.err = ReadFileBytes(".err");
  return outcome;
}

// The ways back as they were, whatever a test did.
struct ScopedWay {
  ~ScopedWay() { reading_way = ReadingWay{}; }
};

const std::vector<std::vector<std::string_view>> kCommands = {
    {"export"},
    {"export", "--all"},
    {"export", "--select", "secname~Я"},
    {"export", "--all", "--select", "birth=2001..2003"},
    {"export", "--json", "--all"},
    {"export", "--positions", "--select", "code=3..20"},
    {"export", "--excel"},
    {"export", "--sql", "sqlite", "--all"},
    {"export", "--encoding", "windows-1251", "--translit"},
    {"report"},
    {"report", "--select", "speciality~е"},
    {"find", "ёа"},
    {"find", "Б", "--all"},
    {"find", "ЯЯЯ", "--csv"},
    {"find", "е е", "--json", "--select", "code=0..9"},
    {"find", "--select", "address~z", "--all", "--width", "60"},
    {"find", "такого нет"},
    {"stats"},
    {"stats", "--by", "code"},
    {"stats", "--by", "secname", "--csv"},
    {"stats", "--by", "school"},
    {"stats", "--by", "address", "--json", "--select", "birth=2002..2002"},
};

TEST(ReadingWays, TheStreamingCommandsWriteWhatTheLoadedTableWrites) {
  ScopedTempDir dir;
  ScopedWay restore;
  // Blocks of 5 records, and find keeping up to 20: files of no record, of one, around one block,
  // and of many blocks; and one of blocks of the commands' own size, a few of them.
  struct Size {
    int records;
    int64_t block_bytes;
  };
  const Size sizes[] = {{0, int64_t{5} * kApplicantSize},    {1, int64_t{5} * kApplicantSize},
                        {4, int64_t{5} * kApplicantSize},    {5, int64_t{5} * kApplicantSize},
                        {6, int64_t{5} * kApplicantSize},    {33, int64_t{5} * kApplicantSize},
                        {400, int64_t{64} * kApplicantSize}, {70000, kRecordBlockBytes}};
  for (const Size& size : sizes) {
    WriteFileBytes("vermola.dat", RandomFile(size.records, static_cast<unsigned>(size.records)));
    for (const auto& args : kCommands) {
      std::string what = std::to_string(size.records) + " records:";
      for (std::string_view a : args) what += " " + std::string(a);
      SCOPED_TRACE(what);
      reading_way = ReadingWay{};
      reading_way.whole = true;
      const Outcome loaded = RunIn(args);
      reading_way = ReadingWay{};
      reading_way.block_bytes = size.block_bytes;
      reading_way.find_kept_bytes = int64_t{20} * kApplicantSize;
      const Outcome streamed = RunIn(args);
      EXPECT_EQ(streamed.code, loaded.code);
      EXPECT_EQ(streamed.err, loaded.err);
      EXPECT_TRUE(streamed.out == loaded.out) << "outputs differ, of " << streamed.out.size()
                                              << " and " << loaded.out.size() << " bytes";
    }
  }
}

// Reads what is left in fd up to its end.
std::string ReadToEnd(int fd) {
  std::string all;
  char piece[1 << 16];
  for (ssize_t n; (n = read(fd, piece, sizeof(piece))) > 0;) all.append(piece, n);
  return all;
}

// While an export's output waits for its reader (a pipe nobody reads), the data file's lock is
// free: an operator's add goes through at once and a deletion too, and the export writes the
// records as its first pass found them, under the lock: neither the added record nor the
// deletion made after it.
TEST(ReadingWays, AnExportWaitingForItsReaderHoldsNoLockAndWritesTheFileAsItFoundIt) {
  ScopedTempDir dir;
  std::vector<Applicant> records;
  for (int i = 0; i < 10000; ++i) {
    records.push_back(MakeApplicant({.code = static_cast<uint16_t>(i), .sec_name = "Петров"}));
  }
  WriteFileBytes("vermola.dat", DataFileBytes(records));
  ASSERT_GT(RunData({"export", "--all"}).out.size(), size_t{1} << 17) << "more than a pipe holds";
  for (const char* command : {"export", "report", "find"}) {
    SCOPED_TRACE(command);
    WriteFileBytes("vermola.dat", DataFileBytes(records));
    DataRun run;
    run.args = {command, "--all"};
    if (std::string_view(command) == "report") run.args = {command};
    const DataResult whole = RunData(run.args);
    ASSERT_EQ(whole.code, 0) << whole.err;
    int output[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    run.output_fd = output[1];
    const pid_t child = StartData(run);
    ASSERT_GT(child, 0);
    close(output[1]);
    // Its first bytes come once the first pass is done.
    char first = 0;
    ASSERT_EQ(read(output[0], &first, 1), 1);
    UseTestClock();  // a lock held would fail the add at once rather than in 3 seconds
    File data_file;
    AssignPath(&data_file, "vermola.dat");
    const Applicant added = MakeApplicant({.code = 9999, .sec_name = "Оператор"});
    EXPECT_TRUE(AppendRecords(&data_file, &added, 1));
    EXPECT_EQ(DeleteRecord(&data_file, 9999, 9999), Deletion::kDeleted);
    EXPECT_EQ(TakeIoStatus(), 0);
    UseSystemClock();
    data_file = File{};
    const std::string out = first + ReadToEnd(output[0]);
    close(output[0]);
    const DataResult r = FinishData(child);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(out == whole.out) << "it wrote " << out.size() << " bytes, not "
                                  << whole.out.size();
  }
}

// On a data file larger than the memory they may have, the streaming commands and backup write
// what they write with all the memory they like.
TEST(ReadingWays, TheStreamingCommandsNeedLessMemoryThanTheFileHolds) {
  ScopedTempDir dir;
  constexpr rlim_t kMemory = rlim_t{48} << 20;  // of address space, the program itself in it
  const std::string file = RandomFile(480000, 11);
  ASSERT_GT(file.size(), kMemory + (rlim_t{8} << 20));
  WriteFileBytes("vermola.dat", file);
  const std::vector<std::vector<std::string>> commands = {
      {"export", "--all", "-o", "out"}, {"report", "-o", "out"},           {"find", "ёа", "--all"},
      {"stats", "--by", "code"},        {"find", "--select", "code=1..1"}, {"backup", "out"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    unlink("out");
    const DataResult free = RunData(args);
    const std::string free_out = ReadFileBytes("out");
    ASSERT_EQ(free.code, 0) << free.err;
    unlink("out");
    DataRun run;
    run.args = args;
    run.in_child = [] {
      const struct rlimit limit = {kMemory, kMemory};
      return setrlimit(RLIMIT_AS, &limit) == 0;
    };
    const DataResult limited = RunData(run);
    EXPECT_EQ(limited.code, 0) << limited.err;
    EXPECT_TRUE(limited.out == free.out);
    EXPECT_TRUE(ReadFileBytes("out") == free_out);
  }
}

}  // namespace
