// One run of the program, from the banner to the exit status: options,
// receiver settings, database, feed configuration, then every feed's days
// (download, scrape) and its listing into the database.
#ifndef ORVANE_RUN_RUN_DRIVER_H_
#define ORVANE_RUN_RUN_DRIVER_H_

#include "base/platform.h"

// Returns the run's exit status: 1 after a complete run, after a missing
// global configuration value and when the database cannot be opened; 0 for
// every other early stop (-help, an unknown argument, the receiver settings,
// a missing or unusable feed configuration).
int runOrvane(int argc, const char* const* argv, const Platform& platform);

#endif  // ORVANE_RUN_RUN_DRIVER_H_
