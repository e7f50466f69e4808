#include "epgdb/feed_store.h"

#include <sqlite3.h>

#include "base/text_output.h"
#include "epgdb/time_coding.h"

namespace {

const char kBeginStatement[] = "BEGIN IMMEDIATE";
const char kCommitStatement[] = "COMMIT";
const char kRollbackStatement[] = "ROLLBACK";
// An ended event also started before the limit, so the unTime index finds
// the service's ended rows as one range. The unary plus keeps the planner
// off the source index, which holds nearly every row of the table.
const char kRemoveEndedStatement[] =
    "DELETE FROM epgcache WHERE serviceKey=?1 AND startTime<?2 AND stopTime<?2 AND +source=0";

// Runs a statement of the feed's transaction with its echo and no report of
// its own: its caller reports the failure.
int runSilently(EpgDatabase& database, const char* sql, int debugLevel) {
  echoStatement(sql, debugLevel, &database.lines());
  return sqlite3_exec(database.connection(), sql, nullptr, nullptr, nullptr);
}

// Whether a failed call's result says the storage failed, not the statement.
bool isStorageFault(int result) {
  switch (result & 0xFF) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
    case SQLITE_NOMEM:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PROTOCOL:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool beginFeedTransaction(EpgDatabase& database, int debugLevel, std::string* message) {
  database.setLostTransaction("");
  if (runSilently(database, kBeginStatement, debugLevel) == SQLITE_OK) return true;
  *message = database.errorMessage();
  return false;
}

bool loseFeedOnStorageFault(EpgDatabase& database, int debugLevel) {
  if (isFeedLost(database)) return true;
  if (!isStorageFault(sqlite3_errcode(database.connection()))) return false;
  loseFeed(database, debugLevel);
  return true;
}

void loseFeed(EpgDatabase& database, int debugLevel) {
  if (isFeedLost(database)) return;
  database.setLostTransaction(database.errorMessage());
  if (!sqlite3_get_autocommit(database.connection())) {
    runSilently(database, kRollbackStatement, debugLevel);
  }
}

bool isFeedLost(const EpgDatabase& database) { return !database.lostTransaction().empty(); }

bool commitFeedTransaction(EpgDatabase& database, int debugLevel, std::string* message) {
  if (isFeedLost(database)) {
    *message = database.lostTransaction();
    return false;
  }
  if (runSilently(database, kCommitStatement, debugLevel) == SQLITE_OK) return true;
  *message = database.errorMessage();
  // A refused commit leaves the transaction open: nothing of the feed may
  // stay, and the next feed needs a transaction of its own.
  if (!sqlite3_get_autocommit(database.connection())) {
    runSilently(database, kRollbackStatement, debugLevel);
  }
  return false;
}

long endedBeforeColumnValue(Instant runStart, long hours, const TimeZone& receiverClock) {
  // Hours beyond the columns' whole range reach before any stored stop.
  constexpr long kMostHours = 24L * 366 * 300;
  const Instant moment = runStart - static_cast<Instant>(hours < kMostHours ? hours : kMostHours) * 3600;
  long column = -1;
  return columnSecondsAt(receiverClock, moment, &column) ? column : -1;
}

int removeEndedEvents(EpgDatabase& database, const std::string& serviceKey, long stopBefore,
                      int debugLevel, long* removed) {
  *removed = 0;
  echoStatement(kRemoveEndedStatement, debugLevel, &database.lines());
  sqlite3_stmt* statement = database.preparedStatement(kRemoveEndedStatement);
  int result = sqlite3_errcode(database.connection());
  if (statement != nullptr) {
    sqlite3_bind_text(statement, 1, serviceKey.data(), static_cast<int>(serviceKey.size()),
                      SQLITE_STATIC);
    sqlite3_bind_int64(statement, 2, stopBefore);
    result = sqlite3_step(statement);
    if (result == SQLITE_DONE) {
      *removed = sqlite3_changes(database.connection());
      database.serviceGuides().noteServiceChanged(serviceKey);
    }
    sqlite3_reset(statement);
  }
  if (result != SQLITE_DONE) loseFeed(database, debugLevel);
  return result;
}
