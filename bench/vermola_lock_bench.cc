// How long vermola-data keeps an operator's add waiting: the longest stretch in which the data
// file's exclusive lock could not be had while an import of a large CSV, a backup and an export
// run, beside each command's whole time:
//
//   build/bench/vermola_lock_bench [--runs N] [COUNT]
//
// COUNT records (default 1,000,000) are generated and exported as the CSV to import. While each
// command runs, a probe in this process opens the data file by name every 200 microseconds, asks
// for its exclusive lock without waiting (as the menu's add asks for it, which waits up to 3
// seconds before it fails) and gives it back at once; the locked stretch is the longest time from
// a probe that had the lock, over probes that did not, to the next one that had it. The figures
// are the least of N runs (default 3). Works in a private directory that mkdtemp makes ($TMPDIR or
// /tmp, vermola-lock-bench-XXXXXX), removed when done.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/private_dir.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

pid_t Start(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

bool Run(const std::vector<std::string>& args) {
  int status = 0;
  const pid_t child = Start(args);
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// What one run of a command came to: its whole time and the longest stretch of the lock.
struct Measured {
  double total = 0;
  double locked = 0;
  bool ok = false;
};

// Runs args while probing the lock of data_file as told above.
Measured Probe(const std::vector<std::string>& args, const std::string& data_file) {
  Measured m;
  const Clock::time_point start = Clock::now();
  const pid_t child = Start(args);
  Clock::time_point last_had = start;
  int status = 0;
  for (;;) {
    const int fd = open(data_file.c_str(), O_RDONLY | O_CLOEXEC);
    const bool had = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) close(fd);  // gives the lock back
    const Clock::time_point now = Clock::now();
    if (had) {
      m.locked = std::max(m.locked, Seconds(now - last_had));
      last_had = now;
    }
    if (waitpid(child, &status, WNOHANG) == child) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  m.total = Seconds(Clock::now() - start);
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  unsigned long count = 1000000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (argv[i][0] >= '1' && argv[i][0] <= '9') {
      count = std::strtoul(argv[i], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: vermola_lock_bench [--runs N] [COUNT]\n");
      return 2;
    }
  }
  const fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
  const std::string data = (here.parent_path() / "vermola-data").string();
  const std::string gen = (here / "vermola-gen").string();
  const PrivateDir private_dir("vermola-lock-bench", false);
  const fs::path& dir = private_dir.path();
  fs::current_path(dir);
  const std::string n = std::to_string(count);
  if (!Run({gen, "--force", n, "data.dat"}) ||
      !Run({data, "export", "-f", "data.dat", "-o", "rows.csv"})) {
    std::fprintf(stderr, "vermola_lock_bench: cannot make the inputs in %s\n", dir.c_str());
    return 1;
  }
  struct Work {
    std::string what;
    std::vector<std::string> args;
    std::string data_file;   // the file whose lock is probed
    std::string fresh_from;  // copied to data_file before each run ("": none, "-": an empty file)
  };
  const std::vector<Work> works = {
      {"import of " + n + " rows into an empty file",
       {data, "import", "-f", "empty.dat", "rows.csv"},
       "empty.dat",
       "-"},
      {"import of " + n + " rows into " + n + " records",
       {data, "import", "-f", "target.dat", "rows.csv"},
       "target.dat",
       "data.dat"},
      {"backup of " + n + " records",
       {data, "backup", "--force", "-f", "data.dat", "copy.dat"},
       "data.dat",
       ""},
      {"export of " + n + " records",
       {data, "export", "-f", "data.dat", "-o", "out.csv"},
       "data.dat",
       ""},
  };
  std::printf("| work | whole run, s | exclusive lock not to be had, s |\n|---|---|---|\n");
  for (const Work& w : works) {
    Measured best;
    best.total = best.locked = 1e9;
    bool ok = true;
    for (int run = 0; run < runs && ok; ++run) {
      if (w.fresh_from == "-") {
        std::ofstream(w.data_file, std::ios::trunc).close();
      } else if (!w.fresh_from.empty()) {
        fs::copy_file(w.fresh_from, w.data_file, fs::copy_options::overwrite_existing);
      }
      sync();
      const Measured m = Probe(w.args, w.data_file);
      ok = m.ok;
      best.total = std::min(best.total, m.total);
      best.locked = std::min(best.locked, m.locked);
    }
    if (!ok) {
      std::printf("| %s | failed | |\n", w.what.c_str());
      continue;
    }
    std::printf("| %s | %.3f | %.3f |\n", w.what.c_str(), best.total, best.locked);
  }
  fs::current_path("/");
  return 0;
}
