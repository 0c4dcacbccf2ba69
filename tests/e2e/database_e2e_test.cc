// The road into a database server and back, end to end: vermola-data's --sql script loaded into
// a real PostgreSQL server (started here, in a scratch folder, on a Unix socket only, as the
// user nobody when the tests run as root) with psql -f, and into SQLite with the sqlite3 shell;
// the table copied back out as CSV the way each tool does it and imported again. Every stored
// value of every record comes back equal, but the 0 bytes that a database text cannot hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "data/record/applicant.h"
#include "tests/e2e/postgres_server.h"
#include "tests/support/records.h"

namespace {

namespace fs = std::filesystem;

// Records over every byte value in their texts, deleted ones, shared registration numbers and
// the ends of the number range; *without_zeros gets the same with the 0 bytes taken out.
std::vector<Applicant> TestRecords(std::vector<Applicant>* without_zeros) {
  const TextField texts[] = {SecName, FirstName, Patronymic, School, Address, Speciality};
  std::vector<Applicant> records;
  uint32_t state = 5;
  auto next = [&state](uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  int byte = 0;
  for (int r = 0; r < 40; ++r) {
    const ApplicantFields fields = {.deleted = static_cast<uint8_t>(r % 4 == 1),
                                    .code = static_cast<uint16_t>(r == 0 ? 65535 : 500 + r % 7),
                                    .birth = static_cast<uint16_t>(r == 1 ? 65535 : 1990 + r),
                                    .fin = static_cast<uint16_t>(r == 2 ? 0 : next(65536)),
                                    .medal = static_cast<uint8_t>(r % 3 == 0)};
    Applicant a = MakeApplicant(fields);
    Applicant clean = MakeApplicant(fields);
    for (const TextField& f : texts) {
      std::string value;
      const int length = static_cast<int>(next(f.capacity + 1));
      for (int k = 0; k < length; ++k) value.push_back(static_cast<char>(byte++ % 256));
      SetText(&a, f, value);
      std::erase(value, '\0');
      SetText(&clean, f, value);
    }
    records.push_back(a);
    without_zeros->push_back(clean);
  }
  return records;
}

std::string FileOf(std::vector<Applicant> records) {
  std::sort(records.begin(), records.end(), [](const Applicant& a, const Applicant& b) {
    return std::lexicographical_compare(a.bytes, a.bytes + kApplicantSize, b.bytes,
                                        b.bytes + kApplicantSize);
  });
  std::string bytes;
  for (const Applicant& a : records) bytes.append(reinterpret_cast<const char*>(a.bytes), 124);
  return bytes;
}

class DatabaseE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    data_ = std::string("env LC_ALL=C '") + VERMOLA_DATA_BINARY + "'";  // its messages in English
    records_ = TestRecords(&expected_);
    std::string bytes;
    for (const Applicant& a : records_) bytes.append(reinterpret_cast<const char*>(a.bytes), 124);
    WriteBytes(scratch_.path() / "vermola.dat", bytes);
  }

  // The records of the data file back.dat, made by importing the CSV back.csv, hold every value
  // of the records but their 0 bytes: the same records, in any order, as an export shows them.
  void ExpectEveryValueBack() {
    const Outcome imported = RunIn(scratch_.path(), data_ + " import -f back.dat back.csv");
    ASSERT_EQ(imported.code, 0) << imported.output;
    EXPECT_EQ(imported.output, "40 records added to back.dat\n");
    // In one order, the two files' exports are alike byte for byte.
    WriteBytes(scratch_.path() / "back-sorted.dat", FileOf(ReadRecords("back.dat")));
    WriteBytes(scratch_.path() / "expected.dat", FileOf(expected_));
    const Outcome back = RunIn(scratch_.path(), data_ + " export --all -f back-sorted.dat");
    const Outcome want = RunIn(scratch_.path(), data_ + " export --all -f expected.dat");
    ASSERT_EQ(want.code, 0) << want.output;
    EXPECT_EQ(back.output, want.output);
    EXPECT_EQ(Bytes(scratch_.path() / "back-sorted.dat"), Bytes(scratch_.path() / "expected.dat"));
  }

  std::vector<Applicant> ReadRecords(const std::string& name) {
    const std::string bytes = Bytes(scratch_.path() / name);
    std::vector<Applicant> records(bytes.size() / kApplicantSize);
    for (size_t i = 0; i < records.size(); ++i) {
      std::copy_n(bytes.data() + i * kApplicantSize, kApplicantSize, records[i].bytes);
    }
    return records;
  }

  Scratch scratch_;
  std::string data_;
  std::vector<Applicant> records_;
  std::vector<Applicant> expected_;
};

TEST_F(DatabaseE2e, PostgresqlTakesTheScriptAndGivesEveryValueBack) {
  const fs::path bin = PostgresBin();
  if (bin.empty())
    GTEST_SKIP() << "no PostgreSQL server in /usr/lib/postgresql (Debian: postgresql)";
  if (RunIn("/", "command -v psql").code != 0)
    GTEST_SKIP() << "no psql (Debian: postgresql-client)";
  PostgresServer server(bin, scratch_.path());
  std::string why;
  ASSERT_TRUE(server.Start(&why)) << why;

  const Outcome script = RunIn(scratch_.path(), data_ + " export --all --sql postgresql -o pg.sql");
  ASSERT_EQ(script.code, 0) << script.output;
  // The 0 bytes are left out, and said so.
  EXPECT_NE(script.output.find("vermola-data: warning: 0 bytes, which a database text cannot "
                               "hold, were left out of "),
            std::string::npos)
      << script.output;
  const Outcome load = RunIn(scratch_.path(), server.Psql("-f pg.sql"));
  ASSERT_EQ(load.code, 0) << load.output;
  EXPECT_EQ(RunIn(scratch_.path(), server.Psql("-At -c 'SELECT count(*), count(DISTINCT code) FROM "
                                               "applicants'"))
                .output,
            "40|8\n");
  // A second load into the same database stops at the table that is there, adding nothing.
  EXPECT_NE(RunIn(scratch_.path(), server.Psql("-f pg.sql")).code, 0);

  const Outcome copy =
      RunIn(scratch_.path(),
            server.Psql("-c \"\\copy (SELECT * FROM applicants) TO 'back.csv' CSV HEADER\""));
  ASSERT_EQ(copy.code, 0) << copy.output;
  // PostgreSQL writes its booleans as t and f, which import takes as they are.
  EXPECT_NE(Bytes(scratch_.path() / "back.csv").find(",t,"), std::string::npos);
  // The manual's way, COPY to psql's standard output, gives the same file.
  const Outcome to_stdout = RunIn(
      scratch_.path(),
      server.Psql("-c \"COPY (SELECT * FROM applicants) TO STDOUT CSV HEADER\" > stdout.csv"));
  ASSERT_EQ(to_stdout.code, 0) << to_stdout.output;
  EXPECT_EQ(Bytes(scratch_.path() / "stdout.csv"), Bytes(scratch_.path() / "back.csv"));
  ExpectEveryValueBack();
}

TEST_F(DatabaseE2e, SqliteTakesTheScriptAndGivesEveryValueBack) {
  if (RunIn("/", "command -v sqlite3").code != 0) GTEST_SKIP() << "no sqlite3 (Debian: sqlite3)";
  const Outcome script = RunIn(scratch_.path(), data_ + " export --all --sql sqlite -o lite.sql");
  ASSERT_EQ(script.code, 0) << script.output;
  const Outcome load = RunIn(scratch_.path(), "sqlite3 lite.db < lite.sql");
  ASSERT_EQ(load.code, 0) << load.output;
  EXPECT_EQ(load.output, "");
  EXPECT_NE(RunIn(scratch_.path(), "sqlite3 lite.db < lite.sql").code, 0);
  EXPECT_EQ(RunIn(scratch_.path(), "sqlite3 lite.db 'SELECT count(*) FROM applicants'").output,
            "40\n");

  const Outcome copy =
      RunIn(scratch_.path(), "sqlite3 -csv -header lite.db 'SELECT * FROM applicants' > back.csv");
  ASSERT_EQ(copy.code, 0) << copy.output;
  ExpectEveryValueBack();
}

}  // namespace
