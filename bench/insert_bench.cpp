// The insert path: addListingToDatabase over prepared listing files of 20
// services into a new epg.db on disk, next to the bare SQLite sequence of the
// same statements and, for one transaction per feed, the floor (the same
// rows inserted alone); and the insert rate as the database fills up.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "epgdb/epg_database.h"
#include "epgdb/time_zone.h"
#include "epgdb/feed_store.h"
#include "guide/listing.h"

namespace {

constexpr int kServices = 20;
constexpr int kProgrammesPerService = 1000;
// A feed's week as the one-transaction-per-feed figures store it: 7 days of
// 200 programmes.
constexpr int kWeekProgrammes = 7 * 200;
constexpr int kGrowthServices = 200;

void writeText(const std::string& path, const std::string& text) {
  FILE* file = fopen(path.c_str(), "wb");
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);
}

void copyFile(const std::string& from, const std::string& to) {
  FILE* in = fopen(from.c_str(), "rb");
  FILE* out = fopen(to.c_str(), "wb");
  char block[1 << 16];
  size_t got;
  while ((got = fread(block, 1, sizeof(block), in)) > 0) fwrite(block, 1, got, out);
  fclose(in);
  fclose(out);
}

// The listing file of each service of `programmes` programmes, written once;
// a run gets a copy of it, which addListingToDatabase removes when it is
// done (a hard link would be refused: the listing reader opens only a file
// with one name).
const std::vector<std::string>& listingFiles(int programmes) {
  static std::map<int, std::vector<std::string>> made;
  std::vector<std::string>& paths = made[programmes];
  if (paths.empty()) {
    for (int service = 0; service < kServices; ++service) {
      std::string path = benchDirectory() + "/listing-" + std::to_string(service) + "-" +
                         std::to_string(programmes) + ".epg";
      writeText(path, listingText(service, programmes));
      paths.push_back(path);
    }
  }
  return paths;
}

void offerListing(const std::string& prepared, const Platform& platform) {
  removeFile(platform.paths.listingFilePath);
  copyFile(prepared, platform.paths.listingFilePath);
}

// What a run brings to the insert path: the seam, whose random draw starts
// afresh for each database so that every iteration draws the same event ids,
// and the event settings.
struct InsertSetup {
  explicit InsertSetup(const std::string& listingPath)
      : platform(benchPlatform(benchDirectory(), &seed)) {
    platform.paths.listingFilePath = listingPath;
  }
  InsertSetup(const InsertSetup&) = delete;
  InsertSetup& operator=(const InsertSetup&) = delete;

  // Opens `path` as a run opens epg.db.
  void open(EpgDatabase* database, const std::string& path) {
    seed = 1;
    database->open(path, false, 0);
  }

  unsigned seed = 1;
  Platform platform;
  EventSettings settings = benchEventSettings();
  TimeZone feedZone = benchFeedZone();
};

int countEvents(sqlite3* db) {
  sqlite3_stmt* statement = nullptr;
  int count = -1;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM epgcache", -1, &statement, nullptr) ==
          SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    count = sqlite3_column_int(statement, 0);
  }
  sqlite3_finalize(statement);
  return count;
}

// One service's listing (already offered) into the database: as a run
// stores a feed, in one transaction, BEGIN IMMEDIATE ... COMMIT (perFeed);
// or each programme committed by itself, as runs stored before.
void storeService(int service, bool perFeed, InsertSetup* run, EpgDatabase* database,
                  ListingReaderState* reader) {
  std::string message;
  if (perFeed) beginFeedTransaction(*database, 0, &message);
  addListingToDatabase(benchFeedName(service), serviceKey(service), run->feedZone, run->settings,
                       database, reader, run->platform);
  if (perFeed) commitFeedTransaction(*database, 0, &message);
}

// The 20 listings into a new database: each feed in its own transaction as a
// run stores it (perFeed), or each programme committed by itself as runs
// stored before. zoned: the feed's times in Europe/Stockholm and the
// receiver's columns in the same zone, so that each event makes three zone
// conversions (its time line, which is the next one's start, and its two
// columns).
void storeListings(benchmark::State& state, const char* dbName, bool perFeed, bool zoned) {
  const int programmes = perFeed ? kWeekProgrammes : kProgrammesPerService;
  const std::vector<std::string>& listings = listingFiles(programmes);
  const std::string dbPath = benchDirectory() + "/" + dbName + ".db";
  InsertSetup run(benchDirectory() + "/" + dbName + "-listing.epg");
  if (zoned && (!parseTimeZone("Europe/Stockholm", &run.feedZone) ||
                !parseTimeZone("Europe/Stockholm", &run.settings.receiverClock))) {
    state.SkipWithError("zone not readable");
    return;
  }
  int stored = 0;
  for (auto _ : state) {
    state.PauseTiming();
    removeFile(dbPath);
    EpgDatabase database;
    run.open(&database, dbPath);
    ListingReaderState reader;
    state.ResumeTiming();
    for (int service = 0; service < kServices; ++service) {
      state.PauseTiming();  // copying the listing into place is not the insert path's work
      offerListing(listings[service], run.platform);
      state.ResumeTiming();
      storeService(service, perFeed, &run, &database, &reader);
    }
    state.PauseTiming();
    stored = countEvents(database.connection());
    database.close();
    state.ResumeTiming();
  }
  state.counters["stored"] = stored;
  // A rate is only a figure when the programmes were stored: all of them, or
  // with a named zone all but the few whose guide time falls in the hour the
  // spring change skips (the generated listings have such times, and each
  // then meets the event an hour later at the same instant).
  const int expected = kServices * programmes;
  if (stored != expected && (!zoned || stored < expected - expected / 100)) {
    state.SkipWithError("not every programme stored");
  }
  state.SetItemsProcessed(state.iterations() * expected);
}

// How the yardsticks store one service's events: the bare sequence of the
// checks' statements and the insert, or the inserts alone (the floor).
enum class Yardstick { kBare, kInsertsAlone };

// The bare sequence of the same statements, or the floor, in the same
// transactions.
void storeBareListings(benchmark::State& state, const char* dbName, bool perFeed,
                       Yardstick yardstick = Yardstick::kBare) {
  const int programmes = perFeed ? kWeekProgrammes : kProgrammesPerService;
  std::vector<std::vector<BareEvent>> events;
  for (int service = 0; service < kServices; ++service) {
    events.push_back(bareEvents(service, listingText(service, programmes)));
  }
  const std::string dbPath = benchDirectory() + "/" + dbName + ".db";
  int stored = 0;
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = openBareDatabase(dbPath);
    unsigned seed = 1;
    state.ResumeTiming();
    for (int service = 0; service < kServices; ++service) {
      if (perFeed) sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      if (yardstick == Yardstick::kBare) {
        storeBare(db, events[service], &seed);
      } else {
        storeInsertsOnly(db, events[service]);
      }
      if (perFeed) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    state.PauseTiming();
    stored = countEvents(db);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.counters["stored"] = stored;
  // A rate is only a figure when every programme was stored.
  if (stored != kServices * programmes) state.SkipWithError("not every programme stored");
  state.SetItemsProcessed(state.iterations() * kServices * programmes);
}

void insertListingsPerFeed(benchmark::State& state) {
  storeListings(state, "insert-feed", true, false);
}
void insertBarePerFeed(benchmark::State& state) { storeBareListings(state, "bare-feed", true); }
void insertFloorPerFeed(benchmark::State& state) {
  storeBareListings(state, "floor-feed", true, Yardstick::kInsertsAlone);
}
void insertListings(benchmark::State& state) { storeListings(state, "insert", false, false); }
void insertListingsNamedZone(benchmark::State& state) {
  storeListings(state, "insert-zoned", false, true);
}
void insertBare(benchmark::State& state) { storeBareListings(state, "bare", false); }

// A database holding `events` events of `services` services, filled once
// (in one transaction, so that it is quick) and copied for every run.
std::string filledDatabase(int events, int services = kServices) {
  static std::map<std::pair<int, int>, std::string> made;
  auto known = made.find({events, services});
  if (known != made.end()) return known->second;
  std::string path = benchDirectory() + "/filled-" + std::to_string(events) + "-" +
                     std::to_string(services) + ".db";
  sqlite3* db = openBareDatabase(path);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  unsigned seed = 7;
  for (int service = 0; service < services; ++service) {
    storeBare(db, bareEvents(service, listingText(service, events / services)), &seed);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  made[{events, services}] = path;
  return path;
}

// SQLite's page counts of the connection so far, as counters beside the
// rate: pages visited in its cache, read from the file and written. They tell
// the writer's SQLite work from the bare sequence's, and where growth comes from.
void countPages(benchmark::State& state, sqlite3* db) {
  const struct {
    const char* name;
    int op;
  } counts[] = {{"pagesVisited", SQLITE_DBSTATUS_CACHE_HIT},
                {"pagesRead", SQLITE_DBSTATUS_CACHE_MISS},
                {"pagesWritten", SQLITE_DBSTATUS_CACHE_WRITE}};
  for (const auto& count : counts) {
    int current = 0;
    int highest = 0;
    sqlite3_db_status(db, count.op, &current, &highest, 0);
    state.counters[count.name] = current;
  }
}

// A fresh copy of the database `filled` at `path`. The copy of a large
// database leaves hundreds of megabytes for the disk to write; that writing
// is the copy's, not the insert's, so it is done before the timing goes on.
void copyFilled(const std::string& filled, const std::string& path) {
  removeFile(path);
  copyFile(filled, path);
  sync();
}

// The next 1,000 programmes of one service, days after everything stored,
// into a copy of the database `filled`.
void storeIntoFilled(benchmark::State& state, const std::string& filled, const char* name,
                     bool perFeed, bool replace) {
  const std::string prepared = benchDirectory() + "/" + name + "-listing.epg";
  writeText(prepared, listingText(0, 1000, 400));
  const std::string dbPath = benchDirectory() + "/" + name + ".db";
  InsertSetup run(benchDirectory() + "/" + name + "-listing-run.epg");
  run.settings.replace = replace;
  int stored = 0;
  for (auto _ : state) {
    state.PauseTiming();
    copyFilled(filled, dbPath);
    EpgDatabase database;
    run.open(&database, dbPath);
    ListingReaderState reader;
    offerListing(prepared, run.platform);
    state.ResumeTiming();
    storeService(0, perFeed, &run, &database, &reader);
    state.PauseTiming();
    countPages(state, database.connection());
    stored = countEvents(database.connection());
    database.close();
    state.ResumeTiming();
  }
  state.counters["stored"] = stored;
  state.SetItemsProcessed(state.iterations() * 1000);
}

// A commit per programme, over 0, 10,000 and 100,000 events of 20 services.
void insertIntoFilled(benchmark::State& state) {
  storeIntoFilled(state, filledDatabase(static_cast<int>(state.range(0))), "growth", false, false);
}

// One feed transaction, as a run stores a feed, with <replace> off (range 1
// = 0) or on (1), over 0, 100,000 and 1,000,000 stored events. A million
// events as a receiver holds them: 200 services of 5,000 events (a service
// of 50,000 would use most of its 65,536 event ids, which slows the id
// draws, not the statements).
void insertFeedIntoFilled(benchmark::State& state) {
  storeIntoFilled(state, filledDatabase(static_cast<int>(state.range(0)), kGrowthServices),
                  "growth-feed", true, state.range(1) != 0);
}

// The bare sequence of the same 1,000 programmes in one transaction, into a
// copy of the same filled database: how much of the growth is SQLite's own
// (the first reads of a larger file's pages), whatever the writer does.
void insertBareFeedIntoFilled(benchmark::State& state) {
  const std::string filled =
      filledDatabase(static_cast<int>(state.range(0)), kGrowthServices);
  const std::vector<BareEvent> events = bareEvents(0, listingText(0, 1000, 400));
  const std::string dbPath = benchDirectory() + "/growth-bare.db";
  int stored = 0;
  for (auto _ : state) {
    state.PauseTiming();
    copyFilled(filled, dbPath);
    sqlite3* db = openFilledDatabase(dbPath);
    // The schema read before the timing, as the writer's open reads it.
    sqlite3_exec(db, "SELECT ROWID FROM epgcache LIMIT 0", nullptr, nullptr, nullptr);
    unsigned seed = 1;
    state.ResumeTiming();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    storeBare(db, events, &seed);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    state.PauseTiming();
    countPages(state, db);
    stored = countEvents(db);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.counters["stored"] = stored;
  state.SetItemsProcessed(state.iterations() * 1000);
}

}  // namespace

BENCHMARK(insertListingsPerFeed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(insertBarePerFeed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(insertFloorPerFeed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(insertFeedIntoFilled)
    ->Args({0, 0})
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({0, 1})
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(insertBareFeedIntoFilled)
    ->Arg(0)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(insertListings)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(insertListingsNamedZone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(insertBare)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(insertIntoFilled)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
