// Test helpers for epg.db: reading epgcache rows back from a file, running
// setup SQL, and decoding an eitData record while checking that every length
// field agrees with the bytes around it.
#ifndef ORVANE_TESTS_EPG_ROWS_H_
#define ORVANE_TESTS_EPG_ROWS_H_

#include <sqlite3.h>

#include <string>
#include <vector>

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

// Runs setup statements on a database file; returns SQLite's message or "".
inline std::string execSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string message;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    message = sqlite3_errmsg(db);
  } else {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      message = error != nullptr ? error : "failed";
    }
    sqlite3_free(error);
  }
  sqlite3_close(db);
  return message;
}

// One eitData record taken apart. `problem` is empty for a well-formed record
// and names the first field that disagrees otherwise.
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
  size_t size = record.size();
  auto fail = [&event](const char* what) {
    event.problem = what;
    return event;
  };
  if (size < 32 || size > 4096) return fail("record size");
  event.eventId = r[0] * 256u + r[1];
  event.startTime = record.substr(2, 5);
  event.duration = record.substr(7, 3);
  if ((r[10] & 0xF0) != 0) return fail("running status");
  size_t loop = (r[10] & 0x0F) * 256u + r[11];
  if (loop + 16 != size) return fail("descriptors_loop_length");
  size_t p = 12;
  if (r[p] != 0x4D) return fail("short event tag");
  size_t shortLength = r[p + 1];
  if (std::string(record, p + 2, 3) != "swe") return fail("short event language");
  size_t nameLength = r[p + 5];
  if (nameLength < 1 || r[p + 6] != 0x05) return fail("event name");
  size_t q = p + 6 + nameLength;
  if (q >= size) return fail("event name length");
  event.name = record.substr(p + 7, nameLength - 1);
  size_t textLength = r[q];
  if (textLength == 1 || (textLength > 1 && r[q + 1] != 0x05)) return fail("short text");
  if (textLength > 1) event.shortText = record.substr(q + 2, textLength - 1);
  if (shortLength != 4 + nameLength + 1 + textLength) return fail("short descriptor length");
  p += 2 + shortLength;
  if (record.compare(p, 4, std::string("\x54\x02\x00\x00", 4)) != 0) return fail("content");
  p += 4;
  while (p < size - 4) {
    if (r[p] != 0x4E) return fail("extended event tag");
    size_t length = r[p + 1];
    event.numberBytes.push_back(r[p + 2]);
    if (std::string(record, p + 3, 3) != "swe" || r[p + 6] != 0) return fail("extended header");
    size_t text = r[p + 7];
    if (text < 1 || length != text + 6 || r[p + 8] != 0x05) return fail("extended text");
    event.longText += record.substr(p + 9, text - 1);
    p += 2 + length;
  }
  if (p != size - 4 || record.compare(p, 4, "\xFF\xFF\xFF\xFF") != 0) return fail("trailer");
  size_t pieces = event.numberBytes.size();
  for (size_t k = 0; k < pieces; ++k) {
    if (event.numberBytes[k] != ((k << 4) | (pieces - 1))) return fail("descriptor numbers");
  }
  return event;
}

#endif  // ORVANE_TESTS_EPG_ROWS_H_
