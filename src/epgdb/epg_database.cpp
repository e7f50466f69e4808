#include "epgdb/epg_database.h"

#include "base/text_output.h"

namespace {

const char kPragmaStatement[] = "PRAGMA synchronous = OFF";

const char* const kCleanStatements[] = {
    "DROP TABLE IF EXISTS epgcache",
    "DROP TABLE IF EXISTS services",
    "DROP TABLE IF EXISTS settings",
    "VACUUM",
};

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

EpgDatabase::~EpgDatabase() {
  releaseErrorText();
  close();
}

bool EpgDatabase::open(const std::string& path, const RunOptions& options,
                       const Platform& platform) {
  out = platform.out;
  err = platform.err;

  // Whether the file is there decides whether the tables must be created.
  // A file that exists but cannot be read counts as missing; an empty one as
  // present.
  bool existed = false;
  if (FILE* probe = fopen(path.c_str(), "rb")) {
    existed = true;
    fclose(probe);
  }

  lastResult = sqlite3_open(path.c_str(), &handle);
  if (lastResult != SQLITE_OK) {
    fprintf(out, "Can't open database: %s\n", sqlite3_errmsg(handle));
    sqlite3_close(handle);
    handle = nullptr;
    return false;
  }
  // Enigma may hold a lock on the file while it reads the guide.
  lastResult = sqlite3_busy_timeout(handle, 1000);
  runStatement(kPragmaStatement, options.debugLevel);

  if (options.clean) {
    fputs("Cleaning the database.\n", out);
    for (const char* sql : kCleanStatements) runStatement(sql, options.debugLevel);
  }
  if (!existed || options.clean) {
    fputs("Adding table structure to the database.\n", out);
    for (const char* sql : kEpgSchemaStatements) runStatement(sql, options.debugLevel);
  }
  return true;
}

int EpgDatabase::runStatement(const char* sql, int debugLevel) {
  echoStatement(sql, debugLevel, out);
  lastResult = sqlite3_exec(handle, sql, printRow, out, &errorText);
  if (lastResult != SQLITE_OK) {
    fprintf(err, "SQL error: %s\n", errorText != nullptr ? errorText : sqlite3_errstr(lastResult));
    releaseErrorText();
  }
  return lastResult;
}

void EpgDatabase::close() {
  if (handle == nullptr) return;
  sqlite3_close(handle);
  handle = nullptr;
}

void EpgDatabase::releaseErrorText() {
  sqlite3_free(errorText);
  errorText = nullptr;
}

int printRow(void* context, int columnCount, char** values, char** names) {
  FILE* out = static_cast<FILE*>(context);
  for (int i = 0; i < columnCount; ++i) {
    fprintf(out, "%s = %s\n", names[i], values[i] != nullptr ? values[i] : "NULL");
  }
  fputc('\n', out);
  return 0;
}
