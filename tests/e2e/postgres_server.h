// A PostgreSQL server of a test's own, for the tests of the road into a database and of the
// programs on one: a cluster made by initdb in a scratch folder under /tmp, owned by nobody when
// the tests run as root (the server refuses to run as root), listening on a socket in that folder
// and on no TCP port; stopped when the object goes, however the test ends. Each test that makes
// one has its own, so that tests run in parallel.
//
//   Scratch scratch;
//   PostgresServer server(PostgresBin(), scratch.path());
//   ASSERT_TRUE(server.Start(&why)) << why;
//   RunIn(scratch.path(), server.Psql("-c 'SELECT 1'"));
#ifndef VERMOLA_TESTS_E2E_POSTGRES_SERVER_H_
#define VERMOLA_TESTS_E2E_POSTGRES_SERVER_H_

#include <filesystem>
#include <string>

struct Outcome {
  int code = -1;       // the exit status, -1 when the command did not exit
  std::string output;  // standard output and standard error
};

// Runs command through the shell in dir, its standard error with its standard output.
Outcome RunIn(const std::filesystem::path& dir, const std::string& command);

std::string Bytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, const std::string& bytes);

// A fresh folder under /tmp that every user may pass through, removed with all in it.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The folder of the newest PostgreSQL server installed, or empty.
std::filesystem::path PostgresBin();

class PostgresServer {
 public:
  PostgresServer(const std::filesystem::path& bin, const std::filesystem::path& dir);
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // Makes the cluster in dir/pg and starts the server; false with *why set when it cannot.
  bool Start(std::string* why);

  // Stops the server (fast: its connections are closed), and starts it again.
  bool Stop();
  bool StartAgain(std::string* why);

  // psql with args, on this server's socket, as its superuser, with no startup file.
  std::string Psql(const std::string& args) const;

  // A libpq connection string of the database postgres, as user (the superuser unless told),
  // over the socket.
  std::string Conninfo(const std::string& user = "vermola") const;

  // Makes a role that logs in with password only, over the socket (scram-sha-256).
  bool AddPasswordRole(const std::string& role, const std::string& password, std::string* why);

  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::string AsServer() const { return as_server_; }
  bool RunServer(const std::string& pg_ctl_args, std::string* why);

  std::filesystem::path bin_;
  std::filesystem::path dir_;
  std::string as_server_;
  bool made_ = false;
};

#endif  // VERMOLA_TESTS_E2E_POSTGRES_SERVER_H_
