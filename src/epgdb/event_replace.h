// A changed schedule replaces the old one: before a programme is stored, the
// events of its service that this program wrote and that share part of its
// time, but are not the same programme, are deleted.
#ifndef ORVANE_EPGDB_EVENT_REPLACE_H_
#define ORVANE_EPGDB_EVENT_REPLACE_H_

#include <cstddef>
#include <string>

#include "epgdb/epg_database.h"

// An event of this program lasts less than this many seconds (the duration
// field's limit), so an event that overlaps a programme starts at most this
// long before it: the lookup stays a bounded range of the unTime index.
constexpr long kLongestEventSeconds = 100L * 3600;

// The new programme as it would be stored: its service, its startTime and
// stopTime column values and its eitData record (the first two bytes, the
// event id, are not compared).
struct ProgrammeRow {
  const std::string* serviceKey;
  long startSeconds;
  long stopSeconds;
  const unsigned char* record;
  size_t recordLength;
};

// Deletes every event of row.serviceKey with source 0 whose time overlaps
// [startSeconds, stopSeconds) and that is not the same programme (same
// start, stop and record apart from the event id); the same programme is
// left as it is. Added to database.lines(): the statements' echoes at debug
// level 4, "Replacing event N: NAME" for each deleted event at debug level
// 2, and after a failure "SQL ERROR" and the statement. Returns SQLite's
// result code (SQLITE_OK when every statement ran, after which *replaced
// has grown by the number deleted).
int replaceChangedEvents(EpgDatabase& database, const ProgrammeRow& row, int debugLevel,
                         long* replaced);

#endif  // ORVANE_EPGDB_EVENT_REPLACE_H_
