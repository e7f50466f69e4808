// Helper for the benchmark script's whole-process figures:
//   orvane_bench_tool page LAYOUT MIB FILE   writes a generated guide page
//   orvane_bench_tool scrape PAGE...         scrapes each page with scrapePage
//                                            and prints the seconds it took
//   orvane_bench_tool plan [DATABASE]        EXPLAIN QUERY PLAN of every
//                                            statement of the write path, on a
//                                            copy of DATABASE (a box's full
//                                            epg.db) or on a new one
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "bench_support.h"
#include "epgdb/epg_database.h"
#include "epgdb/event_record.h"
#include "epgdb/service_guide.h"
#include "epgdb/time_coding.h"
#include "guide/page_scraper.h"

namespace {

double seconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int scrape(int count, char** pages) {
  unsigned seed = 1;
  Platform platform = benchPlatform(benchDirectory(), &seed);
  platform.paths.listingFilePath = benchDirectory() + "/tool-listing.epg";
  double began = seconds();
  for (int i = 0; i < count; ++i) {
    platform.paths.pageFilePath = pages[i];
    ListingTail tail = ListingTail::kRecordComplete;
    scrapePage("20240312", 0, 0, &tail, platform);
    removeFile(platform.paths.listingFilePath);
  }
  printf("%d pages scraped in %.6f s\n", count, seconds() - began);
  return 0;
}

int printPlanRow(void* rows, int columns, char** values, char**) {
  ++*static_cast<int*>(rows);
  fputs("    ", stdout);
  fputs(values[columns - 1] != nullptr ? values[columns - 1] : "NULL", stdout);
  fputc('\n', stdout);
  return 0;
}

// EXPLAIN QUERY PLAN of every statement of the write path, on a copy of the
// database `filled` (a box's full epg.db), or on a new one.
int plan(const std::string& filled) {
  const std::string path = benchDirectory() + "/plan.db";
  removeFile(path);
  if (!filled.empty()) {
    FILE* in = fopen(filled.c_str(), "rb");
    FILE* out = fopen(path.c_str(), "wb");
    if (in == nullptr || out == nullptr) return 1;
    char block[1 << 16];
    size_t got;
    while ((got = fread(block, 1, sizeof(block), in)) > 0) fwrite(block, 1, got, out);
    fclose(in);
    fclose(out);
  }
  unsigned seed = 1;
  Platform platform = benchPlatform(benchDirectory(), &seed);
  EpgDatabase database;
  if (!database.open(path, false, 0)) return 1;
  // The statements as the writer runs them, values bound: the read of a
  // service's rows, from which the checks and the event id are decided; the
  // insert; replace's overlap lookup and delete by row; keephours' delete;
  // -clean's statements. Then, for comparison, the three checks and the
  // lookup of free ids as the run shows them (the statements they stand for,
  // asked of the database before a service's rows were read once).
  const char* const statements[] = {
      kServiceGuideStatement,
      "insert into epgcache values (?,?,?,?,0,?)",
      "SELECT ROWID, eventId, startTime, stopTime, eitData FROM epgcache WHERE serviceKey=? AND "
      "startTime>? AND startTime<? AND stopTime>? AND source=0",
      "DELETE FROM epgcache WHERE ROWID=?",
      "DELETE FROM epgcache WHERE serviceKey=?1 AND startTime<?2 AND stopTime<?2 AND +source=0",
      "DROP TABLE IF EXISTS epgcache",
      "VACUUM",
      "SELECT ROWID FROM epgcache WHERE serviceKey=?1 AND startTime=?2 LIMIT 1",
      "SELECT ROWID FROM epgcache WHERE serviceKey=?1 AND stopTime=?2 LIMIT 1",
      "SELECT ROWID FROM epgcache WHERE eventId=?2 AND serviceKey=?1 LIMIT 1",
      "SELECT eventId FROM epgcache WHERE serviceKey=? AND eventId BETWEEN 0 AND 65535 "
      "ORDER BY eventId"};
  for (const char* statement : statements) {
    printf("%s\n", statement);
    std::string explain = std::string("EXPLAIN QUERY PLAN ") + statement;
    int rows = 0;
    char* error = nullptr;
    if (sqlite3_exec(database.connection(), explain.c_str(), printPlanRow, &rows, &error) !=
        SQLITE_OK) {
      printf("    (%s)\n", error != nullptr ? error : "failed");
    } else if (rows == 0) {
      puts("    (no search: nothing is looked up)");
    }
    sqlite3_free(error);
  }
  database.close();
  removeFile(path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && strcmp(argv[1], "page") == 0) {
    writeGuidePage(argv[2], strtoul(argv[3], nullptr, 10) * 1024 * 1024, argv[4]);
    return 0;
  }
  if (argc >= 3 && strcmp(argv[1], "scrape") == 0) return scrape(argc - 2, argv + 2);
  if ((argc == 2 || argc == 3) && strcmp(argv[1], "plan") == 0) return plan(argc == 3 ? argv[2] : "");
  fputs("usage: orvane_bench_tool page LAYOUT MIB FILE | scrape PAGE... | plan [DATABASE]\n", stderr);
  return 2;
}
