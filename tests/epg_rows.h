// The tests' one set of epg.db readers: the epgcache rows, any query as text
// or as pairs, the integrity check, and an eitData record taken apart by the
// system's own codec (event_codec). Unit and end-to-end tests both use them.
#ifndef ORVANE_TESTS_EPG_ROWS_H_
#define ORVANE_TESTS_EPG_ROWS_H_

#include <string>
#include <vector>

// One row of table epgcache.
struct StoredRow {
  std::string serviceKey;
  long eventId = 0;
  long startTime = 0;
  long stopTime = 0;
  long source = -1;
  std::string eitData;
};

// Every epgcache row of the database file, by serviceKey and startTime;
// none when the file cannot be opened or read.
std::vector<StoredRow> readRows(const std::string& path);

// One text per row of a query on the file opened read-only, its columns
// joined by '|' ("NULL" for a null value), each row ended by LF; "" when
// nothing could be read.
std::string query(const std::string& path, const std::string& sql);

// Rows of "a<joiner>b" texts from a query's two columns ("NULL" for a null
// value); none when the query cannot be run.
std::vector<std::string> queryPairs(const std::string& path, const char* sql, const char* joiner);

// What PRAGMA integrity_check says, its lines joined by LF ("ok" when sound).
std::string integrityCheck(const std::string& path);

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

// Checks a record with findRecordFault and decodes a well-formed one with
// decodeEventRecord.
CheckedRecord checkRecord(const std::string& record);

#endif  // ORVANE_TESTS_EPG_ROWS_H_
