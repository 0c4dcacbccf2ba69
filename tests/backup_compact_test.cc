// vermola-data backup and compact run as processes on small files: what each leaves and says for
// deleted records at the ends and between, a partial record at the end, an empty and a missing
// file; a backup that would replace a file, or the data file itself; and what check says after.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/records.h"
#include "tests/run_data.h"

namespace {

Applicant Record(uint16_t code, bool deleted = false) {
  return MakeApplicant({.deleted = static_cast<uint8_t>(deleted ? 1 : 0),
                        .code = code,
                        .sec_name = "N" + std::to_string(code)});
}

// A record whose surname's length byte (200) is past its field.
Applicant Damaged() {
  Applicant a = Record(9);
  a.bytes[SecName.offset] = 200;
  return a;
}

mode_t ModeOf(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 ? st.st_mode & 07777 : 0;
}

ino_t InodeOf(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 ? st.st_ino : 0;
}

class BackupAndCompact : public ::testing::Test {
 protected:
  ScopedTempDir dir_;
};

TEST_F(BackupAndCompact, CompactKeepsTheLiveRecordsInTheirOrder) {
  struct Case {
    const char* what;
    std::string before;
    std::string after;
    std::string said;
  };
  const std::string partial(57, 'x');
  const Case cases[] = {
      {"deleted records at both ends and between, and a partial record",
       DataFileBytes({Record(1, true), Record(2), Record(3, true), Record(4), Record(5, true)}) +
           partial,
       DataFileBytes({Record(2), Record(4)}),
       "vermola.dat compacted: 3 deleted records and a partial record of 57 bytes removed, 2 "
       "kept, 429 bytes saved; the positions from record 1 on have changed\n"},
      {"one deleted record at the end", DataFileBytes({Record(1), Record(2), Record(3, true)}),
       DataFileBytes({Record(1), Record(2)}),
       "vermola.dat compacted: 1 deleted record removed, 2 kept, 124 bytes saved\n"},
      {"a partial record alone", DataFileBytes({Record(1)}) + partial, DataFileBytes({Record(1)}),
       "vermola.dat compacted: a partial record of 57 bytes removed, 1 kept, 57 bytes saved\n"},
      {"every record deleted", DataFileBytes({Record(1, true), Record(2, true)}), "",
       "vermola.dat compacted: 2 deleted records removed, 0 kept, 248 bytes saved\n"},
      {"nothing to remove", DataFileBytes({Record(1), Record(2)}),
       DataFileBytes({Record(1), Record(2)}),
       "vermola.dat holds no deleted record and no partial record; nothing to remove\n"},
      {"an empty file", "", "",
       "vermola.dat holds no deleted record and no partial record; nothing to remove\n"},
      // A shared number and a damaged length are no business of compact's: kept byte for byte.
      {"a shared number and a damaged length",
       DataFileBytes({Record(7), Record(8, true), Damaged(), Record(7)}),
       DataFileBytes({Record(7), Damaged(), Record(7)}),
       "vermola.dat compacted: 1 deleted record removed, 3 kept, 124 bytes saved; the positions "
       "from record 2 on have changed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes("vermola.dat", c.before);
    chmod("vermola.dat", 0640);
    const DataResult r = RunData({"compact"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.said);
    EXPECT_EQ(ReadFileBytes("vermola.dat"), c.after);
    EXPECT_EQ(ModeOf("vermola.dat"), 0640u);
    // Check finds on the compacted file what it found on the old one but the deleted records
    // and the partial record.
    EXPECT_EQ(RunData({"check"}).code,
              c.after.find(DataFileBytes({Damaged()})) == std::string::npos ? 0 : 1);
    EXPECT_EQ(NamesStartingWith("vermola.dat.new-"), std::vector<std::string>{});
  }
  // Nothing to remove: the file is not even replaced.
  const ino_t inode = InodeOf("vermola.dat");
  EXPECT_EQ(RunData({"compact"}).code, 0);
  EXPECT_EQ(InodeOf("vermola.dat"), inode);
  // A missing file is not made.
  const DataResult missing = RunData({"compact", "-f", "none.dat"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "vermola-data: none.dat: No such file or directory\n");
  EXPECT_NE(access("none.dat", F_OK), 0);
}

TEST_F(BackupAndCompact, CompactWritesTheBackupFirstWhenAsked) {
  const std::string before = DataFileBytes({Record(1, true), Record(2)}) + "xy";
  WriteFileBytes("vermola.dat", before);
  DataResult r = RunData({"compact", "--backup", "old.dat"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "vermola.dat compacted (its records copied to old.dat first): 1 deleted record and a "
            "partial record of 2 bytes removed, 1 kept, 126 bytes saved; the positions from "
            "record 1 on have changed\n");
  EXPECT_EQ(ReadFileBytes("old.dat"), DataFileBytes({Record(1, true), Record(2)}));
  EXPECT_EQ(ReadFileBytes("vermola.dat"), DataFileBytes({Record(2)}));
  // A backup that may not be written leaves the data file as it was.
  WriteFileBytes("vermola.dat", before);
  r = RunData({"compact", "--backup", "old.dat"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "vermola-data: old.dat exists (--force replaces it); nothing was changed\n");
  EXPECT_EQ(ReadFileBytes("vermola.dat"), before);
  r = RunData({"compact", "--backup", "no/such/dir/old.dat"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "vermola-data: no/such/dir/old.dat: No such file or directory; nothing was changed\n");
  EXPECT_EQ(ReadFileBytes("vermola.dat"), before);
  r = RunData({"compact", "--backup", "vermola.dat"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(ReadFileBytes("vermola.dat"), before);
  // With --force the old backup gives way.
  WriteFileBytes("vermola.dat", DataFileBytes({Record(3), Record(4, true)}));
  r = RunData({"compact", "--backup", "old.dat", "--force"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFileBytes("old.dat"), DataFileBytes({Record(3), Record(4, true)}));
  EXPECT_EQ(ReadFileBytes("vermola.dat"), DataFileBytes({Record(3)}));
}

TEST_F(BackupAndCompact, BackupCopiesTheWholeRecordsAndReplacesOnlyWhenTold) {
  const std::string records = DataFileBytes({Record(1, true), Record(2), Record(3)});
  WriteFileBytes("vermola.dat", records + "partial");
  chmod("vermola.dat", 0604);
  DataResult r = RunData({"backup", "copy.dat"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "vermola.dat: 3 records copied to copy.dat; the partial record at its end (7 bytes) "
            "left out\n");
  EXPECT_EQ(ReadFileBytes("copy.dat"), records);
  EXPECT_EQ(ModeOf("copy.dat"), 0604u);
  EXPECT_EQ(RunData({"check", "-f", "copy.dat"}).code, 0);
  EXPECT_EQ(ReadFileBytes("vermola.dat"), records + "partial");  // only read
  // A damaged record is copied as it is, and check finds the same damage on the copy.
  WriteFileBytes("damaged.dat", DataFileBytes({Record(7), Damaged()}));
  EXPECT_EQ(RunData({"backup", "-f", "damaged.dat", "damaged-copy.dat"}).code, 0);
  EXPECT_EQ(ReadFileBytes("damaged-copy.dat"), DataFileBytes({Record(7), Damaged()}));
  const DataResult original = RunData({"check", "-f", "damaged.dat"});
  const DataResult copy = RunData({"check", "-f", "damaged-copy.dat"});
  EXPECT_EQ(copy.code, 1);
  EXPECT_EQ(copy.out.substr(copy.out.find('\n')), original.out.substr(original.out.find('\n')));

  // An existing file stays as it is unless --force.
  WriteFileBytes("vermola.dat", DataFileBytes({Record(9)}));
  r = RunData({"backup", "copy.dat"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "vermola-data: copy.dat exists (--force replaces it); no copy was made\n");
  EXPECT_EQ(ReadFileBytes("copy.dat"), records);
  r = RunData({"backup", "--force", "copy.dat"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "vermola.dat: 1 record copied to copy.dat\n");
  EXPECT_EQ(ReadFileBytes("copy.dat"), DataFileBytes({Record(9)}));
  // Through a link, the file it reaches is replaced and the link stays.
  ASSERT_EQ(symlink("copy.dat", "link.dat"), 0);
  WriteFileBytes("vermola.dat", DataFileBytes({Record(10)}));
  EXPECT_EQ(RunData({"backup", "--force", "link.dat"}).code, 0);
  EXPECT_EQ(ReadFileBytes("copy.dat"), DataFileBytes({Record(10)}));
  struct stat st;
  ASSERT_EQ(lstat("link.dat", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  // Never the data file, however named; never a directory; an empty file copies as empty.
  ASSERT_EQ(symlink("vermola.dat", "data-link.dat"), 0);
  for (const char* target : {"vermola.dat", "./vermola.dat", "data-link.dat"}) {
    SCOPED_TRACE(target);
    r = RunData({"backup", "--force", target});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("is the data file"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes("vermola.dat"), DataFileBytes({Record(10)}));
  }
  ASSERT_EQ(mkdir("folder", 0755), 0);
  r = RunData({"backup", "--force", "folder"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "vermola-data: folder: is a directory\n");
  WriteFileBytes("empty.dat", "");
  r = RunData({"backup", "-f", "empty.dat", "empty-copy.dat"});
  EXPECT_EQ(r.out, "empty.dat: 0 records copied to empty-copy.dat\n");
  EXPECT_EQ(ReadFileBytes("empty-copy.dat"), "");
  r = RunData({"backup", "-f", "none.dat", "x.dat"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "vermola-data: none.dat: No such file or directory\n");
  EXPECT_NE(access("x.dat", F_OK), 0);
  EXPECT_EQ(NamesStartingWith("copy.dat.new-"), std::vector<std::string>{});
}

// The names in directory, sorted.
std::vector<std::string> NamesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The time a dated copy's name gives (local time), or -1 when it is no such name of vermola.dat.
std::time_t DatedTime(const std::string& name) {
  std::tm when = {};
  char rest = 0;
  if (name.size() != std::string("vermola-2027-01-03T012530.dat").size() ||
      std::sscanf(name.c_str(), "vermola-%4d-%2d-%2dT%2d%2d%2d.da%c", &when.tm_year, &when.tm_mon,
                  &when.tm_mday, &when.tm_hour, &when.tm_min, &when.tm_sec, &rest) != 7 ||
      rest != 't') {
    return -1;
  }
  when.tm_year -= 1900;
  when.tm_mon -= 1;
  when.tm_isdst = -1;
  return std::mktime(&when);
}

// The newest of the names that DatedTime reads, or "".
std::string NewestDated(const std::vector<std::string>& names) {
  std::string newest;
  for (const std::string& name : names) {
    if (DatedTime(name) != -1) newest = std::max(newest, name);
  }
  return newest;
}

TEST_F(BackupAndCompact, BackupKeepsTheNewestDatedCopiesAndNothingElse) {
  const std::string records = DataFileBytes({Record(1), Record(2)});
  WriteFileBytes("vermola.dat", records);
  ASSERT_EQ(mkdir("copies", 0755), 0);
  // Older copies of this data file, and what is not one: another file's copy, names near the
  // pattern, a directory and a link of the pattern, the data file itself under a dated name, and
  // new files of copies in the making (a name of the future's) or of a name not dated. The new
  // file of a copy killed long ago goes.
  const std::vector<std::string> foreign = {"notes.txt",
                                            "other-2020-01-01T000000.dat",
                                            "vermola-2020-01-01T000000.dat.1",
                                            "vermola-2020-1-01T000000.dat",
                                            "vermola-2019-01-01T000000.dat",
                                            "vermola-2018-01-01T000000.dat",
                                            "vermola-2017-01-01T000000.dat",
                                            "vermola-2999-01-01T000000.dat.new-Ab12Cd",
                                            "notes.txt.new-Ab12Cd"};
  for (const char* name :
       {"notes.txt", "other-2020-01-01T000000.dat", "vermola-2020-01-01T000000.dat.1",
        "vermola-2020-1-01T000000.dat", "vermola-2021-01-01T000000.dat",
        "vermola-2022-06-30T235959.dat", "vermola-2999-01-01T000000.dat.new-Ab12Cd",
        "notes.txt.new-Ab12Cd", "vermola-2016-01-01T000000.dat.new-Ab12Cd"}) {
    WriteFileBytes(std::string("copies/") + name, name);
  }
  ASSERT_EQ(mkdir("copies/vermola-2019-01-01T000000.dat", 0755), 0);
  ASSERT_EQ(symlink("../vermola.dat", "copies/vermola-2018-01-01T000000.dat"), 0);
  ASSERT_EQ(link("vermola.dat", "copies/vermola-2017-01-01T000000.dat"), 0);

  const std::time_t before = std::time(nullptr);
  DataResult r = RunData({"backup", "--keep", "2", "copies"});
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> names = NamesIn("copies");
  ASSERT_EQ(names.size(), foreign.size() + 2) << r.out;
  EXPECT_FALSE(std::filesystem::exists("copies/vermola-2016-01-01T000000.dat.new-Ab12Cd"));
  const std::string first = NewestDated(names);  // the newest name sorts last
  EXPECT_GE(DatedTime(first), before) << first;
  EXPECT_LE(DatedTime(first), after) << first;
  EXPECT_EQ(ReadFileBytes("copies/" + first), records);
  EXPECT_EQ(r.out, "vermola.dat: 2 records copied to copies/" + first + "; 1 older copy removed\n");
  EXPECT_FALSE(std::filesystem::exists("copies/vermola-2021-01-01T000000.dat"));
  EXPECT_EQ(ReadFileBytes("copies/vermola-2022-06-30T235959.dat"), "vermola-2022-06-30T235959.dat");

  // Names of this second and the next taken, as by copies made a moment ago: the copy waits for
  // a free second rather than write over one or take a name that sorts before them.
  std::vector<std::string> taken;
  for (std::time_t t = std::time(nullptr); taken.size() < 2; ++t) {
    std::tm when;
    localtime_r(&t, &when);
    char name[64];
    std::strftime(name, sizeof(name), "vermola-%Y-%m-%dT%H%M%S.dat", &when);
    if (name != first) taken.push_back(name);
  }
  for (const std::string& name : taken) WriteFileBytes("copies/" + name, name);
  r = RunData({"backup", "-q", "--keep", "9", "copies"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  for (const std::string& name : taken) EXPECT_EQ(ReadFileBytes("copies/" + name), name);
  names = NamesIn("copies");
  ASSERT_EQ(names.size(), foreign.size() + 5);
  EXPECT_GT(NewestDated(names), taken.back());
  EXPECT_EQ(ReadFileBytes("copies/" + NewestDated(names)), records);

  // --keep 1 leaves the new copy alone of its kind; the rest stays, the data file's link too.
  r = RunData({"backup", "--keep=1", "copies/"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("; 5 older copies removed\n"), std::string::npos) << r.out;
  names = NamesIn("copies");
  ASSERT_EQ(names.size(), foreign.size() + 1);
  const std::string last = NewestDated(names);
  EXPECT_EQ(ReadFileBytes("copies/" + last), records);
  std::vector<std::string> left = names;
  left.erase(std::find(left.begin(), left.end(), last));
  std::vector<std::string> expected = foreign;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_EQ(ReadFileBytes("vermola.dat"), records);

  // A directory that is not there, or not a directory, gets no copy.
  for (const char* directory : {"none", "vermola.dat"}) {
    SCOPED_TRACE(directory);
    r = RunData({"backup", "--keep", "3", directory});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("; no copy was made\n"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists("none"));
  EXPECT_EQ(ReadFileBytes("vermola.dat"), records);
}

}  // namespace
