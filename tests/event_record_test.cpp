#include "epgdb/event_record.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "epg_rows.h"
#include "epgdb/feed_store.h"
#include "epgdb/service_guide.h"
#include "epgdb/statement_text.h"
#include "epgdb/time_zone.h"
#include "test_support.h"

namespace {

// An epg.db in a temporary directory with the schema, and the calls needed
// to store programmes in it.
class InsertEventTest : public ::testing::Test {
 protected:
  InsertEventTest() : platform_(testPlatform(dir_, out_.stream(), err_.stream())) {
    platform_.drawRandom = [this] {
      if (draws_.empty()) return next_++;
      int value = draws_.front();
      draws_.pop_front();
      return value;
    };
  }

  void openDatabase(bool withSchema = true) {
    ASSERT_TRUE(database_.open(path(), false, 0));
    // Without table epgcache every statement on it fails.
    if (!withSchema) {
      ASSERT_EQ(SQLITE_OK, database_.runQuery("DROP TABLE epgcache", nullptr, nullptr));
    }
    output();  // the schema message
  }

  EventResult insert(const std::string& key, const std::string& start, const std::string& stop,
             const std::string& name = "News", const std::string& shortText = "Hi.",
             const std::string& longText = "Abc") {
    Programme programme;
    setGuideTimes(&programme, start, stop, feedZone_);
    programme.name = name;
    programme.shortText = shortText;
    programme.longText = longText;
    programme.serviceKey = key;
    return insertEvent(database_, settings_, platform_, programme);
  }

  // Output written since the last call.
  std::string output() {
    // What the calls gave back is printed as the run prints it.
    printOutputLines(&database_.lines(), platform_.out, platform_.err);
    std::string all = out_.text();
    std::string fresh = all.substr(seen_);
    seen_ = all.size();
    return fresh;
  }

  std::string path() const { return dir_.file("epg.db"); }

  TempDir dir_;
  CapturedStream out_;
  CapturedStream err_;
  Platform platform_;
  EpgDatabase database_;
  EventSettings settings_;
  TimeZone feedZone_;  // of the guide times `insert` is given: UTC
  std::deque<int> draws_;
  int next_ = 0x0101;
  size_t seen_ = 0;
};

TEST_F(InsertEventTest, StoresTheRowWithUtcBroadcastTimesAndReceiverColumns) {
  struct Case {
    const char* feed;
    const char* receiver;
    const char* start;
    const char* stop;
    const char* dvbStart;
    long startTime, stopTime;
  } cases[] = {
      // The seconds of a time reach the record and the columns.
      {"+01:00", "+01:00", "20240312200045", "20240312213045", "EB DD 19 00 45", 1710273645,
       1710279045},
      {"-05:00", "00:00", "20240312200000", "20240312213000", "EB DE 01 00 00", 1710291600,
       1710297000},
      {"00:00", "", "20240312200000", "20240312213000", "EB DD 20 00 00", 1710273600, 1710279000},
      {"", "-05:00", "20240312200000", "20240312213000", "EB DD 20 00 00", 1710255600,
       1710261000},
      {"+0530", "+01:30", "20240312200000", "20240312213000", "EB DD 14 30 00", 1710259200,
       1710264600},
  };
  openDatabase();
  int key = 0;
  for (const Case& c : cases) {
    std::string label = std::string(c.feed) + " / " + c.receiver;
    feedZone_ = fixedOffsetZone(c.feed);
    settings_.receiverClock = fixedOffsetZone(c.receiver);
    std::string service = "1:0:1:" + std::to_string(++key);
    draws_ = {0x112, 0x34};
    EXPECT_EQ(EventOutcome::kStored, insert(service, c.start, c.stop).outcome) << label;
    std::vector<StoredRow> rows = readRows(path());
    ASSERT_EQ(static_cast<size_t>(key), rows.size()) << label;
    const StoredRow* row = nullptr;
    for (const StoredRow& r : rows) {
      if (r.serviceKey == service) row = &r;
    }
    ASSERT_NE(nullptr, row) << label;
    EXPECT_EQ(0x1234, row->eventId) << label;
    EXPECT_EQ(c.startTime, row->startTime) << label;
    EXPECT_EQ(c.stopTime, row->stopTime) << label;
    EXPECT_EQ(0, row->source) << label;
    CheckedRecord event = checkRecord(row->eitData);
    EXPECT_EQ("", event.problem) << label;
    EXPECT_EQ(0x1234u, event.eventId) << label;
    EXPECT_EQ(c.dvbStart, hexBytes(event.startTime)) << label;
    EXPECT_EQ("01 30 00", hexBytes(event.duration)) << label;
    EXPECT_EQ("News", event.name) << label;
    EXPECT_EQ("Hi.", event.shortText) << label;
    EXPECT_EQ("Abc", event.longText) << label;
  }
  EXPECT_EQ("", output());
}

// A check's shown text (the statement with the key and the time written in)
// must fit its area of kStatementArea bytes: one that is cut is reported with
// what fits and not run, as the echo could never show it, even when nothing
// is echoed. The key goes in as a literal, its quotes doubled, so a key with
// quotes is cut sooner.
TEST_F(InsertEventTest, ACheckWhoseShownTextIsCutIsReported) {
  const std::string before = "SELECT ROWID FROM epgcache WHERE serviceKey='";
  const std::string after = "' AND startTime='1710273600' LIMIT 1";
  const size_t keyRoom = kStatementArea - 1 - before.size() - after.size();  // the longest key that fits
  struct Case {
    std::string key;
    std::string literal;
    bool cut;
  } cases[] = {
      {std::string(keyRoom, 'k'), std::string(keyRoom, 'k'), false},
      {std::string(keyRoom + 1, 'k'), std::string(keyRoom + 1, 'k'), true},
      // Short of the room by two bytes, beyond it by eight once its quotes are doubled.
      {std::string(keyRoom - 12, 'k') + std::string(10, '\''),
       std::string(keyRoom - 12, 'k') + std::string(20, '\''), true},
      {std::string(keyRoom - 2, 'k') + "'", std::string(keyRoom - 2, 'k') + "''", false},
  };
  openDatabase();
  for (const Case& c : cases) {
    EXPECT_EQ(EventOutcome::kStored, insert(c.key, "20240312200000", "20240312213000").outcome)
        << c.key.size();
    const std::string shown = (before + c.literal + after).substr(0, kStatementArea - 1);
    const std::string text = output();
    EXPECT_EQ(c.cut, text.find("SQL ERROR\n" + shown + "\n") != std::string::npos)
        << c.key.size() << "\n" << text.substr(0, 200);
    if (!c.cut) {
      EXPECT_EQ("", text) << c.key.size();
    }
  }
}

// Outside a transaction each programme reads its service's rows anew: at
// debug level 4 that read is the one statement echoed, whichever check finds
// the stored row.
TEST_F(InsertEventTest, SkipsAProgrammeStartingOrEndingWithAStoredOne) {
  struct Case {
    const char* start;
    const char* stop;
  } cases[] = {
      {"20240312200000", "20240312203000"},  // the start check finds it
      {"20240312190000", "20240312213000"},  // the stop check finds it
  };
  openDatabase();
  ASSERT_EQ(EventOutcome::kStored, insert("1:0:1", "20240312200000", "20240312213000").outcome);
  // Another service may have a programme at the same time.
  ASSERT_EQ(EventOutcome::kStored, insert("1:0:2", "20240312200000", "20240312213000").outcome);
  output();
  settings_.debugLevel = 4;
  for (const Case& c : cases) {
    const EventResult result = insert("1:0:1", c.start, c.stop);
    EXPECT_EQ(EventOutcome::kAlreadyStored, result.outcome) << c.start;
    EXPECT_EQ("", result.message) << c.start;
    EXPECT_EQ(std::string(kServiceGuideStatement) +
                  "\n--the data allready exist in the database--\n",
              output())
        << c.start;
  }
  settings_.debugLevel = 1;
  EXPECT_EQ(EventOutcome::kAlreadyStored,
            insert("1:0:1", "20240312200000", "20240312203000").outcome);
  EXPECT_EQ("", output());
  EXPECT_EQ(2u, readRows(path()).size());
}

TEST_F(InsertEventTest, DrawsAnotherIdWhenTheServiceUsesTheCandidate) {
  openDatabase();
  draws_ = {0x112, 0x34};
  ASSERT_EQ(EventOutcome::kStored, insert("1:0:1", "20240312200000", "20240312213000").outcome);
  settings_.debugLevel = 2;
  // High byte first; only the low 8 bits of each draw count.
  draws_ = {0x12, 0x34, 0x312, 0x234, 0x00, 0x07};
  ASSERT_EQ(EventOutcome::kStored, insert("1:0:1", "20240312213000", "20240312220000").outcome);
  EXPECT_EQ("--Not unique eventId--\n--Not unique eventId--\n", output());
  std::vector<StoredRow> rows = readRows(path());
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ(0x1234, rows[0].eventId);
  EXPECT_EQ(0x0007, rows[1].eventId);
  EXPECT_EQ(0x0007u, checkRecord(rows[1].eitData).eventId);
}

// The statements are echoed as they run (here the read of the service's
// rows, which answers all three checks); the summary of the stored event is
// the result's message, which the caller prints after them.
TEST_F(InsertEventTest, SaysMoreWithEachDebugLevel) {
  const std::string block =
      "-----------------------------------------\n"
      "Date: 20240312200000\n"
      "Name: News\n"
      "Short: Hi.\n"
      "-----------------------------------------\n";
  const std::string statements = std::string(kServiceGuideStatement) + "\n";
  struct Case {
    int debugLevel;
    std::string notices;
    std::string message;
  } cases[] = {{0, "", ""}, {2, "", ""}, {3, "", block}, {4, statements, block}};
  openDatabase();
  for (const Case& c : cases) {
    execSql(path(), "DELETE FROM epgcache");
    settings_.debugLevel = c.debugLevel;
    draws_ = {0x12, 0x34};
    const EventResult result = insert("1:0:1", "20240312200000", "20240312213000");
    EXPECT_EQ(EventOutcome::kStored, result.outcome) << c.debugLevel;
    EXPECT_EQ(c.notices, output()) << c.debugLevel;
    EXPECT_EQ(c.message, result.message) << c.debugLevel;
  }
}

// Each text the writer gives back, as "out|TEXT" or "err|TEXT".
std::vector<std::string> linesOf(const OutputLines& lines) {
  std::vector<std::string> shown;
  for (const OutputLines::Line& line : lines.lines()) {
    shown.push_back((line.stream == OutputStream::kErr ? "err|" : "out|") + line.text);
  }
  return shown;
}

// The writer prints nothing itself: its echoes and reports come back in the
// connection's lines(), in the order of the steps, and reach the output only
// when the caller prints them. A read of the service that fails is tried
// again by the next check, so each check echoes it.
TEST_F(InsertEventTest, GivesBackItsNoticesInOrderInsteadOfPrinting) {
  openDatabase(false);  // no table epgcache
  settings_.debugLevel = 4;
  draws_ = {0x12, 0x34};
  const size_t printed = out_.text().size();
  EXPECT_EQ(EventOutcome::kFailed, insert("1:0:1", "20240312200000", "20240312213000").outcome);
  EXPECT_EQ(printed, out_.text().size());
  EXPECT_EQ("", err_.text());
  const std::string read = std::string("out|") + kServiceGuideStatement + "\n";
  EXPECT_EQ(std::vector<std::string>(
                {read,
                 "out|SQL ERROR\nSELECT ROWID FROM epgcache WHERE serviceKey='1:0:1' AND "
                 "startTime='1710273600' LIMIT 1\n",
                 read,
                 "out|SQL ERROR\nSELECT ROWID FROM epgcache WHERE serviceKey='1:0:1' AND "
                 "stopTime='1710279000' LIMIT 1\n",
                 read,
                 "out|SQL ERROR\nSELECT ROWID FROM epgcache WHERE eventId='4660' AND "
                 "serviceKey='1:0:1' LIMIT 1\n"}),
            linesOf(database_.lines()));
}

// In a transaction a service's rows are read once, at its first programme:
// that read is the statement debug level 4 shows, not a query per check.
TEST_F(InsertEventTest, EchoesTheReadOfEachServiceOncePerTransaction) {
  openDatabase();
  settings_.debugLevel = 4;
  std::string message;
  ASSERT_TRUE(beginFeedTransaction(database_, 4, &message));
  EXPECT_EQ(EventOutcome::kStored, insert("1:0:1", "20240312200000", "20240312213000").outcome);
  EXPECT_EQ(EventOutcome::kStored, insert("1:0:1", "20240312213000", "20240312220000").outcome);
  EXPECT_EQ(EventOutcome::kAlreadyStored,
            insert("1:0:1", "20240312200000", "20240312210000").outcome);
  EXPECT_EQ(EventOutcome::kStored, insert("1:0:2", "20240312200000", "20240312213000").outcome);
  ASSERT_TRUE(commitFeedTransaction(database_, 4, &message));
  const std::string read = std::string(kServiceGuideStatement) + "\n";
  EXPECT_EQ("BEGIN IMMEDIATE\n" + read + "--the data allready exist in the database--\n" + read +
                "COMMIT\n",
            output());
}

TEST_F(InsertEventTest, QuotesTheServiceKeyInItsChecks) {
  openDatabase();
  ASSERT_EQ(EventOutcome::kStored, insert("1:0:1", "20240312200000", "20240312213000").outcome);
  settings_.debugLevel = 4;
  // Unquoted, this key would make the start check find the row of 1:0:1.
  const std::string key = "x' OR '1'='1";
  ASSERT_EQ(EventOutcome::kStored, insert(key, "20240312200000", "20240312213000").outcome);
  std::string printed = output();
  EXPECT_EQ(std::string::npos, printed.find("SQL ERROR")) << printed;
  // A second programme at the same time is now found through the quoted key.
  ASSERT_EQ(EventOutcome::kAlreadyStored,
            insert(key, "20240312200000", "20240312203000").outcome);
  EXPECT_NE(std::string::npos, output().find("--the data allready exist in the database--"));
  std::vector<StoredRow> rows = readRows(path());
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ(key, rows[1].serviceKey);
  // A check that cannot be decided shows the key as a quoted literal.
  ASSERT_EQ(SQLITE_OK, database_.runQuery("DROP TABLE epgcache", nullptr, nullptr));
  insert(key, "20240312200000", "20240312213000");
  printed = output();
  EXPECT_NE(std::string::npos,
            printed.find("SQL ERROR\nSELECT ROWID FROM epgcache WHERE serviceKey='x'' OR ''1''=''1' "
                         "AND startTime='1710273600' LIMIT 1\n"))
      << printed;
}

TEST_F(InsertEventTest, ReportsFailingStatementsAndTheFailedInsert) {
  const std::string checks =
      "SQL ERROR\n"
      "SELECT ROWID FROM epgcache WHERE serviceKey='1:0:1' AND startTime='1710273600' LIMIT 1\n"
      "SQL ERROR\n"
      "SELECT ROWID FROM epgcache WHERE serviceKey='1:0:1' AND stopTime='1710279000' LIMIT 1\n"
      "SQL ERROR\n"
      "SELECT ROWID FROM epgcache WHERE eventId='4660' AND serviceKey='1:0:1' LIMIT 1\n";
  // Failures are reported whatever the debug level; below level 4 no
  // statement is echoed besides the failed ones. The failed checks are
  // reported as they run, the failed insert in the result.
  openDatabase(false);  // no table epgcache
  for (int debugLevel : {0, 2}) {
    settings_.debugLevel = debugLevel;
    draws_ = {0x12, 0x34};
    const EventResult result = insert("1:0:1", "20240312200000", "20240312213000");
    EXPECT_EQ(EventOutcome::kFailed, result.outcome) << debugLevel;
    EXPECT_EQ(checks, output()) << debugLevel;
    EXPECT_EQ("\nCould not prepare statement.\n", result.message) << debugLevel;
  }
}

TEST_F(InsertEventTest, ReportsAnInsertThatTheDatabaseRefuses) {
  openDatabase();
  ASSERT_EQ("", execSql(path(),
                        "CREATE TRIGGER refuse BEFORE INSERT ON epgcache "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  struct Case {
    const char* name;
    const char* shortText;
    const char* longText;
  } cases[] = {{"News", "Hi.", "Abc"}, {"N\n", "", ""}};
  for (const Case& c : cases) {
    const EventResult result =
        insert("1:0:1", "20240312200000", "20240312213000", c.name, c.shortText, c.longText);
    EXPECT_EQ(EventOutcome::kFailed, result.outcome) << c.name;
    EXPECT_EQ("Could not step (execute) stmt.\n", result.message) << c.name;
    EXPECT_STREQ("refused", database_.errorMessage()) << c.name;
    EXPECT_EQ("", output()) << c.name;
  }
}

// Inside a feed's transaction the checks are decided from each service's
// rows read once and kept as the transaction inserts, replaces and removes:
// every decision must be the one the database gives a programme stored on
// its own, step after step.
TEST_F(InsertEventTest, DecidesAlikeInsideAFeedTransaction) {
  const EventOutcome kStored = EventOutcome::kStored;
  const EventOutcome kAlready = EventOutcome::kAlreadyStored;
  struct Step {
    const char* key;
    const char* start;
    const char* stop;  // null: keephours removes the key's events ended before `start`
    const char* name;
    bool replace;
    std::deque<int> draws;
    EventOutcome outcome;
  } steps[] = {
      {"A", "20240312200000", "20240312210000", "News", false, {0x12, 0x34}, kStored},
      {"A", "20240312200000", "20240312203000", "News", false, {}, kAlready},  // same start
      {"A", "20240312190000", "20240312210000", "News", false, {}, kAlready},  // same stop
      {"B", "20240312200000", "20240312210000", "News", false, {0x12, 0x34}, kStored},
      // The first id drawn is A's own.
      {"A", "20240312210000", "20240312220000", "Film", false, {0x12, 0x34, 0, 7}, kStored},
      // Replaces 20:00-21:00, whose start and stop are then free again.
      {"A", "20240312200000", "20240312204500", "Changed", true, {0x12, 0x34}, kStored},
      {"A", "20240312204500", "20240312210000", "Short", true, {1, 2}, kStored},
      {"A", "20240312220000", nullptr, "", false, {}, kStored},
      {"A", "20240312200000", "20240312204500", "Changed", false, {3, 4}, kStored},
      {"A", "20240312213000", "20240312220000", "Late", false, {}, kAlready},  // Film's stop
  };
  std::vector<std::vector<StoredRow>> rowsOfMode;
  for (bool inTransaction : {false, true}) {
    remove(path().c_str());
    database_.close();
    openDatabase();
    std::string message;
    if (inTransaction) {
      ASSERT_TRUE(beginFeedTransaction(database_, 0, &message)) << message;
    }
    for (const Step& step : steps) {
      const std::string label = std::string(step.key) + " " + step.start + " " +
                                (inTransaction ? "in a transaction" : "alone");
      if (step.stop == nullptr) {
        Programme ended;
        setGuideTimes(&ended, step.start, step.start);
        long removed = 0;
        EXPECT_EQ(SQLITE_DONE, removeEndedEvents(database_, step.key, ended.start, 0, &removed))
            << label;
        EXPECT_EQ(2, removed) << label;
        continue;
      }
      settings_.replace = step.replace;
      draws_ = step.draws;
      EXPECT_EQ(step.outcome, insert(step.key, step.start, step.stop, step.name).outcome) << label;
    }
    if (inTransaction) {
      // A read once, B once, A again after keephours took rows of it: what
      // the transaction itself inserted and deleted was kept, not read again.
      EXPECT_EQ(3, database_.serviceGuides().reads());
      ASSERT_TRUE(commitFeedTransaction(database_, 0, &message)) << message;
    }
    rowsOfMode.push_back(readRows(path()));
  }
  ASSERT_EQ(3u, rowsOfMode[0].size());
  ASSERT_EQ(rowsOfMode[0].size(), rowsOfMode[1].size());
  for (size_t i = 0; i < rowsOfMode[0].size(); ++i) {
    const StoredRow& alone = rowsOfMode[0][i];
    const StoredRow& inTransaction = rowsOfMode[1][i];
    EXPECT_EQ(alone.serviceKey + " " + std::to_string(alone.startTime) + " " +
                  std::to_string(alone.stopTime) + " " + std::to_string(alone.eventId) + " " +
                  hexBytes(alone.eitData),
              inTransaction.serviceKey + " " + std::to_string(inTransaction.startTime) + " " +
                  std::to_string(inTransaction.stopTime) + " " +
                  std::to_string(inTransaction.eventId) + " " + hexBytes(inTransaction.eitData))
        << i;
  }
  EXPECT_EQ(7, rowsOfMode[1][1].eventId);  // Film, after its first draw was taken
}

// A feed lost to one of its own deletes (replace's or keephours', here
// refused by a trigger) is rolled back with what it had stored: what the
// transaction kept of the service must go with it, or the next feed into
// the service would take those programmes for stored and leave them out.
TEST_F(InsertEventTest, ForgetsWhatAFeedLostToAFailedDeleteHadStored) {
  const EventOutcome kStored = EventOutcome::kStored;
  for (const bool replace : {true, false}) {
    const std::string label = replace ? "replace" : "keephours";
    remove(path().c_str());
    database_.close();
    openDatabase();
    settings_.replace = false;
    ASSERT_EQ(kStored, insert("A", "20240312180000", "20240312190000", "Old").outcome);
    ASSERT_EQ(SQLITE_OK, database_.runQuery("CREATE TRIGGER refuse BEFORE DELETE ON epgcache "
                                            "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                                            nullptr, nullptr));
    std::string message;
    ASSERT_TRUE(beginFeedTransaction(database_, 0, &message)) << message;
    EXPECT_EQ(kStored, insert("A", "20240312200000", "20240312210000", "News").outcome) << label;
    EXPECT_EQ(kStored, insert("A", "20240312210000", "20240312220000", "Film").outcome) << label;
    if (replace) {
      // Changes Old, whose delete is refused; the run then loses the feed.
      settings_.replace = true;
      EXPECT_EQ(EventOutcome::kReplaceFailed,
                insert("A", "20240312180000", "20240312190000", "Changed").outcome);
      loseFeed(database_, 0);
    } else {
      Programme ended;
      setGuideTimes(&ended, "20240312193000", "20240312193000");
      long removed = 0;
      EXPECT_NE(SQLITE_DONE, removeEndedEvents(database_, "A", ended.start, 0, &removed));
    }
    ASSERT_TRUE(isFeedLost(database_)) << label;
    EXPECT_EQ(1u, readRows(path()).size()) << label;  // Old alone

    settings_.replace = false;
    ASSERT_TRUE(beginFeedTransaction(database_, 0, &message)) << message;
    EXPECT_EQ(kStored, insert("A", "20240312200000", "20240312210000", "News").outcome) << label;
    EXPECT_EQ(kStored, insert("A", "20240312210000", "20240312220000", "Film").outcome) << label;
    ASSERT_TRUE(commitFeedTransaction(database_, 0, &message)) << message;
    EXPECT_EQ(3u, readRows(path()).size()) << label;
  }
}

TEST_F(InsertEventTest, StoresOnlyDurationsTheRecordCanHold) {
  const char* const kWrongLength =
      "Stop time before start time or 100 hours or more after it, event not stored.\n";
  const char* const kNoLength = "Stop time equal to start time, event not stored.\n";
  const EventOutcome kStored = EventOutcome::kStored;
  const EventOutcome kNone = EventOutcome::kNoLength;
  const EventOutcome kWrong = EventOutcome::kLengthOutOfRange;
  struct Case {
    const char* start;
    const char* stop;
    const char* duration;  // nullptr: not stored
    EventOutcome outcome;
    const char* notice;    // at debug level 2 when not stored
  } cases[] = {
      {"20240312200000", "20240312200001", "00 00 01", kStored, ""},
      {"20240312200000", "20240316235900", "99 59 00", kStored, ""},
      {"20240312200000", "20240316235959", "99 59 59", kStored, ""},
      // An event of no length is never stored: it would take the start of
      // the programme that really begins then.
      {"20240312200000", "20240312200000", nullptr, kNone, kNoLength},
      {"20240312200000", "20240317000000", nullptr, kWrong, kWrongLength},  // 100 hours
      {"20240312200000", "20240412200000", nullptr, kWrong, kWrongLength},
      {"20240312200000", "20240312195959", nullptr, kWrong, kWrongLength},  // a second before
      {"20240312200000", "20240312190000", nullptr, kWrong, kWrongLength},  // an hour before
  };
  openDatabase();
  for (int debugLevel : {0, 2}) {
    settings_.debugLevel = debugLevel;
    for (const Case& c : cases) {
      std::string label = std::string(c.stop) + " debug " + std::to_string(debugLevel);
      execSql(path(), "DELETE FROM epgcache");
      const EventResult result = insert("1:0:1", c.start, c.stop);
      EXPECT_EQ(c.outcome, result.outcome) << label;
      EXPECT_EQ("", output()) << label;
      std::vector<StoredRow> rows = readRows(path());
      if (c.duration != nullptr) {
        ASSERT_EQ(1u, rows.size()) << label;
        EXPECT_EQ(c.duration, hexBytes(checkRecord(rows[0].eitData).duration)) << label;
        EXPECT_EQ("", result.message) << label;
      } else {
        EXPECT_EQ(0u, rows.size()) << label;
        EXPECT_EQ(debugLevel >= 2 ? c.notice : "", result.message) << label;
      }
    }
  }
}

TEST_F(InsertEventTest, SkipsTimesOutsideTheIntegerRange) {
  openDatabase();
  // Whatever the debug level.
  struct Case {
    const char* start;
    const char* stop;
  } cases[] = {{"19000101000000", "20240312213000"}, {"20240312200000", "20400101000000"}};
  for (const Case& c : cases) {
    const EventResult result = insert("1:0:1", c.start, c.stop);
    EXPECT_EQ(EventOutcome::kTimeOutOfRange, result.outcome) << c.start << "-" << c.stop;
    EXPECT_EQ("Missing stop or start time.\n", result.message) << c.start << "-" << c.stop;
  }
  EXPECT_EQ("", output());
  EXPECT_EQ(0u, readRows(path()).size());
}

TEST_F(InsertEventTest, GivesUpOnlyWhenTheServiceHasNoFreeEventId) {
  openDatabase();
  // Every id of service 1:0:1 in use.
  std::string fill =
      "BEGIN;"
      "WITH RECURSIVE ids(id) AS (SELECT 0 UNION ALL SELECT id + 1 FROM ids WHERE id < 65535) "
      "INSERT INTO epgcache SELECT '1:0:1', id, 1000000 + id, 1000001 + id, 0, x'00' FROM ids;"
      "COMMIT;";
  ASSERT_EQ("", execSql(path(), fill));
  const EventResult full = insert("1:0:1", "20240312200000", "20240312213000");
  EXPECT_EQ(EventOutcome::kNoFreeEventId, full.outcome);
  EXPECT_EQ("No free event id left for service 1:0:1, event not stored.\n", full.message);
  EXPECT_EQ("", output());
  EXPECT_EQ(65536u, readRows(path()).size());

  // With one id free, draws that keep hitting used ids still find it.
  ASSERT_EQ("", execSql(path(), "DELETE FROM epgcache WHERE eventId = 40000"));
  platform_.drawRandom = [] { return 7; };
  const EventResult found = insert("1:0:1", "20240312200000", "20240312213000");
  EXPECT_EQ(EventOutcome::kStored, found.outcome);
  EXPECT_EQ("", found.message + output());
  std::vector<StoredRow> rows = readRows(path());
  ASSERT_EQ(65536u, rows.size());
  EXPECT_EQ(40000, rows.back().eventId);
  EXPECT_EQ(1710273600, rows.back().startTime);
}

}  // namespace
