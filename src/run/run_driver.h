// One run of the program, from the banner to the exit status: options, the
// lock of one run at a time, the inputs (receiver settings, clock, feed
// configuration), then the database, then every feed's days (download,
// scrape) and its listing into the database.
#ifndef ORVANE_RUN_RUN_DRIVER_H_
#define ORVANE_RUN_RUN_DRIVER_H_

#include "base/platform.h"

// Returns the run's exit status: 0 after -help and after a complete run in
// which nothing failed; 1 when the run did not start, before it changed the
// database or the temporary files: another run holds the lock, or the
// receiver settings, a clock before 2020, the feed configuration or a global
// value in it, an epg.db that cannot be opened, written or, with -clean,
// emptied (another program holds it); 2 when the command line was not
// understood; 3 after a complete run with failures (a day not downloaded, a
// programme or a whole feed not stored, a selected feed without any
// programme). A complete run ends with its summary.
int runOrvane(int argc, const char* const* argv, const Platform& platform);

#endif  // ORVANE_RUN_RUN_DRIVER_H_
