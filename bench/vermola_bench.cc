// Benchmarks of the work that grows with the data file: loading, sorting by each kind of key in
// both directions, selecting, writing the report, finding the last record by number, and the
// browse and export commands from the operator's last key to their result. The plain sort runs
// beside the tuned one at every size, each path of the tuned one forced at full size, and the
// exchange sort itself at the size where it finishes, so that their ratios are read off one run.
//
//   build/bench/vermola_bench [--benchmark_filter=REGEX]
//
// With VERMOLA_BENCH_10M=1 in the environment the sorts by each key also run at 10,000,000
// records (about 4 GiB of memory, and minutes to make the data), to show whether a key's cost a
// record grows with the table.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "app/browse_command.h"
#include "app/commands.h"
#include "app/lookup_commands.h"
#include "bench/datagen.h"
#include "console/console.h"
#include "console/kit.h"
#include "data/record/data_file.h"
#include "data/sort/sort.h"
#include "data/sort/sort_tuning.h"
#include "data/table/report.h"
#include "data/table/select.h"
#include "data/table/table.h"
#include "file/file.h"
#include "tests/support/exchange_sort.h"
#include "tests/support/script_terminal.h"
#include "text/cp866.h"

namespace {

// The directory the data files are made in, under /tmp; "" until the first is made.
std::string DataRoot;

// Leaves the data files' directory and removes it with them; harmless to call twice.
void RemoveDataRoot() {
  if (DataRoot.empty()) return;
  std::error_code ignored;
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
  std::filesystem::remove_all(DataRoot, ignored);
  DataRoot.clear();
}

// A data file of `count` generated records in a directory of its own, made the current one.
const std::vector<Applicant>& UseDataFile(uint32_t count) {
  static std::map<uint32_t, std::vector<Applicant>> made;
  if (DataRoot.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vermola-bench-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    DataRoot = pattern;
    // Also when a benchmark ends the run by exit, or main returns early.
    std::atexit(RemoveDataRoot);
  }
  const std::string& root = DataRoot;
  std::string dir = root + "/" + std::to_string(count);
  auto [it, fresh] = made.try_emplace(count);
  if (fresh) {
    GeneratorOptions options;
    options.count = count;
    it->second = GenerateApplicants(options);
    std::filesystem::create_directories(dir);
    if (!WriteApplicants(dir + "/vermola.dat", it->second)) {
      RemoveDataRoot();
      std::abort();
    }
  }
  std::filesystem::current_path(dir);
  BindDataFile();
  return it->second;
}

// The worst shapes for the sort, as a value a record: the key field is made to order as these
// values do (a number key scaled into 16 bits, a text key as a 20-byte text of its digits).
enum class Shape {
  kAllEqual,
  kGroups2,
  kGroups16,
  kGroups1000,
  kSorted,
  kReversed,
  kStaircase,
  kAgree19Of20
};

struct ShapeName {
  Shape shape;
  const char* name;
};
constexpr ShapeName kShapes[] = {
    {Shape::kAllEqual, "all_equal"},  {Shape::kGroups2, "2_groups"},
    {Shape::kGroups16, "16_groups"},  {Shape::kGroups1000, "1000_groups"},
    {Shape::kSorted, "sorted"},       {Shape::kReversed, "reversed"},
    {Shape::kStaircase, "staircase"}, {Shape::kAgree19Of20, "agree_19_of_20"}};

std::vector<Applicant> Shaped(std::vector<Applicant> records, Shape shape, SortKey key) {
  const auto n = static_cast<uint32_t>(records.size());
  uint64_t random = 12345;
  auto next = [&] {
    random = random * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(random >> 33);
  };
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t v = 0;
    switch (shape) {
      case Shape::kAllEqual:
        break;
      case Shape::kGroups2:
        v = next() % 2;
        break;
      case Shape::kGroups16:
        v = next() % 16;
        break;
      case Shape::kGroups1000:
        v = next() % 1000;
        break;
      case Shape::kSorted:
        v = i;
        break;
      case Shape::kReversed:
        v = n - 1 - i;
        break;
      case Shape::kStaircase:  // a greater key, then one more of the least
        v = i % 2 == 0 ? n / 2 + i / 2 : 0;
        break;
      case Shape::kAgree19Of20:
        v = next() % 256;
        break;
    }
    Applicant& a = records[i];
    if (!IsTextKey(key)) {
      SetNumber(&a, KeyNumberField(key), static_cast<uint16_t>(uint64_t{v} * 65535 / n));
    } else if (shape == Shape::kAgree19Of20) {
      std::string text(19, '\x8A');
      text += static_cast<char>(v);
      SetText(&a, KeyTextField(key), text);
    } else {
      std::string digits = std::to_string(v);
      SetText(&a, KeyTextField(key),
              "\x8A\x8A\x8A\x8A" + std::string(16 - digits.size(), '0') + digits);
    }
  }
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

constexpr int64_t kSizes[] = {528, 10000, 100000, 1000000};

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : kSizes) b->Arg(n);
  b->Unit(benchmark::kMillisecond);
}

// Every load maps a fresh block, which the release gives back: each pays the first touch of its
// memory, as the program's one load in a command does.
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

// How a sort benchmark finds its order: the tuned stages with a tuning (the defaults, or one that
// forces a path), the plain sort, or the exchange sort itself.
enum class Way { kTuned, kPlain, kExchange };

struct SortSetup {
  SortKey key;
  bool ascending;
  const Shape* shape;  // a worst shape, or none for the generated records themselves
  Way way;
  SortTuning tuning;
  uint64_t SortPaths::*path = nullptr;  // the path forced, counted as "taken" a sort
};

// Sorts a fresh copy of the records each time, in the table's own block (as the program sorts,
// on huge pages where the system gives them, the order kept beside the records); the copy is not
// timed.
void SortBenchmark(benchmark::State& state, const SortSetup& setup) {
  std::vector<Applicant> records = UseDataFile(static_cast<uint32_t>(state.range(0)));
  if (setup.shape != nullptr) records = Shaped(records, *setup.shape, setup.key);
  const bool exchange = setup.way == Way::kExchange;
  std::vector<Applicant> work;
  if (!exchange && (!LoadTable() || Table.Count != records.size())) {
    state.SkipWithError("load failed");
    return;
  }
  // The scratch's first touch is paid before the clock runs: at 10,000,000 records a run is one
  // sort, which would otherwise pay for faulting in 160 MB that at the smaller sizes is spread
  // over many sorts.
  if (!exchange) std::memset(Table.sort_scratch, 0, SortScratchBytes(Table.Count));
  SortPaths taken;
  for (auto _ : state) {
    state.PauseTiming();
    if (exchange) {
      work = records;
    } else {
      std::memcpy(Table.Records, records.data(), records.size() * sizeof(Applicant));
    }
    state.ResumeTiming();
    const int64_t last = static_cast<int64_t>(records.size()) - 1;
    switch (setup.way) {
      case Way::kExchange:
        reference::ExchangeSort(&work, setup.key, setup.ascending);
        benchmark::DoNotOptimize(work.data());
        break;
      case Way::kPlain:
        Table.order = OrderRecords(Table.Records, last, setup.key, setup.ascending, SortWay::kPlain,
                                   Table.sort_scratch);
        benchmark::DoNotOptimize(Table.order);
        break;
      case Way::kTuned:
        Table.order = OrderRecordsTuned(Table.Records, last, setup.key, setup.ascending,
                                        Table.sort_scratch, setup.tuning, &taken);
        benchmark::DoNotOptimize(Table.order);
        break;
    }
  }
  ReleaseTable();
  state.SetItemsProcessed(state.iterations() * state.range(0));
  if (setup.path != nullptr) {
    state.counters["taken"] = static_cast<double>(taken.*setup.path) / state.iterations();
  }
}

constexpr const char* kKeyNames[kSortKeyCount] = {"code", "sec_name", "birth",     "school",
                                                  "fin",  "address",  "speciality"};

constexpr uint32_t kAlways = std::numeric_limits<uint32_t>::max();

// Each path of the tuned stages forced where its decision is made, the other decisions left at
// their defaults: measured beside the plain sort, each path must beat it by half again for some
// key. The counter "taken" says how often a sort took it.
struct ForcedPath {
  const char* name;
  void (*force)(SortTuning* t);
  uint64_t SortPaths::*taken;
  bool ascending_only;  // a path of the counting of greater keys or the placing of the groups
};

void ForcePieces(SortTuning* t) {
  t->records_per_ranked_text = kAlways;
  t->widest_ranked_spread = 0;
}

void ForceBitSet(SortTuning* t) { t->records_per_shared_key = 1; }

void ForceOffWord(SortTuning* t) { t->word_placement_most = 0; }

constexpr ForcedPath kForcedPaths[] = {
    {"ranks",
     [](SortTuning* t) {
       t->records_per_ranked_text = 1;
       t->widest_ranked_spread = kAlways;
     },
     &SortPaths::ranked_orders, false},
    {"pieces", ForcePieces, &SortPaths::piece_orders, false},
    {"pieces_no_compared_runs",
     [](SortTuning* t) {
       ForcePieces(t);
       t->compared_run_most = 1;
     },
     &SortPaths::piece_orders, false},
    {"pieces_compared_runs", ForcePieces, &SortPaths::compared_runs, false},
    {"pieces_shared_first", ForcePieces, &SortPaths::shared_first_pieces, false},
    {"rank_digits",
     [](SortTuning* t) {
       t->records_per_shared_key = kAlways;
       t->digit_steps_per_pass = 0;
       t->rank_placing_steps = 0;
     },
     &SortPaths::rank_digit_counts, true},
    {"rank_digits_wide",
     [](SortTuning* t) {
       ForcePieces(t);
       t->records_per_shared_key = kAlways;
       t->digit_steps_per_pass = 0;
       t->rank_placing_steps = 0;
     },
     &SortPaths::wide_rank_counts, true},
    {"plain_sums",
     [](SortTuning* t) {
       ForceBitSet(t);
       t->sum_steps_per_count = 0;
       t->sum_steps_per_record = 0;
     },
     &SortPaths::plain_sum_counts, true},
    {"tree",
     [](SortTuning* t) {
       ForceBitSet(t);
       t->sum_steps_per_count = kAlways;
       t->sum_steps_per_record = kAlways;
     },
     &SortPaths::tree_counts, true},
    {"word", [](SortTuning*) {}, &SortPaths::word_placed_groups, true},
    {"queue",
     [](SortTuning* t) {
       ForceOffWord(t);
       t->list_steps_per_member_level = kAlways;
     },
     &SortPaths::queued_groups, true},
    {"shifted_list",
     [](SortTuning* t) {
       ForceOffWord(t);
       t->list_steps_per_member_level = 0;
       t->shifted_list_most = kAlways;
     },
     &SortPaths::shifted_list_groups, true},
    {"bit_placement",
     [](SortTuning* t) {
       ForceOffWord(t);
       t->list_steps_per_member_level = 0;
       t->shifted_list_most = 0;
     },
     &SortPaths::bit_placed_groups, true},
};

// Ten runs of each, of at least 50 ms each (the copy between the sorts, untimed, costs as much
// again), their minimum and median (and mean and spread) reported.
benchmark::internal::Benchmark* Register(const std::string& name, const SortSetup& setup) {
  auto* b = benchmark::RegisterBenchmark(
      name.c_str(), [setup](benchmark::State& state) { SortBenchmark(state, setup); });
  b->Unit(benchmark::kMillisecond)->MinTime(0.05)->Repetitions(10)->ReportAggregatesOnly(true);
  b->ComputeStatistics(
      "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
  return b;
}

std::string KeyAndDirection(SortKey key, bool ascending) {
  return std::string(kKeyNames[static_cast<int>(key)]) + (ascending ? "_ascending" : "_descending");
}

// Every key in both directions by the tuned stages (BM_Sort) and by the plain sort
// (BM_SortPlain) at 10,000, 100,000 and 1,000,000 generated records (and 10,000,000 with
// VERMOLA_BENCH_10M set); each path forced (BM_SortPath) at 100,000 and 1,000,000; the worst
// shapes on a number key and a text key at 100,000 and 1,000,000, both ways; the plain exchange
// sort beside them at 10,000 records, on a number key with few values and a text key.
void RegisterSortBenchmarks() {
  const char* ten_million = std::getenv("VERMOLA_BENCH_10M");
  const bool with_10m = ten_million != nullptr && ten_million[0] != '\0' && ten_million[0] != '0';
  for (int k = 0; k < kSortKeyCount; ++k) {
    const auto key = static_cast<SortKey>(k);
    for (bool ascending : {true, false}) {
      for (Way way : {Way::kTuned, Way::kPlain}) {
        const std::string name = std::string(way == Way::kPlain ? "BM_SortPlain/" : "BM_Sort/") +
                                 KeyAndDirection(key, ascending);
        auto* b = Register(name, {key, ascending, nullptr, way, {}});
        b->Arg(10000)->Arg(100000)->Arg(1000000);
        if (with_10m) b->Arg(10000000);
      }
      for (const ForcedPath& path : kForcedPaths) {
        if (path.ascending_only && !ascending) continue;
        SortSetup setup{key, ascending, nullptr, Way::kTuned, {}, path.taken};
        path.force(&setup.tuning);
        Register(std::string("BM_SortPath/") + path.name + "/" + KeyAndDirection(key, ascending),
                 setup)
            ->Arg(100000)
            ->Arg(1000000);
      }
    }
  }
  for (const ShapeName& shape : kShapes) {
    for (SortKey key : {SortKey::kCode, SortKey::kSecName}) {
      if (shape.shape == Shape::kAgree19Of20 && !IsTextKey(key)) continue;
      for (bool ascending : {true, false}) {
        for (Way way : {Way::kTuned, Way::kPlain}) {
          const std::string name =
              std::string(way == Way::kPlain ? "BM_SortShapePlain/" : "BM_SortShape/") +
              shape.name + "/" + KeyAndDirection(key, ascending);
          Register(name, {key, ascending, &shape.shape, way, {}})->Arg(100000)->Arg(1000000);
        }
      }
    }
  }
  for (SortKey key : {SortKey::kFin, SortKey::kAddress}) {
    for (bool ascending : {true, false}) {
      Register("BM_ReferenceSort/" + KeyAndDirection(key, ascending),
               {key, ascending, nullptr, Way::kExchange, {}})
          ->Arg(10000);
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

// Into a new file each time, as the operator's export mostly writes: the old one is removed
// before the clock runs.
void BM_WriteReport(benchmark::State& state) {
  UseDataFile(static_cast<uint32_t>(state.range(0)));
  if (!LoadTable()) state.SkipWithError("load failed");
  for (auto _ : state) {
    state.PauseTiming();
    std::remove("report.txt");
    state.ResumeTiming();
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
  RemoveDataRoot();
}
