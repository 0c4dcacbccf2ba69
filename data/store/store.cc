/*
 * Routes each record operation to one of two stores by testing a single pointer, where null means
 * the data file and anything else the database. ChooseStore therefore has to run before the other
 * calls, which otherwise work on the data file. For that file, FindFirstLive and ReadFirstLive
 * open, lock and close DataFile themselves, while OpenStoreForAppend leaves it open for
 * AppendToStore until CloseStore. A position from FindFirstLive outlives the lock it was read
 * under, so the later calls take the registration number too.
 */
#include "data/store/store.h"

#include <cstdlib>
#include <memory>

#include "data/table/table.h"
#include "file/file.h"
#include "file/io_status.h"

namespace {

// The database chosen, or null for the data file.
std::unique_ptr<Database> Chosen;

}  // namespace

const char* DatabaseOfEnvironment() {
  const char* value = std::getenv(kDatabaseVariable);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// The previous Database is destroyed first, even when conninfo is null, so a pointer obtained
// earlier from StoreDatabase dangles after this call.
void ChooseStore(const char* conninfo, std::string_view program) {
  Chosen.reset();
  if (conninfo == nullptr) return;
  Chosen = std::make_unique<Database>();
  Chosen->conninfo = conninfo;
  Chosen->program = std::string(program);
}

Database* StoreDatabase() { return Chosen.get(); }

int ProbeStore() {
  if (Chosen == nullptr) return ProbeFile(kDataFileName);
  (void)RecordTableThere(Chosen.get());
  return TakeIoStatus();
}

bool LoadStoreTable() {
  if (Chosen == nullptr) return LoadTable();
  const bool loaded = LoadDatabaseTable(Chosen.get());
  // The bool already carries the outcome. A status left pending here would make a later
  // FindFirstLive answer kNoLiveRecord without looking.
  TakeIoStatus();
  return loaded;
}

void OpenStoreForAppend() {
  if (Chosen == nullptr) {
    OpenOrCreate(&DataFile, kApplicantSize);
    return;
  }
  // A table that is not there fails here, before a form is filled in for nothing.
  (void)RecordTableThere(Chosen.get());
}

bool AppendToStore(const Applicant& record) {
  if (Chosen == nullptr) return AppendRecords(&DataFile, &record, 1);
  return InsertIntoDatabase(Chosen.get(), record);
}

void CloseStore() {
  if (Chosen == nullptr && FileIsOpen(DataFile)) CloseFile(&DataFile);
}

int64_t FindFirstLive(uint16_t code) {
  if (IoStatusPending()) {
    TakeIoStatus();
    return kNoLiveRecord;
  }
  if (Chosen != nullptr) {
    Applicant record{};
    const int64_t found = FindLiveInDatabase(Chosen.get(), code, &record);
    // Taken before found is examined, so that every return below leaves no status pending.
    const IoFailure failure = TakeIoFailure();
    if (found == kDatabaseFailed) {
      return IsNotThereStatus(failure.status) ? kNoLiveRecord : kStoreFailed;
    }
    return found >= 0 ? found : kNoLiveRecord;
  }
  // A device, a FIFO or a socket would answer nothing, or never; it is no data file.
  if (IsSpecialFile(kDataFileName)) return kStoreFailed;
  // Probing first tells a missing file, which means no records, from a failure. Once the probe has
  // passed, any failure to open, lock or scan gives kStoreFailed.
  const int probe = ProbeFile(kDataFileName);
  if (probe != 0) return IsNotThereStatus(probe) ? kNoLiveRecord : kStoreFailed;
  OpenExisting(&DataFile, kApplicantSize);
  LockFile(&DataFile, false);
  const int64_t found = ScanForCode(&DataFile, code);
  const bool failed = TakeIoStatus() != 0;
  // Only read: a failure to close it changes nothing that was found.
  if (FileIsOpen(DataFile)) CloseFile(&DataFile);
  TakeIoStatus();
  if (failed) return kStoreFailed;
  return found >= 0 ? found : kNoLiveRecord;
}

bool ReadFirstLive(int64_t position, uint16_t code, Applicant* a) {
  if (Chosen != nullptr) {
    const int64_t found = FindLiveInDatabase(Chosen.get(), code, a);
    // A database failure also returns true, since only kNotInDatabase means that the record is
    // gone.
    return found != kNotInDatabase;
  }
  bool still_there = true;
  OpenExisting(&DataFile, kApplicantSize);
  LockFile(&DataFile, false);
  SeekRecord(&DataFile, position);
  ReadRecord(&DataFile, a);
  // The pending status is tested first because a failed read leaves nothing in *a to judge. The
  // new scan runs before the file is closed, under the lock already requested.
  if (!IoStatusPending() && (IsDeleted(*a) || GetNumber(*a, Code) != code)) {
    const int64_t moved = ScanForCode(&DataFile, code);
    if (moved < 0) {
      // A negative result is either a failed scan, which returns true with its status pending, or
      // no live record left, which returns false.
      still_there = IoStatusPending();
    } else {
      SeekRecord(&DataFile, moved);
      ReadRecord(&DataFile, a);
    }
  }
  // A file that did not open is not closed.
  if (FileIsOpen(DataFile)) CloseFile(&DataFile);
  return still_there;
}

Deletion DeleteFirstLive(int64_t position, uint16_t code) {
  if (Chosen != nullptr) return DeleteLiveInDatabase(Chosen.get(), code);
  return DeleteRecord(&DataFile, position, code);
}

bool ReadStoreRecordAt(File* data_file, int64_t position, Applicant* record, int64_t* count) {
  if (Chosen == nullptr) return ReadRecordAt(data_file, position, record, count);
  return ReadDatabaseRecordAt(Chosen.get(), position, record, count);
}

RecordChange CorrectStoreRecord(File* data_file, int64_t position, const Applicant& as_seen,
                                const Applicant& corrected, const BeforeWriting& before_writing,
                                CorrectedAt* at) {
  if (Chosen == nullptr) {
    return CorrectRecord(data_file, position, as_seen, corrected, before_writing, at);
  }
  *at = CorrectedAt{};
  return CorrectInDatabase(Chosen.get(), position, as_seen, corrected, before_writing,
                           &at->position);
}

RecordChange UndeleteStoreRecord(File* data_file, int64_t position,
                                 const BeforeWriting& before_writing) {
  if (Chosen == nullptr) return UndeleteRecord(data_file, position, before_writing);
  return UndeleteInDatabase(Chosen.get(), position, before_writing);
}

bool FindStoreLiveRecordAfter(File* data_file, int64_t position, const RecordWanted& wanted,
                              int64_t* found) {
  if (Chosen == nullptr) return FindLiveRecordAfter(data_file, position, wanted, found);
  *found = -1;
  LoadedTableGuard loaded;
  if (!LoadDatabaseTable(Chosen.get())) return false;
  // Position -1 starts at record 0. With 5 records and position 4 the loop never runs, leaving
  // *found at -1 with a true result.
  for (int64_t at = position + 1; at < int64_t{Table.Count}; ++at) {
    const Applicant& record = Table.Records[at];
    if (IsDeleted(record) || !wanted(record, at)) continue;
    *found = at;
    break;
  }
  return true;
}
