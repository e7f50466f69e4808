// The receiver's own settings that a run needs: where Enigma keeps epg.db and
// the receiver's time-zone offset, both read from Enigma's configuration file.
#ifndef ORVANE_RUN_RECEIVER_SETTINGS_H_
#define ORVANE_RUN_RECEIVER_SETTINGS_H_

#include <string>

#include "base/platform.h"
#include "base/time_texts.h"

struct ReceiverSettings {
  std::string databasePath;   // full path of epg.db, runs of slashes reduced to one
  OffsetText receiverOffset;  // such as "+01:00", "00:00" for GMT
};

// Reads platform.paths.enigmaConfigPath into `settings`; only reads. Returns true
// when both settings were found; false after printing "enigma config file not
// found", "\nepg.db path not found" or "\nTimezone not found".
bool readReceiverSettings(const Platform& platform, ReceiverSettings* settings);

// Another process (Enigma itself) in the middle of a write to the database
// at `databasePath` keeps its journal file beside it: waits
// (platform.sleepSeconds, 10 s between checks, with its messages on
// platform.out) while that journal exists and another process holds the
// database's write locks. A journal nobody holds them for is reported and
// not waited for. Returns when the run may write.
void waitForDatabaseWriter(const std::string& databasePath, const Platform& platform);

#endif  // ORVANE_RUN_RECEIVER_SETTINGS_H_
