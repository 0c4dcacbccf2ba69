// The two ways an edit could make its change whole, timed on a generated data file:
//
//   build/bench/vermola_edit_bench [COUNT] [RUNS]
//
// COUNT records (default 1000000) in a data file made in the current directory (so that its
// syncs go to the disk that directory is on; not /dev/shm), RUNS corrections each way (default
// 7), of a record near the file's start, each printed as the median and the least of its runs in
// milliseconds, with the machine's load.
//
// - in place, as edit makes it: under the exclusive lock, the live records after the old one
//   read for the same correction made already, then the corrected record appended and synced,
//   the old one's Deleted byte set and synced, the termination signals held from the first write
//   to the last sync. A kill (SIGKILL, a power cut) between the two syncs leaves both records
//   live, which check names and the same correction made again mends.
// - by replacement: the whole file copied into a new file beside it, the old record marked
//   deleted there and the corrected one appended, synced and renamed over the data file, as
//   compact replaces it: all or nothing even under a kill, at the cost of the copy.
//
// The in-place way's reading of the records after the old one is timed on its own as well.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/datagen.h"
#include "data/record/record_change.h"
#include "data/record/replace.h"
#include "file/file.h"
#include "file/io_status.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Times run once for each of runs; returns the times in milliseconds, sorted.
std::vector<double> Time(int runs, const std::function<bool()>& run) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    if (!run()) {
      std::fprintf(stderr, "vermola_edit_bench: a run failed (status %d)\n", TakeIoStatus());
      std::exit(1);
    }
    times.push_back(Milliseconds(Clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  return times;
}

// The record at position as it is now.
Applicant RecordAt(File* data_file, int64_t position) {
  Applicant record{};
  int64_t count = 0;
  if (!ReadRecordAt(data_file, position, &record, &count) || position >= count) {
    std::fprintf(stderr, "vermola_edit_bench: no record %lld\n", static_cast<long long>(position));
    std::exit(1);
  }
  return record;
}

// A correction of the record: its year of birth moved on by one, live.
Applicant Corrected(Applicant record, int round) {
  SetFlag(&record, Deleted, 0);
  SetNumber(&record, Birth, static_cast<uint16_t>(1990 + round % 30));
  return record;
}

sigset_t Endings() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
  return set;
}

void Print(const char* way, const std::vector<double>& times) {
  std::printf("| %s | %.1f | %.1f |\n", way, times[times.size() / 2], times.front());
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t count =
      argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 1000000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  const std::string path = "vermola-edit-bench.dat";
  GeneratorOptions options;
  options.count = count;
  std::vector<Applicant> records = GenerateApplicants(options);
  for (Applicant& a : records) SetFlag(&a, Deleted, 0);  // every edited record is live
  if (!WriteApplicants(path, records)) {
    std::perror(path.c_str());
    return 1;
  }
  records.clear();
  File data_file;
  AssignPath(&data_file, path);
  int round = 0;
  int64_t position = 10;  // near the start: the most records after it to read

  const auto in_place = [&] {
    const Applicant record = RecordAt(&data_file, position);
    const sigset_t endings = Endings();
    sigset_t before;
    bool held = false;
    CorrectedAt at;
    const RecordChange change = CorrectRecord(
        &data_file, position, record, Corrected(record, ++round),
        [&] {
          sigprocmask(SIG_BLOCK, &endings, &before);
          held = true;
        },
        &at);
    if (held) sigprocmask(SIG_SETMASK, &before, nullptr);
    ++position;
    return change == RecordChange::kDone;
  };
  const auto read_after = [&] {
    int64_t found = 0;
    return FindLiveRecordAfter(
        &data_file, position, [](const Applicant&, int64_t) { return false; }, &found);
  };
  const auto by_replacement = [&] {
    const Applicant record = RecordAt(&data_file, position);
    const Applicant corrected = Corrected(record, ++round);
    const int64_t at = position++;
    const Replacement done =
        ReplaceDataFile(&data_file, [&](File* old_file, int64_t old_count, NewDataFile* out) {
          ReadRecordPieces(old_file, 0, old_count, [&](const Applicant* piece, int64_t n) {
            const int64_t first = out->records;
            if (at >= first && at < first + n) {
              std::vector<Applicant> marked(piece, piece + n);
              SetFlag(&marked[static_cast<size_t>(at - first)], Deleted, 1);
              PutRecords(out, marked.data(), n);
            } else {
              PutRecords(out, piece, n);
            }
          });
          PutRecords(out, &corrected, 1);
          return !IoStatusPending();
        });
    return done == Replacement::kReplaced;
  };

  double load[3] = {0, 0, 0};
  std::FILE* loadavg = std::fopen("/proc/loadavg", "r");
  if (loadavg != nullptr) {
    if (std::fscanf(loadavg, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
    std::fclose(loadavg);
  }
  std::printf("%u records, %d runs each, load average %.2f %.2f %.2f\n\n", count, runs, load[0],
              load[1], load[2]);
  std::printf("| an edit, ms | median | least |\n|---|---|---|\n");
  // Each way after the other, twice, so that a change in the machine's load falls on both.
  std::vector<double> place, replace, read;
  for (int pass = 0; pass < 2; ++pass) {
    for (double t : Time(runs, in_place)) place.push_back(t);
    for (double t : Time(runs, by_replacement)) replace.push_back(t);
    for (double t : Time(runs, read_after)) read.push_back(t);
  }
  for (auto* times : {&place, &replace, &read}) std::sort(times->begin(), times->end());
  Print("in place, signals held (edit's way)", place);
  Print("of which: reading the records after the old one", read);
  Print("by replacement of the whole file", replace);
  unlink(path.c_str());
  return 0;
}
