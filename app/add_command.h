// Record entry: the form that fills one applicant from the console, and the opening of the data
// file for appending. AddCommand itself, which runs them, is in app/commands.h.
#ifndef VERMOLA_APP_ADD_COMMAND_H_
#define VERMOLA_APP_ADD_COMMAND_H_

#include "data/applicant.h"
#include "file/file.h"

// Opens the existing data file *f for reading and writing and moves to the end of its last whole
// record, so that the next write appends (over a partial record, when one ends the file).
// Reports nothing: a failure stays in IoStatus for the caller.
void OpenForAppend(File* f);

// Fills *a from the console through the entry form, from the cursor down, and leaves one empty
// line below the form. Sets Deleted to 0 and every field from its row; only the bytes after
// each string's value keep what *a held. A number row that gets no number is asked again in
// place until one comes.
// REQUIRES: IoStatus is 0, the cursor at the start of a line.
void EnterApplicant(Applicant* a);

#endif  // VERMOLA_APP_ADD_COMMAND_H_
