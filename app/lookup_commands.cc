// Menu items 3 and 4: an applicant named by registration number is marked deleted in place, or
// shown as a card. The lookup opens and closes the data file by itself; the command then opens
// it again for its own step, under the file's lock, and makes sure the record is still the live
// one with that number: another program may have changed the file in between.
#include "app/lookup_commands.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "app/commands.h"
#include "app/field_labels.h"
#include "app/messages.h"
#include "console/console.h"
#include "data/record/applicant.h"
#include "data/record/data_file.h"
#include "data/store/store.h"
#include "file/file.h"
#include "file/io_status.h"
#include "text/cp866.h"
#include "text/text.h"

namespace {

// An applicant found by the lookup: where its record was, and the number asked for, which the
// command's own step looks for again should another program have changed the file meanwhile.
struct Found {
  int32_t position = 0;
  uint16_t code = 0;
};

// The opening that delete and view share: a line end, the command's heading, the question for a
// registration number and the lookup. Returns the applicant found, or nullopt once it has written
// why there is none ("Запись не найдена", or "Ошибка ввода-вывода" when the file could not be
// read). Text that is not a number finds nothing. Its status is taken here rather than left for
// the lookup's file test to swallow, so that the rest of its line is discarded like any entry's
// instead of answering the next prompt.
std::optional<Found> AskForApplicant(std::string_view heading) {
  WriteLineEnd();
  WriteLine(heading);
  Write(kCodeLabel);
  const int32_t number = ReadNumber();
  const bool is_number = TakeIoStatus() == 0;
  EndEntryLine();
  const Found found = {is_number ? FindByCode(static_cast<uint16_t>(number)) : kNoRecord,
                       static_cast<uint16_t>(number)};
  if (found.position == kNoRecord) {
    WriteLine(kNotFoundMessage);
    return std::nullopt;
  }
  if (found.position == kLookupFailed) {
    WriteLine(kIoErrorMessage);
    return std::nullopt;
  }
  return found;
}

// Reads the record found into *a under the shared lock, after opening the data file again. When
// another program has deleted that record since the lookup, the first live record with the
// number is read instead; false when there is none left.
bool OpenAndRead(const Found& found, Applicant* a) {
  LongWork work;  // the lock's wait, and a scan when the record has moved
  return ReadFirstLive(found.position, found.code, a);
}

// A file that did not open is not closed.
void CloseIfOpen() {
  if (FileIsOpen(DataFile)) CloseFile(&DataFile);
}

void WriteRow(std::string_view label, std::string_view value) {
  Write(label);
  WriteLine(value);
}

void WriteRow(std::string_view label, uint16_t value) {
  Write(label);
  WriteNumber(value);
  WriteLineEnd();
}

}  // namespace

void WriteCard(const Applicant& a) {
  WriteLine("Личные данные абитуриента"_cp866);
  WriteLineEnd();
  WriteRow(kCodeLabel, GetNumber(a, Code));
  WriteRow(kSecNameLabel, GetText(a, SecName));
  WriteRow(kFirstNameLabel, GetText(a, FirstName));
  WriteRow(kPatronymicLabel, GetText(a, Patronymic));
  WriteRow(kBirthLabel, GetNumber(a, Birth));
  WriteRow(kSchoolLabel, GetText(a, School));
  WriteRow(kFinLabel, GetNumber(a, Fin));
  WriteRow(kAddressLabel, GetText(a, Address));
  WriteRow(kMedalLabel, MedalText(GetFlag(a, Medal)));
  WriteRow(kSpecialityLabel, GetText(a, Speciality));
}

int32_t FindByCode(uint16_t code) {
  int64_t found = kNoLiveRecord;
  {
    LongWork work;
    found = FindFirstLive(code);
  }
  if (found == kStoreFailed) return kLookupFailed;
  if (found < 0) return kNoRecord;
  return found <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(found) : kNoRecord;
}

void DeleteCommand() {
  if (const std::optional<Found> found = AskForApplicant("----- Удаление записей -----"_cp866)) {
    // Another program may have changed the file since the lookup: the deletion looks again under
    // the lock, and writes the one Deleted byte.
    // Ended at any point, it leaves the file whole: the one byte is written or not.
    Deletion deletion = Deletion::kFailed;
    {
      LongWork work;
      deletion = DeleteFirstLive(found->position, found->code);
    }
    TakeIoStatus();  // told below; while pending it would keep the message off the screen
    switch (deletion) {
      case Deletion::kDeleted:
        WriteLine("Запись удалена"_cp866);
        break;
      case Deletion::kNotFound:
        WriteLine(kNotFoundMessage);
        break;
      case Deletion::kFailed:
        WriteLine(kIoErrorMessage);
        break;
    }
    CloseIfOpen();
    TakeIoStatus();  // the byte is on the disk, or was written back, before the close
  }
  WriteLineEnd();
}

void ViewCommand() {
  if (const std::optional<Found> found = AskForApplicant("----- Просмотр записей -----"_cp866)) {
    ClearScreen();
    Applicant record{};
    const bool still_there = OpenAndRead(*found, &record);
    if (TakeIoStatus() != 0) {
      WriteLine(kIoErrorMessage);
    } else if (still_there) {
      WriteCard(record);
    } else {
      WriteLine(kNotFoundMessage);
    }
  }
  WriteLineEnd();
}
