// The five commands of the main menu. Each takes nothing and returns nothing; the menu calls it
// with the cursor at column 1 of row 11, below the menu, and pauses where it leaves the cursor.
// Each command that uses the data file opens it, does its steps and closes it before returning.
//
// The room app/, the top of the program: the menu (menu.h) and a unit a command, browse
// (browse_command.cc, with the listing's rows in listing.h), add (add_command.cc), delete and
// view (lookup_commands.cc, one opening for both), export (export_command.cc); the load and the
// sort and selection dialogue that browse and export share are in sort_dialog.h.
#ifndef VERMOLA_APP_COMMANDS_H_
#define VERMOLA_APP_COMMANDS_H_

void BrowseCommand();  // 1: the paged listing, sorted and narrowed on request
void AddCommand();     // 2: the entry form, appending applicants
void DeleteCommand();  // 3: marks an applicant deleted, by registration number
void ViewCommand();    // 4: an applicant's card, by registration number
void ExportCommand();  // 5: the 170-column report to a file

#endif  // VERMOLA_APP_COMMANDS_H_
