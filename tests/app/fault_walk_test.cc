// Every system call of each command failing in turn. Each command runs once with no fault, its
// system calls counted by kind; then once more for each kind and each n, with the n-th call of
// that kind failing with EIO. The menu's commands first; the companion's below. Afterwards the data
// file holds exactly the records it held plus those the operator was told were stored, none torn;
// and whatever the operator was shown is either the fault-free run's outcome, with the files of
// that run, or "Ошибка ввода-вывода".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/commands.h"
#include "cli/command_line/args.h"
#include "cli/commands/commands.h"
#include "cli/formats/record_fields.h"
#include "cli/formats/xlsx_in.h"
#include "data/record/applicant.h"
#include "data/table/table.h"
#include "file/fault_injection.h"
#include "file/io_status.h"
#include "file/temporary.h"
#include "tests/support/harness.h"
#include "tests/support/records.h"
#include "tests/support/run_data.h"
#include "tests/support/zip_parts.h"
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
// With a deleted record between two live ones, and a partial record at the end.
const std::string kWithDeleted =
    DataFileBytes({MakeApplicant({.code = 5, .sec_name = "Иванов"}),
                   MakeApplicant({.deleted = 1, .code = 6, .sec_name = "Петров"}),
                   MakeApplicant({.code = 7, .sec_name = "Сидоров"})}) +
    "part";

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

// The companion's commands, run in this process as vermola-data runs them, through the same
// walk: each system call of each kind failing once, and failing from then on (a device that has
// died). Afterwards the data file holds what it held or, for a command that changes it, all of
// the change; what the user was told says which; nothing is shown as done that was not; a
// backup is the whole copy or not there; and a new file left half made is one that the next
// command removes.
struct CliOutcome {
  int code = -1;
  std::string out;
  std::string err;
  std::optional<std::string> data_file;
  std::string output;                    // out.csv or out.txt
  std::optional<std::string> backup;     // out.bak
  std::vector<std::string> temporaries;  // vermola.dat.new-*, out.bak.new-*
  mode_t data_mode = 0;                  // the permission bits of vermola.dat and out.bak
  mode_t backup_mode = 0;
};

// The data file's permission bits before each run: a new file that a failure left with its
// temporary's 0600 is not the file the user had.
constexpr mode_t kDataMode = 0640;

mode_t ModeOf(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 ? st.st_mode & 07777 : 0;
}

struct CliCase {
  const char* what;
  int (*command)(const Invocation&);
  std::vector<std::string_view> args;
  std::optional<std::string> data_file;
};

std::vector<std::string> Temporaries() {
  std::vector<std::string> names;
  for (const char* prefix : {"vermola.dat.new-", "out.bak.new-"}) {
    for (const std::string& name : NamesStartingWith(prefix)) names.push_back(name);
  }
  return names;
}

CliOutcome RunCli(const CliCase& c, std::optional<SysCall> kind, int64_t nth, bool and_later,
                  int64_t* counts = nullptr) {
  unlink("vermola.dat");
  unlink("out.csv");
  unlink("out.txt");
  unlink("out.bak");
  for (const std::string& name : Temporaries()) unlink(name.c_str());
  if (c.data_file) {
    WriteFileBytes("vermola.dat", *c.data_file);
    chmod("vermola.dat", kDataMode);
  }
  WriteFileBytes("rows.csv", "code,secname\r\n8,Новиков\r\n9,Орлов\r\n");
  WriteFileBytes("rows.xlsx",
                 ZipOf(WorkbookParts(SheetXml(
                     "<row><c t=\"inlineStr\"><is><t>code</t></is></c><c t=\"inlineStr\"><is><t>"
                     "secname</t></is></c></row><row><c><v>8</v></c><c t=\"inlineStr\"><is><t>"
                     "Новиков</t></is></c></row><row><c><v>9</v></c><c t=\"inlineStr\"><is><t>"
                     "Орлов</t></is></c></row>"))));
  Invocation invocation;
  std::string error;
  EXPECT_TRUE(ParseArgs(c.args, &invocation, &error)) << error;
  StandardStreamsInFiles streams(".cli-out", ".cli-err");
  ResetSysCalls();
  if (kind) FailSysCall(*kind, nth, EIO, and_later);
  CliOutcome outcome;
  outcome.code = c.command(invocation);
  for (int k = 0; counts != nullptr && k < kSysCallKinds; ++k) {
    counts[k] = SysCallCount(static_cast<SysCall>(k));
  }
  ResetSysCalls();
  streams.Restore();
  EXPECT_EQ(TakeIoStatus(), 0) << "a status left pending";
  outcome.out = ReadFileBytes(".cli-out");
  outcome.err = ReadFileBytes(".cli-err");
  if (access("vermola.dat", F_OK) == 0) outcome.data_file = ReadFileBytes("vermola.dat");
  outcome.output = ReadFileBytes(c.command == RunReport ? "out.txt" : "out.csv");
  if (access("out.bak", F_OK) == 0) outcome.backup = ReadFileBytes("out.bak");
  outcome.temporaries = Temporaries();
  outcome.data_mode = ModeOf("vermola.dat");
  outcome.backup_mode = ModeOf("out.bak");
  return outcome;
}

// An output as the runs are compared by: a workbook by the CSV of its sheet, since it holds the
// moment it was made.
std::string Comparable(const std::string& output) {
  if (!LooksLikeZip(output)) return output;
  XlsxInput input;
  std::string csv;
  if (!OpenXlsxBytes(output, {}, &input, &csv)) return "not a workbook: " + csv;
  char bytes[4096];
  for (int64_t n; (n = ReadXlsxCsv(&input, bytes, sizeof(bytes))) > 0;) csv.append(bytes, n);
  return csv;
}

// True for the message of a command that stopped before it opened the data file, which it could
// not look at: the file's name and the reason alone, nothing written.
bool NotOpened(const std::string& err) {
  return err == "vermola-data: vermola.dat: " + std::string(std::strerror(EIO)) + "\n";
}

// The data file and the backup of a failed run, held to what its message says: nothing changed
// (or no copy made), all of the change (a sync of the directory failed), or either.
void CheckFailedChange(const CliOutcome& run, const std::string& before, const CliOutcome& clean) {
  const std::string now = run.data_file.value_or("");
  if (NotOpened(run.err) || Contains(run.err, "nothing changed") ||
      Contains(run.err, "nothing was changed") || Contains(run.err, "no copy was made")) {
    EXPECT_EQ(now, before) << run.err;
    EXPECT_EQ(run.data_mode, kDataMode) << run.err;
  } else if (Contains(run.err, "could not be synced") || Contains(run.err, "the copy is made")) {
    EXPECT_EQ(now, *clean.data_file) << run.err;
  } else if (Contains(run.err, "is the old one or the compacted one") ||
             Contains(run.err, "its Deleted byte may have changed")) {
    EXPECT_TRUE(now == before || now == *clean.data_file) << run.err;
  } else if (Contains(run.err, "may hold the corrected record beside the old one")) {
    // The corrected record is appended, the old one marked or not: nothing is lost.
    EXPECT_TRUE(now.size() == before.size() || now.size() == clean.data_file->size()) << run.err;
    EXPECT_EQ(now.substr(size_t{kApplicantSize} * 2),
              clean.data_file->substr(size_t{kApplicantSize} * 2,
                                      now.size() - size_t{kApplicantSize} * 2));
  } else if (!Contains(run.err, "is as it was or the whole copy")) {
    ADD_FAILURE() << "a failure that does not say what the files hold: " << run.err;
  }
  // A backup is the whole copy, or none was made; one not made leaves nothing, and one named as
  // made is there.
  if (run.backup) {
    EXPECT_EQ(*run.backup, *clean.backup) << run.err;
    EXPECT_EQ(run.backup_mode, clean.backup_mode) << run.err;
    if (Contains(run.err, "no copy was made")) ADD_FAILURE() << "a copy said not made: " << run.err;
  } else if (Contains(run.err, "copied to out.bak")) {
    ADD_FAILURE() << "a copy said made: " << run.err;
  }
  if (!run.temporaries.empty()) {
    RemoveLeftTemporaries("vermola.dat");
    RemoveLeftTemporaries("out.bak");
    EXPECT_TRUE(Temporaries().empty()) << run.temporaries[0];
  }
}

// Checks what an import that reported a failure left, against what it said.
void CheckFailedImport(const CliOutcome& run, const std::string& before, const CliOutcome& clean) {
  const std::string now = run.data_file.value_or("");
  if (Contains(run.err, "nothing was added")) {
    EXPECT_EQ(now, before) << run.err;
    if (!before.empty()) {
      EXPECT_EQ(run.data_mode, kDataMode) << run.err;
    }
  } else if (Contains(run.err, "could not be synced")) {
    EXPECT_EQ(now, *clean.data_file) << run.err;
  } else if (Contains(run.err, "all of them or none")) {
    EXPECT_TRUE(now == before || now == *clean.data_file) << run.err;
  } else {
    ADD_FAILURE() << "a failure that does not say what the data file holds: " << run.err;
  }
  // A new file left half made has no lock on it: the next import removes it.
  if (!run.temporaries.empty()) {
    RemoveLeftTemporaries("vermola.dat");
    EXPECT_TRUE(Temporaries().empty()) << run.temporaries[0];
  }
}

// kBefore after an edit of record 2 cut short between its writes: the corrected record stored,
// the old one still live.
std::string CutShort() {
  Applicant corrected{};
  std::vector<ImportError> errors;
  EXPECT_TRUE(CorrectedRecord(RecordAt(kBefore, 1), {{"birth", "1999", 0}}, &corrected, &errors));
  return kBefore + DataFileBytes({corrected});
}

TEST(FaultWalk, EveryFailingCallOfTheCompanionIsToldAsItIs) {
  ScopedTempDir dir;
  const CliCase cases[] = {
      {"import", RunImport, {"import", "rows.csv"}, kBefore},
      {"import, creating the file", RunImport, {"import", "rows.csv"}, std::nullopt},
      {"export", RunExport, {"export", "--sort", "secname", "-o", "out.csv"}, kBefore},
      {"export to standard output", RunExport, {"export", "--all"}, kBefore},
      {"export as a workbook", RunExport, {"export", "--xlsx", "--all", "-o", "out.csv"}, kBefore},
      {"import of a workbook", RunImport, {"import", "rows.xlsx"}, kBefore},
      {"report", RunReport, {"report", "-o", "out.txt"}, kBefore},
      {"check", RunCheck, {"check"}, kBefore},
      {"edit", RunEdit, {"edit", "2", "--set", "birth=1999"}, kBefore},
      {"edit made again after one cut short",
       RunEdit,
       {"edit", "2", "--set", "birth=1999"},
       CutShort()},
      {"undelete", RunUndelete, {"undelete", "2"}, kWithDeleted},
      {"compact", RunCompact, {"compact"}, kWithDeleted},
      {"compact with a backup", RunCompact, {"compact", "--backup", "out.bak"}, kWithDeleted},
      {"backup", RunBackup, {"backup", "out.bak"}, kWithDeleted},
  };
  for (const CliCase& c : cases) {
    SCOPED_TRACE(c.what);
    const bool imports = c.command == RunImport;
    const bool changes = c.command == RunEdit || c.command == RunUndelete ||
                         c.command == RunCompact || c.command == RunBackup;
    const std::string before = c.data_file.value_or("");
    int64_t counts[kSysCallKinds];
    const CliOutcome clean = RunCli(c, std::nullopt, 0, false, counts);
    ASSERT_EQ(clean.code, 0) << clean.err;
    ASSERT_TRUE(clean.data_file.has_value());
    if (imports) {
      ASSERT_EQ(clean.data_file->size(), before.size() + size_t{2} * kApplicantSize);
    }
    if (changes) {
      ASSERT_NE(*clean.data_file == before, c.command != RunBackup) << clean.out;
    }
    int64_t runs = 0;
    for (int k = 0; k < kSysCallKinds; ++k) {
      for (int64_t n = 1; n <= counts[k]; ++n) {
        for (bool and_later : {false, true}) {
          SCOPED_TRACE("call " + std::to_string(n) + (and_later ? " and later" : "") + " of kind " +
                       std::to_string(k));
          const CliOutcome run = RunCli(c, static_cast<SysCall>(k), n, and_later);
          ++runs;
          if (run.code == 0) {
            // Told it was done: it was, as in the run without a fault.
            EXPECT_EQ(run.out, clean.out);
            EXPECT_EQ(run.err, clean.err);
            EXPECT_EQ(run.data_file, clean.data_file);
            EXPECT_EQ(Comparable(run.output), Comparable(clean.output));
            EXPECT_EQ(run.backup, clean.backup);
            EXPECT_TRUE(run.temporaries.empty());
            EXPECT_EQ(run.data_mode, clean.data_mode);
            EXPECT_EQ(run.backup_mode, clean.backup_mode);
            continue;
          }
          EXPECT_EQ(run.code, 1);
          EXPECT_EQ(run.err.rfind("vermola-data: ", 0), 0u) << run.err;
          // The system's reason, never a guess: the name moves only when another program
          // replaces the file again and again.
          EXPECT_FALSE(Contains(run.err, "kept reaching another file")) << run.err;
          EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
          if (imports) {
            CheckFailedImport(run, before, clean);
          } else if (changes) {
            CheckFailedChange(run, before, clean);
          } else {
            EXPECT_EQ(run.data_file, c.data_file) << "a reading command changed the data file";
          }
        }
      }
    }
    EXPECT_GT(runs, 0);
  }
}

// backup --keep through the same walk, in a directory that holds two older dated copies and a
// file of another name: a run told done leaves the new copy and the newest older one; a failed
// one says that no copy was made (the directory as it was) or that the copy was made and which
// older one could not be removed (the copy whole, the others as they were or removed).
TEST(FaultWalk, EveryFailingCallOfADatedBackupIsToldAsItIs) {
  ScopedTempDir dir;
  const std::string older = "out.d/vermola-2001-01-01T000000.dat";
  const std::string newer = "out.d/vermola-2002-01-01T000000.dat";
  const std::string other = "out.d/notes.txt";
  // The copy: the whole records, the partial one at the end left out.
  const std::string whole =
      kWithDeleted.substr(0, kWithDeleted.size() / kApplicantSize * kApplicantSize);
  const CliCase c = {"backup --keep", RunBackup, {"backup", "--keep", "2", "out.d"}, kWithDeleted};
  // The names in out.d but those of the copy a run made, which differ by the time.
  const auto set_up = [&] {
    std::filesystem::remove_all("out.d");
    std::filesystem::create_directory("out.d");
    for (const std::string& name : {older, newer, other}) WriteFileBytes(name, name);
  };
  const auto made = [&] {
    std::vector<std::string> copies;
    for (const auto& entry : std::filesystem::directory_iterator("out.d")) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("vermola-20") && !name.starts_with("vermola-200")) {
        copies.push_back(entry.path().string());
      }
    }
    return copies;
  };
  set_up();
  int64_t counts[kSysCallKinds];
  const CliOutcome clean = RunCli(c, std::nullopt, 0, false, counts);
  ASSERT_EQ(clean.code, 0) << clean.err;
  ASSERT_EQ(made().size(), 1u);
  EXPECT_EQ(ReadFileBytes(made()[0]), whole);
  EXPECT_FALSE(std::filesystem::exists(older));
  EXPECT_EQ(ReadFileBytes(newer), newer);
  EXPECT_TRUE(Contains(clean.out, "; 1 older copy removed\n")) << clean.out;
  int64_t runs = 0;
  for (int k = 0; k < kSysCallKinds; ++k) {
    for (int64_t n = 1; n <= counts[k]; ++n) {
      for (bool and_later : {false, true}) {
        SCOPED_TRACE("call " + std::to_string(n) + (and_later ? " and later" : "") + " of kind " +
                     std::to_string(k));
        set_up();
        const CliOutcome run = RunCli(c, static_cast<SysCall>(k), n, and_later);
        ++runs;
        EXPECT_EQ(ReadFileBytes(other), other);
        EXPECT_EQ(ReadFileBytes(newer), newer);
        EXPECT_EQ(run.data_file, kWithDeleted);
        const std::vector<std::string> copies = made();
        if (run.code == 0) {
          ASSERT_EQ(copies.size(), 1u) << run.out;
          EXPECT_EQ(ReadFileBytes(copies[0]), whole);
          EXPECT_FALSE(std::filesystem::exists(older));
          EXPECT_EQ(run.err, "");
          continue;
        }
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        if (NotOpened(run.err) || Contains(run.err, "no copy was made")) {
          EXPECT_EQ(copies, std::vector<std::string>{}) << run.err;
          EXPECT_TRUE(std::filesystem::exists(older)) << run.err;
        } else if (Contains(run.err, "could not be synced")) {
          // The copy made and named; a power cut could take it back: nothing removed for it.
          ASSERT_EQ(copies.size(), 1u) << run.err;
          EXPECT_EQ(ReadFileBytes(copies[0]), whole);
          EXPECT_TRUE(std::filesystem::exists(older)) << run.err;
        } else if (Contains(run.err, "dated copies may be kept")) {
          ASSERT_EQ(copies.size(), 1u) << run.err;
          EXPECT_EQ(ReadFileBytes(copies[0]), whole);
          EXPECT_TRUE(Contains(run.err, " records copied to " + copies[0])) << run.err;
        } else if (Contains(run.err, "is as it was or the whole copy")) {
          EXPECT_LE(copies.size(), 1u) << run.err;
          for (const std::string& copy : copies) EXPECT_EQ(ReadFileBytes(copy), whole);
        } else {
          ADD_FAILURE() << "a failure that does not say what the files hold: " << run.err;
        }
      }
    }
  }
  EXPECT_GT(runs, 0);
}

}  // namespace
