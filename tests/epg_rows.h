// Test helpers for epg.db: reading epgcache rows back from a file, running
// setup SQL, and taking apart an eitData record that findRecordFault passed.
#ifndef ORVANE_TESTS_EPG_ROWS_H_
#define ORVANE_TESTS_EPG_ROWS_H_

#include <sqlite3.h>

#include <string>
#include <vector>

#include "test_support.h"

#include "epgdb/event_record.h"

struct EpgRow {
  std::string serviceKey;
  long eventId = 0;
  long startTime = 0;
  long stopTime = 0;
  long source = 0;
  std::string eitData;
};

// Every epgcache row of the database file, ordered by startTime.
inline std::vector<EpgRow> readRows(const std::string& path) {
  std::vector<EpgRow> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return rows;
  }
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT serviceKey, eventId, startTime, stopTime, source, eitData "
                         "FROM epgcache ORDER BY startTime, serviceKey",
                         -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      EpgRow row;
      row.serviceKey.assign(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                            sqlite3_column_bytes(statement, 0));
      row.eventId = sqlite3_column_int(statement, 1);
      row.startTime = sqlite3_column_int(statement, 2);
      row.stopTime = sqlite3_column_int(statement, 3);
      row.source = sqlite3_column_int(statement, 4);
      const void* blob = sqlite3_column_blob(statement, 5);
      if (blob != nullptr) {
        row.eitData.assign(static_cast<const char*>(blob), sqlite3_column_bytes(statement, 5));
      }
      rows.push_back(row);
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

// One eitData record taken apart. `problem` is empty for a well-formed record
// (findRecordFault finds nothing) and names the first field that disagrees
// otherwise; the other fields are filled only for a well-formed record.
struct CheckedRecord {
  std::string problem;
  unsigned eventId = 0;
  std::string startTime;  // 5 bytes
  std::string duration;   // 3 bytes
  std::string name;       // without its 0x05 selector
  std::string shortText;  // without its 0x05 selector
  std::string longText;   // the pieces joined, without their selectors
  std::vector<unsigned> numberBytes;  // descriptor_number / last_descriptor_number per piece
};

inline CheckedRecord checkRecord(const std::string& record) {
  CheckedRecord event;
  const unsigned char* r = reinterpret_cast<const unsigned char*>(record.data());
  event.problem = findRecordFault(r, record.size());
  if (!event.problem.empty()) return event;
  // The layout is known to hold from here on.
  event.eventId = r[0] * 256u + r[1];
  event.startTime = record.substr(2, 5);
  event.duration = record.substr(7, 3);
  size_t nameLength = r[17];
  event.name = record.substr(19, nameLength - 1);
  size_t q = 18 + nameLength;
  if (r[q] > 1) event.shortText = record.substr(q + 2, r[q] - 1);
  size_t p = q + 1 + r[q] + 4;
  while (p < record.size() - 4) {
    event.numberBytes.push_back(r[p + 2]);
    event.longText += record.substr(p + 9, r[p + 7] - 1);
    p += 2 + r[p + 1];
  }
  return event;
}

#endif  // ORVANE_TESTS_EPG_ROWS_H_
