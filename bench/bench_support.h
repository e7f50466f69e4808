// What the benchmarks share: generated guide pages and listing files, a work
// directory, and the bare SQLite sequence that the insert path is compared
// with.
#ifndef ORVANE_BENCH_BENCH_SUPPORT_H_
#define ORVANE_BENCH_BENCH_SUPPORT_H_

#include <sqlite3.h>

#include <cstddef>
#include <string>
#include <vector>

#include "epgdb/event_record.h"
#include "guide/listing.h"
#include "base/platform.h"

// The directory the benchmarks write to: $ORVANE_BENCH_DIR, or a directory
// under /tmp made once per process. It is a disk directory, not memory,
// whenever the machine's /tmp is.
const std::string& benchDirectory();

// Writes a guide page of about `bytes` bytes in layout "alone" or "joined":
// real markup (head, script, a date selection list, indented tables or lists,
// UTF-8 letters, entities) repeated day after day until the size is reached.
void writeGuidePage(const std::string& layout, size_t bytes, const std::string& path);

// The path of such a page in benchDirectory(), written on first use.
std::string guidePagePath(const std::string& layout, size_t bytes);

// The listing file of one service: `programmes` stored programmes (plus the
// closing record that only gives the last one its stop), clock-alone
// records, starting on 2024-03-12 plus `firstDay` days, every 15 to 45
// minutes as `service` chooses.
std::string listingText(int service, int programmes, int firstDay = 0);

// The service key of service number n.
std::string serviceKey(int service);

// A Platform for a run in `dir`: its page and listing files there, output
// thrown away, random numbers from rand_r(seed) as storeBare draws them.
Platform benchPlatform(const std::string& dir, unsigned* seed);

// The settings the benchmarks run with: feed and receiver both at +01:00.
EventSettings benchEventSettings();
// The zone of the benchmarks' listings' times: +01:00.
TimeZone benchFeedZone();
// The feed name of service number n.
std::string benchFeedName(int service);

// One programme as the bare sequence stores it: the values insertEvent
// would compute, made beforehand.
struct BareEvent {
  std::string serviceKey;
  int startSeconds = 0;
  int stopSeconds = 0;
  std::vector<unsigned char> record;
};

// The programmes of a listing text with their values computed as
// addListingToDatabase and insertEvent compute them (event ids are drawn
// when they are stored).
std::vector<BareEvent> bareEvents(int service, const std::string& listing);

// Stores the events with the same statements as insertEvent: start check,
// stop check, event id draws with their check and the insert, each prepared
// once for the call and run with its values bound; each programme is
// committed by itself unless the caller holds a transaction. `seed` gives
// the random numbers. Returns how many were stored.
int storeBare(sqlite3* db, const std::vector<BareEvent>& events, unsigned* seed);

// The floor of storing: the events inserted alone with one prepared insert,
// no check and no lookup, each service's event ids counted up from 0 (the
// caller holds the transaction). Returns how many were stored.
int storeInsertsOnly(sqlite3* db, const std::vector<BareEvent>& events);

// Opens a new database file with the system's pragma and schema; null on
// failure.
sqlite3* openBareDatabase(const std::string& path);

// Opens an existing database file with the system's pragma; null on failure.
sqlite3* openFilledDatabase(const std::string& path);

// CPU seconds of the process so far, user and system.
double cpuSeconds();

// Removes a file if it is there.
void removeFile(const std::string& path);

#endif  // ORVANE_BENCH_BENCH_SUPPORT_H_
