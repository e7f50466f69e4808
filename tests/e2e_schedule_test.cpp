// Whole runs over a guide that changes between runs and a database that
// others use: a corrected schedule with and without <replace>, a day that
// fails on the next run, <keephours>, a commit that a reader holds off, and
// the summary and exit status of a run where some things went wrong.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "test_support.h"

namespace {

const char kKeyA[] = "1:0:1:A:1:1:C00000:0:0:0";
const char kKeyB[] = "1:0:1:B:1:1:C00000:0:0:0";

// The configuration with `globals` (whole elements) added to <global>.
std::string withGlobals(std::string config, const std::string& globals) {
  const std::string tag = "  <global>\n";
  config.insert(config.find(tag) + tag.size(), globals);
  return config;
}

class EndToEndSchedule : public SiteRunTest {
 protected:
  size_t rowsOf(const std::string& serviceKey) const {
    size_t count = 0;
    for (const StoredRow& row : readRows(sandbox.databaseFile())) {
      count += row.serviceKey == serviceKey ? 1 : 0;
    }
    return count;
  }
};

// The site moves a programme by 10 minutes (and with it the stop of the one
// before) and renames another. With <replace> (global or in the feed) the
// second run leaves one event for each programme, the new ones, and keeps the
// unchanged events as they were; without it the old events stay, as always.
TEST_F(EndToEndSchedule, ChangedProgrammesReplaceTheOldOnlyWithReplace) {
  struct Case {
    const char* label;
    const char* globals;  // added to <global>
    const char* feedMore; // added to the feed
    bool replaces;
  } cases[] = {
      {"replace global", "    <replace>yes</replace>\n", "", true},
      {"replace in the feed", "", "    <replace>yes</replace>\n", true},
      {"no replace", "", "", false},
      {"replace other than yes", "    <replace>no</replace>\n", "", false},
  };
  for (const Case& c : cases) {
    SandboxCase box;
    box.writeEnigmaConfig(enigmaConfigText());
    box.writeFeedConfig(withGlobals(configXml("1", planFeed("Ett", kKeyA, "ok", "ett", c.feedMore)),
                                    c.globals));
    RunResult first = runOrvaneInSandbox(box, {});
    ASSERT_EQ(0, first.status) << c.label << "\n" << first.out;
    std::vector<std::string> dates = fetchDates(first.out, "Ett");
    ASSERT_EQ(1u, dates.size());
    std::vector<ExpectedEvent> old = expectedEvents("alone", "ett", dates);
    std::vector<StoredRow> before = readRows(box.databaseFile());

    box.writeFeedConfig(withGlobals(
        configXml("1", planFeed("Ett", kKeyA, "changed", "ett", c.feedMore)), c.globals));
    RunResult second = runOrvaneInSandbox(box, {"-debug", "2"});
    EXPECT_EQ(0, second.status) << c.label << "\n" << second.out;
    EXPECT_EQ("", second.err) << c.label;
    std::vector<ExpectedEvent> changed = expectedEvents("changed", "ett", dates);
    std::vector<StoredRow> after = readRows(box.databaseFile());
    const long read = static_cast<long>(changed.size());
    if (c.replaces) {
      expectStored(after, kKeyA, changed, 60, 60);
      // The programme before the moved one (its stop moved), the moved one and
      // the renamed one: three replaced, three stored, the rest kept.
      EXPECT_EQ(summaryHeader() + summaryLine("Ett", 4, "1/1", read, 3, read - 3, 3, 0),
                summaryOf(second.out))
          << c.label;
      EXPECT_EQ(3u, countOf(second.out, "Replacing event ")) << c.label;
      // Named at debug level 2 by its old name.
      EXPECT_EQ(1u, countOf(second.out, ": " + old[7].name)) << c.label;
      size_t kept = 0;
      for (const StoredRow& row : after) {
        for (const StoredRow& was : before) {
          if (row.eventId == was.eventId && row.eitData == was.eitData &&
              row.startTime == was.startTime) {
            ++kept;
          }
        }
      }
      EXPECT_EQ(changed.size() - 3, kept) << c.label;
    } else {
      // Today's duplicate checks: every changed programme meets an event at
      // its start or its stop and is skipped.
      expectStored(after, kKeyA, old, 60, 60);
      EXPECT_EQ(summaryHeader() + summaryLine("Ett", 4, "1/1", read, 0, read, 0, 0),
                summaryOf(second.out))
          << c.label;
      EXPECT_EQ(0u, countOf(second.out, "Replacing event ")) << c.label;
    }
  }
}

// A day whose page cannot be downloaded on the next run keeps its events:
// replacing only touches the time the new programmes cover.
TEST_F(EndToEndSchedule, DayThatFailsOnTheNextRunKeepsItsEvents) {
  const std::string globals = "    <replace>yes</replace>\n";
  sandbox.writeFeedConfig(withGlobals(configXml("2", planFeed("Ett", kKeyA, "ok,ok", "ett")), globals));
  RunResult first = runOrvaneInSandbox(sandbox, {});
  ASSERT_EQ(0, first.status) << first.out;
  std::vector<std::string> dates = fetchDates(first.out, "Ett");
  ASSERT_EQ(2u, dates.size());

  sandbox.writeFeedConfig(
      withGlobals(configXml("2", planFeed("Ett", kKeyA, "changed,404", "ett")), globals));
  RunResult second = runOrvaneInSandbox(sandbox, {});
  EXPECT_EQ(3, second.status) << second.out;
  std::vector<ExpectedEvent> expected = expectedEvents("changed", "ett", {dates[0]});
  ASSERT_FALSE(expected.empty());
  const long read = static_cast<long>(expected.size());
  // The first day's last programme had the second day's first as its stop;
  // it and the whole second day stay as the first run stored them.
  for (const ExpectedEvent& e : expectedEvents("alone", "ett", dates)) {
    if (e.start >= expected.back().stop) expected.push_back(e);
  }
  expectStored(readRows(sandbox.databaseFile()), kKeyA, expected, 60, 60);
  EXPECT_EQ(summaryHeader() + summaryLine("Ett", 4, "1/2", read, 3, read - 3, 3, 0) +
                "Ett: not downloaded " + dates[1] + "\n" + "Ett: download failed: " +
                serverErrorReason("404 Not Found") + "\n",
            summaryOf(second.out));
}

// <keephours>: at the start of each selected feed its service loses the
// events this program wrote that ended more than that many hours before the
// run; other services, Enigma's own events and later ones stay.
TEST_F(EndToEndSchedule, KeepHoursRemovesOnlyTheFeedsLongEndedEvents) {
  sandbox.writeFeedConfig(configXml("1", planFeed("Ett", kKeyA, "ok", "ett")));
  ASSERT_EQ(0, runOrvaneInSandbox(sandbox, {}).status);
  const size_t stored = rowsOf(kKeyA);
  ASSERT_GT(stored, 0u);

  // The columns hold the receiver's clock (+01:00; the runs have TZ=UTC).
  const long now = static_cast<long>(time(nullptr)) + 3600;
  struct Row {
    const char* label;
    const char* key;
    long stopAgo;  // seconds before now
    int source;
    bool kept;
  } rows[] = {
      {"ended 25 hours ago", kKeyA, 25 * 3600, 0, false},
      {"ended 30 days ago", kKeyA, 30 * 86400, 0, false},
      {"ended 23 hours ago", kKeyA, 23 * 3600, 0, true},
      {"Enigma's own, ended 25 hours ago", kKeyA, 25 * 3600, 1, true},
      {"other service, ended 25 hours ago", kKeyB, 25 * 3600, 0, true},
  };
  std::string sql;
  int id = 70000;
  for (const Row& r : rows) {
    long stop = now - r.stopAgo;
    ++id;
    sql += "INSERT INTO epgcache VALUES ('" + std::string(r.key) + "', " + std::to_string(id) +
           ", " + std::to_string(stop - 1800 + (id - 70000)) + ", " + std::to_string(stop) + ", " +
           std::to_string(r.source) + ", x'00');";
  }
  ASSERT_EQ("", execSql(sandbox.databaseFile(), sql));

  sandbox.writeFeedConfig(withGlobals(configXml("1", planFeed("Ett", kKeyA, "ok", "ett")),
                                      "    <keephours>24</keephours>\n"));
  RunResult run = runOrvaneInSandbox(sandbox, {});
  EXPECT_EQ(0, run.status) << run.out;
  id = 70000;
  for (const Row& r : rows) {
    std::vector<std::string> found = queryPairs(
        sandbox.databaseFile(),
        ("SELECT eventId, source FROM epgcache WHERE eventId=" + std::to_string(++id)).c_str(), "|");
    EXPECT_EQ(r.kept ? 1u : 0u, found.size()) << r.label;
  }
  EXPECT_EQ(stored + 2, rowsOf(kKeyA));  // the guide itself is untouched
}

// A delete of keephours or of replace that fails (here a trigger refuses
// every delete of the first service, which is no failure of the storage)
// fails its feed as a refused insert does: reported, rolled back whole, the
// feed's events as they were; the next feed is stored. Before, the failure
// went by unseen and the feed was stored over the events it should have
// removed.
TEST_F(EndToEndSchedule, ADeleteThatFailsLosesOnlyItsFeed) {
  const std::string feeds = planFeed("Ett", kKeyA, "ok", "ett") + planFeed("Tva", kKeyB, "ok", "tva");
  // The columns hold the receiver's clock (+01:00; the runs have TZ=UTC).
  const long endedStop = static_cast<long>(time(nullptr)) + 3600 - 25 * 3600;
  struct Case {
    const char* label;
    const char* global;
    std::string change;  // what makes the first feed delete an event
  } cases[] = {
      {"keephours", "    <keephours>24</keephours>\n",
       "INSERT INTO epgcache VALUES ('" + std::string(kKeyA) + "', 70001, " +
           std::to_string(endedStop - 1800) + ", " + std::to_string(endedStop) + ", 0, x'00');"},
      {"replace", "    <replace>yes</replace>\n",
       "UPDATE epgcache SET eitData = x'00' WHERE rowid = (SELECT min(rowid) FROM epgcache "
       "WHERE serviceKey = '" + std::string(kKeyA) + "');"},
  };
  for (const Case& c : cases) {
    remove(sandbox.databaseFile().c_str());
    sandbox.writeFeedConfig(configXml("1", feeds));
    ASSERT_EQ(0, runOrvaneInSandbox(sandbox, {}).status) << c.label;
    const size_t storedB = rowsOf(kKeyB);
    ASSERT_EQ("", execSql(sandbox.databaseFile(),
                          c.change + "CREATE TRIGGER refuse BEFORE DELETE ON epgcache WHEN "
                                     "old.serviceKey = '" + kKeyA +
                              "' BEGIN SELECT RAISE(ABORT, 'refused'); END;"))
        << c.label;
    const std::string before = query(sandbox.databaseFile(), "SELECT * FROM epgcache");

    sandbox.writeFeedConfig(withGlobals(configXml("1", feeds), c.global));
    RunResult run = runOrvaneInSandbox(sandbox, {});
    EXPECT_EQ(3, run.status) << c.label << "\n" << run.out;
    EXPECT_EQ("", run.err) << c.label;
    EXPECT_EQ(1u, countOf(run.out, "Feed not stored: Ett (refused)\n")) << c.label << "\n" << run.out;
    EXPECT_EQ(0u, countOf(run.out, "Feed not stored: Tva")) << c.label;
    EXPECT_EQ(before, query(sandbox.databaseFile(), "SELECT * FROM epgcache")) << c.label;
    EXPECT_EQ(storedB, rowsOf(kKeyB)) << c.label;
    EXPECT_EQ("ok", integrityCheck(sandbox.databaseFile())) << c.label;
  }
}

// A reader (Enigma showing the guide) holds the database while the first
// feed commits: that commit is refused after the busy timeout, the feed is
// reported and rolled back whole, and the next feed is stored.
TEST_F(EndToEndSchedule, CommitRefusedByAReaderRollsBackOnlyThatFeed) {
  // The schema first, from a run that selects no feed.
  sandbox.writeFeedConfig(configXml("1", planFeed("Ett", kKeyA, "ok", "ett", "    <group>0</group>\n")));
  ASSERT_EQ(0, runOrvaneInSandbox(sandbox, {}).status);
  const std::string path = sandbox.databaseFile();

  // The second feed's download says that the first feed's commit is over:
  // so one download at a time, as a page fetched ahead would be asked for
  // while the first feed is still being read and let the reader go early.
  const std::string wget = findOnPath("wget");
  sandbox.writeStandIn("wget", "#!/bin/sh\ncase \"$*\" in *tva*) : > /tmp/release ;; esac\nexec " +
                                   wget + " \"$@\"\n");
  std::string config = configXml("1", planFeed("Ett", kKeyA, "ok", "ett") +
                                          planFeed("Tva", kKeyB, "ok", "tva"));
  config.replace(config.find("<global>"), 8, "<global><downloads>1</downloads>");
  sandbox.writeFeedConfig(config);
  sqlite3* reader = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &reader));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM epgcache;", nullptr,
                                    nullptr, nullptr));
  std::thread holder([&] {
    for (int i = 0; i < 3000 && !fileExists(sandbox.dir("tmp/release")); ++i) usleep(10000);
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  });
  RunResult run = runOrvaneInSandbox(sandbox, {});
  holder.join();
  sqlite3_close(reader);

  EXPECT_EQ(3, run.status) << run.out;
  EXPECT_EQ("", run.err);
  EXPECT_EQ(1u, countOf(run.out, "Feed not stored: Ett (database is locked)\n")) << run.out;
  EXPECT_EQ(0u, countOf(run.out, "Feed not stored: Tva")) << run.out;
  EXPECT_EQ(0u, rowsOf(kKeyA));  // nothing of the refused feed
  std::vector<std::string> dates = fetchDates(run.out, "Tva");
  ASSERT_EQ(1u, dates.size());
  expectStored(readRows(path), kKeyB, expectedEvents("alone", "tva", dates), 60, 60);
  const long ett = static_cast<long>(expectedEvents("alone", "ett", dates).size());
  const long tva = static_cast<long>(expectedEvents("alone", "tva", dates).size());
  EXPECT_EQ(summaryHeader() + summaryLine("Ett", 4, "1/1", ett, 0, 0, 0, ett) +
                summaryLine("Tva", 4, "1/1", tva, tva, 0, 0, 0),
            summaryOf(run.out));
  EXPECT_EQ("ok", integrityCheck(path));
}

// A run where something of each kind went wrong: its summary names every
// feed with its figures, then the days not downloaded and the pages without
// programmes; the exit status says the run had failures. -pretend prints the
// same days and reads, nothing stored.
TEST_F(EndToEndSchedule, SummaryOfAMixedRun) {
  sandbox.writeFeedConfig(configXml(
      "3", planFeed("Hel", kKeyA, "ok,ok,ok", "hel") + planFeed("Halv", kKeyB, "ok,404,ok", "halv") +
               feedXml("Tom kanal", "1:0:1:C:1:1:C00000:0:0:0", site.url("/echo/(nr)"))));
  for (const char* mode : {"pretend", "store"}) {
    const bool pretend = std::string(mode) == "pretend";
    RunResult run = runOrvaneInSandbox(sandbox, pretend ? std::vector<std::string>{"-pretend"}
                                                        : std::vector<std::string>{});
    EXPECT_EQ(3, run.status) << mode << "\n" << run.out;
    std::vector<std::string> hel = fetchDates(run.out, "Hel");
    ASSERT_EQ(3u, hel.size());
    const long whole = static_cast<long>(expectedEvents("alone", "hel", hel).size());
    // The listing joins the two days: the first day's last programme ends
    // at the third day's first.
    const long halved =
        static_cast<long>(expectedEvents("alone", "halv", {hel[0], hel[2]}).size());
    EXPECT_EQ(summaryHeader(9) +
                  summaryLine("Hel", 9, "3/3", whole, pretend ? 0 : whole, 0, 0, 0) +
                  summaryLine("Halv", 9, "2/3", halved, pretend ? 0 : halved, 0, 0, 0) +
                  summaryLine("Tom kanal", 9, "3/3", 0, 0, 0, 0, 0) +
                  "Halv: not downloaded " + hel[1] + "\n" + "Halv: download failed: " +
                  serverErrorReason("404 Not Found") + "\n" + "Tom kanal: no programme " + hel[0] + " " + hel[1] + " " + hel[2] + "\n",
              summaryOf(run.out))
        << mode;
  }
}

}  // namespace
