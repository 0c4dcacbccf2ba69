// edit: one record of the data file, named by its position (counted from 1, as check and find show
// it), corrected under the exclusive lock (data/record/record_change.h).
//
// The record is shown in the user's editor as "field: value" lines (cli/formats/record_fields.h),
// or its new values come from --set; the values are checked as import checks a row. The corrected
// record is appended and the old one then marked deleted, so that the record's new position is
// the file's end. A record that another program changed or deleted since the edit began is left
// as it is, and so is the data file.
//
// A termination signal is held from the change's first write to its last sync
// (cli/commands/one_record.h), so that only a kill or a power cut can leave the two records both
// live; the same correction made again then only marks the old one (CorrectRecord), and one made
// already is said to be so. The editor's file, the applicant's data, goes with any signal that
// ends the program.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands/commands.h"
#include "cli/commands/database_commands.h"
#include "cli/commands/one_record.h"
#include "cli/encodings/quote.h"
#include "cli/formats/record_fields.h"
#include "cli/language/language.h"
#include "cli/process/editor.h"
#include "cli/process/process.h"
#include "cli/survey/damage.h"
#include "data/record/record_change.h"
#include "data/store/store.h"
#include "file/file.h"
#include "file/io_status.h"
#include "file/sys_calls.h"

namespace {

// Writes the faults of a correction, one a line.
void SayFaults(const std::vector<ImportError>& errors, const std::string& where) {
  for (const ImportError& e : errors) {
    std::string line = where;
    if (e.line > 0) line += Tr("line %lld: ", e.line);
    if (!e.column.empty()) line += e.column + ": ";
    line += e.reason;
    line = LineForPeople(line);
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

// The whole of a file that the user's editor has written.
bool ReadWhole(const std::string& path, std::string* text, std::string* error) {
  text->clear();
  const int fd = SysOpen(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  bool ok = fd >= 0;
  char buffer[4096];
  while (ok) {
    const ssize_t n = SysRead(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    // No field: value file is this long; an editor that wrote more wrote something else.
    if (text->size() > (size_t{1} << 20)) {
      errno = EFBIG;
      ok = false;
      break;
    }
    text->append(buffer, static_cast<size_t>(n));
  }
  if (!ok) *error = ShownName(path) + ": " + std::strerror(errno);
  if (fd >= 0) SysClose(fd);
  return ok;
}

// A file of the user's own for the editor, removed when it goes unless kept, and by a termination
// signal until then.
struct EditFile {
  std::string path;
  bool keep = false;
  void Keep() {
    keep = !path.empty();
    ForgetOnSignal();
  }
  ~EditFile() {
    if (path.empty()) return;
    if (!keep) SysUnlink(path.c_str());
    ForgetOnSignal();
  }
};

bool WriteWhole(const std::string& path, const std::string& text) {
  const int fd = SysOpen(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = SysWrite(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return SysClose(fd) == 0 && done == text.size();
}

// Asks on the terminal whether to edit again; Enter or y is yes, anything else (the end of the
// input among it) no.
bool AskEditAgain() {
  // TRANSLATORS: the answer is read as yes for Enter, y or Y, and as no for anything else.
  const std::string question = ForPeople(Tr("Edit again? [Y/n] "));
  std::fwrite(question.data(), 1, question.size(), stderr);
  std::fflush(stderr);
  char answer[64];
  if (std::fgets(answer, sizeof(answer), stdin) == nullptr) {
    std::fprintf(stderr, "\n");
    return false;
  }
  return answer[0] == '\n' || answer[0] == 'y' || answer[0] == 'Y';
}

// The corrected record from the user's editor. Returns 0 with *corrected set, or the exit code
// of what it has reported (the editor failed, or the user gave up on values that are refused);
// *unchanged when the user left the file as it was.
int CorrectInEditor(const Invocation& invocation, const Applicant& record, EditFile* file,
                    Applicant* corrected, bool* unchanged) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string path = std::string(tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp") +
                     "/vermola-record-XXXXXX.txt";
  // Made and known to the signals' handler at once, so that no signal leaves it behind.
  HoldSignals();
  const int fd = SysMakeUniqueFile(path.data(), 4);
  const int made_errno = errno;
  if (fd >= 0) {
    file->path = path;
    RemoveOnSignal(path);
  }
  ReleaseSignals();
  if (fd < 0) {
    return Fail(Tr("cannot make a file for the editor in %s: %s",
                   ShownName(path.substr(0, path.rfind('/'))), std::strerror(made_errno)));
  }
  SysClose(fd);
  const std::string text = EditText(
      record, Tr("Record %lld of %s, for vermola-data edit.", invocation.position,
                 OnDatabase() ? std::string(kRecordTable) : Printable(invocation.data_file)));
  if (!WriteWhole(path, text)) {
    return Fail(Tr("%s: %s; nothing changed", ShownName(path), std::strerror(errno)));
  }
  const std::string editor = ChosenEditor();
  for (;;) {
    std::string error;
    if (!RunEditor(editor, path, &error)) return Fail(Tr("%s; nothing changed", error));
    std::string edited;
    if (!ReadWhole(path, &edited, &error)) return Fail(Tr("%s; nothing changed", error));
    if (edited == text) {
      *unchanged = true;
      return 0;
    }
    std::vector<FieldChange> changes;
    std::vector<ImportError> errors;
    if (ReadEditText(edited, &changes, &errors) &&
        CorrectedRecord(record, changes, corrected, &errors)) {
      return 0;
    }
    SayFaults(errors, ShownName(path) + ": ");
    if (!AskEditAgain()) {
      file->Keep();
      return Fail(Tr("%s: nothing changed; the edit is kept in %s", RecordName(invocation),
                     ShownName(path)));
    }
  }
}

// The changes that --set gives, in its order.
std::vector<FieldChange> SetChanges(const Invocation& invocation) {
  std::vector<FieldChange> changes;
  for (const FieldSetting& setting : invocation.settings) {
    changes.push_back({setting.field, setting.value, 0});
  }
  return changes;
}

// A deleted record is not edited. When this very correction stands live after it, an edit made
// it (one whose last words were lost): that is said, and nothing changes. Otherwise the live
// record after it of the same registration number that differs from it in the fewest fields, in
// three at most, is named as what may be its correction, so that an undeletion is not made
// blindly.
int RefuseDeleted(const Invocation& invocation, File* data_file, const Applicant& record) {
  const int64_t position = invocation.position - 1;
  const std::string name = RecordName(invocation);
  Applicant corrected{};
  std::vector<ImportError> errors;
  const bool setting = !invocation.settings.empty() &&
                       CorrectedRecord(record, SetChanges(invocation), &corrected, &errors);
  const uint16_t code = GetNumber(record, Code);
  int least = 3;  // fields: more, and it is another applicant's record
  int64_t nearest = -1;
  int64_t found = -1;
  const bool read = FindStoreLiveRecordAfter(
      data_file, position,
      [&](const Applicant& a, int64_t at) {
        if (setting && std::memcmp(a.bytes, corrected.bytes, kApplicantSize) == 0) return true;
        std::string_view field;
        if (GetNumber(a, Code) != code) return false;
        // The later of equals: corrections go to the end.
        if (const int differing = DifferingFields(record.bytes, a.bytes, &field);
            differing <= least) {
          least = differing;
          nearest = at;
        }
        return false;
      },
      &found);
  if (!read) {
    return Fail(NothingChanged(invocation, StoreReason(TakeIoFailure())));
  }
  if (found >= 0) {
    SayDone(invocation,
            Tr("%s was corrected already: it is record %lld, and record %lld is marked deleted; "
               "nothing changed",
               name, found + 1, invocation.position));
    return 0;
  }
  const std::string hint =
      nearest < 0 ? ""
      : least == 0
          ? Tr(" (record %lld, of its registration number and different in no field, may be its "
               "correction)",
               nearest + 1)
          : TrN(" (record %lld, of its registration number and different in %lld field, may be "
                "its correction)",
                " (record %lld, of its registration number and different in %lld fields, may be "
                "its correction)",
                least, nearest + 1, least);
  return Fail(Tr("%s is deleted%s; vermola-data undelete %lld brings it back first", name, hint,
                 invocation.position));
}

}  // namespace

int RunEdit(const Invocation& invocation) {
  const std::string& path = invocation.data_file;
  if (int code = CheckStoreForOneRecord(invocation); code != 0) return code;
  File data_file;
  AssignPath(&data_file, path);
  const int64_t position = invocation.position - 1;
  Applicant record{};
  int64_t count = 0;
  if (!ReadStoreRecordAt(&data_file, position, &record, &count)) {
    return Fail(NothingChanged(invocation, StoreReason(TakeIoFailure())));
  }
  if (position >= count) {
    return Fail(TrN("%s holds %lld record; there is no record %lld",
                    "%s holds %lld records; there is no record %lld", count, StoreName(invocation),
                    count, invocation.position));
  }
  if (IsDeleted(record)) return RefuseDeleted(invocation, &data_file, record);
  Applicant corrected{};
  bool unchanged = false;
  EditFile file;
  if (!invocation.settings.empty()) {
    std::vector<ImportError> errors;
    if (!CorrectedRecord(record, SetChanges(invocation), &corrected, &errors)) {
      SayFaults(errors, "--set ");
      return Fail(Tr("%s: nothing changed", RecordName(invocation)));
    }
  } else if (int code = CorrectInEditor(invocation, record, &file, &corrected, &unchanged);
             code != 0) {
    return code;
  }
  // Values as they were, however written, change nothing.
  Applicant as_stored{};
  std::vector<ImportError> none;
  if (!unchanged && CorrectedRecord(record, {}, &as_stored, &none)) {
    unchanged = std::memcmp(as_stored.bytes, corrected.bytes, kApplicantSize) == 0;
  }
  if (unchanged) {
    SayDone(invocation, Tr("%s is unchanged; nothing was written", RecordName(invocation)));
    return 0;
  }
  HeldWhileWriting signals;
  CorrectedAt at;
  const RecordChange change =
      CorrectStoreRecord(&data_file, position, record, corrected, signals.Hold(), &at);
  const std::string reason = StoreReason(TakeIoFailure());
  const std::string where = OnDatabase() ? "" : ShownName(path) + ": ";
  const std::string name = RecordName(invocation);
  const std::string done =
      at.there_already
          ? Tr("%s corrected: record %lld held the correction already (an edit cut short stored "
               "it), and record %lld is now marked deleted",
               name, at.position + 1, invocation.position)
          : Tr("%s corrected: it is now record %lld, and record %lld is marked deleted", name,
               at.position + 1, invocation.position);
  const std::string partly =
      OnDatabase()
          ? Tr("the table may hold the correction or not: run vermola-data find")
          : Tr("the data file may hold the corrected record beside the old one: run vermola-data "
               "check");
  signals.Release(change, done, partly);
  const std::string kept =
      file.path.empty() ? "" : Tr("; the edit is kept in %s", ShownName(file.path));
  switch (change) {
    case RecordChange::kDone:
      SayDone(invocation, done);
      return 0;
    case RecordChange::kNoRecord:
    case RecordChange::kNotAsSeen:
      file.Keep();
      return Fail(
          Tr("%s was changed or deleted by another program since the edit began; nothing "
             "changed%s",
             name, kept));
    case RecordChange::kFailed:
      file.Keep();
      return Fail(NothingChanged(invocation, reason, kept));
    case RecordChange::kPartly:
      file.Keep();
      return Fail(where + reason + "; " + partly);
  }
  return 1;
}
