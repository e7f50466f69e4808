/*
 * Implements the epg.db readers and the record checker that the tests share. Each reader opens its
 * own connection to the file, steps through its statement, then finalizes and closes before
 * returning, so no handle outlives a call. readRows and query open read-only, while queryPairs and
 * integrityCheck open read-write. checkRecord runs findRecordFault first and calls
 * decodeEventRecord only on a record that passes, then copies the decoded fields out.
 */
#include "epg_rows.h"

#include <sqlite3.h>

#include "epgdb/event_codec.h"
#include "epgdb/record_faults.h"

namespace {

// A NULL value and a zero-length blob both come back as a null pointer, so both read as "". The
// length is asked for after the blob, so zero bytes inside a key or record are kept.
std::string columnBytes(sqlite3_stmt* statement, int column) {
  const void* bytes = sqlite3_column_blob(statement, column);
  if (bytes == nullptr) return "";
  return std::string(static_cast<const char*>(bytes), sqlite3_column_bytes(statement, column));
}

}  // namespace

std::vector<StoredRow> readRows(const std::string& path) {
  std::vector<StoredRow> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT serviceKey, eventId, startTime, stopTime, source, eitData"
                           " FROM epgcache ORDER BY serviceKey, startTime",
                           -1, &select, nullptr) == SQLITE_OK) {
      // Reading stops at the first step that is not SQLITE_ROW, so an error mid-read returns the
      // rows read so far.
      while (sqlite3_step(select) == SQLITE_ROW) {
        StoredRow row;
        row.serviceKey = columnBytes(select, 0);
        row.eventId = static_cast<long>(sqlite3_column_int64(select, 1));
        row.startTime = static_cast<long>(sqlite3_column_int64(select, 2));
        row.stopTime = static_cast<long>(sqlite3_column_int64(select, 3));
        row.source = static_cast<long>(sqlite3_column_int64(select, 4));
        row.eitData = columnBytes(select, 5);
        rows.push_back(row);
      }
    }
    sqlite3_finalize(select);
  }
  // This runs even when the open failed, because a failed open can still leave a handle to
  // release; closing a null handle does nothing.
  sqlite3_close(db);
  return rows;
}

std::string query(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string rows;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    // sqlite3_exec runs each statement in the text and calls back once per row. An error stops it
    // and is not reported, so the rows gathered before the error are what comes back.
    sqlite3_exec(
        db, sql.c_str(),
        [](void* context, int count, char** values, char**) {
          std::string* text = static_cast<std::string*>(context);
          for (int i = 0; i < count; ++i) {
            if (i > 0) *text += '|';
            *text += values[i] != nullptr ? values[i] : "NULL";
          }
          *text += '\n';
          return 0;
        },
        &rows, nullptr);
  }
  sqlite3_close(db);
  return rows;
}

std::vector<std::string> queryPairs(const std::string& path, const char* sql, const char* joiner) {
  std::vector<std::string> lines;
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* select = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &select, nullptr) == SQLITE_OK) {
    while (sqlite3_step(select) == SQLITE_ROW) {
      const unsigned char* a = sqlite3_column_text(select, 0);
      const unsigned char* b = sqlite3_column_text(select, 1);
      // Only the first two columns are read: a row ('a', NULL) with joiner "=" gives "a=NULL".
      lines.push_back(std::string(a ? reinterpret_cast<const char*>(a) : "NULL") + joiner +
                      (b ? reinterpret_cast<const char*>(b) : "NULL"));
    }
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  return lines;
}

// The checks open the database as any of its users does, read and write, so
// that a journal left by a killed writer is rolled back first (a read-only
// connection cannot, and refuses to read past it).
std::string integrityCheck(const std::string& path) {
  std::string result;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* check = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK) {
      while (sqlite3_step(check) == SQLITE_ROW) {
        const unsigned char* line = sqlite3_column_text(check, 0);
        // Each row is one finding, and rows are joined by LF with none before the first, so a
        // sound file gives just "ok".
        if (!result.empty()) result += "\n";
        result += line ? reinterpret_cast<const char*>(line) : "NULL";
      }
    } else {
      result = std::string("cannot check: ") + sqlite3_errmsg(db);
    }
    sqlite3_finalize(check);
  } else {
    result = "cannot open";
  }
  sqlite3_close(db);
  return result;
}

CheckedRecord checkRecord(const std::string& record) {
  CheckedRecord checked;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(record.data());
  checked.problem = findRecordFault(bytes, record.size());
  // A record with a fault is never decoded, and its other fields stay at their defaults.
  if (!checked.problem.empty()) return checked;
  DecodedEvent event;
  std::string problem;
  if (!decodeEventRecord(bytes, record.size(), &event, &problem)) {
    checked.problem = "decoder: " + problem;  // the checker and the decoder disagree
    return checked;
  }
  checked.eventId = event.eventId;
  // Both times are kept as raw bytes, 5 for the start and 3 for the duration, so they can be
  // compared byte for byte.
  checked.startTime.assign(reinterpret_cast<const char*>(event.startTime), sizeof(DvbTime));
  checked.duration.assign(reinterpret_cast<const char*>(event.duration), sizeof(BcdDuration));
  checked.name = event.name;
  checked.shortText = event.shortText;
  checked.longText = event.longText;
  checked.numberBytes = event.descriptorNumbers;
  return checked;
}
