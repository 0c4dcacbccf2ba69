// The data file under other programs: a data file that is no regular file, a lock held by
// another program, and a file removed, replaced or cut short while the add command has it open.
#include "data/record/data_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "app/add_command.h"
#include "app/menu.h"
#include "data/table/table.h"
#include "file/clock.h"
#include "file/io_status.h"
#include "tests/support/harness.h"
#include "tests/support/records.h"
#include "text/cp866.h"

namespace {

const Applicant kOld = MakeApplicant({.code = 5, .sec_name = "Иванов"});
const Applicant kNew = MakeApplicant({.code = 8, .sec_name = "Новиков"});

const char kIoErrorBelowMenu[] = "\nОшибка ввода-вывода\nPress any key to continue";
const char kDeleteIoError[] =
    "\n\n----- Удаление записей -----\nРегистрационный номер: 5\nОшибка ввода-вывода\n\nPress any "
    "key to continue";

TEST(DataFile, ThatIsNoRegularFileIsRefusedByAddAndDelete) {
  struct Case {
    const char* what;
    void (*make)();
  };
  const Case cases[] = {
      {"a link to /dev/null", [] { ASSERT_EQ(symlink("/dev/null", "vermola.dat"), 0); }},
      {"a link to /dev/zero", [] { ASSERT_EQ(symlink("/dev/zero", "vermola.dat"), 0); }},
      {"a FIFO with no one at the other end", [] { ASSERT_EQ(mkfifo("vermola.dat", 0644), 0); }},
      {"a socket",
       [] {
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strcpy(address.sun_path, "vermola.dat");
         ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         close(fd);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    c.make();
    EXPECT_EQ(MenuBelow("2"), kIoErrorBelowMenu);  // no form: nothing typed could be stored
    EXPECT_EQ(MenuBelow("35\r"), kDeleteIoError);
    struct stat st;
    ASSERT_EQ(lstat("vermola.dat", &st), 0);  // still what it was
    EXPECT_FALSE(S_ISREG(st.st_mode));
  }
}

// The lock's waits go by a clock of the test's, which their sleeps move on at once: a wait of
// 3 seconds takes none, and ends at the same reading every run.
class TestClockInUse {
 public:
  explicit TestClockInUse(void (*at_sleep)(int64_t) = nullptr) { UseTestClock(at_sleep); }
  ~TestClockInUse() { UseSystemClock(); }
};

TEST(DataFile, LockHeldByAnotherProgramIsAnErrorAndWritesNothing) {
  ScopedTempDir dir;
  const std::string before = DataFileBytes({kOld});
  WriteFileBytes("vermola.dat", before);
  const int other = open("vermola.dat", O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  StartScriptedConsole();
  // An append waits for the lock 3 seconds, then gives up with the file untouched.
  {
    TestClockInUse clock;
    EXPECT_FALSE(AppendRecords(&DataFile, &kNew, 1));
    EXPECT_EQ(WaitClockMs(), 3000);
  }
  EXPECT_NE(TakeIoStatus(), 0);
  EXPECT_FALSE(FileIsOpen(DataFile));
  {
    TestClockInUse clock;
    EXPECT_EQ(MenuBelow("35\r"), kDeleteIoError);  // the lookup cannot read under a writer
    EXPECT_EQ(WaitClockMs(), 3000);
  }
  // A reader's shared lock keeps the loads going and the writers out.
  ASSERT_EQ(flock(other, LOCK_SH), 0);
  {
    TestClockInUse clock;
    EXPECT_EQ(MenuBelow("1"), "\n\nСортировать данные [y/n] ?");
    EXPECT_EQ(WaitClockMs(), 0);
    EXPECT_FALSE(AppendRecords(&DataFile, &kNew, 1));
    EXPECT_EQ(WaitClockMs(), 3000);
  }
  TakeIoStatus();
  close(other);
  EXPECT_EQ(ReadFileBytes("vermola.dat"), before);
  EXPECT_TRUE(AppendRecords(&DataFile, &kNew, 1));
  CloseFile(&DataFile);
  EXPECT_EQ(ReadFileBytes("vermola.dat"), before + DataFileBytes({kNew}));
}

// The holder of the lock, which lets go 2 seconds into the wait.
int Holder = -1;

TEST(DataFile, LockLetGoWithinTheWaitIsTaken) {
  ScopedTempDir dir;
  const std::string before = DataFileBytes({kOld});
  WriteFileBytes("vermola.dat", before);
  Holder = open("vermola.dat", O_RDWR);
  ASSERT_GE(Holder, 0);
  ASSERT_EQ(flock(Holder, LOCK_EX), 0);
  StartScriptedConsole();
  {
    TestClockInUse clock([](int64_t now_ms) {
      if (now_ms == 2000) close(Holder);
    });
    EXPECT_TRUE(AppendRecords(&DataFile, &kNew, 1));
    EXPECT_EQ(WaitClockMs(), 2000);
  }
  EXPECT_EQ(TakeIoStatus(), 0);
  CloseFile(&DataFile);
  EXPECT_EQ(ReadFileBytes("vermola.dat"), before + DataFileBytes({kNew}));
}

TEST(DataFile, AppendFollowsTheNameWhileTheFileIsOpen) {
  struct Case {
    const char* what;
    void (*change)();   // what another program does while the form is open
    std::string after;  // the data file's name's bytes after one append
  };
  const Case cases[] = {
      {"removed: a new file gets the record", [] { ASSERT_EQ(unlink("vermola.dat"), 0); },
       DataFileBytes({kNew})},
      {"replaced: the new file gets the record",
       [] {
         WriteFileBytes("other.dat", DataFileBytes({kOld, kOld}));
         ASSERT_EQ(rename("other.dat", "vermola.dat"), 0);
       },
       DataFileBytes({kOld, kOld, kNew})},
      {"cut short: no gap before the record", [] { ASSERT_EQ(truncate("vermola.dat", 0), 0); },
       DataFileBytes({kNew})},
      {"cut inside a record: the partial one is overwritten",
       [] { ASSERT_EQ(truncate("vermola.dat", 130), 0); }, DataFileBytes({kOld, kNew})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    WriteFileBytes("vermola.dat", DataFileBytes({kOld, kOld, kOld}));
    StartScriptedConsole();
    OpenForAppend(&DataFile);
    ASSERT_EQ(TakeIoStatus(), 0);
    c.change();
    EXPECT_TRUE(AppendRecords(&DataFile, &kNew, 1));
    EXPECT_EQ(TakeIoStatus(), 0);
    CloseFile(&DataFile);
    EXPECT_EQ(ReadFileBytes("vermola.dat"), c.after);
  }
}

}  // namespace
