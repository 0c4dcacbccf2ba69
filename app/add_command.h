// Record entry: the form that fills one applicant from the console, and the opening of the data
// file for appending. AddCommand itself, which runs them, is in app/commands.h.
#ifndef VERMOLA_APP_ADD_COMMAND_H_
#define VERMOLA_APP_ADD_COMMAND_H_

#include "data/record/applicant.h"
#include "file/file.h"

// Opens the data file *f for reading and writing, creating it empty when there is none (never
// over an existing one); each append (AppendRecords) then finds the end itself. Fails on a file
// that is not a regular file. Reports nothing: a failure stays in IoStatus for the caller.
void OpenForAppend(File* f);

// Fills *a from the console through the entry form, from the cursor down, and leaves one empty
// line below the form. Sets Deleted to 0 and every field from its row; only the bytes after
// each string's value keep what *a held. A number row that gets no number is asked again in
// place until one comes.
// REQUIRES: IoStatus is 0, the cursor at the start of a line.
void EnterApplicant(Applicant* a);

#endif  // VERMOLA_APP_ADD_COMMAND_H_
