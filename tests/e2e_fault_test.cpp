// Whole runs of the orvane binary while the world fails around it: a guide
// site that errs, resets, hangs or dribbles; a full /tmp; files planted at
// the fixed temporary paths; a database that another process holds; a run
// killed at any moment. Suites whose names end in "Slow" wait out the
// download limit or kill many runs, and run only in the normal build.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "test_support.h"

namespace {

class Fault : public SiteRunTest {
 protected:
  // The rows of a feed must be exactly the programmes of its "ok" days, in a
  // row as the listing joins them.
  void expectOkDaysStored(const RunResult& run, const std::string& feed, const std::string& skey,
                          const std::string& plan, const std::string& channel) const {
    std::vector<std::string> dates = fetchDates(run.out, feed);
    std::vector<std::string> okDates;
    size_t day = 0;
    for (size_t at = 0; at <= plan.size(); ++day) {
      size_t comma = plan.find(',', at);
      if (comma == std::string::npos) comma = plan.size();
      ASSERT_LT(day, dates.size()) << feed << "\n" << run.out;
      if (plan.compare(at, comma - at, "ok") == 0 || plan.compare(at, comma - at, "tail") == 0) {
        okDates.push_back(dates[day]);
      }
      at = comma + 1;
    }
    EXPECT_LE(day, dates.size()) << feed;  // days past the plan are 404s
    expectStored(readRows(sandbox.databaseFile()), skey, expectedEvents("alone", channel, okDates),
                 60, 60);
  }

};

const char kKeyA[] = "1:0:1:A:1:1:C00000:0:0:0";
const char kKeyB[] = "1:0:1:B:1:1:C00000:0:0:0";
const char kKeyC[] = "1:0:1:C:1:1:C00000:0:0:0";

// A site that holds a day (never answers, or trickles) ends that day at the
// download's limit; what arrived is stored, and the feed's next day and the
// next feed go on.
class FaultSlow : public Fault {
 protected:
  // slowDayStatus: the held day is not downloaded, whatever of it arrived.
  void expectSlowDayEndsAndRunGoesOn(const std::string& slowFeed, const std::string& name,
                                     const std::string& plan, const std::string& channel,
                                     int slowDayStatus) {
    sandbox.writeFeedConfig(configXml("2", slowFeed + planFeed("Efter", kKeyB, "ok", "efter")));
    auto begin = std::chrono::steady_clock::now();
    RunResult run = runOrvaneInSandbox(sandbox, {});
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - begin);
    EXPECT_EQ(slowDayStatus, run.status) << run.out;
    EXPECT_EQ("", run.err);
    expectOkDaysStored(run, name, kKeyA, plan, channel);
    expectOkDaysStored(run, "Efter", kKeyB, "ok", "efter");
    RecordProperty("seconds", static_cast<int>(seconds.count()));
    RecordProperty("retries", static_cast<int>(countOf(run.out, "Try one more time...")));
  }
};

// Slow with GNU wget: a reset day lasts until the attempt's limit (below), so
// this runs with the other slow cases, outside the sanitizer pass.
TEST_F(FaultSlow, SiteErrorsAndResetsEndOnlyTheirDay) {
  sandbox.writeFeedConfig(configXml("3", planFeed("Ett", kKeyA, "ok,404,ok", "ett") +
                                             planFeed("Tva", kKeyB, "500,ok,reset", "tva") +
                                             planFeed("Tre", kKeyC, "reset,404,500", "tre")));
  RunResult run = runOrvaneInSandbox(sandbox, {});
  // Days that could not be downloaded make it a run with failures.
  EXPECT_EQ(3, run.status) << run.out;
  // What wget says of each failed download is taken, not passed on: the
  // summary tells it.
  EXPECT_EQ("", run.err);
  // GNU wget tries a reset connection again by itself until the attempt's
  // limit ends it, and leaves its empty page file, so that day is not tried
  // again; BusyBox's gives up at once and leaves nothing, so it is.
  // Either way the day is lost and only that day.
  expectOkDaysStored(run, "Ett", kKeyA, "ok,404,ok", "ett");
  expectOkDaysStored(run, "Tva", kKeyB, "500,ok,reset", "tva");
  std::vector<std::string> tre = fetchDates(run.out, "Tre");
  EXPECT_EQ(3u, tre.size());
  EXPECT_EQ("ok", integrityCheck(sandbox.databaseFile()));
  std::vector<std::string> ett = fetchDates(run.out, "Ett");
  std::vector<std::string> tva = fetchDates(run.out, "Tva");
  ASSERT_EQ(3u, ett.size());
  ASSERT_EQ(3u, tva.size());
  std::string summary = summaryOf(run.out);
  EXPECT_NE(std::string::npos, summary.find("\nTre     0/3       0       0        0         0           0\n"))
      << summary;
  EXPECT_NE(std::string::npos, summary.find("Ett: not downloaded " + ett[1] + "\n")) << summary;
  EXPECT_NE(std::string::npos, summary.find("Tva: not downloaded " + tva[0] + " " + tva[2] + "\n"))
      << summary;
  EXPECT_NE(std::string::npos,
            summary.find("Tre: not downloaded " + tre[0] + " " + tre[1] + " " + tre[2] + "\n"))
      << summary;
  // Why, per feed: one reason for all its lost days, or each with its days.
  // BusyBox's wget gives up on the reset at once and says so; GNU wget is
  // still trying when the attempt's limit ends it.
  const std::string reset = wgetIsBusyBox()
                                ? "wget: error getting response: Connection reset by peer"
                                : "no complete page within 60 s: wget was stopped";
  const std::string notFound = serverErrorReason("404 Not Found");
  const std::string serverError = serverErrorReason("500 Internal Server Error");
  EXPECT_NE(std::string::npos, summary.find("Ett: download failed: " + notFound + "\n")) << summary;
  const std::string tvaFaults = "Tva: download failed " + tva[0] + ": " + serverError + "\n" +
                                "Tva: download failed " + tva[2] + ": " + reset + "\n";
  // GNU wget's status 8 does not tell a 404 from a 500: one reason for both.
  const std::string treFaults =
      wgetIsBusyBox() ? "Tre: download failed " + tre[0] + ": " + reset + "\n" +
                            "Tre: download failed " + tre[1] + ": " + notFound + "\n" +
                            "Tre: download failed " + tre[2] + ": " + serverError + "\n"
                      : "Tre: download failed " + tre[0] + ": " + reset + "\n" +
                            "Tre: download failed " + tre[1] + " " + tre[2] + ": " + notFound + "\n";
  EXPECT_NE(std::string::npos, summary.find(tvaFaults)) << summary;
  EXPECT_NE(std::string::npos, summary.find(treFaults)) << summary;
}

// The download limit ends a day that the site never answers or that comes
// one byte a second; the programmes that had arrived are stored, and the next
// day and the next feed follow.
TEST_F(FaultSlow, HangingSiteEndsTheDayAtTheLimit) {
  expectSlowDayEndsAndRunGoesOn(planFeed("Haeng", kKeyA, "hang,ok", "hang"), "Haeng", "hang,ok",
                                "hang", 3);
}

TEST_F(FaultSlow, DribblingSiteEndsTheDayAtTheLimit) {
  expectSlowDayEndsAndRunGoesOn(
      feedXml("Droppe", kKeyA, site.url("/plan/tail,ok/(nr)/droppe/(yyyy)(mm)(dd)")), "Droppe",
      "tail,ok", "droppe", 3);
}

// A /tmp too small for the listing of two days: each day that does not fit
// is reported and left out whole, the days before it are stored, and the
// next feed starts afresh.
TEST_F(Fault, FullTmpReportsTheDayAndGoesOn) {
  sandbox.tmpSize = "96k";
  sandbox.writeFeedConfig(
      configXml("3", feedXml("Stor", kKeyA, site.url("/hostile/many/800/(yyyy)(mm)(dd)")) +
                         planFeed("Liten", kKeyB, "ok", "liten")));
  RunResult run = runOrvaneInSandbox(sandbox, {});
  // Liten's site has a page for its first day only: a run with failures.
  // Stor's lost days are named in the summary.
  EXPECT_EQ(3, run.status) << run.out;
  // The 404s of Liten's days past its plan are told in the summary, not by
  // wget on standard error.
  EXPECT_EQ("", run.err);
  EXPECT_NE(std::string::npos, summaryOf(run.out).find("Liten: download failed: " +
                                                       serverErrorReason("404 Not Found") + "\n"))
      << summaryOf(run.out);
  EXPECT_EQ(2u, countOf(run.out, "Can\xB4t write /tmp/2.epg? \n")) << run.out;
  std::vector<std::string> stor = fetchDates(run.out, "Stor");
  ASSERT_EQ(3u, stor.size());
  EXPECT_NE(std::string::npos,
            summaryOf(run.out).find("Stor: no programme " + stor[1] + " " + stor[2] + "\n"))
      << summaryOf(run.out);
  std::vector<StoredRow> all = readRows(sandbox.databaseFile());
  std::vector<StoredRow> rows;
  for (const StoredRow& row : all) {
    if (row.serviceKey == kKeyA) rows.push_back(row);
  }
  ASSERT_EQ(799u, rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(60, rows[i].stopTime - rows[i].startTime) << i;
  }
  expectOkDaysStored(run, "Liten", kKeyB, "ok", "liten");
  EXPECT_EQ("ok", integrityCheck(sandbox.databaseFile()));
}

// Links, a pipe and a second name planted at the fixed temporary paths,
// before the run and again before every download (as a rival process that
// wins every race would): the file they lead to is never written or removed,
// and no day waits for the pipe.
TEST_F(Fault, FilesPlantedAtTheTemporaryPathsLeadNowhere) {
  const std::string wget = findOnPath("wget");
  struct Case {
    const char* label;
    const char* plant;  // shell commands run before every download
    int status;         // 3 where no listing could be written: the feed gave nothing
  } cases[] = {
      {"links", "ln -s /var/etc/victim /tmp/1.epg; ln -s /var/etc/victim /tmp/2.epg", 3},
      {"pipe and hard link", "mkfifo /tmp/1.epg; ln /var/etc/victim /tmp/2.epg", 0},
      {"pipes", "mkfifo /tmp/1.epg /tmp/2.epg", 3},
  };
  for (const Case& c : cases) {
    SandboxCase planted;
    planted.writeEnigmaConfig(enigmaConfigText());
    planted.writeFeedConfig(configXml("2", planFeed("Ett", kKeyA, "ok,ok", "ett")));
    writeFile(planted.dir("etc/victim"), "precious\n");
    ASSERT_EQ(0, symlink("/var/etc/victim", planted.dir("tmp/1.epg").c_str()));
    ASSERT_EQ(0, symlink("/var/etc/victim", planted.dir("tmp/2.epg").c_str()));
    planted.writeStandIn("wget", std::string("#!/bin/sh\n") + c.plant + " 2>/dev/null\nexec " + wget +
                                     " \"$@\"\n");
    RunResult run = runOrvaneInSandbox(planted, {});
    EXPECT_EQ(c.status, run.status) << c.label << "\n" << run.out;
    EXPECT_EQ("precious\n", readFile(planted.dir("etc/victim"))) << c.label;
  }
}

// Another process holds the write lock for the whole run while a third reads
// all the time, as Enigma does: the feed whose transaction cannot begin is
// reported and counted as not stored, nothing is corrupted, and the next run
// stores what this one could not.
TEST_F(Fault, LockedDatabaseReportsTheFeedAndTheNextRunStoresIt) {
  sandbox.writeFeedConfig(configXml("1", feedXml("Tre", kKeyA, site.url("/fixture/kanal-tre.html"))));
  const std::string path = sandbox.databaseFile();
  ASSERT_EQ("", execSql(path, "CREATE TABLE epgcache (serviceKey TEXT, eventId INTEGER, startTime INTEGER, "
                "stopTime INTEGER, source INTEGER, eitData BLOB);"
                "CREATE UNIQUE INDEX unTime on epgcache ( serviceKey, startTime );"
                "CREATE UNIQUE INDEX unEvent on epgcache ( serviceKey, eventId );"
                "INSERT INTO epgcache VALUES ('other', 1, 0, 60, 0, x'00');"));

  sqlite3* writer = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &writer));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
  std::atomic<bool> stop(false);
  std::atomic<long> reads(0);
  std::atomic<long> failedReads(0);
  std::thread reader([&] {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_busy_timeout(db, 1000);
    while (!stop) {
      int rc = sqlite3_exec(db, "SELECT serviceKey, eitData FROM epgcache", nullptr, nullptr, nullptr);
      ++(rc == SQLITE_OK ? reads : failedReads);
    }
    sqlite3_close(db);
  });
  RunResult busy = runOrvaneInSandbox(sandbox, {});
  stop = true;
  reader.join();
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);

  EXPECT_EQ(3, busy.status) << busy.out;
  EXPECT_EQ(1u, countOf(busy.out, "Feed not stored: Tre (database is locked)\n")) << busy.out;
  EXPECT_EQ(summaryHeader() + summaryLine("Tre", 4, "1/1", 4, 0, 0, 0, 4), summaryOf(busy.out));
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(0, failedReads.load());
  EXPECT_EQ("ok", integrityCheck(path));
  EXPECT_EQ(1u, readRows(path).size());

  RunResult next = runOrvaneInSandbox(sandbox, {});
  EXPECT_EQ(0, next.status) << next.out;
  EXPECT_EQ(0u, countOf(next.out, "database is locked"));
  EXPECT_EQ(summaryHeader() + summaryLine("Tre", 4, "1/1", 4, 4, 0, 0, 0), summaryOf(next.out));
  EXPECT_EQ(5u, readRows(path).size());
  EXPECT_EQ("ok", integrityCheck(path));
}

// The count that `sql` (a "SELECT count(*), 'x' ...") gives, 999 when the
// database cannot answer it.
size_t queryCount(const std::string& path, const std::string& sql) {
  std::vector<std::string> result = queryPairs(path, sql.c_str(), "|");
  return result.empty() ? 999 : static_cast<size_t>(atol(result[0].c_str()));
}

// Duplicates that the unique indexes would hide from a lookup by index are
// counted over the table itself.
size_t duplicateCount(const std::string& path, const char* columns) {
  return queryCount(path, std::string("SELECT count(*), 'x' FROM (SELECT 1 FROM epgcache NOT INDEXED GROUP BY ") +
                              columns + " HAVING count(*) > 1)");
}

// How many of epg.db's tables or indexes named in `names` (a quoted list)
// the database holds.
size_t schemaCount(const std::string& path, const char* type, const char* names) {
  return queryCount(path, std::string("SELECT count(*), 'x' FROM sqlite_master WHERE type = '") + type +
                              "' AND name IN (" + names + ")");
}

size_t rowsOf(const std::vector<StoredRow>& rows, const std::string& serviceKey) {
  size_t count = 0;
  for (const StoredRow& row : rows) count += row.serviceKey == serviceKey ? 1 : 0;
  return count;
}

// Killed at random moments, 50 times over one database: it stays sound and
// free of duplicates every time, and a run that is let finish fills it.
TEST_F(FaultSlow, RunKilledAtRandomMomentsLeavesASoundDatabase) {
  const std::string config = configXml("2", planFeed("Ett", kKeyA, "ok,ok", "ett") +
                                                planFeed("Tva", kKeyB, "ok,ok", "tva"));
  sandbox.writeFeedConfig(config);
  // How long a whole run takes here, on a database of its own.
  SandboxCase timing;
  timing.writeEnigmaConfig(enigmaConfigText());
  timing.writeFeedConfig(config);
  auto begin = std::chrono::steady_clock::now();
  RunResult whole = runOrvaneInSandbox(timing, {});
  long wholeMs = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - begin).count());
  ASSERT_EQ(0, whole.status) << whole.out;
  // Each feed is stored in one transaction: after a kill a service holds
  // none of its events or all of them.
  std::vector<StoredRow> wholeRows = readRows(timing.databaseFile());
  const size_t perFeed[] = {rowsOf(wholeRows, kKeyA), rowsOf(wholeRows, kKeyB)};
  ASSERT_GT(perFeed[0], 0u);
  ASSERT_GT(perFeed[1], 0u);

  const std::string path = sandbox.databaseFile();
  std::mt19937 random(20240312);
  // The moments are drawn from the length of a whole run. A timing taken
  // while the machine was busy overstates it, so a round that ran to its end
  // shortens the span to what that run took.
  long spanMs = wholeMs;
  int killed = 0;
  for (int round = 0; round < 50; ++round) {
    long at = std::uniform_int_distribution<long>(0, spanMs)(random);
    auto roundBegin = std::chrono::steady_clock::now();
    RunResult run = runOrvaneInSandboxKilledAfter(sandbox, {}, at);
    long roundMs = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - roundBegin).count());
    if (run.ended == ChildResult::timedOut()) {
      ++killed;
    } else {
      spanMs = std::min(spanMs, roundMs);
    }
    std::string label = "round " + std::to_string(round) + ", killed after " + std::to_string(at) + " ms";
    if (!fileExists(path)) continue;
    EXPECT_EQ("ok", integrityCheck(path)) << label;
    // Killed before its schema was in, a run leaves a database without
    // tables, which the next run makes whole; never a table without the
    // unique indexes that keep duplicates out.
    if (schemaCount(path, "table", "'epgcache'") == 0) continue;
    EXPECT_EQ(2u, schemaCount(path, "index", "'unTime', 'unEvent'")) << label;
    EXPECT_EQ(0u, duplicateCount(path, "serviceKey, startTime")) << label;
    EXPECT_EQ(0u, duplicateCount(path, "serviceKey, eventId")) << label;
    std::vector<StoredRow> rows = readRows(path);
    size_t a = rowsOf(rows, kKeyA);
    size_t b = rowsOf(rows, kKeyB);
    EXPECT_TRUE(a == 0 || a == perFeed[0]) << label << ": " << a << " of " << perFeed[0];
    EXPECT_TRUE(b == 0 || b == perFeed[1]) << label << ": " << b << " of " << perFeed[1];
  }
  RecordProperty("killed", killed);
  RecordProperty("wholeRunMs", static_cast<int>(wholeMs));
  EXPECT_GT(killed, 25);

  RunResult complete = runOrvaneInSandbox(sandbox, {});
  ASSERT_EQ(0, complete.status) << complete.out;
  EXPECT_EQ("ok", integrityCheck(path));
  expectOkDaysStored(complete, "Ett", kKeyA, "ok,ok", "ett");
  expectOkDaysStored(complete, "Tva", kKeyB, "ok,ok", "tva");
}

// A disk that fills while a feed is stored: that feed is rolled back whole
// at its first failed insert and reported, and the next feed goes on and is
// stored. Before, SQLite had rolled the feed back itself and every later
// programme was then stored on its own (6,831 of the feed's 43,199) while
// the summary said none was, and the disk those rows kept full refused the
// next feed as well.
TEST_F(Fault, DiskThatFillsLosesOnlyThatFeed) {
  sandbox.databaseSize = "1m";
  // Stor's 43,199 programmes are more than SQLite keeps in memory: the disk
  // fills in the middle of the feed, not at its commit.
  sandbox.writeFeedConfig(configXml(
      "1", planFeed("Forsta", kKeyA, "ok", "forsta") +
               feedXml("Stor", kKeyB, site.url("/hostile/many/1440/(yyyy)(mm)(dd)"),
                       "    <days>30</days>\n") +
               planFeed("Sista", kKeyC, "ok", "sista")));
  RunResult run = runOrvaneInSandbox(sandbox, {});
  EXPECT_EQ(3, run.status) << summaryOf(run.out);
  EXPECT_EQ("", run.err);
  // One report for the insert that the disk refused, then the feed's own.
  EXPECT_EQ(1u, countOf(run.out, "database or disk is full\nStor\n")) << summaryOf(run.out);
  EXPECT_EQ(1u, countOf(run.out, "Feed not stored: Stor (database or disk is full)\n"));
  EXPECT_NE(std::string::npos,
            summaryOf(run.out).find(summaryLine("Stor", 6, "30/30", 43199, 0, 0, 0, 43199)))
      << summaryOf(run.out);
  const std::string path = sandbox.databaseFile();
  EXPECT_EQ(0u, rowsOf(readRows(path), kKeyB));
  expectOkDaysStored(run, "Forsta", kKeyA, "ok", "forsta");
  expectOkDaysStored(run, "Sista", kKeyC, "ok", "sista");
  EXPECT_EQ("ok", integrityCheck(path));
}

// A /tmp too small for an XMLTV document: its download is reported as not
// downloaded and nothing of what did not arrive is stored; the next feed
// goes on.
TEST_F(Fault, FullTmpCutsAnXmltvDocument) {
  sandbox.tmpSize = "96k";
  std::string channels;
  for (int channel = 0; channel < 40; ++channel) {
    channels += (channel > 0 ? "," : "") + std::string("k") + std::to_string(channel);
  }
  const time_t now = time(nullptr);
  struct tm today;
  gmtime_r(&now, &today);
  char date[16];
  strftime(date, sizeof(date), "%Y%m%d", &today);
  // 350 KB: its last channel's programmes never reach /tmp.
  sandbox.writeFeedConfig(configXml(
      "3", feedXml("Xml", kKeyA, site.url("/xmltv/" + channels + "/" + date + "/3"),
                   "    <channel>k39.test</channel>\n") +
               planFeed("Liten", kKeyB, "ok,ok,ok", "liten")));
  RunResult run = runOrvaneInSandbox(sandbox, {});
  EXPECT_EQ(3, run.status) << run.out;
  EXPECT_EQ("", run.err);
  std::vector<std::string> dates = fetchDates(run.out, "Liten");
  ASSERT_EQ(3u, dates.size()) << run.out;
  std::string summary = summaryOf(run.out);
  EXPECT_NE(std::string::npos, summary.find(summaryLine("Xml", 5, "0/3", 0, 0, 0, 0, 0))) << summary;
  // Why: wget could not write the document.
  const std::string cannotWrite = wgetIsBusyBox()
                                      ? "wget: short write: No space left on device"
                                      : "wget exit status 3: wget could not write the page file";
  EXPECT_NE(std::string::npos, summary.find("Xml: not downloaded " + dates[0] + " " + dates[1] +
                                            " " + dates[2] + "\nXml: download failed: " +
                                            cannotWrite + "\n"))
      << summary;
  EXPECT_EQ(0u, rowsOf(readRows(sandbox.databaseFile()), kKeyA));
  expectOkDaysStored(run, "Liten", kKeyB, "ok,ok,ok", "liten");
  EXPECT_EQ("ok", integrityCheck(sandbox.databaseFile()));
}

}  // namespace
