// Menu item 2: appends applicants to the data file through the entry form, creating the file on
// first use. Each record goes to the disk as soon as its form is complete, appended under the data
// file's lock at the end of the file as it is then, so that other programs may add at once.
#include "app/add_command.h"

#include <cstdint>
#include <string_view>

#include "app/commands.h"
#include "app/field_labels.h"
#include "app/messages.h"
#include "console/console.h"
#include "console/kit.h"
#include "data/store/store.h"
#include "file/io_status.h"
#include "text/cp866.h"
#include "text/text.h"

namespace {

// The entry buffer, shared by every form. It is never cleared: the bytes after each string's
// value carry what longer entries of earlier forms left there.
Applicant EntryBuffer;

constexpr std::string_view kMedalQuestion = "Медаль [y/n] ?"_cp866;
constexpr std::string_view kContinueQuestion = "Продолжить ввод [y/n] ?"_cp866;

// A text row: the label, then the line typed, cut to the field's capacity.
void AskText(std::string_view label, TextField field, Applicant* a) {
  Write(label);
  SetText(a, field, ReadText(field.capacity));
  EndEntryLine();
}

}  // namespace

void OpenForAppend(File* f) { OpenOrCreate(f, kApplicantSize); }

void EnterApplicant(Applicant* a) {
  SetFlag(a, Deleted, 0);
  SetNumber(a, Code, static_cast<uint16_t>(AskNumber(kCodeLabel)));
  AskText(kSecNameLabel, SecName, a);
  AskText(kFirstNameLabel, FirstName, a);
  AskText(kPatronymicLabel, Patronymic, a);
  SetNumber(a, Birth, static_cast<uint16_t>(AskNumber(kBirthLabel)));
  AskText(kSchoolLabel, School, a);
  SetNumber(a, Fin, static_cast<uint16_t>(AskNumber(kFinLabel)));
  AskText(kAddressLabel, Address, a);
  // The question is erased once answered, so the next label is written over it.
  SetFlag(a, Medal, AskYesNo(kMedalQuestion) ? 1 : 0);
  AskText(kSpecialityLabel, Speciality, a);
  WriteLineEnd();
}

void AddCommand() {
  // A status already pending fails the open, and so the command, with nothing changed.
  OpenStoreForAppend();
  if (TakeIoStatus() != 0) {
    WriteLine(kIoErrorMessage);
    return;  // the file is not open: nothing to close
  }
  for (;;) {
    ClearScreen();
    WriteLine("Вводите данные"_cp866);
    EnterApplicant(&EntryBuffer);
    // A record that did not reach the disk is reported at once, and is not in the file: going on
    // would let the operator believe it stored.
    if (!AppendToStore(EntryBuffer)) {
      TakeIoStatus();
      WriteLine(kIoErrorMessage);
      break;
    }
    if (!AskYesNo(kContinueQuestion)) break;
  }
  // Every record stored was synced before the question: a failure to close takes none of them.
  CloseStore();
  TakeIoStatus();
}
