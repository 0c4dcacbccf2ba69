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
  constexpr uint32_t kPage = kListingPageSize;
  for (uint32_t first = 0; first < Table.Count; first += kPage) {
    if (first != 0) PressAnyKey();
    ClearScreen();
    WriteLine(ListingHeading());
    WriteLine(ListingRule());
    const uint32_t last = Table.Count - first > kPage ? first + kPage : Table.Count;
    ForEachShownRecord(Table, first, last, [&](const Applicant& record) {
      row.clear();
      AppendListingRow(record, &row);
      WriteLine(row);
    });
  }
  WriteLineEnd();
}

void BrowseCommand() {
  LoadedTableGuard release;
  if (!LoadTableForCommand()) return;
  OfferSortAndSelect();
  ShowListing();
}
