// One run of the program, from the banner to the exit status: options,
// receiver settings, database, feed configuration, then every feed's days
// (download, scrape) and its listing into the database.
#ifndef ORVANE_RUN_RUN_DRIVER_H_
#define ORVANE_RUN_RUN_DRIVER_H_

#include "base/platform.h"

// Returns the run's exit status: 0 after -help and after a complete run in
// which nothing failed; 1 when the run stopped before or while opening its
// inputs (the receiver settings, the feed configuration or a global value in
// it, an epg.db that cannot be opened); 2 when the command line was not
// understood; 3 after a complete run with failures (a day not downloaded, a
// programme not stored, a selected feed without any programme). A complete
// run ends with its summary.
int runOrvane(int argc, const char* const* argv, const Platform& platform);

#endif  // ORVANE_RUN_RUN_DRIVER_H_
