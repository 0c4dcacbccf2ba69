// Replacing the data file in one step: what the new file keeps of the old one, links, the
// temporaries of replacements that were killed, programs that wait on the old file's lock while
// it is replaced, and every outcome a failure can have.
#include "data/record/replace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "data/record/data_file.h"
#include "file/clock.h"
#include "file/fault_injection.h"
#include "file/io_status.h"
#include "file/temporary.h"
#include "tests/support/harness.h"
#include "tests/support/records.h"
#include "tests/support/run_data.h"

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

// A file named as a temporary is marked, one made and killed: its name bears its own inode
// number.
std::string MarkedLeftover(const std::string& base, const std::string& letters) {
  WriteFileBytes("leftover", "x");
  std::string name = base + ".new-" + std::to_string(InodeOf("leftover")) + "-" + letters;
  EXPECT_EQ(rename("leftover", name.c_str()), 0);
  return name;
}

TEST(ReplaceDataFile, RemovesTheTemporariesOfMakersThatHaveEndedOnly) {
  ScopedTempDir dir;
  WriteFileBytes("vermola.dat", kOld);
  const std::string left = MarkedLeftover("vermola.dat", "AbC123");     // its maker killed
  const std::string held = MarkedLeftover("vermola.dat", "XyZ789");     // its maker still at work
  const std::string elsewhere = MarkedLeftover("other.dat", "AbC123");  // another file's
  // Named like temporaries, but none of ours: a number that is not the file's own, a copy of a
  // left one, the names an earlier version gave, a link.
  const std::string wrong_number =
      "vermola.dat.new-" + std::to_string(InodeOf(left) + 1) + "-Qq1234";
  WriteFileBytes(wrong_number, "a user's");
  const std::string copied = "vermola.dat.new-" + std::to_string(InodeOf(held)) + "-Cc0000";
  WriteFileBytes(copied, ReadFileBytes(held));
  const std::string old_form = "vermola.dat.new-AbC123";
  WriteFileBytes(old_form, "a backup named so");
  const std::string link_name =
      "vermola.dat.new-" + std::to_string(InodeOf("vermola.dat")) + "-Ll0000";
  ASSERT_EQ(symlink("vermola.dat", link_name.c_str()), 0);
  int ready[2];
  int done[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(done, O_CLOEXEC), 0);
  const pid_t maker = fork();
  if (maker == 0) {
    const int fd = open(held.c_str(), O_RDONLY);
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
  EXPECT_NE(access(left.c_str(), F_OK), 0);
  for (const std::string& name : {held, elsewhere, wrong_number, copied, old_form}) {
    EXPECT_EQ(access(name.c_str(), F_OK), 0) << name;
  }
  struct stat st;
  EXPECT_EQ(lstat(link_name.c_str(), &st), 0);
  // Nothing of the replacement's own is left: its file had no name until it was put in place.
  EXPECT_EQ(NamesStartingWith("vermola.dat.new-").size(), 5u);
}

TEST(ReplaceDataFile, WhereNoFileCanBeMadeWithoutANameItIsNamedAndMarkedAtOnce) {
  ScopedTempDir dir;
  WriteFileBytes("vermola.dat", kOld);
  ResetSysCalls();
  FailSysCall(SysCall::kUnnamed, 1, EOPNOTSUPP, /*and_later=*/true);
  std::vector<std::string> seen;
  const Replacement done = Replace("vermola.dat", [&] {
    seen = NamesStartingWith("vermola.dat.new-");
    return true;
  });
  ResetSysCalls();
  EXPECT_EQ(done, Replacement::kReplaced);
  EXPECT_EQ(TakeIoStatus(), 0);
  EXPECT_EQ(ReadFileBytes("vermola.dat"), kOld + kNewBytes);
  // Before the rename the new file had its marked name, and it is what the name reaches now.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "vermola.dat.new-" + std::to_string(InodeOf("vermola.dat")) +
                         seen[0].substr(seen[0].rfind('-')));
  EXPECT_TRUE(IsTemporaryName(seen[0]));
  EXPECT_TRUE(NamesStartingWith("vermola.dat.new-").empty());

  // An import's new file keeps its marked name while the rows come, and loses it when the import
  // ends, however it ends.
  for (bool finished : {false, true}) {
    SCOPED_TRACE(finished ? "finished" : "given up");
    WriteFileBytes("vermola.dat", kOld);
    ResetSysCalls();
    FailSysCall(SysCall::kUnnamed, 1, EOPNOTSUPP, /*and_later=*/true);
    {
      File data_file;
      AssignPath(&data_file, "vermola.dat");
      AppendFile append;
      ASSERT_TRUE(BeginAppend(&data_file, &append));
      WriteRecords(&append.file, kNew, 2);
      EXPECT_EQ(NamesStartingWith("vermola.dat.new-").size(), 1u);
      if (finished) {
        EXPECT_EQ(FinishAppend(&data_file, &append, 2), Replacement::kReplaced);
      }
    }
    ResetSysCalls();
    EXPECT_EQ(TakeIoStatus(), 0);
    EXPECT_EQ(ReadFileBytes("vermola.dat"), finished ? kOld + kNewBytes : kOld);
    EXPECT_TRUE(NamesStartingWith("vermola.dat.new-").empty());
  }
}

// The owner, group, mode, access control list and other extended attributes of the old file, as
// getfacl and the attribute calls show them.
struct Attributes {
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
  std::string acl;
  std::string office;  // the extended attribute user.office, or "none"
};

Attributes AttributesOf(const std::string& name) {
  Attributes a;
  struct stat st;
  if (stat(name.c_str(), &st) != 0) return a;
  a.uid = st.st_uid;
  a.gid = st.st_gid;
  a.mode = st.st_mode & 07777;
  a.acl = ShellOutput("getfacl -cpn " + name + " 2>/dev/null");
  char value[64];
  const ssize_t n = getxattr(name.c_str(), "user.office", value, sizeof(value));
  a.office = n < 0 ? "none" : std::string(value, static_cast<size_t>(n));
  return a;
}

bool operator==(const Attributes& a, const Attributes& b) {
  return a.uid == b.uid && a.gid == b.gid && a.mode == b.mode && a.acl == b.acl &&
         a.office == b.office;
}

std::ostream& operator<<(std::ostream& out, const Attributes& a) {
  return out << a.uid << ":" << a.gid << " " << std::oct << a.mode << std::dec << " " << a.office
             << "\n"
             << a.acl;
}

TEST(ReplaceDataFile, KeepsTheOwnerGroupModeAclAndExtendedAttributes) {
  if (access("/usr/bin/setfacl", X_OK) != 0) GTEST_SKIP() << "no setfacl (Debian: acl)";
  // Each sets vermola.dat (and its directory) up; false when it could not.
  const auto shell = [](const char* command) {
    return [command] {
      int code = 0;
      ShellOutput(command, &code);
      return code == 0;
    };
  };
  struct Case {
    const char* what;
    std::function<bool()> setup;
    bool needs_root;
  };
  const Case cases[] = {
      {"a mode of 0640", shell("chmod 0640 vermola.dat"), false},
      {"a set-group-ID bit", shell("chmod 2660 vermola.dat"), false},
      {"an ACL with a named user and a mask narrower than the group",
       shell("setfacl -m u:4001:rw-,g::r--,m::r-- vermola.dat"), false},
      {"an extended attribute",
       [] { return setxattr("vermola.dat", "user.office", "admissions", 10, 0) == 0; }, false},
      {"no ACL in a directory whose default ACL a new file would inherit",
       shell("setfacl -d -m u:4001:rwx . && chmod 0644 vermola.dat"), false},
      {"another user's owner and group",
       shell("chown 4001:4000 vermola.dat && chmod 0660 vermola.dat"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && geteuid() != 0) continue;
    ScopedTempDir dir;
    WriteFileBytes("vermola.dat", kOld);
    ASSERT_TRUE(c.setup());
    const Attributes before = AttributesOf("vermola.dat");
    ReplaceGuard guard;
    File data_file;
    AssignPath(&data_file, "vermola.dat");
    EXPECT_EQ(ReplaceDataFile(&data_file, OldAndNew, nullptr, &guard), Replacement::kReplaced);
    EXPECT_EQ(TakeIoStatus(), 0);
    EXPECT_FALSE(guard.not_kept.Any());
    EXPECT_EQ(ReadFileBytes("vermola.dat"), kOld + kNewBytes);
    EXPECT_EQ(AttributesOf("vermola.dat"), before);
  }
}

// A failure of any call that gives the new file its owner, mode or attributes fails the
// replacement; none is passed over, leaving the file with the temporary's 0600.
TEST(ReplaceDataFile, AFailureToGiveTheAttributesChangesNothing) {
  ScopedTempDir dir;
  WriteFileBytes("vermola.dat", kOld);
  ASSERT_EQ(chmod("vermola.dat", 0640), 0);
  ResetSysCalls();
  ASSERT_EQ(Replace("vermola.dat"), Replacement::kReplaced);
  const int64_t calls = SysCallCount(SysCall::kOwner);
  ASSERT_GT(calls, 0);
  for (int64_t n = 1; n <= calls; ++n) {
    SCOPED_TRACE("call " + std::to_string(n));
    WriteFileBytes("vermola.dat", kOld);
    ResetSysCalls();
    FailSysCall(SysCall::kOwner, n, EIO);
    const Replacement done = Replace("vermola.dat");
    ResetSysCalls();
    EXPECT_EQ(done, Replacement::kUnchanged);
    EXPECT_NE(TakeIoStatus(), 0);
    EXPECT_EQ(ReadFileBytes("vermola.dat"), kOld);
    EXPECT_EQ(AttributesOf("vermola.dat").mode, 0640u);
  }
}

TEST(ReplaceDataFile, AFileOfSeveralNamesIsReplacedOnlyWhenForced) {
  ScopedTempDir dir;
  WriteFileBytes("vermola.dat", kOld);
  ASSERT_EQ(link("vermola.dat", "other-name.dat"), 0);
  bool filled = false;
  const auto fill = [&](File* old_file, int64_t old_count, NewDataFile* out) {
    filled = true;
    return OldAndNew(old_file, old_count, out);
  };
  ReplaceGuard guard;
  File data_file;
  AssignPath(&data_file, "vermola.dat");
  EXPECT_EQ(ReplaceDataFile(&data_file, fill, nullptr, &guard), Replacement::kRefused);
  EXPECT_EQ(TakeIoStatus(), 0);
  EXPECT_FALSE(filled) << "refused before it began";
  EXPECT_EQ(guard.links, 2);
  EXPECT_EQ(ReadFileBytes("vermola.dat"), kOld);
  guard.force = true;
  AssignPath(&data_file, "vermola.dat");
  EXPECT_EQ(ReplaceDataFile(&data_file, fill, nullptr, &guard), Replacement::kReplaced);
  EXPECT_EQ(guard.links, 2);
  EXPECT_EQ(ReadFileBytes("vermola.dat"), kOld + kNewBytes);
  EXPECT_EQ(ReadFileBytes("other-name.dat"), kOld) << "the other name keeps the old file";
}

// The program that holds the data file's lock in the test below, and lets go of it at the
// lock's first wait.
pid_t Holder = -1;
int HolderGo = -1;
void LetTheHolderGo(int64_t) {
  if (Holder < 0) return;
  char byte = 0;
  (void)!write(HolderGo, &byte, 1);
  waitpid(Holder, nullptr, 0);
  Holder = -1;
}

// An append puts the added records into the new file before it takes the lock; a record that
// another program adds in the meantime is kept, before them.
TEST(ReplaceDataFile, AnAppendKeepsWhatIsAddedBeforeItHasTheLock) {
  ScopedTempDir dir;
  const Applicant other = MakeApplicant({.code = 77, .sec_name = "Оператор"});
  for (bool another_adds : {false, true}) {
    SCOPED_TRACE(another_adds ? "another program adds meanwhile" : "alone");
    WriteFileBytes("vermola.dat", kOld + "part");
    File data_file;
    AssignPath(&data_file, "vermola.dat");
    AppendFile append;
    ASSERT_TRUE(BeginAppend(&data_file, &append));
    EXPECT_EQ(append.at, 3);
    WriteRecords(&append.file, kNew, 2);
    int ready[2];
    int go[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    if (another_adds) {
      Holder = fork();
      if (Holder == 0) {
        // As the menu's add: under the lock, the record over the partial one, synced.
        const int fd = open("vermola.dat", O_RDWR);
        char byte = 0;
        if (flock(fd, LOCK_EX) == 0) (void)!write(ready[1], &byte, 1);
        (void)!read(go[0], &byte, 1);
        const bool written =
            pwrite(fd, other.bytes, kApplicantSize, off_t{3} * kApplicantSize) == kApplicantSize &&
            fsync(fd) == 0;
        _exit(written ? 0 : 1);
      }
      char byte = 0;
      ASSERT_EQ(read(ready[0], &byte, 1), 1);
      HolderGo = go[1];
      UseTestClock(LetTheHolderGo);
    }
    EXPECT_EQ(FinishAppend(&data_file, &append, 2), Replacement::kReplaced);
    UseSystemClock();
    EXPECT_EQ(TakeIoStatus(), 0);
    EXPECT_EQ(ReadFileBytes("vermola.dat"),
              kOld + (another_adds ? DataFileBytes({other}) : "") + kNewBytes);
    EXPECT_TRUE(NamesStartingWith("vermola.dat.new-").empty());
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
  }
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
  // The new file has no name until just before the rename (the test's directory is on a file
  // system that makes such files): the next call that gives a name names it, the one after renames.
  const auto next = [](SysCall kind) { return SysCallCount(kind) + 1; };
  const Case cases[] = {
      {"the naming fails", [&] { FailSysCall(SysCall::kRename, next(SysCall::kRename), EIO); },
       Replacement::kUnchanged, false},
      {"the rename fails", [&] { FailSysCall(SysCall::kRename, next(SysCall::kRename) + 1, EIO); },
       Replacement::kUnchanged, false},
      {"the rename fails and nothing more can be found out",
       [&] {
         FailSysCall(SysCall::kRename, next(SysCall::kRename) + 1, EIO);
         FailSysCall(SysCall::kStat, next(SysCall::kStat) + 1, EIO, true);  // after the naming's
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
