/*
 * Clears the way for a new programme of a service. One prepared query collects the service's
 * source-0 rows whose times overlap the programme, passing over the row that is the same
 * programme. A second prepared statement then deletes the collected rows by ROWID. The query is
 * reset before any delete runs, and each delete is reported to the database's service guides and
 * counted in *replaced.
 */
#include "epgdb/event_replace.h"

#include <sqlite3.h>

#include <cstring>
#include <utility>
#include <vector>

#include "base/text_output.h"
#include "epgdb/event_codec.h"
#include "epgdb/service_guide.h"

namespace {

// The overlap lookup walks the unTime index over the service's starts from
// kLongestEventSeconds before the programme to its stop.
const char kOverlapStatement[] =
    "SELECT ROWID, eventId, startTime, stopTime, eitData FROM epgcache WHERE serviceKey=? AND "
    "startTime>? AND startTime<? AND stopTime>? AND source=0";
const char kDeleteStatement[] = "DELETE FROM epgcache WHERE ROWID=?";

struct OldEvent {
  sqlite3_int64 rowId;
  long eventId;
  std::string name;
  GuideRow values;  // as the service's guide keeps them
};

// Compares the records from byte 2 on, skipping the event id. The size checks come first, so that
// size - 2 cannot wrap for a record shorter than two bytes.
bool isSameProgramme(const ProgrammeRow& row, long start, long stop, const void* blob,
                     size_t size) {
  return start == row.startSeconds && stop == row.stopSeconds && size == row.recordLength &&
         size >= 2 && memcmp(static_cast<const unsigned char*>(blob) + 2, row.record + 2, size - 2) == 0;
}

// The stored name of an old event, for its notice: "" when its record
// gives none.
std::string nameOf(const unsigned char* record, size_t size) {
  DecodedEvent event;
  std::string problem;
  decodeEventRecord(record, size, &event, &problem);
  return event.name;
}

int fail(const char* sql, OutputLines* lines, int result) {
  reportStatementError(sql, lines);
  return result;
}

}  // namespace

int replaceChangedEvents(EpgDatabase& database, const ProgrammeRow& row, int debugLevel,
                         long* replaced) {
  const std::string& key = *row.serviceKey;
  OutputLines* out = &database.lines();
  echoStatement(kOverlapStatement, debugLevel, out);
  sqlite3_stmt* statement = database.preparedStatement(kOverlapStatement);
  if (statement == nullptr) {
    return fail(kOverlapStatement, out, sqlite3_errcode(database.connection()));
  }
  sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  // Binds an overlap test of half-open times: the row starts after start - kLongestEventSeconds
  // and before stop, and stops after start. For a programme 1000..4600, a row 800..1200 matches. A
  // row 4600..5000 (starting at the stop) and a row 500..1000 (stopping at the start) do not.
  sqlite3_bind_int64(statement, 2, row.startSeconds - kLongestEventSeconds);
  sqlite3_bind_int64(statement, 3, row.stopSeconds);
  sqlite3_bind_int64(statement, 4, row.startSeconds);
  std::vector<OldEvent> changed;
  int result;
  while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
    const void* blob = sqlite3_column_blob(statement, 4);
    size_t size = static_cast<size_t>(sqlite3_column_bytes(statement, 4));
    long start = static_cast<long>(sqlite3_column_int64(statement, 2));
    long stop = static_cast<long>(sqlite3_column_int64(statement, 3));
    // The unchanged programme stays, so storing the same schedule twice deletes nothing. Columns
    // 2, 3 and 1 give the old row's start, stop and event id for the guide.
    if (isSameProgramme(row, start, stop, blob, size)) continue;
    // Only a notice shows the name.
    changed.push_back({sqlite3_column_int64(statement, 0),
                       static_cast<long>(sqlite3_column_int64(statement, 1)),
                       debugLevel >= 2 ? nameOf(static_cast<const unsigned char*>(blob), size)
                                       : std::string(),
                       readGuideRow(statement, 2, 3, 1)});
  }
  sqlite3_reset(statement);
  if (result != SQLITE_DONE) return fail(kOverlapStatement, out, result);
  // Nothing overlaps, so the delete statement is not even prepared.
  if (changed.empty()) return SQLITE_OK;

  echoStatement(kDeleteStatement, debugLevel, out);
  statement = database.preparedStatement(kDeleteStatement);
  if (statement == nullptr) {
    return fail(kDeleteStatement, out, sqlite3_errcode(database.connection()));
  }
  for (const OldEvent& old : changed) {
    sqlite3_bind_int64(statement, 1, old.rowId);
    result = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (result != SQLITE_DONE) break;
    // Noted right after its own delete, because the guides accept a note only when the
    // connection's changes since the last note are that one statement's. A failed delete ends the
    // loop with the earlier deletes done and counted.
    database.serviceGuides().noteDeleted(key, old.values);
    ++*replaced;
    if (debugLevel >= 2) {
      std::string notice = "Replacing event " + std::to_string(old.eventId) + ": " + old.name;
      // Names keep the listing's line end; a name without one still ends its line.
      if (old.name.empty() || old.name.back() != '\n') notice += '\n';
      out->addOut(std::move(notice));
    }
  }
  return result == SQLITE_DONE ? SQLITE_OK : fail(kDeleteStatement, out, result);
}
