// The sort and selection dialogue that browse and export offer once the table is loaded: the
// operator picks one of seven key fields and the direction, the table is sorted, and on request
// narrowed by the same field to a range of numbers or a fragment of text.
#ifndef VERMOLA_APP_SORT_DIALOG_H_
#define VERMOLA_APP_SORT_DIALOG_H_

#include <cstdint>

#include "data/record/applicant.h"
#include "data/sort/sort.h"

// On a cleared screen, asks for the key field (only the digits 1 to 7 are taken), then the
// direction, sorts the loaded Table, and asks whether to make a selection by that field. Cannot
// be left early.
void SortAndSelectDialog();

// Asks for the fragment of a text key, or for the lower and then the upper bound of a number
// key, and hides the records of records[0..last] that fail (SelectTable). Text that is not a
// number at a bound is wiped and the bound asked again in place.
void AskSelection(Applicant* records, int64_t last, SortKey key);

// The start that browse and export share. Without a data file (or one that may not be opened
// for reading and writing), writes "Ошибка: нет данных"; when the file cannot be read or
// the table cannot be had, "Ошибка ввода-вывода"; either way returns false and the command
// ends. Otherwise the table is loaded, a line end written, and it returns true.
// REQUIRES: the table is empty.
[[nodiscard]] bool LoadTableForCommand();

// Asks "Сортировать данные [y/n] ?" and runs SortAndSelectDialog on a yes.
void OfferSortAndSelect();

#endif  // VERMOLA_APP_SORT_DIALOG_H_
