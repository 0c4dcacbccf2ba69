#include "data/database/database.h"

#include <dlfcn.h>
#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "data/table/table.h"
#include "file/io_status.h"
#include "text/cp866.h"

namespace {

// libpq is loaded when a database is first asked for, not linked: a program that keeps its records
// in the data file starts without it and the libraries it brings (TLS, Kerberos, LDAP), as fast
// and as small as it always did. Each function is reached through a pointer of its own type.
#define VERMOLA_LIBPQ_FUNCTIONS(X) \
  X(PQclear)                       \
  X(PQcmdStatus)                   \
  X(PQcmdTuples)                   \
  X(PQconnectdbParams)             \
  X(PQconninfoFree)                \
  X(PQconninfoParse)               \
  X(PQconsumeInput)                \
  X(PQdb)                          \
  X(PQerrorMessage)                \
  X(PQfinish)                      \
  X(PQflush)                       \
  X(PQfreemem)                     \
  X(PQgetCopyData)                 \
  X(PQgetResult)                   \
  X(PQgetlength)                   \
  X(PQgetvalue)                    \
  X(PQhost)                        \
  X(PQisBusy)                      \
  X(PQntuples)                     \
  X(PQparameterStatus)             \
  X(PQport)                        \
  X(PQputCopyData)                 \
  X(PQputCopyEnd)                  \
  X(PQresultErrorField)            \
  X(PQresultErrorMessage)          \
  X(PQresultStatus)                \
  X(PQsendQuery)                   \
  X(PQsendQueryParams)             \
  X(PQsetnonblocking)              \
  X(PQsocket)                      \
  X(PQstatus)                      \
  X(PQtransactionStatus)

namespace lib {
// NOLINTNEXTLINE(bugprone-macro-parentheses): name is declared, which no parentheses may hold
#define VERMOLA_LIBPQ_POINTER(name) decltype(&::name) name = nullptr;
VERMOLA_LIBPQ_FUNCTIONS(VERMOLA_LIBPQ_POINTER)
#undef VERMOLA_LIBPQ_POINTER
}  // namespace lib

// The library's name as the system's loader has it (Debian: libpq5).
constexpr char kLibpq[] = "libpq.so.5";

// Loads libpq once; false, with *why set, when it cannot be had.
bool LoadLibpq(std::string* why) {
  static bool loaded = false;
  static std::string failure;
  if (loaded) return true;
  if (!failure.empty()) {
    *why = failure;
    return false;
  }
  void* library = dlopen(kLibpq, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    failure = std::string("the PostgreSQL client library ") + kLibpq +
              " cannot be loaded (Debian: libpq5)";
    *why = failure;
    return false;
  }
#define VERMOLA_LIBPQ_LOAD(name)                                          \
  lib::name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
  if (lib::name == nullptr) failure = std::string(kLibpq) + " lacks " + #name;
  VERMOLA_LIBPQ_FUNCTIONS(VERMOLA_LIBPQ_LOAD)
#undef VERMOLA_LIBPQ_LOAD
  if (!failure.empty()) {
    *why = failure;
    return false;
  }
  loaded = true;
  return true;
}

// How long a statement may go without a byte from the server, and a connection be in the making,
// before they are given up.
constexpr int kAnswerMs = 8000;
constexpr char kConnectSeconds[] = "3";
// COPY's rows go to the server in pieces of about this size.
constexpr size_t kCopyPieceBytes = size_t{1} << 18;

struct ResultFree {
  void operator()(PGresult* r) const { lib::PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// The columns of a record, in the order that every statement and COPY here uses.
constexpr char kColumns[] =
    "code, secname, firstname, patronymic, birth, school, fin, address, medal, speciality, "
    "deleted";
constexpr int kColumnCount = 11;

// What a column holds, in kColumns' order.
enum class Kind : uint8_t { kNumber, kText, kFlag };
struct ColumnField {
  Kind kind;
  int offset;
  int capacity;  // of a text
  const char* name;
};
constexpr ColumnField kFields[kColumnCount] = {
    {Kind::kNumber, Code.offset, 0, "code"},
    {Kind::kText, SecName.offset, SecName.capacity, "secname"},
    {Kind::kText, FirstName.offset, FirstName.capacity, "firstname"},
    {Kind::kText, Patronymic.offset, Patronymic.capacity, "patronymic"},
    {Kind::kNumber, Birth.offset, 0, "birth"},
    {Kind::kText, School.offset, School.capacity, "school"},
    {Kind::kNumber, Fin.offset, 0, "fin"},
    {Kind::kText, Address.offset, Address.capacity, "address"},
    {Kind::kFlag, Medal.offset, 0, "medal"},
    {Kind::kText, Speciality.offset, Speciality.capacity, "speciality"},
    {Kind::kFlag, Deleted.offset, 0, "deleted"},
};

// The table, its checks and its index. A text's check converts it to CP866, which fails on a
// character that CP866 lacks, and counts its bytes there, one a character.
constexpr char kCreateTable[] = R"sql(
CREATE TABLE applicants (
    position bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    code integer NOT NULL CHECK (code BETWEEN 0 AND 65535),
    secname text NOT NULL CHECK (octet_length(convert_to(secname, 'WIN866')) <= 20),
    firstname text NOT NULL CHECK (octet_length(convert_to(firstname, 'WIN866')) <= 10),
    patronymic text NOT NULL CHECK (octet_length(convert_to(patronymic, 'WIN866')) <= 15),
    birth integer NOT NULL CHECK (birth BETWEEN 0 AND 65535),
    school text NOT NULL CHECK (octet_length(convert_to(school, 'WIN866')) <= 25),
    fin integer NOT NULL CHECK (fin BETWEEN 0 AND 65535),
    address text NOT NULL CHECK (octet_length(convert_to(address, 'WIN866')) <= 25),
    medal smallint NOT NULL DEFAULT 0 CHECK (medal BETWEEN 0 AND 255),
    speciality text NOT NULL CHECK (octet_length(convert_to(speciality, 'WIN866')) <= 15),
    deleted smallint NOT NULL DEFAULT 0 CHECK (deleted BETWEEN 0 AND 255)
);
CREATE INDEX applicants_live_code ON applicants (code, position) WHERE deleted = 0;
COMMENT ON TABLE applicants IS 'The applicants of vermola, one row a record, in the order of position.';
COMMENT ON COLUMN applicants.position IS 'The order of the records: a record''s place among all records, deleted ones included.';
COMMENT ON COLUMN applicants.code IS 'The registration number, which applicants may share.';
COMMENT ON COLUMN applicants.medal IS '0: no medal; any other value: a medal.';
COMMENT ON COLUMN applicants.deleted IS '0: a live record; any other value: deleted.')sql";

// The binary COPY format's signature, flags and header extension length.
constexpr char kCopySignature[] = "PGCOPY\n\377\r\n";
constexpr size_t kCopyHeaderBytes = 11 + 4 + 4;

std::string OneLine(std::string_view text) {
  std::string line;
  bool blank = false;
  for (char c : text) {
    if (c == '\n' || c == '\t' || c == '\r') {
      blank = true;
      continue;
    }
    if (blank && !line.empty()) line.push_back(' ');
    blank = false;
    line.push_back(c);
  }
  return line;
}

// "database d on socket /run/postgresql/.s.PGSQL.5432" or "database d on host h port 5432".
std::string PlaceOf(PGconn* c) {
  const char* host = lib::PQhost(c);
  const char* port = lib::PQport(c);
  const char* name = lib::PQdb(c);
  const std::string h = host != nullptr ? host : "";
  const std::string p = port != nullptr && port[0] != '\0' ? port : "5432";
  std::string place = "database " + std::string(name != nullptr ? name : "?") + " on ";
  if (h.empty() || h[0] == '/' || h[0] == '@') {
    place += "socket " + (h.empty() ? std::string("/var/run/postgresql") : h) + "/.s.PGSQL." + p;
  } else {
    place += "host " + h + " port " + p;
  }
  return place;
}

bool Fail(Database* db, std::string reason, int status = kIoDeviceFault) {
  db->error = std::move(reason);
  FailIo(status);
  return false;
}

// The connection is of no more use: dropped, so that the next call connects again.
bool Lost(Database* db, std::string_view what) {
  std::string reason = db->place + ": " + std::string(what);
  if (db->connection != nullptr) {
    const std::string said = OneLine(lib::PQerrorMessage(db->connection));
    if (!said.empty() && what.empty()) reason = db->place + ": " + said;
    lib::PQfinish(db->connection);
    db->connection = nullptr;
  }
  return Fail(db, reason);
}

// Waits until the connection's socket can be written (write) or read; false when the server has
// given no sign for kAnswerMs.
bool WaitForSocket(PGconn* c, bool write) {
  pollfd p{lib::PQsocket(c), static_cast<short>(write ? POLLOUT : POLLIN), 0};
  for (;;) {
    const int n = poll(&p, 1, kAnswerMs);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

constexpr char kSilent[] = "the server gave no answer for 8 seconds; the connection is dropped";

// Hands everything queued to the server.
bool Flush(Database* db) {
  for (;;) {
    const int r = lib::PQflush(db->connection);
    if (r == 0) return true;
    if (r < 0) return Lost(db, "");
    if (!WaitForSocket(db->connection, true)) return Lost(db, kSilent);
  }
}

// Reads from the server until a result can be had without waiting.
bool AwaitResult(Database* db) {
  while (lib::PQisBusy(db->connection)) {
    if (!WaitForSocket(db->connection, false)) return Lost(db, kSilent);
    if (lib::PQconsumeInput(db->connection) == 0) return Lost(db, "");
  }
  return true;
}

// The reason of a statement that the server refused.
bool Refused(Database* db, const PGresult* r) {
  if (db->connection != nullptr && lib::PQstatus(db->connection) != CONNECTION_OK)
    return Lost(db, "");
  const char* state = lib::PQresultErrorField(r, PG_DIAG_SQLSTATE);
  const char* primary = lib::PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
  if (state != nullptr && std::strcmp(state, "42P01") == 0) {
    return Fail(db,
                db->place + ": there is no table applicants (vermola-data database init makes it)",
                kIoFileNotFound);
  }
  std::string reason =
      db->place + ": " + OneLine(primary != nullptr ? primary : lib::PQresultErrorMessage(r));
  if (const char* detail = lib::PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL); detail != nullptr) {
    reason += " (" + OneLine(detail) + ")";
  }
  return Fail(db, reason);
}

// The results that follow the first, up to the end of the statement; false when the connection
// failed meanwhile or one of them is a failure.
bool DrainResults(Database* db) {
  for (;;) {
    if (!AwaitResult(db)) return false;
    Result more(lib::PQgetResult(db->connection));
    if (more == nullptr) return true;
    const ExecStatusType status = lib::PQresultStatus(more.get());
    if (status == PGRES_FATAL_ERROR) return Refused(db, more.get());
  }
}

// Runs one statement with text parameters and text results; its result, or null with the failure
// said (the connection dropped when it was lost).
Result Run(Database* db, const char* sql, const std::vector<std::string>& params = {}) {
  if (db->connection == nullptr) {
    Fail(db, db->place + ": not connected");
    return nullptr;
  }
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const std::string& p : params) values.push_back(p.c_str());
  if (lib::PQsendQueryParams(db->connection, sql, static_cast<int>(values.size()), nullptr,
                             values.data(), nullptr, nullptr, 0) == 0) {
    Lost(db, "");
    return nullptr;
  }
  if (!Flush(db) || !AwaitResult(db)) return nullptr;
  Result result(lib::PQgetResult(db->connection));
  if (result == nullptr) {
    Lost(db, "");
    return nullptr;
  }
  const ExecStatusType status = lib::PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    Refused(db, result.get());
    DrainResults(db);
    return nullptr;
  }
  if (!DrainResults(db)) return nullptr;
  return result;
}

bool RunOk(Database* db, const char* sql, const std::vector<std::string>& params = {}) {
  return Run(db, sql, params) != nullptr;
}

// A number of the result, as the server wrote it in decimal.
int64_t NumberAt(const PGresult* r, int row, int column) {
  return std::strtoll(lib::PQgetvalue(r, row, column), nullptr, 10);
}

// UTF-8 of a text column into the record's text field: false when it is no text of the field.
bool PutText(const char* utf8, size_t size, const ColumnField& f, Applicant* a) {
  char cp866_bytes[128];
  if (size > sizeof(cp866_bytes)) return false;
  const cp866::Utf8Prefix done = cp866::FromUtf8Prefix(std::string_view(utf8, size), cp866_bytes);
  if (done.read != size || done.written > static_cast<size_t>(f.capacity)) return false;
  a->bytes[f.offset] = static_cast<uint8_t>(done.written);
  std::memcpy(a->bytes + f.offset + 1, cp866_bytes, done.written);
  return true;
}

// The record of row's columns from first on, in kColumns' order, as text.
bool RecordOfResult(const PGresult* r, int row, int first, Applicant* a) {
  *a = Applicant{};
  for (int i = 0; i < kColumnCount; ++i) {
    const ColumnField& f = kFields[i];
    const char* value = lib::PQgetvalue(r, row, first + i);
    if (f.kind == Kind::kText) {
      if (!PutText(value, static_cast<size_t>(lib::PQgetlength(r, row, first + i)), f, a))
        return false;
      continue;
    }
    const int64_t n = std::strtoll(value, nullptr, 10);
    if (f.kind == Kind::kNumber) {
      if (n < 0 || n > 65535) return false;
      SetNumber(a, NumberField{f.offset}, static_cast<uint16_t>(n));
    } else {
      if (n < 0 || n > 255) return false;
      a->bytes[f.offset] = static_cast<uint8_t>(n);
    }
  }
  return true;
}

// The record's values as the text parameters of an INSERT, in kColumns' order.
std::vector<std::string> ParamsOf(const Applicant& a) {
  std::vector<std::string> params;
  params.reserve(kColumnCount);
  for (const ColumnField& f : kFields) {
    switch (f.kind) {
      case Kind::kNumber:
        params.push_back(std::to_string(GetNumber(a, NumberField{f.offset})));
        break;
      case Kind::kFlag:
        params.push_back(std::to_string(a.bytes[f.offset]));
        break;
      case Kind::kText:
        params.push_back(cp866::ToUtf8(GetText(a, TextField{f.offset, f.capacity})));
        break;
    }
  }
  return params;
}

bool BadRecordFromServer(Database* db) {
  return Fail(db, db->place + ": a row of applicants holds a value that no record can hold");
}

uint32_t ReadBig32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | u[3];
}
uint16_t ReadBig16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>((u[0] << 8) | u[1]);
}
char* PutBig32(uint32_t v, char* out) {
  out[0] = static_cast<char>(v >> 24);
  out[1] = static_cast<char>(v >> 16);
  out[2] = static_cast<char>(v >> 8);
  out[3] = static_cast<char>(v);
  return out + 4;
}
char* PutBig16(uint16_t v, char* out) {
  out[0] = static_cast<char>(v >> 8);
  out[1] = static_cast<char>(v);
  return out + 2;
}

// Reads the rows of a binary COPY as the server sends them, a message at a time, into the load.
struct CopyOutReader {
  bool header_read = false;
  bool ended = false;
  bool no_room = false;  // the table's block could not grow
  std::string carry;     // the start of a row whose message ended before it

  // Takes the bytes of one message; false when they are not rows of records.
  bool Take(const char* data, size_t size, TableLoad* load) {
    if (!carry.empty()) {
      carry.append(data, size);
      std::string bytes;
      bytes.swap(carry);
      return TakeWhole(bytes.data(), bytes.size(), load);
    }
    return TakeWhole(data, size, load);
  }

  bool TakeWhole(const char* data, size_t size, TableLoad* load) {
    size_t at = 0;
    if (!header_read) {
      if (size < kCopyHeaderBytes) {
        carry.assign(data, size);
        return true;
      }
      if (std::memcmp(data, kCopySignature, 11) != 0) return false;
      const uint32_t extension = ReadBig32(data + 15);
      if (size < kCopyHeaderBytes + extension) {
        carry.assign(data, size);
        return true;
      }
      at = kCopyHeaderBytes + extension;
      header_read = true;
    }
    while (at < size) {
      const size_t row = RowBytes(data + at, size - at);
      if (row == 0) {  // a row that goes on in the next message
        carry.assign(data + at, size - at);
        return true;
      }
      if (ended) return false;
      if (row == 2) {  // the trailer
        ended = true;
        at += 2;
        continue;
      }
      Applicant* a = NextLoadedRecord(load);
      if (a == nullptr) {
        no_room = true;
        return false;
      }
      if (!PutRow(data + at, a)) return false;
      at += row;
    }
    return true;
  }

  // The bytes of the row or trailer at data when all of them are there, else 0.
  static size_t RowBytes(const char* data, size_t size) {
    if (size < 2) return 0;
    const auto fields = static_cast<int16_t>(ReadBig16(data));
    if (fields == -1) return 2;
    size_t at = 2;
    for (int i = 0; i < fields; ++i) {
      if (size - at < 4) return 0;
      const auto length = static_cast<int32_t>(ReadBig32(data + at));
      at += 4;
      if (length < 0) continue;
      if (size - at < static_cast<size_t>(length)) return 0;
      at += static_cast<size_t>(length);
    }
    return at;
  }

  static bool PutRow(const char* data, Applicant* a) {
    if (static_cast<int16_t>(ReadBig16(data)) != kColumnCount) return false;
    const char* p = data + 2;
    for (const ColumnField& f : kFields) {
      const auto length = static_cast<int32_t>(ReadBig32(p));
      p += 4;
      if (length < 0) return false;
      switch (f.kind) {
        case Kind::kNumber: {
          if (length != 4) return false;
          const uint32_t n = ReadBig32(p);
          if (n > 65535) return false;
          SetNumber(a, NumberField{f.offset}, static_cast<uint16_t>(n));
          break;
        }
        case Kind::kFlag: {
          if (length != 2) return false;
          const uint16_t n = ReadBig16(p);
          if (n > 255) return false;
          a->bytes[f.offset] = static_cast<uint8_t>(n);
          break;
        }
        case Kind::kText:
          if (!PutText(p, static_cast<size_t>(length), f, a)) return false;
          break;
      }
      p += length;
    }
    return true;
  }
};

// The COPY rows on their way to the server.
std::string CopyInBuffer;

bool SendCopyBuffer(Database* db) {
  if (CopyInBuffer.empty()) return true;
  for (;;) {
    const int r = lib::PQputCopyData(db->connection, CopyInBuffer.data(),
                                     static_cast<int>(CopyInBuffer.size()));
    if (r == 1) break;
    if (r < 0) return Lost(db, "");
    if (!WaitForSocket(db->connection, true)) return Lost(db, kSilent);
    if (lib::PQflush(db->connection) < 0) return Lost(db, "");
  }
  CopyInBuffer.clear();
  // libpq grows its own buffer rather than wait for a server that reads slower than the rows
  // come: what it holds is handed over before the next piece is made, so that memory stays that
  // of one piece however many rows go.
  return Flush(db);
}

// Ends a COPY into the table with a failure, so that none of its rows is kept, and reads the
// server's answer; the change it is in is then to be abandoned.
void AbortCopyIn(Database* db) {
  CopyInBuffer.clear();
  if (lib::PQputCopyEnd(db->connection, "a record that the table cannot hold") < 0 || !Flush(db)) {
    DisconnectDatabase(db);
    return;
  }
  for (;;) {
    if (!AwaitResult(db)) return;
    Result more(lib::PQgetResult(db->connection));
    if (more == nullptr) return;
  }
}

}  // namespace

Database::~Database() { DisconnectDatabase(this); }

void DisconnectDatabase(Database* db) {
  if (db->connection != nullptr) lib::PQfinish(db->connection);
  db->connection = nullptr;
}

bool ConnectDatabase(Database* db) {
  if (IoStatusPending()) return false;
  if (db->connection != nullptr) {
    // A server that has stopped or closed the connection has said so on the socket: reading what
    // waits there finds it out without a round trip.
    // A connection in a change of ours stays, as it is, to the change's end.
    if (lib::PQstatus(db->connection) == CONNECTION_OK &&
        lib::PQconsumeInput(db->connection) != 0 &&
        lib::PQstatus(db->connection) == CONNECTION_OK) {
      const PGTransactionStatusType state = lib::PQtransactionStatus(db->connection);
      if (state == PQTRANS_IDLE || state == PQTRANS_INTRANS || state == PQTRANS_INERROR) {
        return true;
      }
    }
    DisconnectDatabase(db);
  }
  db->place = "the database server";
  if (std::string why; !LoadLibpq(&why)) return Fail(db, why);
  const std::string& conninfo = db->conninfo;
  // libpq's own message on a string it cannot read may quote a piece of it, the password too.
  if (conninfo.find('=') != std::string::npos || conninfo.starts_with("postgresql://") ||
      conninfo.starts_with("postgres://")) {
    char* why = nullptr;
    PQconninfoOption* options = lib::PQconninfoParse(conninfo.c_str(), &why);
    if (why != nullptr) lib::PQfreemem(why);
    if (options == nullptr) {
      return Fail(db,
                  "VERMOLA_DATABASE is not a connection string that libpq reads (a "
                  "postgresql:// URI or key=value words)");
    }
    lib::PQconninfoFree(options);
  }
  const char* timeout = std::getenv("PGCONNECT_TIMEOUT");
  const bool own_timeout = timeout == nullptr || timeout[0] == '\0';
  // Earlier words give way to those of the string, later ones win over them: the string may set
  // its own timeout and name, but the texts are always UTF-8.
  const char* keys[] = {"connect_timeout", "fallback_application_name", "dbname", "client_encoding",
                        nullptr};
  const char* values[] = {kConnectSeconds, db->program.empty() ? "vermola" : db->program.c_str(),
                          conninfo.c_str(), "UTF8", nullptr};
  const int from = own_timeout ? 0 : 1;
  PGconn* c = lib::PQconnectdbParams(keys + from, values + from, /*expand_dbname=*/1);
  if (c == nullptr) return Fail(db, "the database server: memory is short");
  if (lib::PQstatus(c) != CONNECTION_OK) {
    const std::string said = OneLine(lib::PQerrorMessage(c));
    lib::PQfinish(c);
    return Fail(db, "cannot connect to the database server: " + said);
  }
  db->place = PlaceOf(c);
  db->connection = c;
  if (lib::PQsetnonblocking(c, 1) != 0) return Lost(db, "");
  // A lock is waited for as the data file's is.
  return RunOk(db, "SET lock_timeout = '3s'");
}

TableMade CreateRecordTable(Database* db) {
  if (!ConnectDatabase(db)) return TableMade::kFailed;
  const char* encoding = lib::PQparameterStatus(db->connection, "server_encoding");
  if (encoding == nullptr || std::strcmp(encoding, "UTF8") != 0) {
    Fail(db, db->place + ": its texts are " + std::string(encoding != nullptr ? encoding : "?") +
                 ", not UTF8 (createdb -E UTF8 makes a database for the table)");
    return TableMade::kFailed;
  }
  if (!BeginDatabaseChange(db, false)) return TableMade::kFailed;
  Result exists = Run(db, "SELECT to_regclass('applicants') IS NOT NULL");
  if (exists == nullptr) {
    AbandonDatabaseChange(db);
    return TableMade::kFailed;
  }
  if (lib::PQgetvalue(exists.get(), 0, 0)[0] == 't') {
    AbandonDatabaseChange(db);
    return TableMade::kExists;
  }
  // The statements are constants; the simple protocol runs them one after another.
  if (lib::PQsendQuery(db->connection, kCreateTable) == 0) {
    Lost(db, "");
    return TableMade::kFailed;
  }
  if (!Flush(db) || !DrainResults(db)) {
    AbandonDatabaseChange(db);
    return TableMade::kFailed;
  }
  return CommitDatabaseChange(db) == Committed::kDone ? TableMade::kMade : TableMade::kFailed;
}

bool RecordTableThere(Database* db) {
  if (!ConnectDatabase(db)) return false;
  Result there = Run(db, "SELECT to_regclass('applicants') IS NOT NULL");
  if (there == nullptr) return false;
  if (lib::PQgetvalue(there.get(), 0, 0)[0] == 't') return true;
  return Fail(db,
              db->place + ": there is no table applicants (vermola-data database init makes it)",
              kIoFileNotFound);
}

bool LoadDatabaseTable(Database* db) {
  ReleaseTable();
  if (!ConnectDatabase(db)) return false;
  const std::string sql = std::string("COPY (SELECT ") + kColumns +
                          " FROM applicants ORDER BY position) TO STDOUT (FORMAT binary)";
  if (lib::PQsendQuery(db->connection, sql.c_str()) == 0) return Lost(db, "");
  if (!Flush(db) || !AwaitResult(db)) return false;
  Result started(lib::PQgetResult(db->connection));
  if (started == nullptr) return Lost(db, "");
  if (lib::PQresultStatus(started.get()) != PGRES_COPY_OUT) {
    Refused(db, started.get());
    DrainResults(db);
    return false;
  }
  TableLoad load;
  CopyOutReader reader;
  for (;;) {
    char* row = nullptr;
    const int n = lib::PQgetCopyData(db->connection, &row, /*async=*/1);
    if (n > 0) {
      const bool taken = reader.Take(row, static_cast<size_t>(n), &load);
      lib::PQfreemem(row);
      if (!taken) {
        // Given up in the middle: the rest of the rows go with the connection.
        DisconnectDatabase(db);
        return reader.no_room ? Fail(db, "memory is short for the records", kIoOutOfMemory)
                              : BadRecordFromServer(db);
      }
      continue;
    }
    if (n == -1) break;
    if (n < -1) return Lost(db, "");
    if (!WaitForSocket(db->connection, false)) return Lost(db, kSilent);
    if (lib::PQconsumeInput(db->connection) == 0) return Lost(db, "");
  }
  if (!AwaitResult(db)) return false;
  Result ended(lib::PQgetResult(db->connection));
  if (ended == nullptr) return Lost(db, "");
  if (lib::PQresultStatus(ended.get()) != PGRES_COMMAND_OK) {
    Refused(db, ended.get());
    DrainResults(db);
    return false;
  }
  if (!DrainResults(db)) return false;
  if (!reader.ended || !reader.carry.empty()) return BadRecordFromServer(db);
  if (!FinishTableLoad(&load)) return Fail(db, "memory is short for the records", kIoOutOfMemory);
  return true;
}

int64_t FindLiveInDatabase(Database* db, uint16_t code, Applicant* record) {
  if (!ConnectDatabase(db)) return kDatabaseFailed;
  const std::string sql = std::string("SELECT position, ") + kColumns +
                          " FROM applicants WHERE code = $1 AND deleted = 0 ORDER BY position "
                          "LIMIT 1";
  Result found = Run(db, sql.c_str(), {std::to_string(code)});
  if (found == nullptr) return kDatabaseFailed;
  if (lib::PQntuples(found.get()) == 0) return kNotInDatabase;
  if (!RecordOfResult(found.get(), 0, 1, record)) {
    BadRecordFromServer(db);
    return kDatabaseFailed;
  }
  return NumberAt(found.get(), 0, 0);
}

Deletion DeleteLiveInDatabase(Database* db, uint16_t code) {
  if (!ConnectDatabase(db)) return Deletion::kFailed;
  // The row found is locked before it is written; a statement that waited for the lock looks at
  // the row again, and when it is no longer live takes the next live one of the number.
  Result done = Run(db,
                    "UPDATE applicants SET deleted = 1 WHERE position = (SELECT position FROM "
                    "applicants WHERE code = $1 AND deleted = 0 ORDER BY position LIMIT 1 FOR "
                    "UPDATE) RETURNING position",
                    {std::to_string(code)});
  if (done == nullptr) return Deletion::kFailed;
  return lib::PQntuples(done.get()) == 1 ? Deletion::kDeleted : Deletion::kNotFound;
}

std::string WhyDatabaseCannotHold(const Applicant& record) {
  for (const ColumnField& f : kFields) {
    if (f.kind != Kind::kText) continue;
    if (record.bytes[f.offset] > f.capacity) {
      return std::string(f.name) + " has a length byte of " +
             std::to_string(record.bytes[f.offset]) + ", over its capacity " +
             std::to_string(f.capacity);
    }
    if (GetText(record, TextField{f.offset, f.capacity}).find('\0') != std::string_view::npos) {
      return std::string(f.name) + " holds a 0 byte, which a text of the database cannot hold";
    }
  }
  return "";
}

bool InsertIntoDatabase(Database* db, const Applicant& record) {
  if (const std::string why = WhyDatabaseCannotHold(record); !why.empty()) {
    return Fail(db, "the record cannot be stored: " + why);
  }
  if (!ConnectDatabase(db)) return false;
  const std::string sql = std::string("INSERT INTO applicants (") + kColumns +
                          ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)";
  return RunOk(db, sql.c_str(), ParamsOf(record));
}

bool BeginDatabaseChange(Database* db, bool snapshot) {
  if (!ConnectDatabase(db)) return false;
  if (!RunOk(db, snapshot ? "BEGIN ISOLATION LEVEL REPEATABLE READ" : "BEGIN")) return false;
  return RunOk(db, "SET LOCAL statement_timeout = 0");
}

bool BeginCopyIn(Database* db) {
  if (db->connection == nullptr) return Fail(db, db->place + ": not connected");
  const std::string sql =
      std::string("COPY applicants (") + kColumns + ") FROM STDIN (FORMAT binary)";
  if (lib::PQsendQuery(db->connection, sql.c_str()) == 0) return Lost(db, "");
  if (!Flush(db) || !AwaitResult(db)) return false;
  Result started(lib::PQgetResult(db->connection));
  if (started == nullptr) return Lost(db, "");
  if (lib::PQresultStatus(started.get()) != PGRES_COPY_IN) {
    Refused(db, started.get());
    DrainResults(db);
    return false;
  }
  CopyInBuffer.assign(kCopySignature, 11);
  CopyInBuffer.append(8, '\0');  // no flags, no header extension
  return true;
}

bool PutCopyRecords(Database* db, const Applicant* records, int64_t count) {
  if (db->connection == nullptr) return false;
  // The most bytes a row takes: its count, and each field's length and value, a text's
  // characters at up to 3 bytes each in UTF-8.
  constexpr size_t kMaxRowBytes = 2 + kColumnCount * 4 + 4 * 3 + 2 * 2 + 3 * 110;
  for (int64_t i = 0; i < count; ++i) {
    const Applicant& a = records[i];
    if (const std::string why = WhyDatabaseCannotHold(a); !why.empty()) {
      AbortCopyIn(db);
      return Fail(db, "a record cannot be stored: " + why);
    }
    const size_t start = CopyInBuffer.size();
    CopyInBuffer.resize(start + kMaxRowBytes);
    char* out = CopyInBuffer.data() + start;
    out = PutBig16(kColumnCount, out);
    for (const ColumnField& f : kFields) {
      switch (f.kind) {
        case Kind::kNumber:
          out = PutBig32(4, out);
          out = PutBig32(GetNumber(a, NumberField{f.offset}), out);
          break;
        case Kind::kFlag:
          out = PutBig32(2, out);
          out = PutBig16(a.bytes[f.offset], out);
          break;
        case Kind::kText: {
          char* length = out;
          const char* text = cp866::PutUtf8(GetText(a, TextField{f.offset, f.capacity}), out + 4);
          PutBig32(static_cast<uint32_t>(text - (out + 4)), length);
          out = const_cast<char*>(text);
          break;
        }
      }
    }
    CopyInBuffer.resize(static_cast<size_t>(out - CopyInBuffer.data()));
    if (CopyInBuffer.size() >= kCopyPieceBytes && !SendCopyBuffer(db)) return false;
  }
  return true;
}

bool EndCopyIn(Database* db) {
  if (db->connection == nullptr) return false;
  char trailer[2];
  PutBig16(0xFFFF, trailer);
  CopyInBuffer.append(trailer, 2);
  if (!SendCopyBuffer(db)) return false;
  CopyInBuffer.clear();
  CopyInBuffer.shrink_to_fit();
  for (;;) {
    const int r = lib::PQputCopyEnd(db->connection, nullptr);
    if (r == 1) break;
    if (r < 0) return Lost(db, "");
    if (!WaitForSocket(db->connection, true)) return Lost(db, kSilent);
  }
  if (!Flush(db) || !AwaitResult(db)) return false;
  Result ended(lib::PQgetResult(db->connection));
  if (ended == nullptr) return Lost(db, "");
  if (lib::PQresultStatus(ended.get()) != PGRES_COMMAND_OK) {
    Refused(db, ended.get());
    DrainResults(db);
    return false;
  }
  return DrainResults(db);
}

bool LockRecordTable(Database* db) {
  return RunOk(db, "LOCK TABLE applicants IN SHARE ROW EXCLUSIVE MODE");
}

int64_t CountDatabaseRecords(Database* db) {
  Result counted = Run(db, "SELECT count(*) FROM applicants");
  return counted == nullptr ? -1 : NumberAt(counted.get(), 0, 0);
}

bool ReadDatabaseRecordsAt(Database* db, const std::vector<int64_t>& places,
                           std::vector<PlacedRecord>* found) {
  found->clear();
  if (places.empty()) return true;
  std::string array = "{";
  for (size_t i = 0; i < places.size(); ++i) {
    if (i > 0) array += ',';
    array += std::to_string(places[i]);
  }
  array += '}';
  const std::string sql = std::string("SELECT place, position, ") + kColumns +
                          " FROM (SELECT row_number() OVER (ORDER BY position) - 1 AS place, * "
                          "FROM applicants) AS placed WHERE place = ANY ($1::bigint[]) ORDER BY "
                          "place";
  Result rows = Run(db, sql.c_str(), {array});
  if (rows == nullptr) return false;
  for (int i = 0; i < lib::PQntuples(rows.get()); ++i) {
    PlacedRecord p;
    p.place = NumberAt(rows.get(), i, 0);
    p.key = NumberAt(rows.get(), i, 1);
    if (!RecordOfResult(rows.get(), i, 2, &p.record)) return BadRecordFromServer(db);
    found->push_back(p);
  }
  return true;
}

bool MarkDeletedInDatabase(Database* db, const std::vector<int64_t>& keys) {
  if (keys.empty()) return true;
  std::string array = "{";
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) array += ',';
    array += std::to_string(keys[i]);
  }
  array += '}';
  Result marked = Run(db,
                      "UPDATE applicants SET deleted = 1 WHERE position = ANY ($1::bigint[]) AND "
                      "deleted = 0",
                      {array});
  if (marked == nullptr) return false;
  if (std::strtoll(lib::PQcmdTuples(marked.get()), nullptr, 10) ==
      static_cast<int64_t>(keys.size())) {
    return true;
  }
  return Fail(db,
              db->place + ": a record to be corrected was deleted by another program meanwhile");
}

bool RemoveAllFromDatabase(Database* db, int64_t* removed) {
  Result done = Run(db, "DELETE FROM applicants");
  if (done == nullptr) return false;
  *removed = std::strtoll(lib::PQcmdTuples(done.get()), nullptr, 10);
  return true;
}

bool RemoveDeletedFromDatabase(Database* db, int64_t* removed) {
  Result done = Run(db, "DELETE FROM applicants WHERE deleted <> 0");
  if (done == nullptr) return false;
  *removed = std::strtoll(lib::PQcmdTuples(done.get()), nullptr, 10);
  return true;
}

Committed CommitDatabaseChange(Database* db) {
  if (db->connection == nullptr) return Committed::kFailed;
  if (lib::PQsendQueryParams(db->connection, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0) ==
      0) {
    Lost(db, "");
    return Committed::kFailed;
  }
  if (!Flush(db) || !AwaitResult(db)) {
    db->error += " while the change was being ended: whether it was kept cannot be told";
    return Committed::kUnknown;
  }
  Result done(lib::PQgetResult(db->connection));
  if (done == nullptr) {
    Lost(db, "");
    return Committed::kUnknown;
  }
  if (lib::PQresultStatus(done.get()) != PGRES_COMMAND_OK) {
    Refused(db, done.get());
    DrainResults(db);
    return Committed::kFailed;
  }
  // A transaction that a failure had ended answers COMMIT with ROLLBACK.
  const bool kept = std::strcmp(lib::PQcmdStatus(done.get()), "COMMIT") == 0;
  if (!DrainResults(db)) return Committed::kUnknown;
  if (!kept) {
    Fail(db, db->place + ": the change was taken back by the server");
    return Committed::kFailed;
  }
  return Committed::kDone;
}

void AbandonDatabaseChange(Database* db) {
  if (db->connection == nullptr) return;
  CopyInBuffer.clear();
  const std::string error = db->error;
  const IoFailure failure = TakeIoFailure();
  // A connection that cannot even take this back is dropped, which takes it back all the same.
  if (lib::PQtransactionStatus(db->connection) != PQTRANS_IDLE && !RunOk(db, "ROLLBACK")) {
    DisconnectDatabase(db);
  }
  TakeIoStatus();
  FailIo(failure);
  db->error = error;
}

bool ReadDatabaseRecordAt(Database* db, int64_t place, Applicant* record, int64_t* count) {
  if (!ConnectDatabase(db)) return false;
  if (!BeginDatabaseChange(db, true)) return false;
  *count = CountDatabaseRecords(db);
  std::vector<PlacedRecord> found;
  const bool read = *count >= 0 && ReadDatabaseRecordsAt(db, {place}, &found);
  if (!read) {
    AbandonDatabaseChange(db);
    return false;
  }
  if (!found.empty()) *record = found[0].record;
  return CommitDatabaseChange(db) == Committed::kDone;
}

namespace {

// The position key of the record at place, locked for the change, into *key, and the record
// itself; false with *key -1 when there is none.
bool LockRecordAt(Database* db, int64_t place, int64_t* key, Applicant* record) {
  *key = -1;
  Result at = Run(db, "SELECT position FROM applicants ORDER BY position OFFSET $1 LIMIT 1",
                  {std::to_string(place)});
  if (at == nullptr) return false;
  if (lib::PQntuples(at.get()) == 0) return true;
  const std::string key_text = lib::PQgetvalue(at.get(), 0, 0);
  const std::string sql =
      std::string("SELECT ") + kColumns + " FROM applicants WHERE position = $1 FOR UPDATE";
  Result row = Run(db, sql.c_str(), {key_text});
  if (row == nullptr) return false;
  if (lib::PQntuples(row.get()) == 0) return true;  // removed meanwhile
  if (!RecordOfResult(row.get(), 0, 0, record)) return BadRecordFromServer(db);
  *key = std::strtoll(key_text.c_str(), nullptr, 10);
  return true;
}

RecordChange EndChange(Database* db, const BeforeWriting& before_writing) {
  if (before_writing) before_writing();
  switch (CommitDatabaseChange(db)) {
    case Committed::kDone:
      return RecordChange::kDone;
    case Committed::kFailed:
      return RecordChange::kFailed;
    case Committed::kUnknown:
      break;
  }
  return RecordChange::kPartly;
}

RecordChange GiveUp(Database* db, RecordChange why) {
  AbandonDatabaseChange(db);
  return why;
}

}  // namespace

RecordChange CorrectInDatabase(Database* db, int64_t place, const Applicant& as_seen,
                               const Applicant& corrected, const BeforeWriting& before_writing,
                               int64_t* new_place) {
  if (const std::string why = WhyDatabaseCannotHold(corrected); !why.empty()) {
    Fail(db, "the corrected record cannot be stored: " + why);
    return RecordChange::kFailed;
  }
  if (!BeginDatabaseChange(db, false)) return RecordChange::kFailed;
  int64_t key = -1;
  Applicant found{};
  if (!LockRecordAt(db, place, &key, &found)) return GiveUp(db, RecordChange::kFailed);
  if (key < 0) return GiveUp(db, RecordChange::kNoRecord);
  if (std::memcmp(found.bytes, as_seen.bytes, kApplicantSize) != 0) {
    return GiveUp(db, RecordChange::kNotAsSeen);
  }
  const std::string insert = std::string("INSERT INTO applicants (") + kColumns +
                             ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11) RETURNING "
                             "position";
  Result inserted = Run(db, insert.c_str(), ParamsOf(corrected));
  if (inserted == nullptr) return GiveUp(db, RecordChange::kFailed);
  const std::string new_key = lib::PQgetvalue(inserted.get(), 0, 0);
  if (!RunOk(db, "UPDATE applicants SET deleted = 1 WHERE position = $1", {std::to_string(key)})) {
    return GiveUp(db, RecordChange::kFailed);
  }
  Result before = Run(db, "SELECT count(*) FROM applicants WHERE position < $1", {new_key});
  if (before == nullptr) return GiveUp(db, RecordChange::kFailed);
  *new_place = NumberAt(before.get(), 0, 0);
  return EndChange(db, before_writing);
}

RecordChange UndeleteInDatabase(Database* db, int64_t place, const BeforeWriting& before_writing) {
  if (!BeginDatabaseChange(db, false)) return RecordChange::kFailed;
  int64_t key = -1;
  Applicant found{};
  if (!LockRecordAt(db, place, &key, &found)) return GiveUp(db, RecordChange::kFailed);
  if (key < 0) return GiveUp(db, RecordChange::kNoRecord);
  if (!IsDeleted(found)) return GiveUp(db, RecordChange::kNotAsSeen);
  if (!RunOk(db, "UPDATE applicants SET deleted = 0 WHERE position = $1", {std::to_string(key)})) {
    return GiveUp(db, RecordChange::kFailed);
  }
  return EndChange(db, before_writing);
}
