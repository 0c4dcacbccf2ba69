// Menu items 3 and 4: an applicant named by registration number is marked deleted in place, or
// shown as a card. The lookup opens and closes the data file by itself; the command then opens
// it again for its own step.
#include "app/lookup_commands.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>

#include "app/commands.h"
#include "app/field_labels.h"
#include "app/messages.h"
#include "console/console.h"
#include "data/applicant.h"
#include "data/data_file.h"
#include "file/file.h"
#include "file/io_status.h"
#include "text/cp866.h"
#include "text/text.h"

namespace {

// The lookup reads the file 64 KiB of records at a time, not one system call a record.
constexpr int kScanRecords = 64 * 1024 / kApplicantSize;
Applicant ScanBuffer[kScanRecords];

// Asks for a registration number and looks it up. Text that is not a number finds nothing. Its
// status is taken here rather than left for the lookup's file test to swallow, so that the rest
// of its line is discarded like any entry's instead of answering the next prompt.
int32_t AskAndFind() {
  Write(kCodeLabel);
  int32_t number = ReadNumber();
  bool is_number = TakeIoStatus() == 0;
  EndEntryLine();
  if (!is_number) return -1;
  return FindByCode(static_cast<uint16_t>(number));
}

// Reads record p into *a, after opening the data file again.
void OpenAndRead(int32_t p, Applicant* a) {
  OpenExisting(&DataFile, kApplicantSize);
  SeekRecord(&DataFile, p);
  ReadRecord(&DataFile, a);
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
  if (!FileExists(kDataFileName)) return -1;
  OpenExisting(&DataFile, kApplicantSize);
  if (TakeIoStatus() != 0) return -1;
  const int64_t count =
      std::min<int64_t>(FileRecordCount(&DataFile), std::numeric_limits<int32_t>::max());
  int32_t found = -1;
  LongWork work;
  for (int64_t start = 0; start < count && found < 0; start += kScanRecords) {
    const int64_t wanted = std::min<int64_t>(kScanRecords, count - start);
    int64_t got = 0;
    ReadRecords(&DataFile, ScanBuffer, wanted, &got);
    for (int64_t i = 0; i < got && found < 0; ++i) {
      const Applicant& a = ScanBuffer[i];
      if (!IsDeleted(a) && GetNumber(a, Code) == code) found = static_cast<int32_t>(start + i);
    }
    // A failed read ends the scan; the whole records read before it have been looked at.
    if (got < wanted) break;
  }
  CloseFile(&DataFile);
  TakeIoStatus();
  return found;
}

void DeleteCommand() {
  WriteLineEnd();
  WriteLine("----- Удаление записей -----"_cp866);
  const int32_t p = AskAndFind();
  if (p < 0) {
    WriteLine(kNotFoundMessage);
  } else {
    // Every byte but the flag goes back as it was read: the deletion changes one byte. Once a
    // step has failed the later ones do nothing, so a record that was not read is not written.
    Applicant record{};
    OpenAndRead(p, &record);
    SetFlag(&record, Deleted, 1);
    SeekRecord(&DataFile, p);
    WriteRecord(&DataFile, &record);
    if (TakeIoStatus() == 0) {
      WriteLine("Запись удалена"_cp866);
    } else {
      WriteLine(kIoErrorMessage);
    }
    CloseIfOpen();
  }
  WriteLineEnd();
}

void ViewCommand() {
  WriteLineEnd();
  WriteLine("----- Просмотр записей -----"_cp866);
  const int32_t p = AskAndFind();
  if (p < 0) {
    WriteLine(kNotFoundMessage);
  } else {
    ClearScreen();
    Applicant record{};
    OpenAndRead(p, &record);
    CloseIfOpen();
    if (TakeIoStatus() == 0) {
      WriteCard(record);
    } else {
      WriteLine(kIoErrorMessage);
    }
  }
  WriteLineEnd();
}
