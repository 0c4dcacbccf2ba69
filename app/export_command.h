// Export: the loaded table as a 170-column text report in a file named by the operator.
#ifndef VERMOLA_APP_EXPORT_COMMAND_H_
#define VERMOLA_APP_EXPORT_COMMAND_H_

#include "console/file.h"

// Writes the heading, the rule and the line of each shown record (Deleted 0) of the loaded Table
// in position order, every line ended by CR LF. Failures are left in IoStatus.
// REQUIRES: report was created for text output; it is neither opened nor closed here.
void WriteReport(File* report);

#endif  // VERMOLA_APP_EXPORT_COMMAND_H_
