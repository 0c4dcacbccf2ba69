// Menu item 1: loads the data file into the table, offers the sort and selection dialogue, and
// shows the result as the paged listing. Nothing is written to the data file.
#include "app/browse_command.h"

#include <string>

#include "app/commands.h"
#include "app/listing.h"
#include "app/sort_dialog.h"
#include "console/console.h"
#include "console/kit.h"
#include "data/table/table.h"

void ShowListing() {
  std::string row;  // one buffer for every row
  row.reserve(64);
  for (uint32_t i = 0; i < Table.Count; ++i) {
    if (i % kListingPageSize == 0) {
      if (i != 0) PressAnyKey();
      ClearScreen();
      WriteLine(ListingHeading());
      WriteLine(ListingRule());
    }
    const Applicant& record = RecordInOrder(Table, i);
    if (IsDeleted(record)) continue;
    row.clear();
    AppendListingRow(record, &row);
    WriteLine(row);
  }
  WriteLineEnd();
}

void BrowseCommand() {
  if (!LoadTableForCommand()) return;
  OfferSortAndSelect();
  ShowListing();
  ReleaseTable();
}
