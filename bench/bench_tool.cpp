// Helper for the benchmark script's whole-process figures:
//   orvane_bench_tool page LAYOUT MIB FILE   writes a generated guide page
//   orvane_bench_tool scrape PAGE...         scrapes each page with scrapePage
//                                            and prints the seconds it took
//   orvane_bench_tool plan                   EXPLAIN QUERY PLAN of the three
//                                            check statements as they run, and
//                                            of replace's and keephours'
//                                            statements, on epg.db's schema
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "bench_support.h"
#include "epgdb/epg_database.h"
#include "epgdb/event_record.h"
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

int printPlanRow(void*, int columns, char** values, char**) {
  fputs("    ", stdout);
  fputs(values[columns - 1] != nullptr ? values[columns - 1] : "NULL", stdout);
  fputc('\n', stdout);
  return 0;
}

int plan() {
  const std::string path = benchDirectory() + "/plan.db";
  removeFile(path);
  unsigned seed = 1;
  Platform platform = benchPlatform(benchDirectory(), &seed);
  EpgDatabase database;
  if (!database.open(path, false, 0, platform)) return 1;
  // The statements as event_record.cpp, event_replace.cpp and feed_store.cpp
  // run them: the three checks, replace's overlap lookup and delete by row,
  // and keephours' delete. Their values are bound, so they are shown with
  // their parameters.
  const char* const bound[] = {
      "SELECT ROWID FROM epgcache WHERE serviceKey=?1 AND startTime=?2 LIMIT 1",
      "SELECT ROWID FROM epgcache WHERE serviceKey=?1 AND stopTime=?2 LIMIT 1",
      "SELECT ROWID FROM epgcache WHERE eventId=?2 AND serviceKey=?1 LIMIT 1",
      "SELECT ROWID, eventId, startTime, stopTime, eitData FROM epgcache WHERE serviceKey=? AND "
      "startTime>? AND startTime<? AND stopTime>? AND source=0",
      "DELETE FROM epgcache WHERE ROWID=?",
      "DELETE FROM epgcache WHERE serviceKey=?1 AND startTime<?2 AND stopTime<?2 AND +source=0"};
  for (const char* statement : bound) {
    printf("%s\n", statement);
    std::string explain = std::string("EXPLAIN QUERY PLAN ") + statement;
    sqlite3_exec(database.connection(), explain.c_str(), printPlanRow, nullptr, nullptr);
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
  if (argc == 2 && strcmp(argv[1], "plan") == 0) return plan();
  fputs("usage: orvane_bench_tool page LAYOUT MIB FILE | scrape PAGE... | plan\n", stderr);
  return 2;
}
