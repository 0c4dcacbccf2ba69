// Replacing the data file in one step: what the new file keeps of the old one, links, the
// temporaries of replacements that were killed, programs that wait on the old file's lock while
// it is replaced, and every outcome a failure can have.
#include "data/record/replace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "data/record/data_file.h"
#include "file/fault_injection.h"
#include "file/io_status.h"
#include "file/temporary.h"
#include "tests/harness.h"
#include "tests/records.h"
#include "tests/run_data.h"

namespace {

const std::string kOld = DataFileBytes({MakeApplicant({.code = 1, .sec_name = "Иванов"}),
                                        MakeApplicant({.code = 2, .sec_name = "Петров"}),
                                        MakeApplicant({.code = 3, .sec_name = "Сидоров"})});
const Applicant kNew[] = {MakeApplicant({.code = 8}), MakeApplicant({.code = 9})};
const std::string kNewBytes = DataFileBytes({kNew[0], kNew[1]});

// The fill of an import: the old records, then kNew.
bool OldAndNew(File* old_file, int64_t old_count, NewDataFile* out) {
  CopyRecords(old_file, 0, old_count, out);
  PutRecords(out, kNew, 2);
  return true;
}

Replacement Replace(const std::string& name, const BeforeRename& before_rename = nullptr) {
  File data_file;
  AssignPath(&data_file, name);
  const Replacement done = ReplaceDataFile(&data_file, OldAndNew, before_rename);
  EXPECT_FALSE(FileIsOpen(data_file));
  return done;
}

ino_t InodeOf(const std::string& name) {
  struct stat st;
  return lstat(name.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(ReplaceDataFile, PutsANewFileInPlaceWithTheOldOnesModeThroughLinks) {
  ScopedTempDir dir;
  WriteFileBytes("vermola.dat", kOld + "partial");
  ASSERT_EQ(chmod("vermola.dat", 0640), 0);
  ASSERT_EQ(symlink("vermola.dat", "link.dat"), 0);
  const ino_t before = InodeOf("vermola.dat");
  EXPECT_EQ(Replace("link.dat"), Replacement::kReplaced);
  EXPECT_EQ(TakeIoStatus(), 0);
  // The partial record is left behind, as an append writes over it.
  EXPECT_EQ(ReadFileBytes("vermola.dat"), kOld + kNewBytes);
  EXPECT_NE(InodeOf("vermola.dat"), before);
  struct stat st;
  ASSERT_EQ(lstat("link.dat", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is still a link";
  ASSERT_EQ(stat("vermola.dat", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_TRUE(NamesStartingWith("vermola.dat.new-").empty());

  // No data file: one is made, with the records of the fill alone.
  EXPECT_EQ(Replace("fresh.dat"), Replacement::kReplaced);
  EXPECT_EQ(ReadFileBytes("fresh.dat"), kNewBytes);
}

TEST(ReplaceDataFile, RemovesTheTemporariesOfMakersThatHaveEndedOnly) {
  ScopedTempDir dir;
  WriteFileBytes("vermola.dat", kOld);
  const char* left = "vermola.dat.new-AbC123";     // its maker killed: no lock on it
  const char* held = "vermola.dat.new-XyZ789";     // its maker still at work
  const char* other = "vermola.dat.new-toolong1";  // no temporary's name
  const char* elsewhere = "other.dat.new-AbC123";  // another file's
  for (const char* name : {left, held, other, elsewhere}) WriteFileBytes(name, "x");
  int ready[2];
  int done[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(done, O_CLOEXEC), 0);
  const pid_t maker = fork();
  if (maker == 0) {
    const int fd = open(held, O_RDONLY);
    char byte = 0;
    if (flock(fd, LOCK_EX) == 0) (void)!write(ready[1], &byte, 1);
    (void)!read(done[0], &byte, 1);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(Replace("vermola.dat"), Replacement::kReplaced);
  (void)!write(done[1], &byte, 1);
  waitpid(maker, nullptr, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
  EXPECT_NE(access(left, F_OK), 0);
  for (const char* name : {held, other, elsewhere}) EXPECT_EQ(access(name, F_OK), 0) << name;
}

// A program that holds the old file open and waits for its lock while the replacement runs:
// once it has that lock, it finds the name reaching the new file and writes there.
TEST(ReplaceDataFile, AWriterWaitingOnTheOldFilesLockWritesIntoTheNewFile) {
  struct Writer {
    const char* what;
    bool (*write)(File* f);
    std::string expected;
  };
  std::string deleted_second = kOld + kNewBytes;
  deleted_second[kApplicantSize] = 1;
  const Writer writers[] = {
      {"append", [](File* f) { return AppendRecords(f, &kNew[0], 1); },
       kOld + kNewBytes + DataFileBytes({kNew[0]})},
      {"delete", [](File* f) { return DeleteRecord(f, 1, 2) == Deletion::kDeleted; },
       deleted_second},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.what);
    ScopedTempDir dir;
    WriteFileBytes("vermola.dat", kOld);
    int ready[2];
    int go[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    const pid_t child = fork();
    if (child == 0) {
      File f;
      AssignPath(&f, "vermola.dat");
      OpenExisting(&f, kApplicantSize);  // the old file
      char byte = 0;
      (void)!write(ready[1], &byte, 1);
      (void)!read(go[0], &byte, 1);
      _exit(w.write(&f) ? 0 : 1);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    File data_file;
    AssignPath(&data_file, "vermola.dat");
    const auto fill = [&](File* old_file, int64_t old_count, NewDataFile* out) {
      // The writer starts while the old file's lock is held here.
      (void)!write(go[1], &byte, 1);
      return OldAndNew(old_file, old_count, out);
    };
    EXPECT_EQ(ReplaceDataFile(&data_file, fill), Replacement::kReplaced);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadFileBytes("vermola.dat"), w.expected);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
  }
}

TEST(ReplaceDataFile, EachFailureSaysWhereTheNameLeadsAndLeavesNoTemporary) {
  struct Case {
    const char* what;
    std::function<void()> arm;  // just before the rename
    Replacement done;
    bool has_new;
  };
  const auto next = [](SysCall kind) { return SysCallCount(kind) + 1; };
  const Case cases[] = {
      {"the rename fails", [&] { FailSysCall(SysCall::kRename, next(SysCall::kRename), EIO); },
       Replacement::kUnchanged, false},
      {"the rename fails and nothing more can be found out",
       [&] {
         FailSysCall(SysCall::kRename, next(SysCall::kRename), EIO);
         FailSysCall(SysCall::kStat, next(SysCall::kStat), EIO, true);
         FailSysCall(SysCall::kUnlink, next(SysCall::kUnlink), EIO, true);
       },
       Replacement::kUnknown, false},
      {"the directory's sync fails",
       [&] { FailSysCall(SysCall::kSync, next(SysCall::kSync), EIO); }, Replacement::kNotSynced,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    WriteFileBytes("vermola.dat", kOld);
    ResetSysCalls();
    const Replacement done = Replace("vermola.dat", [&] {
      c.arm();
      return true;
    });
    ResetSysCalls();
    EXPECT_EQ(done, c.done);
    EXPECT_NE(TakeIoStatus(), 0) << "the failure is told";
    EXPECT_EQ(ReadFileBytes("vermola.dat"), c.has_new ? kOld + kNewBytes : kOld);
    if (done != Replacement::kUnknown) {
      EXPECT_TRUE(NamesStartingWith("vermola.dat.new-").empty());
    }
    // Whatever is left, the next replacement finds its way and leaves one file.
    EXPECT_EQ(Replace("vermola.dat"), Replacement::kReplaced);
    EXPECT_TRUE(NamesStartingWith("vermola.dat.new-").empty());
  }
  // A fill that gives up changes nothing and says nothing.
  ScopedTempDir dir;
  WriteFileBytes("vermola.dat", kOld);
  File data_file;
  AssignPath(&data_file, "vermola.dat");
  EXPECT_EQ(ReplaceDataFile(&data_file, [](File*, int64_t, NewDataFile*) { return false; }),
            Replacement::kUnchanged);
  EXPECT_EQ(TakeIoStatus(), 0);
  EXPECT_EQ(ReadFileBytes("vermola.dat"), kOld);
  EXPECT_TRUE(NamesStartingWith("vermola.dat.new-").empty());
}

}  // namespace
