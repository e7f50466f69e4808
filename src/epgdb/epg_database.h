// The one connection of a run to Enigma's EPG database epg.db: opening with
// the busy timeout and pragma, cleaning and schema creation, the statement
// runner with its error report, and the close.
#ifndef ORVANE_EPGDB_EPG_DATABASE_H_
#define ORVANE_EPGDB_EPG_DATABASE_H_

#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/text_output.h"
#include "epgdb/service_guide.h"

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
  // "PRAGMA synchronous = FULL", empties it when `clean` (-clean) and creates
  // the schema for a new file or when `clean`; statement texts are echoed at
  // debug level 4; a file without an epgcache table (one left empty by a run
  // killed before its schema, or made by another program) gets the schema
  // as a new one does. Rows and the progress lines ("Cleaning the database.",
  // "Adding table structure to the database.") are kept in lines() for
  // standard output, "SQL error: " lines for standard error, whether the
  // open succeeds or not. Returns true when the connection is
  // ready; false with the connection closed and *problem, when given,
  // holding SQLite's reason, which the run shows as "Can't open database:
  // REASON": the file cannot be opened or created, may only be read (a
  // read-only mount), or cannot take the schema (a full disk). With `clean`
  // also false when the tables could not be dropped (another program held
  // the write lock, or a reader the database, past the busy timeout): then
  // nothing was changed and *notCleaned, when given, is set; the run shows
  // "Can't clean database: REASON".
  bool open(const std::string& path, bool clean, int debugLevel, std::string* problem = nullptr,
            bool* notCleaned = nullptr);

  // Runs one SQL text, after its echo at debug level 4, with addRowLines as
  // the row callback; a failure adds "SQL error: %s\n" for standard error.
  // All of it is kept in lines(). Returns SQLite's result code.
  int runStatement(const char* sql, int debugLevel);

  // Runs one SQL text with `callback` as the row callback and no report of
  // its own. Returns SQLite's result code.
  int runQuery(const char* sql, sqlite3_callback callback, void* context);

  // The statement `sql` prepared for this connection, made on its first use
  // and kept until close(): the event writer runs the same few statements
  // for every programme, and parsing them anew each time was most of its
  // work. `sql` must stay unchanged while the connection is open (a
  // constant text): the statement is found again by its address first.
  // Returns it reset with no values bound, or null when it cannot be
  // prepared (errorMessage() says why; the next call tries again). The
  // caller binds and steps it, and resets it when done so that its read
  // ends there; it never finalizes it.
  sqlite3_stmt* preparedStatement(const char* sql);

  // Whether the connection is open.
  bool isOpen() const { return handle_ != nullptr; }

  // The open connection (null while closed), for work that needs SQLite's
  // own calls: prepared statements, and readers of an in-memory database.
  sqlite3* connection() const { return handle_; }

  // SQLite's message for the connection's last failed call: what the error
  // report after a failed insert shows.
  const char* errorMessage() const { return sqlite3_errmsg(handle_); }

  // What the transaction in progress knows of the services it stores into
  // (service_guide.h), forgotten when the connection closes.
  ServiceGuides& serviceGuides() { return guides_; }

  // What the connection's calls had to say (statement echoes, rows,
  // notices, "SQL ERROR" reports and "SQL error: " lines), in the order they
  // said it: the caller prints them (printOutputLines) right after each call
  // that may add to them, so that they stand in the run's output where the
  // call happened.
  OutputLines& lines() { return lines_; }

  // Why the transaction in progress was lost (SQLite's message for the
  // failure that lost it), "" while it was not. Set and cleared by the feed's
  // transaction (feed_store.h).
  const std::string& lostTransaction() const { return lostTransaction_; }
  void setLostTransaction(const std::string& reason) { lostTransaction_ = reason; }

  // Closes the connection and its prepared statements; harmless when it is
  // not open.
  void close();

 private:
  // Whether the open database has table epgcache; true also when that cannot
  // be told (a lock, a file that is no database).
  bool hasEventTable();
  // -clean's work: drops the tables and vacuums the file. Returns true when
  // the tables are gone; false with *reason (SQLite's message) when they are
  // all still there.
  bool dropTables(int debugLevel, std::string* reason);
  // open's failure: *problem (when given) holds `reason`, the connection is
  // closed. Returns false.
  bool refuse(const std::string& reason, std::string* problem);

  sqlite3* handle_ = nullptr;  // the open connection, null while closed
  // What preparedStatement has made, each with the address of the text it
  // was first asked for.
  struct KeptStatement {
    const char* text;
    sqlite3_stmt* statement;
  };
  std::vector<KeptStatement> statements_;
  ServiceGuides guides_;
  OutputLines lines_;          // what the calls had to say, not yet printed
  std::string lostTransaction_;  // why the transaction in progress was lost, "" while it was not
};

// Row callback of runStatement: adds "name = value\n" per column ("NULL"
// for a null value) and an empty line, for standard output, to the
// OutputLines given as context (the database's lines()). Returns 0.
int addRowLines(void* context, int columnCount, char** values, char** names);

#endif  // ORVANE_EPGDB_EPG_DATABASE_H_
