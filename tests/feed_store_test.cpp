#include "epgdb/feed_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <climits>
#include <string>
#include <vector>

#include "epg_rows.h"
#include "test_support.h"

namespace {

class FeedStoreTest : public ::testing::Test {
 protected:
  FeedStoreTest() : platform_(testPlatform(dir_, out_.stream(), err_.stream())) {
    EXPECT_TRUE(database_.open(path(), false, 0));
    printOutputLines(&database_.lines(), platform_.out, platform_.err);
  }

  std::string path() const { return dir_.file("epg.db"); }

  void addRow(const char* key, int id, long stop, int source) {
    std::string sql = "INSERT INTO epgcache VALUES ('" + std::string(key) + "', " +
                      std::to_string(id) + ", " + std::to_string(stop - 600) + ", " +
                      std::to_string(stop) + ", " + std::to_string(source) + ", x'00')";
    ASSERT_EQ(SQLITE_OK, database_.runQuery(sql.c_str(), nullptr, nullptr)) << sql;
  }

  size_t rowCount() { return readRows(path()).size(); }

  TempDir dir_;
  CapturedStream out_;
  CapturedStream err_;
  Platform platform_;
  EpgDatabase database_;
};

TEST_F(FeedStoreTest, CommittedFeedIsStoredWhole) {
  std::string message;
  ASSERT_TRUE(beginFeedTransaction(database_, 4, &message));
  addRow("k", 1, 1000, 0);
  addRow("k", 2, 2000, 0);
  EXPECT_EQ(0u, rowCount());  // another connection sees nothing yet
  EXPECT_TRUE(commitFeedTransaction(database_, 4, &message));
  EXPECT_EQ(2u, rowCount());
  printOutputLines(&database_.lines(), platform_.out, platform_.err);
  EXPECT_EQ("BEGIN IMMEDIATE\nCOMMIT\n", out_.text().substr(out_.text().find("BEGIN")));
}

// A reader that holds the database past the busy timeout refuses the
// commit; the feed is rolled back whole and the next feed starts afresh. A
// writer that holds the lock refuses the begin.
TEST_F(FeedStoreTest, RefusedCommitRollsBackAndRefusedBeginLeavesNoTransaction) {
  addRow("old", 9, 500, 0);
  sqlite3* other = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path().c_str(), &other));
  struct Case {
    const char* label;
    const char* otherHolds;  // what the other connection runs first
    bool begins;
  } cases[] = {
      {"reader", "BEGIN; SELECT count(*) FROM epgcache;", true},
      {"writer", "BEGIN IMMEDIATE;", false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, c.otherHolds, nullptr, nullptr, nullptr)) << c.label;
    std::string message;
    EXPECT_EQ(c.begins, beginFeedTransaction(database_, 0, &message)) << c.label;
    if (c.begins) {
      addRow("k", 1, 1000, 0);
      EXPECT_FALSE(commitFeedTransaction(database_, 0, &message)) << c.label;
    }
    EXPECT_EQ("database is locked", message) << c.label;
    EXPECT_NE(0, sqlite3_get_autocommit(database_.connection())) << c.label;
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr)) << c.label;
    EXPECT_EQ(1u, rowCount()) << c.label;  // only the row from before

    ASSERT_TRUE(beginFeedTransaction(database_, 0, &message)) << c.label;
    addRow("k", 2, 2000, 0);
    ASSERT_TRUE(commitFeedTransaction(database_, 0, &message)) << c.label;
    EXPECT_EQ(2u, rowCount()) << c.label;
    ASSERT_EQ(SQLITE_OK, database_.runQuery("DELETE FROM epgcache WHERE serviceKey='k'", nullptr,
                                            nullptr));
  }
  sqlite3_close(other);
}

// A failure of the storage loses the whole feed at once: its transaction is
// rolled back, its end reports SQLite's reason, and the next feed starts
// afresh. A failure of one programme's own (a second event at the same
// start) leaves the feed going.
TEST_F(FeedStoreTest, FullDiskLosesTheWholeFeed) {
  addRow("old", 9, 500, 0);
  std::string message;
  ASSERT_TRUE(beginFeedTransaction(database_, 4, &message));
  addRow("k", 1, 1000, 0);
  EXPECT_EQ(SQLITE_CONSTRAINT,
            database_.runQuery("INSERT INTO epgcache VALUES ('k', 2, 400, 1000, 0, x'00')",
                               nullptr, nullptr));
  EXPECT_FALSE(loseFeedOnStorageFault(database_, 4));
  EXPECT_FALSE(isFeedLost(database_));

  // No page more than the file has now: a disk that is full.
  ASSERT_EQ(SQLITE_OK, database_.runQuery("PRAGMA max_page_count = 1", nullptr, nullptr));
  int result = SQLITE_OK;
  for (int id = 10; id < 1000 && result == SQLITE_OK; ++id) {
    std::string sql = "INSERT INTO epgcache VALUES ('k', " + std::to_string(id) + ", " +
                      std::to_string(id * 1000) + ", " + std::to_string(id * 1000 + 600) +
                      ", 0, zeroblob(1000))";
    result = database_.runQuery(sql.c_str(), nullptr, nullptr);
  }
  ASSERT_EQ(SQLITE_FULL, result);
  EXPECT_TRUE(loseFeedOnStorageFault(database_, 4));
  EXPECT_TRUE(isFeedLost(database_));
  // Rolled back: by SQLite itself here, else by the feed store.
  EXPECT_NE(0, sqlite3_get_autocommit(database_.connection()));
  EXPECT_EQ(1u, rowCount());  // only the row from before the feed
  EXPECT_FALSE(commitFeedTransaction(database_, 4, &message));
  EXPECT_EQ("database or disk is full", message);

  ASSERT_EQ(SQLITE_OK, database_.runQuery("PRAGMA max_page_count = 1000000", nullptr, nullptr));
  ASSERT_TRUE(beginFeedTransaction(database_, 0, &message));
  EXPECT_FALSE(isFeedLost(database_));
  addRow("k", 1, 1000, 0);
  EXPECT_TRUE(commitFeedTransaction(database_, 0, &message)) << message;
  EXPECT_EQ(2u, rowCount());
}

// The limit is a column value as the writer makes the columns: the
// receiver's clock, the zone's summer offset in summer.
TEST(EndedBeforeColumnValue, ReceiverClockAsTheColumnsHoldIt) {
  const Instant march = 1710270000;  // 2024-03-12 19:00:00 UTC
  const Instant july = 1721044800;   // 2024-07-15 12:00:00 UTC
  struct Case {
    Instant runStart;
    long hours;
    const char* clock;
    long value;
  } cases[] = {
      {march, 24, "+01:00", 1710270000 - 86400 + 3600},
      {march, 24, "-05:30", 1710270000 - 86400 - 19800},
      {march, 1, "+00:00", 1710270000 - 3600},
      {march, 0, "+02:00", 1710270000 + 7200},
      {march, 24, "Europe/Stockholm", 1710270000 - 86400 + 3600},
      {july, 24, "Europe/Stockholm", 1721044800 - 86400 + 7200},
      {july, 24, "CET-1CEST,M3.5.0,M10.5.0/3", 1721044800 - 86400 + 7200},
      // Beyond the columns' range: nothing to compare with.
      {march, 24L * 366 * 200, "+01:00", -1},
      {2240000000, 1, "+01:00", -1},
      {march, LONG_MAX, "+01:00", -1},
  };
  for (const Case& c : cases) {
    TimeZone clock;
    ASSERT_TRUE(parseTimeZone(c.clock, &clock)) << c.clock;
    EXPECT_EQ(c.value, endedBeforeColumnValue(c.runStart, c.hours, clock))
        << c.runStart << " " << c.hours << " " << c.clock;
  }
}

// A keephours delete that fails loses the feed, whatever the failure (here
// a trigger refuses it, which is no failure of the storage): stored over
// the ended events, the feed would keep the guide it was to clear. The feed
// is rolled back and its end reports why; the next feed starts afresh.
TEST_F(FeedStoreTest, AFailedDeleteOfEndedEventsLosesTheFeed) {
  addRow("k", 1, 999, 0);
  addRow("k", 2, 5000, 0);
  ASSERT_EQ("", execSql(path(), "CREATE TRIGGER refuse BEFORE DELETE ON epgcache "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  std::string message;
  ASSERT_TRUE(beginFeedTransaction(database_, 0, &message));
  addRow("k", 3, 6000, 0);
  long removed = -1;
  EXPECT_EQ(SQLITE_CONSTRAINT, removeEndedEvents(database_, "k", 1000, 0, &removed));
  EXPECT_EQ(0, removed);
  EXPECT_TRUE(isFeedLost(database_));
  EXPECT_NE(0, sqlite3_get_autocommit(database_.connection()));  // rolled back
  EXPECT_FALSE(commitFeedTransaction(database_, 0, &message));
  EXPECT_EQ("refused", message);
  EXPECT_EQ(2u, rowCount());  // the rows from before, and none of the feed's

  ASSERT_TRUE(beginFeedTransaction(database_, 0, &message));
  EXPECT_FALSE(isFeedLost(database_));
  addRow("k", 3, 6000, 0);
  EXPECT_TRUE(commitFeedTransaction(database_, 0, &message)) << message;
  EXPECT_EQ(3u, rowCount());
}

TEST_F(FeedStoreTest, RemovesOnlyTheServicesEndedEventsOfSourceZero) {
  addRow("k", 1, 999, 0);    // ended before the limit: removed
  addRow("k", 2, 1000, 0);   // ends at the limit: kept
  addRow("k", 3, 5000, 0);   // later: kept
  addRow("k", 4, 500, 1);    // Enigma's own: kept
  addRow("other", 5, 500, 0);
  long removed = -1;
  EXPECT_EQ(SQLITE_DONE, removeEndedEvents(database_, "k", 1000, 0, &removed));
  EXPECT_EQ(1, removed);
  std::vector<std::string> ids;
  for (const StoredRow& row : readRows(path())) {
    ids.push_back(row.serviceKey + ":" + std::to_string(row.eventId));
  }
  EXPECT_EQ(std::vector<std::string>({"k:4", "k:2", "k:3", "other:5"}), ids);
}

}  // namespace
