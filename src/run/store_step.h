// The one way a run stores guide data: every page feed, every XMLTV pass
// (its feeds and sources together) goes into epg.db as one transaction, so
// that Enigma and the next run see the old guide or the new one, never half
// of it. The step begins the transaction, takes the ended events of a
// service out (keephours) before its programmes go in, commits, and reports
// a transaction that could not begin or was lost as "Feed not stored: NAME
// (REASON)" for each feed it stores, correcting their counts.
#ifndef ORVANE_RUN_STORE_STEP_H_
#define ORVANE_RUN_STORE_STEP_H_

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "epgdb/epg_database.h"
#include "epgdb/event_record.h"
#include "epgdb/time_zone.h"

// What a store step takes from the run.
struct StoreRun {
  EpgDatabase* database = nullptr;  // null with -pretend: programmes read and counted only
  time_t runStart = 0;
  long keepHours = 0;               // global keephours: 0 keeps every ended event
  TimeZone receiverClock;           // the startTime/stopTime columns' clock
  int debugLevel = 0;
  FILE* out = nullptr;              // the run's report lines, the database's echoes
  FILE* err = nullptr;              // the database's "SQL error: " lines
  // Says true once the run is to stop (a stop signal): a step that has not
  // committed then stores nothing, so that the guide holds whole feeds only.
  std::function<bool()> stopped;
};

// One feed the step stores: its name for the report, its counts.
struct StoredFeed {
  std::string name;
  EventTally* tally = nullptr;
};

class StoreStep {
 public:
  // `feeds` are named, in order, when the transaction cannot begin or is lost.
  StoreStep(const StoreRun& run, std::vector<StoredFeed> feeds);
  StoreStep(const StoreStep&) = delete;
  StoreStep& operator=(const StoreStep&) = delete;

  // Begins the transaction. Returns whether it is open; false with -pretend,
  // or after reporting each feed when another writer held the database.
  bool begin();

  // The database while the transaction is open; null when it is not (then
  // programmes are only read and counted). A transaction that a failure of
  // the storage lost stays "open" here: insertEvent answers by isFeedLost.
  EpgDatabase* database() const { return open_ ? run_.database : nullptr; }

  // Takes out the ended events of `serviceKey` (keephours), when the
  // transaction is open and not lost: a delete that failed lost it, and the
  // next would run, and stay, outside it.
  void removeEnded(const std::string& serviceKey);

  // Gives the transaction up (ROLLBACK): nothing stored in it stays.
  void rollBack();

  // Ends the step: commits an open transaction. A refused or lost commit is
  // reported for each feed, whose programmes then count as not stored
  // unless they were stored before; every programme of a transaction that
  // never began counts as not stored. With -pretend nothing changes.
  void finish();

 private:
  // Prints what the database's last call had to say.
  void printDatabaseLines() const;
  void reportNotStored(const std::string& message) const;

  StoreRun run_;
  std::vector<StoredFeed> feeds_;
  bool open_ = false;
};

#endif  // ORVANE_RUN_STORE_STEP_H_
