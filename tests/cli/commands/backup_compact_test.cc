// vermola-data backup and compact run as processes on small files: what each leaves and says for
// deleted records at the ends and between, a partial record at the end, an empty and a missing
// file; a backup that would replace a file, or the data file itself, a directory, a device, a
// FIFO, a socket or another user's link; and what check says after.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/records.h"
#include "tests/support/run_data.h"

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

// What lstat says of a name: its kind, device number and inode, to see that a target was left
// as it was.
struct NameState {
  mode_t type = 0;
  dev_t rdev = 0;
  ino_t inode = 0;
  bool operator==(const NameState&) const = default;
};

NameState StateOf(const char* name) {
  struct stat st;
  if (lstat(name, &st) != 0) return {};
  return {st.st_mode & S_IFMT, st.st_rdev, st.st_ino};
}

TEST_F(BackupAndCompact, OnlyARegularFileIsEverReplacedByACopy) {
  const std::string data = DataFileBytes({Record(1), Record(2, true)});
  WriteFileBytes("vermola.dat", data);
  const std::string only = ", and a backup goes only into a regular file";
  struct Target {
    const char* name;
    std::function<int()> make;  // 0, or the errno of a make that failed
    std::string said;
  };
  const auto made = [](int result) { return result == 0 ? 0 : errno; };
  const Target targets[] = {
      {"folder", [&] { return made(mkdir("folder", 0755)); }, "is a directory" + only},
      {"fifo", [&] { return made(mkfifo("fifo", 0644)); }, "is a FIFO" + only},
      // The device nodes of /dev/null and of a loop device, made here: the machine's /dev is
      // never touched.
      {"null", [&] { return made(mknod("null", S_IFCHR | 0666, makedev(1, 3))); },
       "is a character device" + only},
      {"block", [&] { return made(mknod("block", S_IFBLK | 0600, makedev(7, 200))); },
       "is a block device" + only},
      {"socket",
       [&] {
         const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         struct sockaddr_un address = {};
         address.sun_family = AF_UNIX;
         std::strcpy(address.sun_path, "socket");
         const int bound = bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof(address));
         const int error = bound == 0 ? 0 : errno;
         close(fd);
         return error;
       },
       "is a socket" + only},
      {"to-fifo", [&] { return made(symlink("fifo", "to-fifo")); },
       "is a symbolic link to a FIFO" + only},
      {"to-null", [&] { return made(symlink("null", "to-null")); },
       "is a symbolic link to a character device" + only},
      {"dangling", [&] { return made(symlink("missing.dat", "dangling")); },
       "is a symbolic link that reaches nothing"},
      {"copy.dat.new-1234-AbCdEf", [&] { return 0; },
       "is named as the temporary files of vermola-data are (NAME.new-NUMBER-LETTERS), which a "
       "later run could take for one left by a killed run: choose another name"},
  };
  for (const Target& t : targets) {
    SCOPED_TRACE(t.name);
    if (const int error = t.make(); error != 0) {
      // A device node needs the privilege to make one; the others are always made.
      const std::string name = t.name;
      ASSERT_TRUE(error == EPERM && (name == "null" || name == "block")) << std::strerror(error);
      continue;
    }
    const NameState before = StateOf(t.name);
    const std::vector<std::vector<std::string>> commands = {
        {"backup", t.name},
        {"backup", "--force", t.name},
        {"compact", "--backup", t.name},
        {"compact", "--backup", t.name, "--force"},
    };
    for (const std::vector<std::string>& args : commands) {
      SCOPED_TRACE(args[0] + (args.size() == 3 && args[1] == "--force" ? " --force" : ""));
      const DataResult r = RunData(args);
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err,
                "vermola-data: " + std::string(t.name) + ": " + t.said +
                    (args[0] == "backup" ? "; no copy was made\n" : "; nothing was changed\n"));
      EXPECT_EQ(StateOf(t.name), before) << "the target was replaced";
      EXPECT_EQ(ReadFileBytes("vermola.dat"), data);
    }
  }
  EXPECT_NE(access("missing.dat", F_OK), 0) << "nothing made through a link to nothing";
}

TEST_F(BackupAndCompact, ALinkIsFollowedWithinItsDirectoryOrWhenItIsTheUsersOwn) {
  const std::string data = DataFileBytes({Record(1), Record(2)});
  WriteFileBytes("vermola.dat", data);
  ASSERT_EQ(mkdir("sub", 0755), 0);
  ASSERT_EQ(mkdir("elsewhere", 0755), 0);
  WriteFileBytes("copy.dat", "an old copy");
  WriteFileBytes("elsewhere/victim.dat", "another user's file");
  ASSERT_EQ(symlink("copy.dat", "in-dir"), 0);
  ASSERT_EQ(symlink("../copy.dat", "sub/up"), 0);  // out of its directory, the user's own
  const bool root = geteuid() == 0;
  if (root) {
    // Planted by another user in a directory the user writes in.
    ASSERT_EQ(symlink("../elsewhere/victim.dat", "sub/planted"), 0);
    ASSERT_EQ(lchown("sub/planted", 4001, 4001), 0);
  }
  DataResult r = RunData({"backup", "in-dir"});
  EXPECT_EQ(r.err, "vermola-data: in-dir exists (--force replaces it); no copy was made\n");
  EXPECT_EQ(ReadFileBytes("copy.dat"), "an old copy");
  for (const char* link : {"in-dir", "sub/up"}) {
    SCOPED_TRACE(link);
    WriteFileBytes("copy.dat", "an old copy");
    r = RunData({"backup", "--force", link});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadFileBytes("copy.dat"), data);
    EXPECT_EQ(StateOf(link).type, static_cast<mode_t>(S_IFLNK)) << "the link is still a link";
  }
  if (root) {
    for (const char* command : {"backup", "compact"}) {
      SCOPED_TRACE(command);
      r = std::string(command) == "backup"
              ? RunData({"backup", "--force", "sub/planted"})
              : RunData({"compact", "--backup", "sub/planted", "--force"});
      EXPECT_EQ(r.code, 1);
      EXPECT_NE(r.err.find("sub/planted: is a symbolic link of "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("uid 4001"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("elsewhere/victim.dat, out of its directory, which is followed only for "
                           "a link of your own"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(ReadFileBytes("elsewhere/victim.dat"), "another user's file");
      EXPECT_EQ(StateOf("sub/planted").type, static_cast<mode_t>(S_IFLNK));
    }
  }
  // The user's own link to another file system: the copy, made beside the link's name, could not
  // be renamed there.
  struct stat here;
  struct stat shm;
  char other[] = "/dev/shm/vermola-test-XXXXXX";
  if (stat(".", &here) == 0 && stat("/dev/shm", &shm) == 0 && here.st_dev != shm.st_dev &&
      mkdtemp(other) != nullptr) {
    const std::string far = std::string(other) + "/backup.dat";
    WriteFileBytes(far, "far away");
    ASSERT_EQ(symlink(far.c_str(), "far"), 0);
    r = RunData({"backup", "--force", "far"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "vermola-data: far: is a symbolic link to " + far +
                         " on another file system, where a copy made beside far cannot be "
                         "renamed: name that file itself; no copy was made\n");
    EXPECT_EQ(ReadFileBytes(far), "far away");
    std::filesystem::remove_all(other);
  }
}

TEST_F(BackupAndCompact, CompactNamesItsBackupOnlyWhenItWasMade) {
  const std::string before = DataFileBytes({Record(1, true), Record(2)});
  WriteFileBytes("vermola.dat", before);
  {
    // The lock held by another program for longer than compact waits.
    const int held = open("vermola.dat", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const DataResult r = RunData({"compact", "--backup", "old.dat"});
    close(held);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err,
              "vermola-data: vermola.dat: locked by another program for over 3 seconds; nothing "
              "was changed\n");
    EXPECT_NE(access("old.dat", F_OK), 0);
  }
  // A directory the user may not write in, and a data file the user may not write, of the
  // user's own (another user's could not be given back its owner, which stops compact first).
  ASSERT_EQ(mkdir("closed", 0555), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown("vermola.dat", 65534, 65534), 0);
  }
  std::string why_not;
  const bool held = RunUnprivileged(
      [&] {
        const DataResult closed = RunData({"compact", "--backup", "closed/old.dat"});
        EXPECT_EQ(closed.err,
                  "vermola-data: closed/old.dat: Permission denied; nothing was changed\n");
        chmod("vermola.dat", 0444);
        const DataResult read_only = RunData({"compact", "--backup", "old.dat"});
        EXPECT_EQ(read_only.err,
                  "vermola-data: vermola.dat: Permission denied; nothing was changed\n");
        return closed.code == 1 && read_only.code == 1 && access("old.dat", F_OK) != 0 &&
               ReadFileBytes("vermola.dat") == before;
      },
      &why_not);
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  EXPECT_TRUE(held);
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
  // new files of copies in the making (a name of the future's) or of a name not dated, and a file
  // merely named like a new file (no inode number of its own in its name). The new file of a copy
  // killed long ago goes.
  const std::vector<std::string> foreign = {"notes.txt",
                                            "other-2020-01-01T000000.dat",
                                            "vermola-2020-01-01T000000.dat.1",
                                            "vermola-2020-1-01T000000.dat",
                                            "vermola-2019-01-01T000000.dat",
                                            "vermola-2018-01-01T000000.dat",
                                            "vermola-2017-01-01T000000.dat",
                                            "vermola-2999-01-01T000000.dat.new-Ab12Cd",
                                            "notes.txt.new-Ab12Cd",
                                            "vermola-2016-01-01T000000.dat.new-Ab12Cd"};
  for (const char* name :
       {"notes.txt", "other-2020-01-01T000000.dat", "vermola-2020-01-01T000000.dat.1",
        "vermola-2020-1-01T000000.dat", "vermola-2021-01-01T000000.dat",
        "vermola-2022-06-30T235959.dat", "vermola-2999-01-01T000000.dat.new-Ab12Cd",
        "notes.txt.new-Ab12Cd", "vermola-2016-01-01T000000.dat.new-Ab12Cd"}) {
    WriteFileBytes(std::string("copies/") + name, name);
  }
  WriteFileBytes("copies/left", "killed");
  struct stat made;
  ASSERT_EQ(stat("copies/left", &made), 0);
  const std::string killed =
      "copies/vermola-2016-01-01T000000.dat.new-" + std::to_string(made.st_ino) + "-Ab12Cd";
  ASSERT_EQ(rename("copies/left", killed.c_str()), 0);
  ASSERT_EQ(mkdir("copies/vermola-2019-01-01T000000.dat", 0755), 0);
  ASSERT_EQ(symlink("../vermola.dat", "copies/vermola-2018-01-01T000000.dat"), 0);
  ASSERT_EQ(link("vermola.dat", "copies/vermola-2017-01-01T000000.dat"), 0);

  const std::time_t before = std::time(nullptr);
  DataResult r = RunData({"backup", "--keep", "2", "copies"});
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> names = NamesIn("copies");
  ASSERT_EQ(names.size(), foreign.size() + 2) << r.out;
  EXPECT_FALSE(std::filesystem::exists(killed));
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
