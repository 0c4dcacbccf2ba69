// vermola-data's export, import, report, find, stats and check on generated data files, each
// beside its floor and the programs a user would pick instead for the same work, all in one run,
// printed as a Markdown table with the machine and its load:
//
//   build/bench/vermola_data_bench [--runs N] [--peers DIR] [--keep] [--cold] [--isa] [COUNT...]
//
// COUNT: records in the generated data file (default 1000000, and 10000000 as well with
// VERMOLA_BENCH_10M=1 in the environment). Each run of the benchmark works in a private
// directory of its own that mkdtemp makes ($TMPDIR or /tmp, vermola-data-bench-XXXXXX), a folder
// in it for each count, so that two runs at once never touch each other's files; it is removed
// when the run ends, also when a step fails, unless --keep. The peers, each only where it does
// the same work: DuckDB through node (DIR, default bench/peers, after `npm ci --prefix
// bench/peers`), sqlite3, GNU sort on one thread (beside the sorted export), grep -c (beside
// find) and Python's csv module; one that is not there is left out and said so.
//
// Each figure is the wall time of N runs (default 10, at least 10 for figures to be given out):
// the least, the median and the most, from fork to wait4, and the most ru_maxrss of the child.
// The floor (vermola-floor) is timed the same way, as a program of its own: it reads the
// command's input through a buffer of 1 MiB and writes its output's size from another. Only the
// DuckDB jobs time themselves, from opening the database to closing it (node's start and
// DuckDB's loading not counted). The page cache cannot be dropped here: every input is read once
// right before each run instead, so that all of them are timed from memory, and sync(2) runs
// between the runs. The runs go round the jobs, so that a change in the machine's load falls on
// all of them alike. Standard output goes into a file (GNU grep stops at its first match when it
// writes into /dev/null).
//
// With --database (--database-only: without the rest), the same records also go into a PostgreSQL
// server that the bench starts (initdb and pg_ctl of the newest /usr/lib/postgresql/*/bin, as the
// user nobody when run as root, in the count's directory, on a Unix socket only; its processes on
// the cores of
// --server-cpus LIST when given, through taskset), and vermola-data on its table is timed beside
// psql: loading every record (export with a selection that shows none: the load and one pass,
// as a browse's) beside `COPY applicants TO STDOUT (FORMAT binary)`, and importing the CSV into
// the empty table beside psql's `\copy ... FROM ... CSV HEADER`. The table is vacuumed before
// each load and emptied before each import, untimed. Then the menu's add, view and delete are
// timed one statement at a time on a kept connection, in this process, as a desk makes them.
//
// Each count's figures come as two tables: every job on a line of its own, then one line a work
// as the table of doc/benchmarks.md gives it (vermola-data's time, its multiple of the floor and
// its peak memory; the floor; each peer's time and peak memory).
//
// With --isa, the import alone instead, under each instruction set this processor has
// (VERMOLA_ISA=avx512, avx2, ssse3, sse2 and scalar in vermola-data's environment; see
// text/isa.h), beside its floor: the least CPU time (user and system, from wait4) of N runs, its
// multiple of the best set's, and the least wall time. VERMOLA_ISA in the benchmark's own
// environment passes to every vermola-data it runs, as any variable does.
//
// On a virtual machine that hands memory left free for a moment back to its host (free page
// reporting), the next page taken from it costs a fault in the host as well: a 150 MiB file
// written into such memory has taken 0.5 s, into memory just freed 0.06 s, whichever program
// writes it. So that this falls on no run, a scratch file as large as the run's output and its
// peak memory in the runs before is written and removed right before each run, leaving that
// much memory freshly freed; --cold leaves it out.
#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "bench/private_dir.h"
#include "data/database/database.h"
#include "data/record/applicant.h"
#include "text/isa.h"

namespace fs = std::filesystem;

namespace {

struct Job {
  std::string work;     // what is done, the same for a group of jobs
  std::string program;  // who does it
  std::vector<std::string> argv;
  std::vector<std::string> env;     // NAME=value, set for it alone
  std::vector<std::string> inputs;  // read once before each run
  std::string output;               // removed before each run and after it
  uintmax_t output_bytes = 0;       // about what it writes
  bool self_timed = false;          // prints its own seconds on standard output
  int floor = -1;                   // the index of the job whose time is the floor for this one
  std::string same_as;              // after the first run, the output must equal this file
  std::vector<std::string> before;  // run untimed before each run
  double best = std::numeric_limits<double>::infinity();
  std::vector<double> times;                                  // of every run
  double best_cpu = std::numeric_limits<double>::infinity();  // user and system seconds
  long peak_kib = 0;
  std::string failure;
};

// A count's directory in the private one, made the current one; left, and removed unless kept,
// when it goes out of scope.
class WorkDir {
 public:
  WorkDir(fs::path dir, fs::path back_to, bool keep)
      : dir_(std::move(dir)), back_to_(std::move(back_to)), keep_(keep) {
    fs::create_directory(dir_);
    fs::current_path(dir_);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  ~WorkDir() {
    std::error_code ignored;
    fs::current_path(back_to_, ignored);
    if (!keep_) fs::remove_all(dir_, ignored);
  }

 private:
  fs::path dir_, back_to_;
  bool keep_;
};

// The median of a job's runs.
double Median(std::vector<double> times) {
  if (times.empty()) return 0;
  std::sort(times.begin(), times.end());
  const size_t n = times.size();
  return n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

// The slowest of a job's runs.
double Most(const std::vector<double>& times) {
  return times.empty() ? 0 : *std::max_element(times.begin(), times.end());
}

struct Tools {
  std::string data, gen, floor;        // of this build
  std::string node, peers;             // empty when DuckDB cannot be run
  std::string sqlite3, sort, python3;  // empty when missing
};

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// The first line that command prints, or "" when it cannot be run.
std::string FirstLine(const std::string& command) {
  std::FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return "";
  char line[512] = "";
  if (std::fgets(line, sizeof(line), pipe) == nullptr) line[0] = '\0';
  pclose(pipe);
  std::string s = line;
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Runs argv with standard output into stdout_path; returns the wall seconds (or, self-timed,
// the seconds it printed), -1 when it failed (*failure says how); *cpu_seconds gets its user and
// system time.
double RunOnce(const Job& job, const std::string& stdout_path, long* peak_kib, double* cpu_seconds,
               std::string* failure) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(126);
    for (const std::string& variable : job.env) putenv(const_cast<char*>(variable.c_str()));
    std::vector<char*> argv;
    for (const std::string& a : job.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) {
    *failure = "could not be started";
    return -1;
  }
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  *peak_kib = usage.ru_maxrss;
  const auto Seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  *cpu_seconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *failure = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                 : "killed by signal " + std::to_string(WTERMSIG(status));
    return -1;
  }
  if (!job.self_timed) return wall.count();
  std::ifstream printed(stdout_path);
  double seconds = -1;
  if (!(printed >> seconds) || seconds < 0) *failure = "printed no time";
  return seconds;
}

void Warm(const std::string& path) {
  static std::vector<char> buffer(1 << 20);
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  while (read(fd, buffer.data(), buffer.size()) > 0) {
  }
  close(fd);
}

bool SameBytes(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::vector<char> bx(1 << 20), by(1 << 20);
  while (x && y) {
    x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
    y.read(by.data(), static_cast<std::streamsize>(by.size()));
    if (x.gcount() != y.gcount() || std::memcmp(bx.data(), by.data(), x.gcount()) != 0) {
      return false;
    }
  }
  return x.eof() && y.eof();
}

// The output and DuckDB's write-ahead log beside it, if any.
void RemoveOutput(const Job& job) {
  if (job.output.empty()) return;
  fs::remove(job.output);
  fs::remove(job.output + ".wal");
}

// Writes and removes a file of bytes (at most half the memory available), so that as much memory
// has just been freed.
void FreeFreshMemory(uintmax_t bytes) {
  std::ifstream meminfo("/proc/meminfo");
  std::string word;
  uintmax_t available_kib = 0;
  while (meminfo >> word && word != "MemAvailable:") {
  }
  meminfo >> available_kib;
  bytes = std::min<uintmax_t>(bytes, available_kib * 1024 / 2);
  static const std::vector<char> kChunk(1 << 20, 'x');
  const int fd = open("scratch", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  for (uintmax_t done = 0; done < bytes; done += kChunk.size()) {
    if (write(fd, kChunk.data(), kChunk.size()) <= 0) break;
  }
  close(fd);
  fs::remove("scratch");
}

// Every job, round after round; the outputs are gone at the end.
void RunRounds(std::vector<Job>* jobs, int runs, bool cold) {
  for (int run = 0; run < runs; ++run) {
    for (Job& job : *jobs) {
      if (!job.failure.empty()) continue;
      RemoveOutput(job);
      if (!job.before.empty()) {
        Job step;
        step.argv = job.before;
        long ignored = 0;
        double ignored_cpu = 0;
        if (RunOnce(step, "/dev/null", &ignored, &ignored_cpu, &job.failure) < 0) continue;
      }
      for (const std::string& input : job.inputs) Warm(input);
      sync();
      if (!cold) FreeFreshMemory(job.output_bytes + static_cast<uintmax_t>(job.peak_kib) * 1024);
      long peak = 0;
      double cpu = 0;
      const double seconds = RunOnce(job, "stdout.txt", &peak, &cpu, &job.failure);
      fs::remove("stdout.txt");
      if (seconds < 0) continue;
      job.best = std::min(job.best, seconds);
      job.times.push_back(seconds);
      job.best_cpu = std::min(job.best_cpu, cpu);
      job.peak_kib = std::max(job.peak_kib, peak);
      if (run == 0 && !job.same_as.empty() && !SameBytes(job.output, job.same_as)) {
        job.failure = "its output differs from " + job.same_as;
      }
      RemoveOutput(job);
    }
  }
}

struct Inputs {
  uintmax_t data_bytes = 0, csv_bytes = 0, report_bytes = 0, check_bytes = 0;
  bool sqlite_table = false, duckdb_table = false;
  long node_idle_kib = 0;
};

// Runs a preparing step untimed; false when it failed.
bool Prepare(const std::vector<std::string>& argv, const std::string& what) {
  Job step;
  step.argv = argv;
  long peak = 0;
  double cpu = 0;
  std::string failure;
  if (RunOnce(step, "/dev/null", &peak, &cpu, &failure) >= 0) return true;
  std::fprintf(stderr, "vermola_data_bench: %s: %s\n", what.c_str(), failure.c_str());
  return false;
}

bool PrepareInputs(const Tools& tools, unsigned long count, Inputs* in) {
  if (!Prepare({tools.gen, "--force", std::to_string(count), "data.dat"}, "vermola-gen") ||
      !Prepare({tools.data, "export", "--all", "-f", "data.dat", "-o", "all.csv"}, "export") ||
      !Prepare({tools.data, "report", "--sort", "secname", "-f", "data.dat", "-o", "report.txt"},
               "report")) {
    return false;
  }
  Job check;
  check.argv = {tools.data, "check", "-f", "data.dat"};
  long peak = 0;
  double cpu = 0;
  std::string failure;
  if (RunOnce(check, "check.txt", &peak, &cpu, &failure) < 0) {
    std::fprintf(stderr, "vermola_data_bench: check: %s\n", failure.c_str());
    return false;
  }
  in->data_bytes = fs::file_size("data.dat");
  in->csv_bytes = fs::file_size("all.csv");
  in->report_bytes = fs::file_size("report.txt");
  in->check_bytes = fs::file_size("check.txt");
  fs::remove("report.txt");
  fs::remove("check.txt");
  fs::remove("table.sqlite");
  fs::remove("table.duckdb");
  in->sqlite_table = !tools.sqlite3.empty() &&
                     Prepare({tools.sqlite3, "table.sqlite", ".import --csv all.csv t"}, "sqlite3");
  if (!tools.node.empty()) {
    const std::string script = tools.peers + "/duckdb_peer.mjs";
    in->duckdb_table =
        Prepare({tools.node, script, "csv-to-table", "0", "all.csv", "table.duckdb"}, "DuckDB");
    Job idle;
    idle.argv = {tools.node, script, "idle", "0"};
    std::string failure;
    RunOnce(idle, "/dev/null", &in->node_idle_kib, &cpu, &failure);
  }
  return true;
}

// What find seeks: the address of a few generated records.
constexpr char kFoundText[] = "Заречная, 58-251";

std::vector<Job> MakeJobs(const Tools& t, const Inputs& in) {
  std::vector<Job> jobs;
  int floor = -1;
  uintmax_t output_bytes = 0;  // of the work being added
  auto add = [&](const std::string& work, const std::string& program, std::vector<std::string> argv,
                 std::vector<std::string> inputs, const std::string& output) -> Job& {
    Job job;
    job.work = work;
    job.program = program;
    job.argv = std::move(argv);
    job.inputs = std::move(inputs);
    job.output = output;
    job.output_bytes = output_bytes;
    job.floor = floor;
    jobs.push_back(std::move(job));
    return jobs.back();
  };
  // The floor of the jobs after it; with sync, one more figure beside the floor instead.
  auto add_floor = [&](const std::string& work, const std::string& input, const std::string& output,
                       uintmax_t bytes, bool sync) {
    std::vector<std::string> argv = {t.floor, input, output.empty() ? "-" : output,
                                     std::to_string(bytes)};
    if (sync) argv.push_back("--sync");
    if (!sync) floor = static_cast<int>(jobs.size());
    add(work, sync ? "floor, the file forced to the disk (fsync)" : "floor", argv, {input}, output);
  };
  const std::string duckdb = t.peers + "/duckdb_peer.mjs";
  auto add_duckdb = [&](const std::string& work, const std::string& what, const std::string& job,
                        const std::string& input, const std::string& output) {
    for (const char* threads : {"0", "1"}) {
      const std::string who =
          "DuckDB " + what + ", " + (threads[0] == '0' ? "all threads" : "one thread");
      add(work, who, {t.node, duckdb, job, threads, input, output}, {input}, output).self_timed =
          true;
    }
  };

  const std::string out_work = "export --all (data file to CSV)";
  output_bytes = in.csv_bytes;
  add_floor(out_work, "data.dat", "out.csv", in.csv_bytes, false);
  add(out_work, "vermola-data", {t.data, "export", "--all", "-f", "data.dat", "-o", "out.csv"},
      {"data.dat"}, "out.csv");
  if (!t.node.empty()) {
    add_duckdb(out_work, "CSV to CSV", "csv-to-csv", "all.csv", "out.csv");
    if (in.duckdb_table)
      add_duckdb(out_work, "table to CSV", "table-to-csv", "table.duckdb", "out.csv");
  }
  if (in.sqlite_table) {
    add(out_work, "sqlite3 .mode csv, table to CSV",
        {t.sqlite3, "table.sqlite", ".headers on", ".mode csv", ".output out.csv",
         "SELECT * FROM t;"},
        {"table.sqlite"}, "out.csv");
  }
  if (!t.python3.empty()) {
    add(out_work, "Python csv module, CSV to CSV",
        {t.python3, t.peers + "/csv_copy.py", "all.csv", "out.csv"}, {"all.csv"}, "out.csv");
  }
  // The floor of the sorted export is the plain one's: the same bytes in and out.
  const std::string sorted_work = "export --all --sort secname";
  add(sorted_work, "vermola-data",
      {t.data, "export", "--all", "--sort", "secname", "-f", "data.dat", "-o", "out.csv"},
      {"data.dat"}, "out.csv");
  if (!t.sort.empty()) {
    add(sorted_work, "GNU sort, one thread, CSV by surname",
        {"env", "LC_ALL=C", t.sort, "-s", "-t,", "-k2,2", "--parallel=1", "-o", "out.csv",
         "all.csv"},
        {"all.csv"}, "out.csv");
  }

  const std::string in_work = "import into an empty file (CSV to data file)";
  output_bytes = std::max(in.data_bytes, in.csv_bytes);  // the peers' database files
  add_floor(in_work, "all.csv", "new.dat", in.data_bytes, false);
  add(in_work, "vermola-data", {t.data, "import", "-f", "new.dat", "all.csv"}, {"all.csv"},
      "new.dat")
      .same_as = "data.dat";
  add_floor(in_work, "all.csv", "new.dat", in.data_bytes, true);
  if (!t.node.empty())
    add_duckdb(in_work, "CSV into a table", "csv-to-table", "all.csv", "new.duckdb");
  if (!t.sqlite3.empty()) {
    add(in_work, "sqlite3 .import", {t.sqlite3, "new.sqlite", ".import --csv all.csv t"},
        {"all.csv"}, "new.sqlite");
  }

  const std::string report_work = "report (file order)";
  output_bytes = in.report_bytes;
  add_floor(report_work, "data.dat", "report.txt", in.report_bytes, false);
  add(report_work, "vermola-data", {t.data, "report", "-f", "data.dat", "-o", "report.txt"},
      {"data.dat"}, "report.txt");
  add("report --sort secname", "vermola-data",
      {t.data, "report", "--sort", "secname", "-f", "data.dat", "-o", "report.txt"}, {"data.dat"},
      "report.txt");

  // A text that a few records hold, in their addresses: the scan of every text is the work.
  const std::string find_work = std::string("find ") + kFoundText + " (every text of every record)";
  output_bytes = 0;
  add_floor(find_work, "data.dat", "", 0, false);
  add(find_work, "vermola-data", {t.data, "find", "-q", kFoundText, "-f", "data.dat"}, {"data.dat"},
      "");
  add(find_work, "grep -c, the CSV of export --all", {"grep", "-c", kFoundText, "all.csv"},
      {"all.csv"}, "");

  const std::string stats_work = "stats (by speciality)";
  add_floor(stats_work, "data.dat", "", 0, false);
  add(stats_work, "vermola-data", {t.data, "stats", "-f", "data.dat"}, {"data.dat"}, "");

  const std::string check_work = "check";
  output_bytes = in.check_bytes;
  add_floor(check_work, "data.dat", "", in.check_bytes, false);
  add(check_work, "vermola-data", {t.data, "check", "-f", "data.dat"}, {"data.dat"}, "");
  return jobs;
}

// 1000000 as 1,000,000.
std::string Grouped(unsigned long n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(digits[i]);
  }
  return grouped;
}

double Mib(uintmax_t bytes) { return bytes / 1048576.0; }

// The import into an empty file under each instruction set this processor has, after its floor.
std::vector<Job> MakeIsaJobs(const Tools& t, const Inputs& in) {
  std::vector<Job> jobs;
  const std::string work = "import into an empty file (CSV to data file)";
  Job floor;
  floor.work = work;
  floor.program = "floor";
  floor.argv = {t.floor, "all.csv", "new.dat", std::to_string(in.data_bytes)};
  floor.inputs = {"all.csv"};
  floor.output = "new.dat";
  floor.output_bytes = std::max(in.data_bytes, in.csv_bytes);
  jobs.push_back(floor);
  for (const Isa isa : IsasHere()) {
    Job job;
    job.work = work;
    job.program = "VERMOLA_ISA=" + std::string(IsaName(isa));
    job.argv = {t.data, "import", "-f", "new.dat", "all.csv"};
    job.env = {job.program};
    job.inputs = {"all.csv"};
    job.output = "new.dat";
    job.output_bytes = floor.output_bytes;
    job.floor = 0;
    job.same_as = "data.dat";
    jobs.push_back(job);
  }
  return jobs;
}

// The import's jobs of MakeIsaJobs: the CPU time of each, its multiple of the best set's (the
// first), and its wall time.
void PrintIsaTable(const std::vector<Job>& jobs, unsigned long count, int runs) {
  std::printf("\n### import of %s records under each instruction set\n\n", Grouped(count).c_str());
  std::printf("Least of %d runs; CPU time is user and system time.\n\n", runs);
  std::printf("| vermola-data | CPU s | × the best | wall s | peak MiB |\n|---|---|---|---|---|\n");
  const Job* best = jobs.size() > 1 && jobs[1].failure.empty() ? &jobs[1] : nullptr;
  for (const Job& job : jobs) {
    if (!job.failure.empty()) {
      std::printf("| %s | failed: %s | | | |\n", job.program.c_str(), job.failure.c_str());
      continue;
    }
    char ratio[32] = "—";
    char cpu[32] = "—";  // the floor times itself, from inside
    if (!job.self_timed) {
      std::snprintf(cpu, sizeof(cpu), "%.3f", job.best_cpu);
      if (best != nullptr)
        std::snprintf(ratio, sizeof(ratio), "%.2f", job.best_cpu / best->best_cpu);
    }
    std::printf("| %s | %s | %s | %.3f | %.1f |\n", job.program.c_str(), cpu, ratio, job.best,
                job.peak_kib / 1024.0);
  }
}

void PrintTable(const std::vector<Job>& jobs, unsigned long count, int runs, const Inputs& in) {
  std::printf("\n### %s records\n\n", Grouped(count).c_str());
  std::printf(
      "Data file %.1f MiB, CSV of export --all %.1f MiB, report %.1f MiB; wall seconds of %d "
      "runs: the least, the median and the most; × floor is the least over the floor's "
      "least.\n\n",
      Mib(in.data_bytes), Mib(in.csv_bytes), Mib(in.report_bytes), runs);
  std::printf(
      "| work | program | least s | median s | most s | × floor | peak MiB |\n"
      "|---|---|---|---|---|---|---|\n");
  std::string last_work;
  for (const Job& job : jobs) {
    const std::string work = job.work == last_work ? "" : job.work;
    last_work = job.work;
    if (!job.failure.empty()) {
      std::printf("| %s | %s | failed: %s | | | | |\n", work.c_str(), job.program.c_str(),
                  job.failure.c_str());
      continue;
    }
    const Job* floor = job.floor >= 0 ? &jobs[job.floor] : nullptr;
    char ratio[32] = "—";
    if (floor != nullptr && floor != &job && floor->failure.empty()) {
      std::snprintf(ratio, sizeof(ratio), "%.2f", job.best / floor->best);
    }
    std::printf("| %s | %s | %.3f | %.3f | %.3f | %s | %.1f |\n", work.c_str(), job.program.c_str(),
                job.best, Median(job.times), Most(job.times), ratio, job.peak_kib / 1024.0);
  }
  if (in.node_idle_kib > 0) {
    std::printf(
        "\nDuckDB's peak memory is node's: %.1f MiB of it is node with DuckDB loaded "
        "doing nothing.\n",
        in.node_idle_kib / 1024.0);
  }
}

// "0.83 s" under 10 s, "32.2 s" from there on.
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof(text), seconds < 10 ? "%.3f s" : "%.1f s", seconds);
  return text;
}

// The least, then the median and the most in brackets: "0.116 s (0.120–0.131)".
std::string Spread(const Job& job) {
  char text[96];
  std::snprintf(text, sizeof(text), " (%.3f–%.3f)", Median(job.times), Most(job.times));
  return Seconds(job.best) + text;
}

std::string PeakMib(long kib) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f MiB", kib / 1024.0);
  return text;
}

// One line a work, as the table of doc/benchmarks.md gives it: vermola-data (its multiple of the
// floor and its peak memory), the floor (and the floor forced to the disk, where there is one),
// and each peer's time and peak memory; each time the least, then the median and the most.
void PrintSummary(const std::vector<Job>& jobs, unsigned long count) {
  std::printf(
      "\n%s records, as doc/benchmarks.md gives them (the least of the runs, then their median "
      "and the most):\n\n",
      Grouped(count).c_str());
  std::printf("| work | vermola-data (× floor, peak MiB) | floor | peers |\n|---|---|---|---|\n");
  std::vector<std::string> works;
  for (const Job& job : jobs) {
    if (std::find(works.begin(), works.end(), job.work) == works.end()) works.push_back(job.work);
  }
  for (const std::string& work : works) {
    std::string ours = "—", floors, peers;
    for (const Job& job : jobs) {
      if (job.work != work) continue;
      const std::string figure = job.failure.empty() ? Spread(job) : "failed: " + job.failure;
      if (job.program == "vermola-data") {
        ours = figure;
        const Job* floor = job.floor >= 0 ? &jobs[job.floor] : nullptr;
        if (job.failure.empty()) {
          char ratio[32] = "";
          if (floor != nullptr && floor->failure.empty()) {
            std::snprintf(ratio, sizeof(ratio), "%.2f×, ", job.best / floor->best);
          }
          ours += std::string(" (") + ratio + PeakMib(job.peak_kib) + ")";
        }
      } else if (job.program.rfind("floor", 0) == 0) {
        if (!floors.empty()) floors.append("; ");
        if (job.program != "floor") floors.append(job.program, 7).append(" ");
        floors.append(figure);
      } else {
        if (!peers.empty()) peers.append("; ");
        peers.append(job.program).append(" ").append(figure);
        if (job.failure.empty()) peers.append(", ").append(PeakMib(job.peak_kib));
      }
    }
    std::printf("| %s | %s | %s | %s |\n", work.c_str(), ours.c_str(),
                floors.empty() ? "—" : floors.c_str(), peers.empty() ? "—" : peers.c_str());
  }
}

// A PostgreSQL server of the bench's own, in dir/pg, stopped when the object goes.
class BenchServer {
 public:
  explicit BenchServer(const std::string& cpus) : cpus_(cpus) {}
  ~BenchServer() {
    if (made_) Run(PgCtl() + " -D " + Quoted(data_) + " -m fast -w stop");
  }

  bool Start(const fs::path& dir) {
    fs::path newest;
    int version = 0;
    std::error_code ignored;
    for (const fs::directory_entry& e : fs::directory_iterator("/usr/lib/postgresql", ignored)) {
      const int v = std::atoi(e.path().filename().c_str());
      if (v > version && fs::exists(e.path() / "bin/pg_ctl")) {
        version = v;
        newest = e.path() / "bin";
      }
    }
    if (newest.empty()) return Said("no PostgreSQL server in /usr/lib/postgresql");
    bin_ = newest;
    socket_ = (dir / "pg").string();
    data_ = socket_ + "/data";
    fs::create_directories(socket_);
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (nobody == nullptr || chown(socket_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
        return Said("cannot give a folder to the user nobody");
      }
      as_ = "setpriv --reuid=" + std::to_string(nobody->pw_uid) +
            " --regid=" + std::to_string(nobody->pw_gid) + " --clear-groups ";
    }
    if (!Run(as_ + Quoted((bin_ / "initdb").string()) + " -D " + Quoted(data_) +
             " -A trust -U vermola -E UTF8 --locale=C -N > /dev/null")) {
      return Said("initdb failed");
    }
    made_ = true;
    if (!Run(PgCtl() + " -D " + Quoted(data_) + " -l " + Quoted(socket_ + "/log") +
             " -w -t 60 -o \"-c listen_addresses='' -k " + socket_ +
             " -c shared_buffers=512MB\" start > /dev/null")) {
      return Said("pg_ctl start failed");
    }
    return true;
  }

  std::string Conninfo() const { return "host=" + socket_ + " user=vermola dbname=postgres"; }

  std::vector<std::string> Psql(const std::string& command) const {
    return {"psql", "-X",       "-q", "-v",   "ON_ERROR_STOP=1", "-h", socket_, "-U", "vermola",
            "-d",   "postgres", "-c", command};
  }

 private:
  static bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }
  static bool Said(const std::string& why) {
    std::fprintf(stderr, "vermola_data_bench: --database: %s\n", why.c_str());
    return false;
  }
  std::string PgCtl() const {
    return (cpus_.empty() ? "" : "taskset -c " + cpus_ + " ") + as_ +
           Quoted((bin_ / "pg_ctl").string());
  }

  std::string cpus_;
  fs::path bin_;
  std::string socket_, data_, as_;
  bool made_ = false;
};

constexpr char kCsvColumns[] =
    "code, secname, firstname, patronymic, birth, school, fin, address, medal, speciality, "
    "deleted";

// The jobs on the table: vermola-data's load and import, each beside psql (its floor here).
std::vector<Job> MakeDatabaseJobs(const Tools& t, const BenchServer& server) {
  std::vector<Job> jobs;
  const std::vector<std::string> vacuum = server.Psql("VACUUM (FREEZE, ANALYZE) applicants");
  const std::vector<std::string> empty = server.Psql("TRUNCATE applicants");
  const std::string variable = "VERMOLA_DATABASE=" + server.Conninfo();
  auto add = [&](const std::string& work, const std::string& program, std::vector<std::string> argv,
                 const std::vector<std::string>& before, int floor) {
    Job job;
    job.work = work;
    job.program = program;
    job.argv = std::move(argv);
    job.before = before;
    job.floor = floor;
    if (job.work.find("import") != std::string::npos) job.inputs = {"all.csv"};
    jobs.push_back(std::move(job));
  };
  const std::string load = "load every record from the table (a browse's load)";
  add(load, "psql COPY applicants TO STDOUT (FORMAT binary)",
      server.Psql("COPY applicants TO STDOUT (FORMAT binary)"), vacuum, -1);
  add(load, "vermola-data", {"env", variable, t.data, "export", "--select", "code=1..0"}, vacuum,
      0);
  const std::string import = "import the CSV into the empty table";
  add(import, "psql \\copy applicants (...) FROM 'all.csv' CSV HEADER",
      server.Psql(std::string("\\copy applicants (") + kCsvColumns + ") FROM 'all.csv' CSV HEADER"),
      empty, -1);
  add(import, "vermola-data", {"env", variable, t.data, "import", "-q", "all.csv"}, empty, 2);
  return jobs;
}

void PrintDatabaseTable(const std::vector<Job>& jobs, unsigned long count, int runs) {
  std::printf(
      "\n%s records on the table of a local PostgreSQL server, least (and median) of %d "
      "runs:\n\n",
      Grouped(count).c_str(), runs);
  std::printf("| work | vermola-data (× psql, peak MiB) | psql (peak MiB) |\n|---|---|---|\n");
  for (size_t i = 0; i + 1 < jobs.size(); i += 2) {
    const Job& peer = jobs[i];
    const Job& ours = jobs[i + 1];
    auto figure = [](const Job& job) {
      return job.failure.empty() ? Seconds(job.best) + " (" + Seconds(Median(job.times)) + ")"
                                 : "failed: " + job.failure;
    };
    char ratio[32] = "";
    if (ours.failure.empty() && peer.failure.empty()) {
      std::snprintf(ratio, sizeof(ratio), "%.2f×, ", ours.best / peer.best);
    }
    std::printf("| %s | %s (%s%s) | %s (%s) |\n", ours.work.c_str(), figure(ours).c_str(), ratio,
                PeakMib(ours.peak_kib).c_str(), figure(peer).c_str(),
                PeakMib(peer.peak_kib).c_str());
  }
}

// The menu's add, view and delete on a kept connection, n of each, in milliseconds: the least,
// the median and the 99th percentile; and a connection's making.
void TimeDeskStatements(const BenchServer& server, int n) {
  Database db;
  db.conninfo = server.Conninfo();
  db.program = "vermola_data_bench";
  using Clock = std::chrono::steady_clock;
  auto ms_since = [](Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  std::vector<double> connect, add, view, del;
  for (int i = 0; i < 20; ++i) {
    DisconnectDatabase(&db);
    const auto start = Clock::now();
    if (!ConnectDatabase(&db)) {
      std::fprintf(stderr, "vermola_data_bench: %s\n", db.error.c_str());
      return;
    }
    connect.push_back(ms_since(start));
  }
  std::mt19937 random(5);
  Applicant record{};
  for (int i = 0; i < n; ++i) {
    const auto code = static_cast<uint16_t>(random());
    SetNumber(&record, Code, code);
    SetText(&record, SecName, "\x88\xa2\xa0\xad\xae\xa2");  // Иванов
    auto start = Clock::now();
    if (!InsertIntoDatabase(&db, record)) break;
    add.push_back(ms_since(start));
    Applicant found{};
    start = Clock::now();
    if (FindLiveInDatabase(&db, code, &found) == kDatabaseFailed) break;
    view.push_back(ms_since(start));
    start = Clock::now();
    if (DeleteLiveInDatabase(&db, code) == Deletion::kFailed) break;
    del.push_back(ms_since(start));
  }
  auto line = [](const char* what, std::vector<double> ms) {
    if (ms.empty()) {
      std::printf("| %s | failed | | |\n", what);
      return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("| %s | %.3f | %.3f | %.3f |\n", what, ms.front(), ms[ms.size() / 2],
                ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]);
  };
  std::printf(
      "\nThe menu's statements on the loaded table, %d of each on one kept connection "
      "(a connection's making: 20), in ms:\n\n",
      n);
  std::printf("| statement | least | median | 99th percentile |\n|---|---|---|---|\n");
  line("connect (trust, Unix socket)", connect);
  line("add: INSERT of one record", add);
  line("view: the first live record of a number", view);
  line("delete: UPDATE of the first live record of a number", del);
}

std::string CpuModel() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown";
}

std::string LoadAverage() {
  std::ifstream loadavg("/proc/loadavg");
  std::string one, five, fifteen;
  loadavg >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The first word of what command prints on its first line.
std::string FirstWord(const std::string& command) {
  const std::string line = FirstLine(command);
  return line.substr(0, line.find(' '));
}

std::string PeerVersions(const Tools& t) {
  std::string duckdb = "DuckDB left out (no node, or no `npm ci --prefix bench/peers`)";
  if (!t.node.empty()) {
    duckdb = "DuckDB " +
             FirstLine(Quoted(t.node) + " " + Quoted(t.peers + "/duckdb_peer.mjs") + " version 0") +
             " (@duckdb/node-api in node " + FirstLine(Quoted(t.node) + " --version") + ")";
  }
  const std::string sqlite3 =
      t.sqlite3.empty() ? "no sqlite3" : "sqlite3 " + FirstWord(Quoted(t.sqlite3) + " --version");
  const std::string sort = t.sort.empty() ? "no sort" : FirstLine(Quoted(t.sort) + " --version");
  const std::string python3 =
      t.python3.empty() ? "no python3" : FirstLine(Quoted(t.python3) + " --version");
  return duckdb + "; " + sqlite3 + "; " + sort + "; " + python3;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  bool keep = false;
  bool cold = false;
  bool database = false;
  bool database_only = false;
  std::string server_cpus;
  bool by_isa = false;
  std::string peers = "bench/peers";
  std::vector<unsigned long> counts;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--peers" && i + 1 < argc) {
      peers = argv[++i];
    } else if (arg == "--keep") {
      keep = true;
    } else if (arg == "--cold") {
      cold = true;
    } else if (arg == "--database" || arg == "--database-only") {
      database = true;
      database_only = arg == "--database-only";
    } else if (arg == "--server-cpus" && i + 1 < argc) {
      server_cpus = argv[++i];
    } else if (arg == "--isa") {
      by_isa = true;
    } else if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos) {
      counts.push_back(std::stoul(arg));
    } else {
      std::fprintf(stderr,
                   "usage: %s [--runs N] [--peers DIR] [--keep] [--cold] [--isa] [--database | "
                   "--database-only [--server-cpus LIST]] [COUNT...]\n",
                   argv[0]);
      return 2;
    }
  }
  if (counts.empty()) {
    counts.push_back(1000000);
    if (const char* ten = std::getenv("VERMOLA_BENCH_10M");
        ten != nullptr && *ten != '\0' && std::string(ten) != "0") {
      counts.push_back(10000000);
    }
  }

  const fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
  Tools tools;
  tools.data = (here.parent_path() / "vermola-data").string();
  tools.gen = (here / "vermola-gen").string();
  tools.floor = (here / "vermola-floor").string();
  tools.peers = fs::absolute(peers).string();
  if (fs::exists(tools.peers + "/node_modules/@duckdb/node-api")) tools.node = FindOnPath("node");
  tools.sqlite3 = FindOnPath("sqlite3");
  tools.sort = FindOnPath("sort");
  // Debian's own Python before any other on the PATH.
  tools.python3 =
      access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : FindOnPath("python3");

  std::printf(by_isa ? "## vermola-data's import under each instruction set\n\n"
                     : "## vermola-data beside its floor and its peers\n\n");
  std::printf("Machine: %s, %ld cores online, %.1f GiB of memory, load average %s at the start.\n",
              CpuModel().c_str(), sysconf(_SC_NPROCESSORS_ONLN),
              static_cast<double>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE) / (1 << 30),
              LoadAverage().c_str());
  std::printf("%s (%s build); peers: %s.\n", FirstLine(Quoted(tools.data) + " --version").c_str(),
              VERMOLA_BUILD_TYPE, PeerVersions(tools).c_str());
  const char* forced = std::getenv("VERMOLA_ISA");
  std::printf("Instruction sets here: %s; vermola-data takes %s.\n", IsaNames(IsasHere()).c_str(),
              by_isa ? "each in turn"
              : forced != nullptr && *forced != '\0'
                  ? (std::string("VERMOLA_ISA=") + forced + " from the environment").c_str()
                  : "the best");
  std::printf(
      "Every input read once right before each run (the page cache cannot be dropped "
      "here), so all are timed from memory; sync between runs; DuckDB times itself (from "
      "opening the database to closing it), the rest, the floor among them, from fork to "
      "wait4; peak memory is the child's ru_maxrss. %s\n",
      cold ? "Memory as the runs before left it (--cold)."
           : "Before each run a scratch file of its output's size and its peak memory so "
             "far written and removed, so that the run gets memory freed just before "
             "(this virtual machine hands memory left free back to its host).");

  if (runs < 10) {
    std::printf("Fewer than 10 runs (%d): a trial, not figures to give out.\n", runs);
  }
  const fs::path start_dir = fs::current_path();
  const PrivateDir private_dir("vermola-data-bench", keep);
  for (unsigned long count : counts) {
    const WorkDir dir(private_dir.path() / std::to_string(count), start_dir, keep);
    Inputs inputs;
    if (!PrepareInputs(tools, count, &inputs)) return 1;
    if (by_isa) {
      std::vector<Job> jobs = MakeIsaJobs(tools, inputs);
      RunRounds(&jobs, runs, cold);
      PrintIsaTable(jobs, count, runs);
      std::fflush(stdout);
      continue;
    }
    if (!database_only) {
      std::vector<Job> jobs = MakeJobs(tools, inputs);
      RunRounds(&jobs, runs, cold);
      PrintTable(jobs, count, runs, inputs);
      PrintSummary(jobs, count);
      std::fflush(stdout);
    }
    if (database) {
      BenchServer server(server_cpus);
      if (!server.Start(fs::current_path())) return 1;
      const std::string variable = "VERMOLA_DATABASE=" + server.Conninfo();
      if (!Prepare({"env", variable, tools.data, "database", "init"}, "database init") ||
          !Prepare({"env", variable, tools.data, "database", "load", "data.dat"},
                   "database load")) {
        return 1;
      }
      std::vector<Job> jobs = MakeDatabaseJobs(tools, server);
      RunRounds(&jobs, runs, /*cold=*/true);
      PrintDatabaseTable(jobs, count, runs);
      TimeDeskStatements(server, 1000);
      std::fflush(stdout);
    }
  }
  std::printf("\nLoad average %s at the end.\n", LoadAverage().c_str());
  return 0;
}
