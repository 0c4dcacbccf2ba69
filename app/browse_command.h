// Browse: the loaded table as a paged list on the console.
#ifndef VERMOLA_APP_BROWSE_COMMAND_H_
#define VERMOLA_APP_BROWSE_COMMAND_H_

// Writes the rows of the loaded Table's shown records (Deleted 0) in position order, in pages of
// 20 table positions: each page on a cleared screen under the heading and the rule, a pause
// before every page but the first. Hidden positions count in the 20 and show nothing; an empty
// table starts no page. A line end follows the last page. Changes nothing in the table.
void ShowListing();

#endif  // VERMOLA_APP_BROWSE_COMMAND_H_
