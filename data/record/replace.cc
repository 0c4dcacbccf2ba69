#include "data/record/replace.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "data/record/data_file.h"
#include "file/io_status.h"
#include "file/temporary.h"

namespace {

// Records go to the new file, and come from the old one, 256 KiB or so at a time.
constexpr int64_t kPieceRecords = 2048;

void Flush(NewDataFile* out) {
  if (out->pending.empty()) return;
  WriteRecords(&out->file, out->pending.data(), static_cast<int64_t>(out->pending.size()));
  out->pending.clear();
}

// Gives the replacement up: the new file's name removed, the old file closed, the status kept.
Replacement GiveUp(File* data_file, NewDataFile* out) {
  DiscardTemporary(&out->file);
  DropDataFile(data_file);
  return Replacement::kUnchanged;
}

// Closes the new file (the data file now) and the old one, giving both locks back; the status
// stays as it was.
void Finish(File* data_file, NewDataFile* out) {
  DropDataFile(&out->file);
  DropDataFile(data_file);
}

// Fills *guard from the open data file: its names, and what a file made beside target can be
// given of its attributes, as tried on a scratch file that no name reaches. False, with the
// status set, on a failure.
bool Inspect(File* data_file, const std::string& target, ReplaceGuard* guard) {
  const int64_t links = FileLinkCount(data_file);
  guard->links = links > 1 ? links : 0;
  File probe;
  CreateScratchFile(&probe, target, kApplicantSize);
  const bool given = !IoStatusPending() && CopyFileAttributes(&probe, *data_file, &guard->not_kept);
  DiscardTemporary(&probe);
  return given;
}

bool Stops(const ReplaceGuard& guard) {
  return !guard.force && (guard.links > 0 || guard.not_kept.Any());
}

// An append's new file, begun before the lock, and whether what was put into it stands.
struct Ahead {
  AppendFile* append = nullptr;
  bool stands = false;  // under the lock: the data file still holds append->at records, and the
                        // new file is on its file system
};

Replacement Replace(File* data_file, const FillNewDataFile& fill, const BeforeRename& before_rename,
                    ReplaceGuard* guard, Ahead* ahead) {
  if (IoStatusPending()) return Replacement::kUnchanged;
  NewDataFile out;
  // The records put ahead reach the disk before the lock is taken, not under it.
  if (ahead != nullptr) SyncWholeFile(&ahead->append->file);
  if (IoStatusPending()) return Replacement::kUnchanged;
  if (!LockDataFile(data_file, DataFileLock::kWriteCreating)) return GiveUp(data_file, &out);
  // The rename replaces the file itself, beside itself: over a link it would put the new file in
  // the link's place and leave the linked file as it was.
  std::string target;
  if (!RealPathOf(data_file->path, &target)) return GiveUp(data_file, &out);
  if (guard != nullptr) {
    if (!Inspect(data_file, target, guard)) return GiveUp(data_file, &out);
    if (Stops(*guard)) {
      GiveUp(data_file, &out);
      return Replacement::kRefused;
    }
  }
  RemoveLeftTemporaries(target);
  const int64_t old_count = FileRecordCount(data_file);
  if (ahead != nullptr) {
    // Another program's append since, or a name that now reaches a file elsewhere: all anew, the
    // records put ahead copied from where they are.
    ahead->stands =
        ahead->append->at == old_count && OnOneFileSystem(ahead->append->file, *data_file);
    if (ahead->stands) {
      out.file = std::move(ahead->append->file);
      ahead->append->file = File{};
    }
  }
  if (!FileIsOpen(out.file)) CreateTemporary(&out.file, target, kApplicantSize);
  SeekRecord(&out.file, 0);
  if (IoStatusPending()) return GiveUp(data_file, &out);
  if (!fill(data_file, old_count, &out)) return GiveUp(data_file, &out);
  Flush(&out);
  // After the writes, which may clear set-ID bits. What the guard found to be given is given
  // here, unless another program changed the data file's attributes meanwhile.
  AttributesNotKept not_kept;
  if (!CopyFileAttributes(&out.file, *data_file, &not_kept)) return GiveUp(data_file, &out);
  if (guard != nullptr && !guard->force && not_kept.Any()) {
    guard->not_kept = not_kept;
    GiveUp(data_file, &out);
    return Replacement::kRefused;
  }
  SyncWholeFile(&out.file);
  if (IoStatusPending()) return GiveUp(data_file, &out);
  // The old file's name is still where it was, and the lock still held, when the caller is asked.
  if (before_rename && !before_rename()) return GiveUp(data_file, &out);
  switch (RenameOver(&out.file, target)) {
    case Renamed::kDone:
      break;
    case Renamed::kNotDone:
      return GiveUp(data_file, &out);
    case Renamed::kUnknown:
      Finish(data_file, &out);
      return Replacement::kUnknown;
  }
  // Done, though the rename may have reported a failure; what the name reaches counts.
  TakeIoStatus();
  SyncDirectoryOf(target);
  const Replacement done = IoStatusPending() ? Replacement::kNotSynced : Replacement::kReplaced;
  Finish(data_file, &out);
  return done;
}

}  // namespace

void PutRecords(NewDataFile* out, const Applicant* records, int64_t count) {
  while (count > 0 && !IoStatusPending()) {
    const int64_t room = kPieceRecords - static_cast<int64_t>(out->pending.size());
    const int64_t n = std::min(room, count);
    out->pending.insert(out->pending.end(), records, records + n);
    out->records += n;
    records += n;
    count -= n;
    if (static_cast<int64_t>(out->pending.size()) >= kPieceRecords) Flush(out);
  }
}

void ReadRecordPieces(File* from, int64_t first, int64_t count,
                      const std::function<void(const Applicant* records, int64_t count)>& take) {
  if (count <= 0 || IoStatusPending()) return;
  SeekRecord(from, first);
  std::vector<Applicant> piece(static_cast<size_t>(std::min(count, kPieceRecords)));
  while (count > 0 && !IoStatusPending()) {
    const int64_t wanted = std::min<int64_t>(count, static_cast<int64_t>(piece.size()));
    int64_t got = 0;
    ReadRecords(from, piece.data(), wanted, &got);
    if (got < wanted) return;  // the read failed, and said so
    take(piece.data(), got);
    count -= got;
  }
}

void CopyRecords(File* from, int64_t first, int64_t count, NewDataFile* out) {
  ReadRecordPieces(from, first, count,
                   [out](const Applicant* records, int64_t n) { PutRecords(out, records, n); });
}

Replacement ReplaceDataFile(File* data_file, const FillNewDataFile& fill,
                            const BeforeRename& before_rename, ReplaceGuard* guard) {
  return Replace(data_file, fill, before_rename, guard, nullptr);
}

AppendFile::~AppendFile() { DiscardTemporary(&file); }

bool BeginAppend(File* data_file, AppendFile* append) {
  DiscardTemporary(&append->file);
  append->at = 0;
  if (IoStatusPending()) return false;
  // Without the lock: the data file's length now says only where its records are likely to end
  // once the lock is had. A data file not there yet is made beside its name.
  OpenExisting(data_file, kApplicantSize);
  std::string beside = data_file->path;
  if (FileIsOpen(*data_file)) {
    if (!RealPathOf(data_file->path, &beside)) beside = data_file->path;
    append->at = FileRecordCount(data_file);
  }
  DropDataFile(data_file);
  TakeIoStatus();  // the lock's open says what is wrong with the file, if anything is
  CreateTemporary(&append->file, beside, kApplicantSize);
  SeekRecord(&append->file, append->at);
  if (!IoStatusPending()) return true;
  DiscardTemporary(&append->file);
  return false;
}

Replacement FinishAppend(File* data_file, AppendFile* append, int64_t count,
                         const BeforeRename& before_rename, ReplaceGuard* guard) {
  Ahead ahead;
  ahead.append = append;
  const FillNewDataFile fill = [&](File* old_file, int64_t old_count, NewDataFile* out) {
    CopyRecords(old_file, 0, old_count, out);
    if (!ahead.stands) CopyRecords(&append->file, append->at, count, out);
    return !IoStatusPending();
  };
  const Replacement done = Replace(data_file, fill, before_rename, guard, &ahead);
  DiscardTemporary(&append->file);
  return done;
}

bool ReplacementAllowed(File* data_file, ReplaceGuard* guard) {
  if (IoStatusPending()) return false;
  OpenExisting(data_file, kApplicantSize);
  if (!FileIsOpen(*data_file)) {
    const IoFailure failure = TakeIoFailure();
    // No file: the replacement makes one. A link that reaches nothing is no such case: no file
    // is made through it.
    if (failure.error == ENOENT && !NameTaken(data_file->path) && !IoStatusPending()) return true;
    TakeIoStatus();
    FailIo(failure);
    return false;
  }
  std::string target;
  const bool allowed =
      RealPathOf(data_file->path, &target) && Inspect(data_file, target, guard) && !Stops(*guard);
  DropDataFile(data_file);
  return allowed;
}
