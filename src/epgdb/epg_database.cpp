#include "epgdb/epg_database.h"

#include <cstring>
#include <string>
#include <utility>

#include "base/text_output.h"

namespace {

// Receivers are switched off at the wall, often during the night's run.
// Without waiting for storage at a commit, a power cut can leave pages of
// the database written without the journal that would roll them back: a
// broken guide. FULL waits for the journal before the database is written
// and for the database before the journal goes, so a cut leaves each
// transaction whole or absent; a run commits once a feed, so the waits cost
// little.
const char kPragmaStatement[] = "PRAGMA synchronous = FULL";

const char* const kDropStatements[] = {
    "DROP TABLE IF EXISTS epgcache",
    "DROP TABLE IF EXISTS services",
    "DROP TABLE IF EXISTS settings",
};
const char kVacuumStatement[] = "VACUUM";

}  // namespace

const char* const kEpgSchemaStatements[] = {
    ("CREATE TABLE epgcache (serviceKey TEXT, eventId INTEGER, startTime INTEGER, stopTime "
     "INTEGER, source INTEGER, eitData BLOB)"),
    "CREATE TABLE services (serviceKey TEXT, name TEXT, provider TEXT)",
    "CREATE TABLE settings (property TEXT, value TEXT)",
    "CREATE UNIQUE INDEX property ON settings ( property )",
    "CREATE INDEX serviceKey ON epgcache ( serviceKey )",
    "CREATE UNIQUE INDEX servicesKey ON services ( serviceKey )",
    "CREATE INDEX source ON epgcache ( source )",
    "CREATE INDEX stopTime ON epgcache ( stopTime )",
    "CREATE UNIQUE INDEX unEvent on epgcache ( serviceKey, eventId )",
    "CREATE UNIQUE INDEX unTime on epgcache ( serviceKey, startTime )",
    "insert into settings values('dbVersion',2)",
};

EpgDatabase::~EpgDatabase() { close(); }

bool EpgDatabase::open(const std::string& path, bool clean, int debugLevel, std::string* problem,
                       bool* notCleaned) {
  std::string reason;

  // Whether the file is there decides whether the tables must be created.
  // A file that exists but cannot be read counts as missing; an empty one as
  // present.
  bool existed = false;
  if (FILE* probe = fopen(path.c_str(), "rb")) {
    existed = true;
    fclose(probe);
  }

  if (sqlite3_open(path.c_str(), &handle_) != SQLITE_OK) return refuse(sqlite3_errmsg(handle_), problem);
  // A file that may not be written (a read-only mount) is opened for reading
  // without a word: the run would fetch every feed and store nothing.
  if (sqlite3_db_readonly(handle_, "main") == 1) {
    return refuse(sqlite3_errstr(SQLITE_READONLY), problem);
  }
  guides_.attach(handle_);
  // Enigma may hold a lock on the file while it reads the guide.
  sqlite3_busy_timeout(handle_, 1000);
  runStatement(kPragmaStatement, debugLevel);

  if (clean) {
    lines_.addOut("Cleaning the database.\n");
    if (!dropTables(debugLevel, &reason)) {
      if (notCleaned != nullptr) *notCleaned = true;
      return refuse(reason, problem);
    }
  }
  if (!existed || clean || !hasEventTable()) {
    lines_.addOut("Adding table structure to the database.\n");
    // The schema goes in as one transaction: a run killed in the middle of
    // it leaves no table, which the next run makes whole, instead of an
    // event table without its unique indexes, which no later run would add.
    // A statement that fails (an existing table of that name) is passed
    // over, and the rest still go in.
    const bool inTransaction = runQuery("BEGIN", nullptr, nullptr) == SQLITE_OK;
    for (const char* sql : kEpgSchemaStatements) {
      if (runStatement(sql, debugLevel) != SQLITE_OK && reason.empty()) {
        reason = sqlite3_errmsg(handle_);
      }
    }
    if (inTransaction && runQuery("COMMIT", nullptr, nullptr) != SQLITE_OK) {
      if (reason.empty()) reason = sqlite3_errmsg(handle_);
      runQuery("ROLLBACK", nullptr, nullptr);
    }
    // Without its event table (a disk too full for the schema) the database
    // cannot take a single programme.
    if (!hasEventTable()) return refuse(reason, problem);
  }
  return true;
}

bool EpgDatabase::dropTables(int debugLevel, std::string* reason) {
  // The drops go in as one transaction that takes the write lock at once:
  // a clean that another program keeps from its work (Enigma saving the
  // guide) must leave the guide whole, not end the run over a database
  // that lost some of its tables.
  if (runQuery("BEGIN IMMEDIATE", nullptr, nullptr) != SQLITE_OK) {
    *reason = sqlite3_errmsg(handle_);
    return false;
  }
  for (const char* sql : kDropStatements) {
    if (runStatement(sql, debugLevel) != SQLITE_OK) {
      *reason = sqlite3_errmsg(handle_);
      runQuery("ROLLBACK", nullptr, nullptr);
      return false;
    }
  }
  // A commit refused (a reader held the database past the busy timeout)
  // leaves the transaction open: it is rolled back, every table kept.
  if (runQuery("COMMIT", nullptr, nullptr) != SQLITE_OK) {
    *reason = sqlite3_errmsg(handle_);
    runQuery("ROLLBACK", nullptr, nullptr);
    return false;
  }
  // The guide is gone now. VACUUM only gives its pages back to the file
  // system and needs room for a copy of the file: one that fails (a full
  // disk, a reader) leaves an empty, sound database, which takes the new
  // guide into its free pages, so its failure is reported and the run goes
  // on.
  runStatement(kVacuumStatement, debugLevel);
  return true;
}

bool EpgDatabase::refuse(const std::string& reason, std::string* problem) {
  if (problem != nullptr) *problem = reason;
  close();
  return false;
}

bool EpgDatabase::hasEventTable() {
  // Preparing a statement on the table reads the schema without running
  // anything. Only "no such table" (SQLITE_ERROR) counts as missing: a lock
  // or a file that is no database leaves the schema alone, as before.
  sqlite3_stmt* probe = nullptr;
  int result = sqlite3_prepare_v2(handle_, "SELECT ROWID FROM epgcache", -1, &probe, nullptr);
  sqlite3_finalize(probe);
  return result != SQLITE_ERROR;
}

int EpgDatabase::runStatement(const char* sql, int debugLevel) {
  echoStatement(sql, debugLevel, &lines_);
  char* errorText = nullptr;
  int result = sqlite3_exec(handle_, sql, addRowLines, &lines_, &errorText);
  if (result != SQLITE_OK) {
    lines_.add(OutputStream::kErr,
               std::string("SQL error: ") +
                   (errorText != nullptr ? errorText : sqlite3_errstr(result)) + "\n");
  }
  sqlite3_free(errorText);
  return result;
}

int EpgDatabase::runQuery(const char* sql, sqlite3_callback callback, void* context) {
  return sqlite3_exec(handle_, sql, callback, context, nullptr);
}

sqlite3_stmt* EpgDatabase::preparedStatement(const char* sql) {
  // The writer passes its constant texts: the same address is the same
  // text, so all addresses are looked at before any text is compared.
  const KeptStatement* found = nullptr;
  for (const KeptStatement& kept : statements_) {
    if (kept.text == sql) found = &kept;
  }
  for (size_t i = 0; found == nullptr && i < statements_.size(); ++i) {
    if (strcmp(sqlite3_sql(statements_[i].statement), sql) == 0) found = &statements_[i];
  }
  if (found != nullptr) {
    sqlite3_reset(found->statement);
    sqlite3_clear_bindings(found->statement);
    return found->statement;
  }
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(handle_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(statement);
    return nullptr;
  }
  statements_.push_back({sql, statement});
  return statement;
}

void EpgDatabase::close() {
  if (handle_ == nullptr) return;
  guides_.detach();
  // A connection with statements left open would not close.
  for (const KeptStatement& kept : statements_) sqlite3_finalize(kept.statement);
  statements_.clear();
  sqlite3_close(handle_);
  handle_ = nullptr;
}

int addRowLines(void* context, int columnCount, char** values, char** names) {
  std::string text;
  for (int i = 0; i < columnCount; ++i) {
    text += names[i];
    text += " = ";
    text += values[i] != nullptr ? values[i] : "NULL";
    text += '\n';
  }
  text += '\n';
  static_cast<OutputLines*>(context)->addOut(std::move(text));
  return 0;
}
