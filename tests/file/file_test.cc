// The file layer's existence test, as the commands use it on the data file, and the reason that
// the status keeps beside its code.
#include "file/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file/io_status.h"
#include "tests/support/harness.h"

namespace {

TEST(FileExists, NeedsAFileOpenForReadingAndWriting) {
  ScopedTempDir dir;
  EXPECT_FALSE(FileExists("missing.dat"));
  WriteFileBytes("present.dat", "x");
  EXPECT_TRUE(FileExists("present.dat"));
  mkdir("folder", 0755);
  EXPECT_FALSE(FileExists("folder"));
  EXPECT_EQ(TakeIoStatus(), 0);
}

TEST(FileExists, ReadOnlyFileCountsAsMissing) {
  ScopedTempDir dir;
  WriteFileBytes("readonly.dat", "x");
  chmod("readonly.dat", 0444);
  std::string why_not;
  bool missing_and_clear =
      RunUnprivileged([] { return !FileExists("readonly.dat") && TakeIoStatus() == 0; }, &why_not);
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  EXPECT_TRUE(missing_and_clear);
}

TEST(FileExists, PendingStatusMakesItFalseAndIsTaken) {
  ScopedTempDir dir;
  WriteFileBytes("present.dat", "x");
  FailIo(kIoBadNumber);
  EXPECT_FALSE(FileExists("present.dat"));
  EXPECT_EQ(TakeIoStatus(), 0);
}

// The system's reason of the first failure stays with its code, whatever fails after it, until
// the status is taken.
TEST(IoStatus, KeepsTheSystemsReasonOfTheFirstFailure) {
  ScopedTempDir dir;
  File missing;
  AssignPath(&missing, "missing.dat");
  OpenExisting(&missing, 1);
  FailIo(kIoWriteFault, ENOSPC);  // a later failure changes nothing
  IoFailure failure = TakeIoFailure();
  EXPECT_EQ(failure.status, kIoFileNotFound);
  EXPECT_EQ(failure.error, ENOENT);
  EXPECT_EQ(TakeIoFailure().status, 0);

  mkdir("folder", 0755);
  File folder;
  AssignPath(&folder, "folder", /*read_only=*/true);
  OpenExisting(&folder, 1);
  failure = TakeIoFailure();
  EXPECT_EQ(failure.status, kIoAccessDenied);
  EXPECT_EQ(failure.error, EISDIR);

  FailIo(kIoBadNumber);  // not a system call: no reason
  EXPECT_EQ(TakeIoFailure().error, 0);
  FailIo(IoFailure{kIoDeviceFault, EIO});  // put back as taken
  EXPECT_EQ(TakeIoStatus(), kIoDeviceFault);
}

}  // namespace
