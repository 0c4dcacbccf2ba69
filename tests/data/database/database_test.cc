// The database room under the sanitizers, against a server of the test's own
// (tests/e2e/postgres_server.h): records through COPY into the table and back through the load,
// every value of every CP866 byte, more of them than the load's first block holds; what the table
// cannot hold; a table that is not there; a connection string whose password shows nowhere.
#include "data/database/database.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/table/table.h"
#include "file/io_status.h"
#include "tests/e2e/postgres_server.h"
#include "tests/support/records.h"

namespace {

// Gives a test its own server and an unconnected Database that points at it. A skip or a fatal
// failure in SetUp keeps the test body from running, but TearDown still runs, so it touches only
// the shared table and status and not server_, which may be null.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path bin = PostgresBin();
    if (bin.empty()) GTEST_SKIP() << "no PostgreSQL server (Debian: postgresql)";
    server_ = std::make_unique<PostgresServer>(bin, scratch_.path());
    std::string why;
    ASSERT_TRUE(server_->Start(&why)) << why;
    db_.conninfo = server_->Conninfo();
    db_.program = "vermola_tests";
  }
  void TearDown() override {
    // The loaded table and the I/O status outlive the fixture, so both are cleared here or the
    // next test would inherit them.
    ReleaseTable();
    TakeIoStatus();
  }

  // Members are destroyed in reverse order: db_ first, then the server, and last the scratch
  // directory the server was given.
  Scratch scratch_;
  std::unique_ptr<PostgresServer> server_;
  Database db_;
};

// Records whose texts hold every byte but 0, over and over, at every length their fields take.
std::vector<Applicant> EveryByte(int count) {
  const TextField texts[] = {SecName, FirstName, Patronymic, School, Address, Speciality};
  std::vector<Applicant> records;
  int byte = 1;
  for (int r = 0; r < count; ++r) {
    // The casts wrap on purpose to spread values over the whole range: record 9 has code 71271 -
    // 65536 = 5735, and fin starts again at 0 from record 65536. The flags take many non-zero
    // values, not just 1, so a load that reduced them to yes or no would be caught.
    Applicant a = MakeApplicant({.deleted = static_cast<uint8_t>(r % 7 == 3 ? r % 256 : 0),
                                 .code = static_cast<uint16_t>(r * 7919),
                                 .birth = static_cast<uint16_t>(65535 - r),
                                 .fin = static_cast<uint16_t>(r),
                                 .medal = static_cast<uint8_t>(r % 5 == 0 ? 255 - r % 200 : 0)});
    for (const TextField& f : texts) {
      std::string value;
      // The length runs from 0 up to the full capacity as r grows, and the field's offset staggers
      // the fields of one record against each other.
      for (int k = 0; k < (r + f.offset) % (f.capacity + 1); ++k) {
        value.push_back(static_cast<char>(byte));
        // Steps 1 to 255 and back to 1, as 255 % 255 + 1 is 1. It skips 0, which a text in the
        // database cannot hold.
        byte = byte % 255 + 1;
      }
      SetText(&a, f, value);
    }
    records.push_back(a);
  }
  return records;
}

TEST_F(DatabaseTest, RecordsGoInByCopyAndComeBackInTheirOrderEveryByteEqual) {
  ASSERT_EQ(CreateRecordTable(&db_), TableMade::kMade) << db_.error;
  EXPECT_EQ(CreateRecordTable(&db_), TableMade::kExists);
  // More than the load's first block of 65,536 records, so that it grows on the way.
  const std::vector<Applicant> records = EveryByte(70001);
  // The order matters: the change is opened, the copy runs inside it and is ended, and only then
  // is the change committed.
  ASSERT_TRUE(BeginDatabaseChange(&db_, false)) << db_.error;
  ASSERT_TRUE(BeginCopyIn(&db_)) << db_.error;
  for (size_t at = 0; at < records.size(); at += 1000) {
    // 70001 records make 70 batches of 1000 and a last one of a single record.
    const size_t n = std::min<size_t>(1000, records.size() - at);
    ASSERT_TRUE(PutCopyRecords(&db_, records.data() + at, static_cast<int64_t>(n))) << db_.error;
  }
  ASSERT_TRUE(EndCopyIn(&db_)) << db_.error;
  ASSERT_EQ(CommitDatabaseChange(&db_), Committed::kDone) << db_.error;
  // A second copy of a record already stored, code included, is accepted and loads last.
  ASSERT_TRUE(InsertIntoDatabase(&db_, records[5])) << db_.error;

  ASSERT_TRUE(LoadDatabaseTable(&db_)) << db_.error;
  ASSERT_EQ(Table.Count, records.size() + 1);
  for (size_t i = 0; i < records.size(); ++i) {
    // Compares the whole record, including the bytes behind a short text. The assertion stops at
    // the first difference instead of reporting thousands.
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(Table.Records[i].bytes), kApplicantSize),
              std::string(reinterpret_cast<const char*>(records[i].bytes), kApplicantSize))
        << "record " << i;
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Table.Records[records.size()].bytes),
                        kApplicantSize),
            std::string(reinterpret_cast<const char*>(records[5].bytes), kApplicantSize));
  // The sort's scratch came with the block.
  SortLoadedTable(SortKey::kSecName, true);
  EXPECT_NE(Table.order, nullptr);
  EXPECT_EQ(CountDatabaseRecords(&db_), static_cast<int64_t>(records.size()) + 1);
  EXPECT_EQ(TakeIoStatus(), 0);
}

TEST_F(DatabaseTest, WhatTheTableCannotHoldIsNamedAndNothingOfTheCopyStays) {
  ASSERT_EQ(CreateRecordTable(&db_), TableMade::kMade) << db_.error;
  // The view is given its length of 3, since the 0 byte would otherwise end the text after the a.
  Applicant zero = MakeApplicant({.code = 2, .school = std::string_view("a\0b", 3)});
  Applicant damaged = MakeApplicant({.code = 3});
  // The length byte is set directly, because SetText cuts a value to the capacity and could not
  // produce 26.
  damaged.bytes[Address.offset] = 26;
  const struct {
    Applicant record;
    const char* why;
  } cases[] = {
      {MakeApplicant({.code = 1, .sec_name = "Иванов"}), ""},
      {zero, "school holds a 0 byte, which a text of the database cannot hold"},
      {damaged, "address has a length byte of 26, over its capacity 25"},
  };
  // An empty reason means the record can be stored. The check needs only the record, not the
  // database.
  for (const auto& c : cases) EXPECT_EQ(WhyDatabaseCannotHold(c.record), c.why);

  ASSERT_TRUE(BeginDatabaseChange(&db_, false));
  ASSERT_TRUE(BeginCopyIn(&db_));
  // A storable record goes ahead of the bad one, so the count at the end shows that the good half
  // of a refused batch is not kept either.
  const Applicant both[] = {cases[0].record, zero};
  EXPECT_FALSE(PutCopyRecords(&db_, both, 2));
  EXPECT_NE(db_.error.find("school holds a 0 byte"), std::string::npos) << db_.error;
  TakeIoStatus();
  AbandonDatabaseChange(&db_);
  EXPECT_FALSE(InsertIntoDatabase(&db_, damaged));
  TakeIoStatus();
  EXPECT_EQ(CountDatabaseRecords(&db_), 0) << db_.error;
}

TEST_F(DatabaseTest, ATableNotMadeIsNoRecordsAtAllAndSaysHowToMakeIt) {
  // A failed call leaves its status pending, so it is taken after each one to tie the code to the
  // call that set it.
  EXPECT_FALSE(RecordTableThere(&db_));
  EXPECT_EQ(TakeIoStatus(), kIoFileNotFound);
  EXPECT_FALSE(LoadDatabaseTable(&db_));
  EXPECT_EQ(TakeIoStatus(), kIoFileNotFound);
  EXPECT_NE(db_.error.find("there is no table applicants (vermola-data database init makes it)"),
            std::string::npos)
      << db_.error;
  Applicant found{};
  EXPECT_EQ(FindLiveInDatabase(&db_, 1, &found), kDatabaseFailed);
  EXPECT_EQ(TakeIoStatus(), kIoFileNotFound);
  EXPECT_EQ(Table.Count, 0u);
}

TEST_F(DatabaseTest, AConnectionStringsPasswordShowsInNoReason) {
  constexpr char kSecret[] = "S3cret-Word";
  // The first two strings are well formed and fail on connecting, for a missing database and a
  // missing server. The last two are malformed and fail while being parsed, where an error text
  // might quote part of its input.
  for (const std::string& conninfo :
       {server_->Conninfo() + " password=" + kSecret + " dbname=nothere",
        "host=" + scratch_.path().string() + "/none password=" + kSecret,
        std::string("password ") + kSecret + " host",
        std::string("postgresql://u:") + kSecret + "@/x?host=%zz"}) {
    SCOPED_TRACE(conninfo);
    // A new Database for each string, so that no connection or error text carries over from the
    // one before.
    Database db;
    db.conninfo = conninfo;
    EXPECT_FALSE(ConnectDatabase(&db));
    EXPECT_NE(TakeIoStatus(), 0);
    EXPECT_FALSE(db.error.empty());
    EXPECT_EQ(db.error.find(kSecret), std::string::npos) << db.error;
  }
}

}  // namespace
