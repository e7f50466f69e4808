#include "run/pass_routing.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "epg_rows.h"
#include "epgdb/feed_store.h"
#include "run/pass_report.h"
#include "test_support.h"

namespace {

// A document of channel a.se read for one feed and stored into an epg.db in
// a temporary directory through the store step and the event writer.
class PassRoutingTest : public ::testing::Test {
 protected:
  PassRoutingTest() : platform_(testPlatform(dir_, out_.stream(), err_.stream())) {
    platform_.drawRandom = [this] { return ++draws_; };
    EXPECT_TRUE(database_.open(dir_.file("epg.db"), false, 0));
    printOutputLines(&database_.lines(), platform_.out, platform_.err);
    feed_.name = "A";
    feed_.skey = "1:0:1:";
    feed_.channel = "a.se";
    PlannedMember planned;
    planned.feed = &feed_;
    planned.name = feed_.name;
    member_.reset(new PassMember(planned));
    member_->windowStart = std::numeric_limits<Instant>::min();
    member_->windowEnd = std::numeric_limits<Instant>::max();
    run_.database = &database_;
    run_.platform = &platform_;
  }

  StoreRun storeRun() const {
    StoreRun store;
    store.database = &database_;
    store.out = platform_.out;
    store.err = platform_.err;
    return store;
  }

  // Reads `document` with `settings` in one transaction; returns whether it
  // was read whole, with the feed's line in *line.
  bool read(EventSettings settings, StoreStep* step, EventTally* tally, std::string* line) {
    member_->eventSettings = settings;
    run_.debugLevel = settings.debugLevel;
    const std::vector<PassMember*> members = {member_.get()};
    std::unordered_map<std::string, std::string> names;
    PassReading reading(members, run_, step, &names);
    XmltvReadStats stats;
    std::string problem;
    const bool whole = reading.read(dir_.file("guide.xml"), "", "", &stats, &problem);
    *tally = member_->outcome.tally;
    *line = feedLine(*member_, whole, problem);
    return whole;
  }

  // Stores `document` with `settings`: one transaction, committed.
  bool store(const std::string& document, const EventSettings& settings, EventTally* tally,
             std::string* line) {
    writeFile(dir_.file("guide.xml"), document);
    StoreStep step(storeRun(), {StoredFeed{"A", &member_->outcome.tally}});
    EXPECT_TRUE(step.begin());
    const bool whole = read(settings, &step, tally, line);
    step.finish();
    database_.close();
    return whole;
  }

  std::vector<StoredRow> rows() { return readRows(dir_.file("epg.db")); }

  TempDir dir_;
  CapturedStream out_, err_;
  Platform platform_;
  int draws_ = 0;
  mutable EpgDatabase database_;
  FeedSettings feed_;
  std::unique_ptr<PassMember> member_;
  XmltvPassRun run_;
};

TEST_F(PassRoutingTest, StoresThroughTheEventWriter) {
  EventSettings settings;
  settings.receiverClock = fixedOffsetZone("+01:00");
  EventTally tally;
  std::string line;
  const bool whole =
      store("<tv><programme start=\"20240312060000 +0100\" stop=\"20240312063000 +0100\" "
            "channel=\"a.se\"><title>Nyheter</title><desc>Dagens.</desc></programme>"
            "<programme start=\"20240312063000 +0100\" stop=\"20240312070000 +0100\" "
            "channel=\"a.se\"><title>Sport</title></programme></tv>",
            settings, &tally, &line);
  EXPECT_TRUE(whole);
  EXPECT_EQ(2, tally.read);
  EXPECT_EQ(0, tally.notStored);
  EXPECT_EQ(2, tally.stored);
  // The feed's line comes back for the run to print.
  EXPECT_EQ("XMLTV A: 2 programmes of a.se in the days\n", line);
  EXPECT_EQ(std::string::npos, out_.text().find("XMLTV")) << out_.text();
  std::vector<StoredRow> rows = this->rows();
  ASSERT_EQ(2u, rows.size());
  // eitData in UTC (05:00), the integer columns in the receiver's zone.
  EXPECT_EQ(1710219600L + 3600, rows[0].startTime);
  EXPECT_EQ(1710221400L + 3600, rows[0].stopTime);
  CheckedRecord record = checkRecord(rows[0].eitData);
  EXPECT_EQ("", record.problem);
  EXPECT_EQ("05 00 00", hexBytes(reinterpret_cast<const unsigned char*>(record.startTime.data()) + 2, 3));
  EXPECT_EQ("00 30 00", hexBytes(reinterpret_cast<const unsigned char*>(record.duration.data()), 3));
  EXPECT_EQ("Nyheter", record.name);
  EXPECT_EQ("Dagens.", record.longText);
}

// XMLTV times keep their seconds: a programme of one second is its own
// event and does not take the start of the one after it, one of no length
// is never stored, and the debug summary of each event keeps its lines.
TEST_F(PassRoutingTest, SecondsAreKeptAndEmptyProgrammesLeftOut) {
  EventSettings settings;
  settings.debugLevel = 3;
  EventTally tally;
  std::string line;
  EXPECT_TRUE(store("<tv><programme start=\"20240312113100 +0000\" stop=\"20240312113101 +0000\" "
                    "channel=\"a.se\"><title>Jingle</title></programme>"
                    "<programme start=\"20240312113101 +0000\" stop=\"20240312120000 +0000\" "
                    "channel=\"a.se\"><title>Nyheter</title></programme>"
                    "<programme start=\"20240312120000 +0000\" stop=\"20240312120000 +0000\" "
                    "channel=\"a.se\"><title>Tomt</title></programme></tv>",
                    settings, &tally, &line));
  EXPECT_EQ(3, tally.read);
  EXPECT_EQ(2, tally.stored);
  EXPECT_EQ(1, tally.notStored);
  const std::string text = out_.text();
  EXPECT_NE(std::string::npos, text.find("Date: 20240312113101\nName: Nyheter\n")) << text;
  EXPECT_NE(std::string::npos,
            text.find("Stop time equal to start time, event not stored.\n")) << text;
  std::vector<StoredRow> rows = this->rows();
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ(1710243060, rows[0].startTime);
  EXPECT_EQ(1710243061, rows[0].stopTime);
  EXPECT_EQ(1710243061, rows[1].startTime);
  CheckedRecord jingle = checkRecord(rows[0].eitData);
  CheckedRecord news = checkRecord(rows[1].eitData);
  EXPECT_EQ("EB DD 11 31 00", hexBytes(jingle.startTime));
  EXPECT_EQ("00 00 01", hexBytes(jingle.duration));
  EXPECT_EQ("EB DD 11 31 01", hexBytes(news.startTime));
  EXPECT_EQ("00 28 59", hexBytes(news.duration));
}

// A full disk loses the feed at its first failed insert: the programmes
// after it are counted, not tried, and nothing of the feed stays.
TEST_F(PassRoutingTest, AFullDiskLosesTheFeedAtItsFirstFailure) {
  std::string guide = "<tv>";
  for (int hour = 10; hour < 16; ++hour) {
    const std::string at = "20240312" + std::to_string(hour);
    guide += "<programme start=\"" + at + "0000 +0000\" stop=\"" + at + "3000 +0000\" " +
             "channel=\"a.se\"><title>Nyheter</title><desc>" + std::string(2000, 'x') +
             "</desc></programme>";
  }
  writeFile(dir_.file("guide.xml"), guide + "</tv>");
  std::string message;
  StoreStep step(storeRun(), {StoredFeed{"A", &member_->outcome.tally}});
  ASSERT_TRUE(step.begin());
  // No page more than the file has now: a disk that is full.
  ASSERT_EQ(SQLITE_OK, database_.runQuery("PRAGMA max_page_count = 1", nullptr, nullptr));
  EventTally tally;
  std::string line;
  EXPECT_TRUE(read(EventSettings(), &step, &tally, &line));
  EXPECT_EQ(6, tally.read);
  EXPECT_EQ(1, tally.notStored);
  EXPECT_LT(tally.stored, 5);
  const std::string text = out_.text();
  const size_t report = text.find("database or disk is full\nA\n");
  EXPECT_NE(std::string::npos, report) << text;
  EXPECT_EQ(std::string::npos, text.find("database or disk is full", report + 1)) << text;
  EXPECT_FALSE(commitFeedTransaction(database_, 0, &message));
  EXPECT_EQ("database or disk is full", message);
  database_.close();
  EXPECT_TRUE(rows().empty());
}

}  // namespace
