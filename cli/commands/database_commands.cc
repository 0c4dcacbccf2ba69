#include "cli/commands/database_commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "cli/commands/commands.h"
#include "cli/encodings/quote.h"
#include "cli/language/language.h"
#include "cli/process/process.h"
#include "cli/survey/check_survey.h"
#include "data/database/database.h"
#include "data/record/backup.h"
#include "data/record/data_file.h"
#include "data/record/replace.h"
#include "data/store/store.h"
#include "data/table/table.h"
#include "file/file.h"
#include "file/sys_calls.h"
#include "file/temporary.h"

namespace {

// Records that cannot go into the table named one a line, up to this many.
constexpr int64_t kMaxRefusalLines = 100;

// The database's failure said, with what became of the change.
int FailDatabase(Database* db, const std::string& rest) {
  TakeIoStatus();
  return Fail(db->error + rest);
}

// A usage fault of the database command, said as the parser says its own.
int Usage(const std::string& fault) {
  Fail("database: " + fault);
  return 2;
}

// The end of a message of a copy that did not come to kDone: rest when no copy was made, else
// nothing (the copy is made, or may be, and the message says so).
std::string CopyRest(Backup done, const std::string& rest) {
  return done == Backup::kExists || done == Backup::kRefused || done == Backup::kFailed ? rest : "";
}

// Writes the loaded record table's records as a data file at target, as backup writes its copy,
// to the same targets only (data/record/backup.h): through a new file beside the name given,
// renamed into place once it is on the disk.
Backup WriteTableCopy(BackupTarget* target) {
  if (const Backup looked = LookAtTarget(target); looked != Backup::kDone) return looked;
  File records;
  CreateScratchFile(&records, target->name, kApplicantSize);
  if (IoStatusPending()) return Backup::kFailed;
  // The copy takes its mode from this file: a new file's, as the user's umask makes it.
  const mode_t mask = umask(0);
  umask(mask);
  if (SysFchmod(records.fd, 0666 & ~mask) != 0) {
    FailIo(kIoDeviceFault, errno);
    return Backup::kFailed;
  }
  WriteRecords(&records, Table.Records, Table.Count);
  return WriteBackup(&records, Table.Count, target, BeginCommit);
}

int Init(const Invocation& invocation, Database* db) {
  switch (CreateRecordTable(db)) {
    case TableMade::kMade:
      SayDone(invocation, Tr("the table applicants is made in %s", db->place));
      SayDone(invocation,
              Tr("an operator's role needs: GRANT SELECT, INSERT, UPDATE ON applicants TO role; "
                 "(vermola-data compact needs DELETE too)"));
      return 0;
    case TableMade::kExists:
      return Fail(Tr("%s has a table applicants already; nothing was changed", db->place));
    case TableMade::kFailed:
      break;
  }
  return FailDatabase(db, Tr("; nothing was changed"));
}

// Copies the whole records of the data file at path into the table, in their order, all or none:
// into the empty table (load), or in the place of every row (restore, with replace).
int CopyFileIntoTable(const Invocation& invocation, Database* db, const std::string& path,
                      bool replace) {
  const std::string shown = ShownName(path);
  const std::string nothing = replace ? Tr("; nothing was changed") : Tr("; nothing was loaded");
  if (int code = RefuseStandardStreamsOnDataFile(path); code != 0) return code;
  // A regular file only, as restore takes on a data file.
  if (std::string error; !IsReadableDataFile(path, &error)) return Fail(error + nothing);
  if (replace) {
    if (int code = RefuseNonDataFile(path, invocation.force, Tr("nothing was changed"));
        code != 0) {
      return code;
    }
  }
  File file;
  AssignPath(&file, path, /*read_only=*/true);
  if (!LockDataFile(&file, DataFileLock::kRead)) {
    return Fail(shown + ": " + ReasonOf(TakeIoFailure()) + nothing);
  }
  const int64_t length = FileLength(&file);
  const int64_t count = length / kApplicantSize;
  // Every record is looked at before the table is touched: one that it cannot hold is named, and
  // nothing is loaded.
  int64_t refused = 0;
  int64_t at = 0;
  ReadRecordPieces(&file, 0, count, [&](const Applicant* records, int64_t n) {
    for (int64_t i = 0; i < n; ++i, ++at) {
      const std::string why = WhyDatabaseCannotHold(records[i]);
      if (why.empty()) continue;
      if (++refused <= kMaxRefusalLines) {
        const std::string line = LineForPeople(Tr("%s: record %lld: %s", shown, at + 1, why));
        std::fwrite(line.data(), 1, line.size(), stderr);
      }
    }
  });
  if (IoStatusPending()) return Fail(shown + ": " + ReasonOf(TakeIoFailure()) + nothing);
  if (refused > 0) {
    return Fail(TrN("%s: %lld record that the table cannot hold",
                    "%s: %lld records that the table cannot hold", refused, shown, refused) +
                nothing);
  }
  if (!BeginDatabaseChange(db, false) || !LockRecordTable(db)) {
    AbandonDatabaseChange(db);
    return FailDatabase(db, nothing);
  }
  int64_t there = CountDatabaseRecords(db);
  if (there < 0 || (replace && !RemoveAllFromDatabase(db, &there))) {
    AbandonDatabaseChange(db);
    return FailDatabase(db, nothing);
  }
  if (!replace && there != 0) {
    AbandonDatabaseChange(db);
    return Fail(TrN("%s: the table applicants holds %lld record; database load fills an empty "
                    "table only",
                    "%s: the table applicants holds %lld records; database load fills an empty "
                    "table only",
                    there, db->place, there) +
                nothing);
  }
  bool copied = BeginCopyIn(db);
  ReadRecordPieces(&file, 0, count, [&](const Applicant* records, int64_t n) {
    if (copied) copied = PutCopyRecords(db, records, n);
  });
  if (IoStatusPending() && copied) {
    const IoFailure failure = TakeIoFailure();
    AbandonDatabaseChange(db);
    return Fail(shown + ": " + ReasonOf(failure) + nothing);
  }
  if (!copied || !EndCopyIn(db)) {
    AbandonDatabaseChange(db);
    return FailDatabase(db, nothing);
  }
  BeginCommit();
  switch (CommitDatabaseChange(db)) {
    case Committed::kDone:
      break;
    case Committed::kFailed:
      return FailDatabase(db, nothing);
    case Committed::kUnknown:
      return FailDatabase(db, replace ? Tr(": the table holds its old records or the restored "
                                           "ones; see which with vermola-data check")
                                      : Tr(": the table holds all of the records or none; count "
                                           "them with vermola-data check"));
  }
  const int64_t left = length - count * kApplicantSize;
  std::string line = replace ? TrN("%s restored from %s: %lld record in place of %lld",
                                   "%s restored from %s: %lld records in place of %lld", count,
                                   kRecordTable, shown, count, there)
                             : TrN("%s: %lld record loaded into the table applicants of %s",
                                   "%s: %lld records loaded into the table applicants of %s", count,
                                   shown, count, db->place);
  if (left > 0 && replace) {
    line += TrN("; the partial record at the end of %s (%lld byte) left out",
                "; the partial record at the end of %s (%lld bytes) left out", left, shown, left);
  } else if (left > 0) {
    line += TrN("; the partial record at its end (%lld byte) left out",
                "; the partial record at its end (%lld bytes) left out", left, left);
  }
  SayDone(invocation, line);
  return 0;
}

int Dump(const Invocation& invocation, Database* db) {
  BackupTarget target;
  target.name = invocation.database_file;
  target.replace = invocation.force;
  LoadedTableGuard loaded;
  if (!LoadDatabaseTable(db)) return FailDatabase(db, Tr("; nothing was written"));
  const Backup done = WriteTableCopy(&target);
  if (done != Backup::kDone) {
    return Fail(BackupFailure(done, target, CopyRest(done, Tr("; nothing was written"))));
  }
  const int64_t count = Table.Count;
  SayDone(invocation, TrN("%s: %lld record written to %s", "%s: %lld records written to %s", count,
                          kRecordTable, count, ShownName(target.name)));
  return 0;
}

}  // namespace

bool OnDatabase() { return StoreDatabase() != nullptr; }

std::string StoreName(const Invocation& invocation) {
  return OnDatabase() ? std::string(kRecordTable) : ShownName(invocation.data_file);
}

std::string StoreReason(const IoFailure& failure) {
  return OnDatabase() ? StoreDatabase()->error : ReasonOf(failure);
}

std::string InTemporaryFiles(const std::string& name) {
  const char* folder = std::getenv("TMPDIR");
  return std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/" + name;
}

int CheckStoreToOpen(const Invocation& invocation) {
  return OnDatabase() ? 0 : CheckDataFileToOpen(invocation.data_file);
}

int LoadDatabaseForReading(const Invocation&) {
  Database* db = StoreDatabase();
  if (!LoadDatabaseTable(db)) return FailDatabase(db, "");
  return 0;
}

int RunDatabase(const Invocation& invocation) {
  Database* db = StoreDatabase();
  if (db == nullptr) {
    return Fail(
        Tr("%s is not set: it names the database of the table applicants, as a libpq "
           "connection string (a postgresql:// URI or key=value words)",
           kDatabaseVariable));
  }
  const std::string& action = invocation.database_action;
  if (action == "init" && !invocation.database_file.empty()) {
    return Usage(Tr("unexpected argument '%s'", invocation.database_file));
  }
  if (action != "init" && invocation.database_file.empty()) {
    return Usage(Tr("%s needs a data file: vermola-data database %s FILE", action, action));
  }
  if (action != "dump" && invocation.force) return Usage(Tr("--force goes with dump only"));
  if (action == "init") return Init(invocation, db);
  if (action == "load") return CopyFileIntoTable(invocation, db, invocation.database_file, false);
  return Dump(invocation, db);
}

int ImportIntoDatabase(const Invocation& invocation, const DatabaseImport& rows, bool dry_run,
                       CorrectionPlan* plan, std::vector<ImportError>* refused) {
  Database* db = StoreDatabase();
  const std::string nothing = dry_run ? "" : Tr("; nothing was added");
  // A row that the table cannot hold (a 0 byte, which U+0000 in the CSV gives) is refused before
  // anything is sent.
  int64_t bad = 0;
  ReadRecordPieces(rows.kept, 0, rows.count, [&](const Applicant* records, int64_t n) {
    for (int64_t i = 0; i < n && bad == 0; ++i) {
      if (const std::string why = WhyDatabaseCannotHold(records[i]); !why.empty()) {
        bad = 1;
        Fail(Tr("a new record cannot be stored in the table: %s", why) + nothing);
      }
    }
  });
  if (bad > 0) return 1;
  if (const IoFailure failure = TakeIoFailure(); failure.status != 0) {
    return Fail(Tr("the rows kept aside cannot be read: %s", ReasonOf(failure)) + nothing);
  }
  // One view of the table for the whole change: a record that another program changes meanwhile
  // fails the change when it is marked.
  if (!BeginDatabaseChange(db, /*snapshot=*/true)) return FailDatabase(db, nothing);
  std::map<int64_t, PlacedRecord> named;
  if (!rows.corrections->empty()) {
    const int64_t count = CountDatabaseRecords(db);
    std::vector<int64_t> places;
    for (const Correction& c : *rows.corrections) places.push_back(c.position);
    std::vector<PlacedRecord> found;
    if (count < 0 || !ReadDatabaseRecordsAt(db, places, &found)) {
      AbandonDatabaseChange(db);
      return FailDatabase(db, nothing);
    }
    for (const PlacedRecord& p : found) named[p.place] = p;
    const ReadRecordAtPosition read = [&named](int64_t position, Applicant* record) {
      *record = named[position].record;
      return true;
    };
    if (!PlanCorrectionsOf(read, count, *rows.names, *rows.corrections, plan, refused)) {
      AbandonDatabaseChange(db);
      return -1;
    }
  }
  if (dry_run) {
    AbandonDatabaseChange(db);
    return 0;
  }
  if (plan->records.empty() && rows.count == 0) {
    AbandonDatabaseChange(db);
    SayDone(invocation, Tr("%s: every row is as its record is; nothing was changed", kRecordTable));
    return 0;
  }
  std::vector<int64_t> keys;
  for (int64_t position : plan->marked) keys.push_back(named[position].key);
  bool done = MarkDeletedInDatabase(db, keys) && BeginCopyIn(db) &&
              PutCopyRecords(db, plan->records.data(), static_cast<int64_t>(plan->records.size()));
  ReadRecordPieces(rows.kept, 0, rows.count, [&](const Applicant* records, int64_t n) {
    if (done) done = PutCopyRecords(db, records, n);
  });
  if (done && IoStatusPending()) {
    const IoFailure failure = TakeIoFailure();
    AbandonDatabaseChange(db);
    return Fail(Tr("the rows kept aside cannot be read: %s", ReasonOf(failure)) + nothing);
  }
  if (!done || !EndCopyIn(db)) {
    AbandonDatabaseChange(db);
    return FailDatabase(db, nothing);
  }
  // Said as an import into a data file says it, the table named where the file would be.
  const auto corrected = static_cast<int64_t>(plan->records.size());
  const std::string outcome =
      rows.positions
          ? Tr("%s in %s",
               TrN("%lld record corrected", "%lld records corrected", corrected, corrected) + ", " +
                   Tr("%lld added", rows.count) + ", " +
                   TrN("%lld row as they were", "%lld rows as they were", plan->unchanged,
                       plan->unchanged),
               kRecordTable)
          : Tr("%s to %s", TrN("%lld record added", "%lld records added", rows.count, rows.count),
               kRecordTable);
  BeginCommit();
  switch (CommitDatabaseChange(db)) {
    case Committed::kDone:
      for (const std::string& change : plan->changes) SayDone(invocation, change);
      SayDone(invocation, outcome + rows.replaced);
      return 0;
    case Committed::kFailed:
      return FailDatabase(db, nothing);
    case Committed::kUnknown:
      break;
  }
  return FailDatabase(db, Tr(": the table holds all of the rows or none; run vermola-data check "
                             "and count its records before importing again"));
}

Backup CopyDatabaseTo(BackupTarget* target, int64_t* records) {
  *records = 0;
  // A name that is no place for the copy is refused before the table is read.
  if (const Backup looked = LookAtTarget(target); looked != Backup::kDone) return looked;
  LoadedTableGuard loaded;
  *records = -1;
  if (!LoadDatabaseTable(StoreDatabase())) return Backup::kFailed;
  *records = Table.Count;
  return WriteTableCopy(target);
}

int RestoreDatabase(const Invocation& invocation) {
  return CopyFileIntoTable(invocation, StoreDatabase(), invocation.backup, /*replace=*/true);
}

int BackupDatabase(const Invocation& invocation, const std::string& target_name) {
  BackupTarget target;
  target.name = target_name;
  target.replace = invocation.force;
  int64_t records = 0;
  const Backup done = CopyDatabaseTo(&target, &records);
  if (records < 0) return FailDatabase(StoreDatabase(), Tr("; no copy was made"));
  if (done != Backup::kDone) {
    return Fail(BackupFailure(done, target, CopyRest(done, Tr("; no copy was made"))));
  }
  SayDone(invocation, TrN("%s: %lld record copied to %s", "%s: %lld records copied to %s", records,
                          kRecordTable, records, ShownName(target.name)));
  return 0;
}

int CheckDatabase(const Invocation& invocation) {
  Database* db = StoreDatabase();
  LoadedTableGuard loaded;
  if (!LoadDatabaseTable(db)) return FailDatabase(db, "");
  // The survey reads a data file: the table's records are written into one that no name reaches.
  const std::string beside = InTemporaryFiles("vermola-check");
  File records;
  CreateScratchFile(&records, beside, 1);
  WriteRecords(&records, Table.Records, int64_t{Table.Count} * kApplicantSize);
  const int64_t size = int64_t{Table.Count} * kApplicantSize;
  const SurveyVerdict found = IoStatusPending()
                                  ? SurveyVerdict{}
                                  : WriteSurvey(&records, size, "applicants", CheckLimits{}, stdout,
                                                /*only_if_damaged=*/invocation.quiet);
  if (const IoFailure failure = TakeIoFailure(); failure.status != 0) {
    return Fail(ShownName(DirectoryOf(beside)) + ": " + ReasonOf(failure));
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) return 1;
  return found.damaged || found.alike > 0 ? 1 : 0;
}

int CompactDatabase(const Invocation& invocation) {
  Database* db = StoreDatabase();
  BackupTarget target;
  target.name = invocation.backup;
  target.replace = invocation.force;
  const bool backup = !target.name.empty();
  // A name that is no place for the copy is refused before the table is read.
  if (const Backup looked = backup ? LookAtTarget(&target) : Backup::kDone;
      looked != Backup::kDone) {
    return Fail(BackupFailure(looked, target, Tr("; nothing was changed")));
  }
  const std::string nothing = Tr("; nothing was changed");
  if (!BeginDatabaseChange(db, /*snapshot=*/true)) return FailDatabase(db, nothing);
  LoadedTableGuard loaded;
  if (!LoadDatabaseTable(db)) {
    AbandonDatabaseChange(db);
    return FailDatabase(db, nothing);
  }
  int64_t removed = 0;
  int64_t first_removed = -1;
  for (uint32_t i = 0; i < Table.Count; ++i) {
    if (!IsDeleted(Table.Records[i])) continue;
    if (removed++ == 0) first_removed = i;
  }
  if (backup) {
    const Backup done = WriteTableCopy(&target);
    if (done != Backup::kDone) {
      AbandonDatabaseChange(db);
      return Fail(BackupFailure(done, target, nothing));
    }
  }
  // Named only once it is made.
  const std::string copied =
      backup ? Tr(" (its records copied to %s first)", ShownName(target.name)) : "";
  if (removed == 0) {
    AbandonDatabaseChange(db);
    SayDone(invocation, Tr("%s holds no deleted record and no partial record; nothing to remove%s",
                           kRecordTable, copied));
    return 0;
  }
  int64_t gone = 0;
  if (!RemoveDeletedFromDatabase(db, &gone)) {
    AbandonDatabaseChange(db);
    return FailDatabase(db, nothing + copied);
  }
  const int64_t kept = int64_t{Table.Count} - removed;
  // TRANSLATORS: "applicants compacted (its records copied to old.dat first): 5 deleted records
  // removed, 20 kept": the table's, which counts no bytes saved.
  std::string line = Tr("%s compacted%s: %s removed, %lld kept", kRecordTable, copied,
                        TrN("%lld deleted record", "%lld deleted records", removed, removed), kept);
  if (first_removed >= 0 && first_removed < kept) {
    line += Tr("; the positions from record %lld on have changed", first_removed + 1);
  }
  BeginCommit();
  switch (CommitDatabaseChange(db)) {
    case Committed::kDone:
      SayDone(invocation, line);
      return 0;
    case Committed::kFailed:
      return FailDatabase(db, nothing + copied);
    case Committed::kUnknown:
      break;
  }
  return FailDatabase(
      db, Tr(": the table is the old one or the compacted one; run vermola-data check"));
}
