// Listing bytes to stored events. The input is a byte that picks the feed's
// time zone, one that picks the receiver's clock and the debug level, then
// the listing file itself. It is read by addListingToDatabase into a fresh
// in-memory epg.db, as the run driver does after a feed's last day; every
// row it stores must then hold a well-formed event record whose event id is
// the row's own, and no text of it a control byte (in either text coding,
// which the first byte's fourth bit picks).
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "epgdb/epg_database.h"
#include "epgdb/event_codec.h"
#include "epgdb/record_faults.h"
#include "epgdb/event_record.h"
#include "epgdb/time_zone.h"
#include "fuzz_support.h"
#include "guide/listing.h"

namespace {

// Offsets as Enigma and the configuration write them, and POSIX rules with
// whole-hour and half-hour clock changes.
const char* const kZones[8] = {"+01:00", "00:00", "-05:00", "+05:30", "+14:00",
                               "CET-1CEST,M3.5.0,M10.5.0/3", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
                               "-"};

TimeZone zoneOf(const char* text) {
  TimeZone zone;
  require(parseTimeZone(text, &zone), "the fuzz target's zones are readable", text);
  return zone;
}

size_t countLines(const std::string& listing) {
  size_t lines = 0;
  for (char c : listing) lines += c == '\n';
  return lines + 1;
}

void checkRows(EpgDatabase& database, const std::string& listing) {
  sqlite3_stmt* statement = nullptr;
  require(sqlite3_prepare_v2(database.connection(),
                             "SELECT serviceKey, eventId, startTime, stopTime, eitData "
                             "FROM epgcache",
                             -1, &statement, nullptr) == SQLITE_OK,
          "epgcache can be read back");
  size_t rows = 0;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    ++rows;
    const unsigned char* record = static_cast<const unsigned char*>(sqlite3_column_blob(statement, 4));
    size_t length = static_cast<size_t>(sqlite3_column_bytes(statement, 4));
    std::string fault = record != nullptr ? findRecordFault(record, length) : "no eitData";
    require(fault.empty(), "every stored record is well-formed",
            fault + "\nlisting: " + escaped(listing));
    DecodedEvent event;
    std::string problem;
    decodeEventRecord(record, length, &event, &problem);
    for (unsigned char byte : event.name + event.shortText + event.longText) {
      require(byte >= 0x20, "no stored text holds a control byte", escaped(listing));
    }
    // A page's clock has no seconds, whatever its time lines hold after the
    // minute.
    require(event.startTime[4] == 0 && event.duration[2] == 0,
            "a programme starts and lasts whole minutes", escaped(listing));
    long eventId = sqlite3_column_int(statement, 1);
    require(eventId >= 0 && eventId <= 0xFFFF && eventId == record[0] * 256 + record[1],
            "the row's event id is the record's", escaped(listing));
    require(sqlite3_column_int64(statement, 2) <= sqlite3_column_int64(statement, 3),
            "no event's columns stop before they start, clock changes and all", escaped(listing));
  }
  sqlite3_finalize(statement);
  // A record takes three lines and its stop is the next time line.
  require(rows <= countLines(listing) / 3, "no more events than records", escaped(listing));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Central European time for the process: nothing stored may depend on it.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const Platform platform = fuzzPlatform();
  std::string listing(reinterpret_cast<const char*>(data + 2), size - 2);
  writeScratchFile(platform.paths.listingFilePath, listing);

  static const TimeZone zones[8] = {zoneOf(kZones[0]), zoneOf(kZones[1]), zoneOf(kZones[2]),
                                    zoneOf(kZones[3]), zoneOf(kZones[4]), zoneOf(kZones[5]),
                                    zoneOf(kZones[6]), zoneOf(kZones[7])};
  EventSettings eventSettings;
  eventSettings.receiverClock = zones[data[1] & 7];
  eventSettings.debugLevel = (data[1] >> 3) % 5;
  eventSettings.textCoding = (data[0] & 8) != 0 ? TextCoding::kUtf8 : TextCoding::kSingleByte;
  resetRandom(data[0]);

  EpgDatabase database;
  require(database.open(":memory:", false, 0), "an in-memory epg.db opens");
  ListingReaderState state;
  addListingToDatabase("Kanal", "1:0:1:3EB:3:46:E010000:0:0:0:", zones[data[0] & 7],
                       eventSettings, &database, &state, platform);
  checkRows(database, listing);
  return 0;
}
