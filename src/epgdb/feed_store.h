// One feed's programmes go into epg.db as one transaction, so that Enigma
// and the next run see either the feed's old guide or its new one, never
// half of it; and the feed's ended events can be taken out at its start.
// At debug level 4 each call's statements are echoed into the database's
// lines(), for the caller to print after the call.
#ifndef ORVANE_EPGDB_FEED_STORE_H_
#define ORVANE_EPGDB_FEED_STORE_H_

#include <string>

#include "base/time_texts.h"
#include "epgdb/epg_database.h"
#include "epgdb/time_zone.h"

// Starts the feed's transaction with "BEGIN IMMEDIATE", which takes the
// write lock at once (waiting up to the busy timeout). Returns true when the
// transaction is open; false when it is not (another writer held the lock
// past the timeout), *message then holding SQLite's message.
bool beginFeedTransaction(EpgDatabase& database, int debugLevel, std::string* message);

// Asked right after a statement of the feed's transaction failed. A failure
// of the storage (a full disk, an I/O error, a read-only or damaged file,
// memory or a lock that ran out) loses the whole feed: SQLite may have
// rolled the transaction back itself, so that every later programme would be
// stored on its own, or may have taken back that one statement, so that the
// feed would be stored with holes. The transaction is then rolled back with
// "ROLLBACK" (when it is still open), and the database keeps SQLite's message
// as lostTransaction() until the next feed's transaction begins. Returns true
// when the feed was lost; false when the failure was the programme's own (a
// constraint, a value out of range) and the feed goes on.
bool loseFeedOnStorageFault(EpgDatabase& database, int debugLevel);

// Loses the feed whatever the failure of the statement that just failed, as
// loseFeedOnStorageFault loses it for a failure of the storage: for the
// feed's own deletes (keephours, replace), without which its programmes
// cannot be stored as asked. Does nothing when the feed is lost already.
void loseFeed(EpgDatabase& database, int debugLevel);

// Whether the feed's transaction was lost (loseFeedOnStorageFault,
// loseFeed): the feed's other programmes are then only read and counted,
// never tried.
bool isFeedLost(const EpgDatabase& database);

// Ends the feed's transaction with "COMMIT". Returns true when the feed's
// changes are stored; false when they are not, every change of the feed
// rolled back: the transaction was lost (*message then holding the reason it
// was lost), or the commit failed (a reader held the database past the busy
// timeout, a full disk; *message then holding SQLite's message, and the
// transaction ended with "ROLLBACK").
bool commitFeedTransaction(EpgDatabase& database, int debugLevel, std::string* message);

// The stopTime column value of the moment `hours` hours before `runStart`,
// on the receiver's clock as insertEvent writes the columns
// (columnSecondsAt). Returns -1 when the moment cannot be written in the
// column's range.
long endedBeforeColumnValue(Instant runStart, long hours, const TimeZone& receiverClock);

// Deletes the events of `serviceKey` with source 0 (the rows this program
// writes) whose stopTime column is below `stopBefore`; any failure loses the
// feed (loseFeed): its programmes stored over events that should have gone
// would leave the ended guide in place. Returns SQLite's result code
// (SQLITE_DONE when the statement ran), *removed the number of rows
// deleted.
int removeEndedEvents(EpgDatabase& database, const std::string& serviceKey, long stopBefore,
                      int debugLevel, long* removed);

#endif  // ORVANE_EPGDB_FEED_STORE_H_
