// Benchmarks of the work that grows with the data file: loading, sorting by each kind of key in
// both directions, selecting, writing the report, finding the last record by number, and the
// browse and export commands from the operator's last key to their result. The plain exchange
// sort runs beside the fast one at the sizes where it finishes, so that their ratio is read off
// one run.
//
//   build/bench/vermola_bench [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/browse_command.h"
#include "app/commands.h"
#include "app/lookup_commands.h"
#include "bench/datagen.h"
#include "bench/heap_counter.h"
#include "console/console.h"
#include "console/kit.h"
#include "data/data_file.h"
#include "data/report.h"
#include "data/select.h"
#include "data/sort.h"
#include "data/table.h"
#include "file/file.h"
#include "tests/exchange_sort.h"
#include "tests/script_terminal.h"
#include "text/cp866.h"

namespace {

// A data file of `count` generated records in a directory of its own, made the current one.
const std::vector<Applicant>& UseDataFile(uint32_t count) {
  static std::map<uint32_t, std::vector<Applicant>> made;
  static std::string root;
  if (root.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vermola-bench-XXXXXX");
    root = mkdtemp(pattern.data());
  }
  std::string dir = root + "/" + std::to_string(count);
  auto [it, fresh] = made.try_emplace(count);
  if (fresh) {
    GeneratorOptions options;
    options.count = count;
    it->second = GenerateApplicants(options);
    std::filesystem::create_directories(dir);
    if (!WriteApplicants(dir + "/vermola.dat", it->second)) std::abort();
  }
  std::filesystem::current_path(dir);
  BindDataFile();
  return it->second;
}

// The same records with one key field made equal everywhere.
std::vector<Applicant> AllFinEqual(std::vector<Applicant> records) {
  for (Applicant& a : records) SetNumber(&a, Fin, 2024);
  return records;
}

void StartScriptedConsole(std::string_view keys) {
  ScriptReset();
  TakeIoStatus();
  std::string reason;
  StartConsole(&reason);
  StartKit();
  ScriptTypeKeys(keys);
}

constexpr int64_t kSizes[] = {528, 10000, 100000};

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : kSizes) b->Arg(n);
  b->Unit(benchmark::kMillisecond);
}

void BM_Load(benchmark::State& state) {
  UseDataFile(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    if (!LoadTable()) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(Table.Records);
    ReleaseTable();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Load)->Apply(Sizes);

// Sorts a fresh copy of the records each time; the copy is not timed.
void SortBenchmark(benchmark::State& state, SortKey key, bool ascending, bool all_equal,
                   bool reference) {
  std::vector<Applicant> records = UseDataFile(static_cast<uint32_t>(state.range(0)));
  if (all_equal) records = AllFinEqual(records);
  std::vector<Applicant> work;
  size_t extra = 0;
  for (auto _ : state) {
    state.PauseTiming();
    work = records;
    state.ResumeTiming();
    const size_t before = HeapBytesNow();
    ResetHeapPeak();
    if (reference) {
      reference::ExchangeSort(&work, key, ascending);
    } else {
      SortTable(work.data(), static_cast<int64_t>(work.size()) - 1, key, ascending);
    }
    extra = std::max(extra, HeapBytesPeak() - before);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // The most memory the sort took beyond the table, per record.
  state.counters["extra_bytes_per_record"] =
      static_cast<double>(extra) / static_cast<double>(state.range(0));
}

// A number key with few distinct values (the year of finishing school), a text key with mostly
// distinct values (the address), and a key equal everywhere; each in both directions, by the
// fast sort at every size and by the plain exchange sort where it finishes in reasonable time.
void RegisterSortBenchmarks() {
  struct Kind {
    const char* name;
    SortKey key;
    bool all_equal;
  };
  for (Kind kind : {Kind{"fin", SortKey::kFin, false}, Kind{"address", SortKey::kAddress, false},
                    Kind{"all_equal", SortKey::kFin, true}}) {
    for (bool ascending : {true, false}) {
      for (bool reference : {false, true}) {
        std::string name = std::string(reference ? "BM_ReferenceSort/" : "BM_Sort/") + kind.name +
                           (ascending ? "_ascending" : "_descending");
        auto* b = benchmark::RegisterBenchmark(name.c_str(), SortBenchmark, kind.key, ascending,
                                               kind.all_equal, reference);
        b->Unit(benchmark::kMillisecond);
        for (int64_t n : kSizes) {
          if (!reference || n <= 10000) b->Arg(n);
        }
      }
    }
  }
}

void BM_SelectText(benchmark::State& state) {
  std::vector<Applicant> records = UseDataFile(static_cast<uint32_t>(state.range(0)));
  std::vector<Applicant> work;
  for (auto _ : state) {
    state.PauseTiming();
    work = records;
    state.ResumeTiming();
    Selection s;
    s.Records = work.data();
    s.Last = static_cast<int64_t>(work.size()) - 1;
    s.Key = SortKey::kSecName;
    s.SearchText = "ОВА"_cp866;
    SelectTable(s);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SelectText)->Apply(Sizes);

void BM_WriteReport(benchmark::State& state) {
  UseDataFile(static_cast<uint32_t>(state.range(0)));
  if (!LoadTable()) state.SkipWithError("load failed");
  for (auto _ : state) {
    File report;
    AssignFile(&report, "report.txt");
    CreateText(&report);
    WriteReport(&report);
    CloseFile(&report);
    if (TakeIoStatus() != 0) state.SkipWithError("report failed");
  }
  ReleaseTable();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteReport)->Apply(Sizes);

void BM_FindLastByCode(benchmark::State& state) {
  const std::vector<Applicant>& records = UseDataFile(static_cast<uint32_t>(state.range(0)));
  // The last live record whose number no record before it carries.
  uint16_t code = 0;
  for (size_t i = records.size(); i-- > 0;) {
    code = GetNumber(records[i], Code);
    bool earlier = false;
    for (size_t j = 0; j < i && !earlier; ++j) {
      earlier = !IsDeleted(records[j]) && GetNumber(records[j], Code) == code;
    }
    if (!IsDeleted(records[i]) && !earlier) break;
  }
  for (auto _ : state) benchmark::DoNotOptimize(FindByCode(code));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FindLastByCode)->Apply(Sizes);

// Browse from the menu key to its first page: load, sort by address ascending, the first page
// shown; the run stops at the pause before the second page.
void BM_BrowseFirstPage(benchmark::State& state) {
  UseDataFile(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    StartScriptedConsole("y6yn");
    try {
      BrowseCommand();
    } catch (const ScriptKeysRanOut&) {
    }
    ReleaseTable();
  }
}
BENCHMARK(BM_BrowseFirstPage)->Apply(Sizes);

// Export from the file name's Enter to the confirmation: load, sort by surname ascending, the
// whole report written.
void BM_SortedExport(benchmark::State& state) {
  UseDataFile(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    StartScriptedConsole("report.txt\ry2yn");
    ExportCommand();
  }
}
BENCHMARK(BM_SortedExport)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  RegisterSortBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
