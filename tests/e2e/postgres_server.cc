/*
 * Runs shell commands and uses them to drive a private PostgreSQL cluster. Server commands go
 * through RunIn in the cluster's folder, so the relative names data and log resolve there. Start
 * makes the folder, settles which user the server runs as, runs initdb and hands over to
 * StartAgain; Stop and StartAgain need a successful Start before them. Psql and Conninfo only
 * build strings for the caller to run or connect with.
 */
#include "tests/e2e/postgres_server.h"

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

}  // namespace

Outcome RunIn(const fs::path& dir, const std::string& command) {
  Outcome outcome;
  // The redirection binds to command alone; if cd fails, command is not run and the shell's
  // nonzero status is returned.
  FILE* pipe = popen(("cd '" + dir.string() + "' && " + command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
    outcome.output.append(buffer, n);
  const int status = pclose(pipe);
  outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

Scratch::Scratch() {
  char pattern[] = "/tmp/vermola-db-XXXXXX";
  if (mkdtemp(pattern) != nullptr) path_ = pattern;
  // mkdtemp creates the folder with mode 0700, which would keep the user nobody from reaching the
  // cluster inside it.
  chmod(pattern, 0755);
}

Scratch::~Scratch() {
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

fs::path PostgresBin() {
  fs::path newest;
  int newest_version = 0;
  std::error_code ignored;
  for (const fs::directory_entry& e : fs::directory_iterator("/usr/lib/postgresql", ignored)) {
    // Versions compare as numbers, so 16 beats 9; a name without leading digits gives 0 and is
    // never chosen.
    const int version = std::atoi(e.path().filename().c_str());
    const fs::path bin = e.path() / "bin";
    if (version > newest_version && fs::exists(bin / "initdb") && fs::exists(bin / "pg_ctl")) {
      newest = bin;
      newest_version = version;
    }
  }
  return newest;
}

PostgresServer::PostgresServer(const fs::path& bin, const fs::path& dir)
    : bin_(bin), dir_(dir / "pg") {}

PostgresServer::~PostgresServer() {
  // The folder must still exist here, so the Scratch that holds it has to outlive this object.
  if (made_) RunIn(dir_, AsServer() + Quote(bin_ / "pg_ctl") + " -D data -m immediate -w stop");
}

bool PostgresServer::RunServer(const std::string& pg_ctl_args, std::string* why) {
  const Outcome run = RunIn(dir_, AsServer() + Quote(bin_ / "pg_ctl") + " -D data " + pg_ctl_args);
  if (run.code != 0 && why != nullptr)
    *why = "pg_ctl " + pg_ctl_args + ": " + run.output + Bytes(dir_ / "log");
  return run.code == 0;
}

bool PostgresServer::Start(std::string* why) {
  fs::create_directory(dir_);
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
      *why = "cannot give a folder to the user nobody";
      return false;
    }
    // The trailing space lets this stand directly before a program's path; when not root the
    // prefix stays empty.
    as_server_ = "setpriv --reuid=" + std::to_string(nobody->pw_uid) +
                 " --regid=" + std::to_string(nobody->pw_gid) + " --clear-groups ";
  }
  const Outcome init = RunIn(dir_, AsServer() + Quote(bin_ / "initdb") +
                                       " -D data -A trust -U vermola -E UTF8 --locale=C -N");
  if (init.code != 0) {
    *why = "initdb: " + init.output;
    return false;
  }
  // Set before the server starts, so the destructor also stops one whose start was reported as
  // failed.
  made_ = true;
  return StartAgain(why);
}

bool PostgresServer::StartAgain(std::string* why) {
  return RunServer(
      "-l log -w -t 30 -o \"-c listen_addresses='' -k " + dir_.string() + " -c fsync=off\" start",
      why);
}

bool PostgresServer::Stop() { return RunServer("-m fast -w stop", nullptr); }

std::string PostgresServer::Psql(const std::string& args) const {
  return "PGCLIENTENCODING=UTF8 psql -X -q -h " + Quote(dir_) +
         " -U vermola -d postgres -v ON_ERROR_STOP=1 " + args;
}

std::string PostgresServer::Conninfo(const std::string& user) const {
  return "host=" + dir_.string() + " user=" + user + " dbname=postgres";
}

bool PostgresServer::AddPasswordRole(const std::string& role, const std::string& password,
                                     std::string* why) {
  // The table applicants must exist already, or the GRANT fails. Role and password go in
  // unescaped, so they must hold no quotes.
  const Outcome made =
      RunIn(dir_, Psql("-c \"CREATE ROLE " + role + " LOGIN PASSWORD '" + password +
                       "'; GRANT SELECT, INSERT, UPDATE ON applicants TO " + role + "\""));
  if (made.code != 0) {
    *why = "CREATE ROLE: " + made.output;
    return false;
  }
  // The first line that matches decides: this role by password, everyone else as before.
  const fs::path hba = dir_ / "data" / "pg_hba.conf";
  // Bytes reads the old rules before WriteBytes truncates the file, as arguments are evaluated
  // before the call.
  WriteBytes(hba, "local all " + role + " scram-sha-256\n" + Bytes(hba));
  return RunServer("-w reload", why);
}
