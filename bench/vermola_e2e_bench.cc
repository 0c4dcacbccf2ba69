// The whole sorted export as the operator waits for it: the real program in a pseudo-terminal,
// every key typed ahead (5, the report's name, Enter, y, the field digit, the direction, n), timed
// from writing the menu key to seeing the confirmation; beside it, the floor of the same run
// (the data file read into a buffer made beforehand, a new file of the report's size written
// from a buffer made beforehand) and GNU sort on one thread over the same records as lines.
//
//   build/bench/vermola_e2e_bench PROGRAM RECORDS [DIGIT] [y|n] [RUNS]
//
// Works in a private directory that mkdtemp makes under $TMPDIR or /tmp, removed when done. Prints
// milliseconds, the best of the runs, and the program's peak memory (its VmHWM) against the data
// file's size.
//
// The exports are timed twice: each right after the floor and GNU sort of the run before it, and
// then one after another. On a virtual machine that hands memory freed by a process back to its
// host (free page reporting), the first touch of that memory costs a fault in the host as well,
// which the floor, touching its buffers beforehand, never pays; the two figures show how much of
// the export that is.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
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
#include <vector>

#include "bench/datagen.h"
#include "bench/private_dir.h"

namespace {

double Now() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Reads from fd into *seen until it holds want (returns true) or the child ends.
bool WaitFor(int fd, const std::string& want, std::string* seen) {
  char buffer[65536];
  while (seen->find(want) == std::string::npos) {
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n <= 0) return false;
    seen->append(buffer, n);
    if (seen->size() > (1 << 20)) seen->erase(0, seen->size() - 4096);
  }
  return true;
}

long PeakKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string word;
  while (status >> word) {
    if (word == "VmHWM:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
  }
  return -1;
}

// One export through the program; *peak_kib: its peak memory.
double RunExport(const std::string& program, char digit, char direction, long* peak_kib) {
  std::remove("report.txt");
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    setenv("TERM", "xterm", 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  // The menu is up when its last item has been drawn.
  if (!WaitFor(master, "0.", &seen)) std::exit(2);
  usleep(200000);
  char drain[65536];
  fcntl(master, F_SETFL, O_NONBLOCK);
  while (read(master, drain, sizeof(drain)) > 0) {
  }
  fcntl(master, F_SETFL, 0);
  seen.clear();
  const std::string keys = std::string("5") + "report.txt\r" + "y" + digit + direction + "n";
  const double start = Now();
  if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) std::exit(2);
  if (!WaitFor(master, "Данные записаны в файл", &seen)) std::exit(3);
  const double elapsed = Now() - start;
  *peak_kib = PeakKib(pid);
  if (write(master, " 0", 2) != 2) std::exit(2);  // the pause, then leave
  waitpid(pid, nullptr, 0);
  close(master);
  return elapsed;
}

// Reads the data file into a buffer made and touched beforehand, writes a new file of the
// report's size from another.
double Floor(size_t data_bytes, size_t report_bytes) {
  std::vector<char> in(data_bytes);
  std::vector<char> out(report_bytes, 'x');
  std::remove("floor.txt");
  const double start = Now();
  int fd = open("vermola.dat", O_RDONLY);
  size_t done = 0;
  while (done < data_bytes) {
    ssize_t n = read(fd, in.data() + done, data_bytes - done);
    if (n <= 0) break;
    done += n;
  }
  close(fd);
  fd = open("floor.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  done = 0;
  while (done < report_bytes) {
    ssize_t n = write(fd, out.data() + done, report_bytes - done);
    if (n <= 0) break;
    done += n;
  }
  close(fd);
  return Now() - start;
}

double GnuSort() {
  std::remove("sorted.csv");
  const double start = Now();
  if (std::system("LC_ALL=C sort -s -t, -k2,2 --parallel=1 -o sorted.csv records.csv") != 0) {
    std::exit(4);
  }
  return Now() - start;
}

// The records as lines: number, surname, first name, patronymic, birth, school, finish,
// address, medal, speciality, parted by commas.
void WriteLines(const std::vector<Applicant>& records) {
  std::ofstream out("records.csv", std::ios::binary);
  std::string line;
  for (const Applicant& a : records) {
    line.clear();
    line += std::to_string(GetNumber(a, Code));
    for (TextField f : {SecName, FirstName, Patronymic}) line += "," + std::string(GetText(a, f));
    line += "," + std::to_string(GetNumber(a, Birth)) + "," + std::string(GetText(a, School));
    line += "," + std::to_string(GetNumber(a, Fin)) + "," + std::string(GetText(a, Address));
    line += GetFlag(a, Medal) ? ",1," : ",0,";
    line += std::string(GetText(a, Speciality)) + "\n";
    out << line;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PROGRAM RECORDS [DIGIT] [y|n] [RUNS]\n", argv[0]);
    return 1;
  }
  const std::string program = std::filesystem::absolute(argv[1]);
  GeneratorOptions options;
  options.count = static_cast<uint32_t>(std::atol(argv[2]));
  const char digit = argc > 3 ? argv[3][0] : '2';
  const char direction = argc > 4 ? argv[4][0] : 'y';
  const int runs = argc > 5 ? std::atoi(argv[5]) : 5;

  const PrivateDir private_dir("vermola-e2e-bench", false);
  std::filesystem::current_path(private_dir.path());
  const std::vector<Applicant> records = GenerateApplicants(options);
  if (!WriteApplicants("vermola.dat", records)) return 1;
  WriteLines(records);

  double best_export = 1e18, best_floor = 1e18, best_sort = 1e18;
  long peak_kib = 0;
  size_t report_bytes = 0;
  for (int run = 0; run < runs; ++run) {
    long peak = 0;
    best_export = std::min(best_export, RunExport(program, digit, direction, &peak));
    peak_kib = std::max(peak_kib, peak);
    report_bytes = std::filesystem::file_size("report.txt");
    best_floor = std::min(best_floor, Floor(records.size() * kApplicantSize, report_bytes));
    best_sort = std::min(best_sort, GnuSort());
  }
  double best_in_a_row = 1e18;
  for (int run = 0; run < runs; ++run) {
    long peak = 0;
    best_in_a_row = std::min(best_in_a_row, RunExport(program, digit, direction, &peak));
    peak_kib = std::max(peak_kib, peak);
  }
  const double data_mib = records.size() * kApplicantSize / 1048576.0;
  std::printf("records %u, key %c, ascending %c, best of %d\n", options.count, digit, direction,
              runs);
  std::printf("export %.1f ms  floor %.1f ms  GNU sort %.1f ms\n", best_export, best_floor,
              best_sort);
  std::printf("export / floor %.2f  export / GNU sort %.2f\n", best_export / best_floor,
              best_export / best_sort);
  std::printf("exports one after another %.1f ms: / floor %.2f  / GNU sort %.2f\n", best_in_a_row,
              best_in_a_row / best_floor, best_in_a_row / best_sort);
  std::printf("peak memory %.1f MiB = data file %.1f MiB + 16 B a record (%.1f MiB) + %.1f MiB\n",
              peak_kib / 1024.0, data_mib, records.size() * 16 / 1048576.0,
              peak_kib / 1024.0 - data_mib - records.size() * 16 / 1048576.0);
  return 0;
}
