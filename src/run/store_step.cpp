/*
 * Wraps one database transaction around the storing of several feeds. open_ is the state that
 * links the steps. A caller begins the step, then removes ended events per service and inserts
 * through database(), and finally calls finish or rollBack. Every failure path rewrites the feeds'
 * tallies, so that the summary counts only what is stored.
 */
#include "run/store_step.h"

#include <utility>

#include "base/text_output.h"
#include "epgdb/feed_store.h"

StoreStep::StoreStep(const StoreRun& run, std::vector<StoredFeed> feeds)
    : run_(run), feeds_(std::move(feeds)) {}

bool StoreStep::begin() {
  // With -pretend there is nothing to open and nothing to report.
  if (run_.database == nullptr) return false;
  std::string message;
  // The database's lines are printed whether or not the begin succeeded; on failure its message
  // names every feed.
  open_ = beginFeedTransaction(*run_.database, run_.debugLevel, &message);
  printDatabaseLines();
  if (!open_) reportNotStored(message);
  return open_;
}

void StoreStep::removeEnded(const std::string& serviceKey) {
  // A keepHours of 0 keeps every ended event.
  if (!open_ || run_.keepHours <= 0 || isFeedLost(*run_.database)) return;
  const long stopBefore = endedBeforeColumnValue(run_.runStart, run_.keepHours, run_.receiverClock);
  // An answer of -1 removes nothing.
  if (stopBefore == -1) return;
  long removed = 0;
  removeEndedEvents(*run_.database, serviceKey, stopBefore, run_.debugLevel, &removed);
  printDatabaseLines();
}

void StoreStep::rollBack() {
  if (open_) {
    run_.database->runStatement("ROLLBACK", run_.debugLevel);
    printDatabaseLines();
  }
  // Cleared even when already closed: database() then gives null, and a later finish takes the
  // never-begun branch.
  open_ = false;
}

void StoreStep::finish() {
  if (run_.database == nullptr) return;
  std::string message;
  if (!open_) {
    // A transaction that never began counts every programme read as not stored.
    for (const StoredFeed& feed : feeds_) feed.tally->notStored = feed.tally->read;
    return;
  }
  // The stop is checked before the commit, so a stopped run leaves the old guide; an empty stopped
  // function means no stop.
  if (run_.stopped && run_.stopped()) {
    rollBack();
    for (const StoredFeed& feed : feeds_) {
      EventTally& tally = *feed.tally;
      // Programmes stored earlier remain in the database: read 100 with 30 already stored gives 70
      // not stored.
      tally.notStored = tally.read - tally.alreadyStored;
      tally.stored = 0;
      tally.replaced = 0;
    }
    return;
  }
  // Cleared before committing, so that a failed commit leaves database() null.
  open_ = false;
  const bool committed = commitFeedTransaction(*run_.database, run_.debugLevel, &message);
  printDatabaseLines();
  if (committed) return;
  reportNotStored(message);
  // Nothing of the transaction is stored; what was stored before stays.
  for (const StoredFeed& feed : feeds_) {
    EventTally& tally = *feed.tally;
    tally.notStored = tally.read - tally.alreadyStored;
    tally.stored = 0;
    tally.replaced = 0;
  }
}

void StoreStep::printDatabaseLines() const {
  printOutputLines(&run_.database->lines(), run_.out, run_.err);
}

void StoreStep::reportNotStored(const std::string& message) const {
  for (const StoredFeed& feed : feeds_) {
    // Gives one line per feed, in the order the feeds were given, each carrying the same message.
    printText("Feed not stored: " + feed.name + " (" + message + ")\n", run_.out);
  }
}
