// The file layer's existence test, as the commands use it on the data file.
#include "file/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file/io_status.h"
#include "tests/harness.h"

namespace {

TEST(FileExists, NeedsAFileOpenForReadingAndWriting) {
  ScopedTempDir dir;
  EXPECT_FALSE(FileExists("missing.dat"));
  WriteFileBytes("present.dat", "x");
  EXPECT_TRUE(FileExists("present.dat"));
  mkdir("folder", 0755);
  EXPECT_FALSE(FileExists("folder"));
  // The two false answers above must leave no status pending, or the next FileExists would be
  // false even for a present file.
  EXPECT_EQ(TakeIoStatus(), 0);
}

TEST(FileExists, ReadOnlyFileCountsAsMissing) {
  ScopedTempDir dir;
  WriteFileBytes("readonly.dat", "x");
  chmod("readonly.dat", 0444);
  std::string why_not;
  // Root may write despite mode 0444, so the probe needs an unprivileged run; a non-empty why_not
  // skips the test before the result is read.
  bool missing_and_clear =
      RunUnprivileged([] { return !FileExists("readonly.dat") && TakeIoStatus() == 0; }, &why_not);
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  EXPECT_TRUE(missing_and_clear);
}

TEST(FileExists, PendingStatusMakesItFalseAndIsTaken) {
  ScopedTempDir dir;
  WriteFileBytes("present.dat", "x");
  // The file is there, so only this pending status can turn the answer false.
  FailIo(kIoBadNumber);
  EXPECT_FALSE(FileExists("present.dat"));
  EXPECT_EQ(TakeIoStatus(), 0);
}

}  // namespace
