// Every system call of each command failing in turn. Each command runs once with no fault, its
// system calls counted by kind; then once more for each kind and each n, with the n-th call of
// that kind failing with EIO. Afterwards the data file holds exactly the records it held plus those
// the operator was told were stored, none torn; and whatever the operator was shown is either the
// fault-free run's outcome, with the files of that run, or "Ошибка ввода-вывода".
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "app/commands.h"
#include "data/record/applicant.h"
#include "data/table/table.h"
#include "file/fault_injection.h"
#include "tests/harness.h"
#include "tests/records.h"
#include "text/cp866.h"

namespace {

const char kIoError[] = "Ошибка ввода-вывода";

// The keys of one form: registration number and surname, every other row left empty, no medal.
std::string Form(int code, const char* sec_name) {
  return std::to_string(code) + "\r" + cp866::FromUtf8(sec_name) + "\r\r\r0\r\r0\r\r\x1b\r";
}

// What one run of a command leaves.
struct Outcome {
  std::string screen;
  std::optional<std::string> data_file;  // none: there is no data file
  std::string report;
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct WalkCase {
  const char* what;
  std::function<void()> command;
  std::string keys;
  std::optional<std::string> data_file;  // the data file before the command; none: no file
  // The data file's bytes that the operator was told of, after a run that showed an error, given
  // that run and the fault-free run's data file. No data file and an empty one hold the same: no
  // record.
  std::function<std::string(const Outcome& run, const std::string& clean_file)> told;
};

// Runs the command on its data file with the nth call of kind failing (none: no fault); counts,
// when given, receive the calls of each kind that the run made.
Outcome RunCommand(const WalkCase& c, std::optional<SysCall> kind, int64_t nth,
                   int64_t* counts = nullptr) {
  unlink("vermola.dat");
  unlink("report.txt");
  if (c.data_file) WriteFileBytes("vermola.dat", *c.data_file);
  StartScriptedConsole();
  TypeKeys(c.keys);
  ResetSysCalls();
  if (kind) FailSysCall(*kind, nth, EIO);
  const RunOutcome ran = RunScript(c.command);
  for (int k = 0; counts != nullptr && k < kSysCallKinds; ++k) {
    counts[k] = SysCallCount(static_cast<SysCall>(k));
  }
  ResetSysCalls();
  ReleaseTable();
  EXPECT_EQ(ran.kind, RunOutcome::kReturned);
  Outcome out;
  out.screen = ScreenPicture();
  if (access("vermola.dat", F_OK) == 0) out.data_file = ReadFileBytes("vermola.dat");
  out.report = ReadFileBytes("report.txt");
  return out;
}

const std::string kBefore = DataFileBytes({MakeApplicant({.code = 5, .sec_name = "Иванов"}),
                                           MakeApplicant({.code = 6, .sec_name = "Петров"}),
                                           MakeApplicant({.code = 7, .sec_name = "Сидоров"})});

// Two forms typed; the error, when one is shown, is below the form whose record failed: the
// records of the forms before it are stored.
std::string StoredBeforeTheError(const Outcome& run, const std::string& clean_file, size_t held) {
  size_t stored = 0;
  if (Contains(run.screen, "Регистрационный номер: 9")) stored = 1;
  return clean_file.substr(0, (held + stored) * kApplicantSize);
}

std::vector<WalkCase> Cases() {
  const std::string two_forms = Form(8, "Новиков") + "\r" + Form(9, "Орлов") + "n";
  const auto as_before = [](const Outcome&, const std::string&) { return kBefore; };
  return {
      {"add", AddCommand, two_forms, kBefore,
       [](const Outcome& run, const std::string& clean) {
         return StoredBeforeTheError(run, clean, 3);
       }},
      {"add, creating the file", AddCommand, two_forms, std::nullopt,
       [](const Outcome& run, const std::string& clean) {
         return StoredBeforeTheError(run, clean, 0);
       }},
      {"delete", DeleteCommand, "6\r", kBefore, as_before},
      {"view", ViewCommand, "6\r", kBefore, as_before},
      {"browse", BrowseCommand, "n", kBefore, as_before},
      {"export", ExportCommand, "report.txt\rn", kBefore, as_before},
  };
}

TEST(FaultWalk, EveryFailingCallLeavesTheRecordsTheOperatorWasToldOf) {
  ScopedTempDir dir;
  for (const WalkCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    int64_t counts[kSysCallKinds];
    const Outcome clean = RunCommand(c, std::nullopt, 0, counts);
    ASSERT_FALSE(Contains(clean.screen, kIoError)) << clean.screen;
    ASSERT_TRUE(clean.data_file.has_value());
    int64_t runs = 0;
    for (int k = 0; k < kSysCallKinds; ++k) {
      for (int64_t n = 1; n <= counts[k]; ++n) {
        SCOPED_TRACE("call " + std::to_string(n) + " of kind " + std::to_string(k));
        const Outcome run = RunCommand(c, static_cast<SysCall>(k), n);
        ++runs;
        if (!Contains(run.screen, kIoError)) {
          // Shown as done: it is done.
          EXPECT_EQ(run.screen, clean.screen);
          EXPECT_EQ(run.data_file, clean.data_file);
          EXPECT_EQ(run.report, clean.report);
          continue;
        }
        EXPECT_EQ(run.data_file.value_or(""), c.told(run, *clean.data_file)) << run.screen;
      }
    }
    EXPECT_GT(runs, 0);
  }
}

}  // namespace
