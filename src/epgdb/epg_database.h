// The one connection of a run to Enigma's EPG database epg.db: opening with
// the busy timeout and pragma, cleaning and schema creation, the statement
// runner with its error report, and the close.
#ifndef ORVANE_EPGDB_EPG_DATABASE_H_
#define ORVANE_EPGDB_EPG_DATABASE_H_

#include <sqlite3.h>

#include <cstdio>
#include <string>

#include "base/platform.h"
#include "run/run_options.h"

// Enigma's own epg.db layout, created in this order in a new database: a
// receiver reads these tables and indexes, so every text stays exactly as
// Enigma creates it.
extern const char* const kEpgSchemaStatements[11];

class EpgDatabase {
 public:
  EpgDatabase() = default;
  ~EpgDatabase();
  EpgDatabase(const EpgDatabase&) = delete;
  EpgDatabase& operator=(const EpgDatabase&) = delete;

  // Opens `path` (created when missing), sets the busy timeout of 1000 ms and
  // "PRAGMA synchronous = OFF", empties it with -clean and creates the schema
  // for a new file or with -clean. Returns true when the connection is ready;
  // false after printing "Can't open database: %s\n" (the run then ends with
  // exit status 1).
  bool open(const std::string& path, const RunOptions& options, const Platform& platform);

  // Runs one SQL text with printRow as the row callback; a failure prints
  // "SQL error: %s\n" on the error stream. Returns SQLite's result code, also
  // kept in lastResult.
  int runStatement(const char* sql, int debugLevel);

  // Closes the connection; harmless when it is not open.
  void close();

  sqlite3* handle = nullptr;  // the open connection, null while closed
  char* errorText = nullptr;  // SQLite's message of the last failed exec; whoever reports it frees it
  int lastResult = 0;         // result of the last database step, or of the last insertEvent
  FILE* out = stdout;         // where rows, statement texts and messages go
  FILE* err = stderr;         // where "SQL error: " lines go

  // Frees errorText with sqlite3_free and empties the slot.
  void releaseErrorText();
};

// Row callback of runStatement: prints "name = value\n" per column ("NULL"
// for a null value) and an empty line on the FILE* given as context (the
// database's `out`). Returns 0.
int printRow(void* context, int columnCount, char** values, char** names);

#endif  // ORVANE_EPGDB_EPG_DATABASE_H_
