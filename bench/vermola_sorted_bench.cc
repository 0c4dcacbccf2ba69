// vermola-data's sorted exports at two or more sizes: for every key in both directions, and the
// export in the file's order beside them, the cost a record at each size and how much it grows
// from the smallest size to the largest, printed as a Markdown table with the machine and its
// load:
//
//   build/bench/vermola_sorted_bench [--runs N] [COUNT...]
//
// COUNT: records in a generated data file (default 1000000 and 10000000). The files are made in a
// private temporary directory, removed at the end. Each figure is the least and the median wall
// time of N runs (default 10) from fork to wait4, the data file read once right before each run
// so that all are timed from the page cache; the runs go round the sizes and the keys, so that
// a change in the machine's load falls on all of them alike.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs argv with standard output to /dev/null; the wall seconds, or -1 when it failed.
double TimeRun(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);  // or the child's freopen would write it once more
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? wall.count() : -1;
}

void Warm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) {
  }
}

std::string LoadAverage() {
  std::ifstream loadavg("/proc/loadavg");
  std::string one, five, fifteen;
  loadavg >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

std::string CpuModel() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown";
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The temporary directory of the run, removed with what it holds when it goes out of scope.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vermola-sorted-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  std::vector<unsigned long> counts;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos &&
               std::stoul(arg) > 0) {
      counts.push_back(std::stoul(arg));
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [COUNT...]\n", argv[0]);
      return 2;
    }
  }
  if (counts.empty()) counts = {1000000, 10000000};
  std::sort(counts.begin(), counts.end());

  const fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
  const std::string data = (here.parent_path() / "vermola-data").string();
  const std::string gen = (here / "vermola-gen").string();
  const TempDir dir;
  if (dir.path().empty()) {
    std::perror("vermola_sorted_bench: mkdtemp");
    return 1;
  }
  std::vector<std::string> files;
  for (unsigned long count : counts) {
    files.push_back(dir.path() + "/" + std::to_string(count) + ".dat");
    if (TimeRun({gen, std::to_string(count), files.back()}) < 0) {
      std::fprintf(stderr, "vermola_sorted_bench: vermola-gen %lu failed\n", count);
      return 1;
    }
  }
  const std::string out = dir.path() + "/out.csv";

  // The exports: the file's order first, then each key ascending and descending.
  std::vector<std::string> sorts = {""};
  for (const char* key : {"code", "secname", "birth", "school", "fin", "address", "speciality"}) {
    sorts.push_back(key);
    sorts.push_back(std::string(key) + ":desc");
  }
  std::printf("Machine: %s, %ld cores online; load average %s at the start.\n", CpuModel().c_str(),
              sysconf(_SC_NPROCESSORS_ONLN), LoadAverage().c_str());
  // seconds[s][c]: the runs of sort s at count c.
  std::vector<std::vector<std::vector<double>>> seconds(
      sorts.size(), std::vector<std::vector<double>>(counts.size()));
  for (int run = 0; run < runs; ++run) {
    for (size_t s = 0; s < sorts.size(); ++s) {
      for (size_t c = 0; c < counts.size(); ++c) {
        std::vector<std::string> args = {data, "export", "-f", files[c], "-o", out};
        if (!sorts[s].empty()) {
          args.push_back("--sort");
          args.push_back(sorts[s]);
        }
        Warm(files[c]);
        const double t = TimeRun(args);
        std::error_code ignored;
        fs::remove(out, ignored);
        if (t < 0) {
          std::fprintf(stderr, "vermola_sorted_bench: export %s of %lu records failed\n",
                       sorts[s].c_str(), counts[c]);
          return 1;
        }
        seconds[s][c].push_back(t);
      }
    }
  }
  std::printf("Load average %s at the end. Nanoseconds a record, least / median of %d runs.\n\n",
              LoadAverage().c_str(), runs);
  std::printf("| export |");
  for (unsigned long count : counts) std::printf(" %lu |", count);
  std::printf(" growth, least / median |\n|---|");
  for (size_t c = 0; c <= counts.size(); ++c) std::printf("---|");
  std::printf("\n");
  for (size_t s = 0; s < sorts.size(); ++s) {
    std::printf("| %s |", sorts[s].empty() ? "file order" : ("--sort " + sorts[s]).c_str());
    std::vector<double> least, median;
    for (size_t c = 0; c < counts.size(); ++c) {
      const std::vector<double>& t = seconds[s][c];
      least.push_back(*std::min_element(t.begin(), t.end()) / counts[c] * 1e9);
      median.push_back(Median(t) / counts[c] * 1e9);
      std::printf(" %.1f / %.1f |", least.back(), median.back());
    }
    std::printf(" %+.1f%% / %+.1f%% |\n", 100 * (least.back() / least.front() - 1),
                100 * (median.back() / median.front() - 1));
  }
  return 0;
}
