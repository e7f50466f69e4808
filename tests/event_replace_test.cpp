#include "epgdb/event_replace.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "epg_rows.h"
#include "epgdb/event_record.h"
#include "test_support.h"

namespace {

// Programmes stored through insertEvent with settings.replace, as a run with
// <replace>yes</replace> stores them, over the events already there.
class ReplaceTest : public ::testing::Test {
 protected:
  ReplaceTest() : platform_(testPlatform(dir_, out_.stream(), err_.stream())) {
  }

  // "HHMM-HHMM Name" on 2024-03-12, service k unless given.
  void store(const std::string& programme, bool replace, EventTally* tally,
             const std::string& key = "k") {
    Programme p;
    setGuideTimes(&p, "20240312" + programme.substr(0, 4) + "00",
                  "20240312" + programme.substr(5, 4) + "00");
    p.name = programme.substr(10) + "\n";
    p.shortText = "Kort.";
    p.longText = "Lang\n";
    p.serviceKey = key;
    settings_.replace = replace;
    EXPECT_NE(EventOutcome::kFailed, insertEvent(database_, settings_, platform_, p, tally).outcome)
        << programme;
  }

  // A new epg.db, with the random draws of the event ids starting over from
  // the same list in every case (0x7F once it is used up). Returns whether
  // it opened.
  bool openNewDatabase() {
    remove(dir_.file("epg.db").c_str());
    if (!database_.open(dir_.file("epg.db"), false, 0)) return false;
    printOutputLines(&database_.lines(), platform_.out, platform_.err);
    draws_ = {0, 1, 0, 2, 0, 5};
    platform_.drawRandom = [this] {
      int value = draws_.empty() ? 0x7F : draws_.front();
      if (!draws_.empty()) draws_.pop_front();
      return value;
    };
    return true;
  }

  // Each row as "key HHMM-HHMM source id".
  std::vector<std::string> rows() {
    std::vector<std::string> result;
    for (const StoredRow& row : readRows(dir_.file("epg.db"))) {
      char clock[32];
      snprintf(clock, sizeof(clock), "%02ld%02ld-%02ld%02ld", row.startTime / 3600 % 24,
               row.startTime / 60 % 60, row.stopTime / 3600 % 24, row.stopTime / 60 % 60);
      result.push_back(row.serviceKey + " " + clock + " " + std::to_string(row.source) + " " +
                       std::to_string(row.eventId));
    }
    return result;
  }

  TempDir dir_;
  CapturedStream out_;
  CapturedStream err_;
  Platform platform_;
  EpgDatabase database_;
  EventSettings settings_;
  std::deque<int> draws_;  // the random numbers the event ids are drawn from
};

// Before each case: k 20:00-21:00 News (event id 1) and 21:00-22:00 Kvall
// (2) written by this program, Enigma's own event of k 20:30-21:30 (3,
// source 1) and News of another service (4). A new event gets id 5.
TEST_F(ReplaceTest, ChangedProgrammeReplacesOnlyTheEventsItOverlaps) {
  struct Case {
    const char* label;
    const char* programme;
    std::vector<std::string> rows;
    long stored, already, replaced;
  } cases[] = {
      {"identical: kept as it is", "2000-2100 News",
       {"k 2000-2100 0 1", "k 2030-2130 1 3", "k 2100-2200 0 2", "other 2000-2100 0 4"}, 0, 1, 0},
      {"renamed", "2000-2100 Sport",
       {"k 2000-2100 0 5", "k 2030-2130 1 3", "k 2100-2200 0 2", "other 2000-2100 0 4"}, 1, 0, 1},
      {"moved by 10 minutes", "2010-2110 News",
       {"k 2010-2110 0 5", "k 2030-2130 1 3", "other 2000-2100 0 4"}, 1, 0, 2},
      {"stop moved", "2000-2050 News",
       {"k 2000-2050 0 5", "k 2030-2130 1 3", "k 2100-2200 0 2", "other 2000-2100 0 4"}, 1, 0, 1},
      {"after the others: nothing touched", "2200-2300 Natt",
       {"k 2000-2100 0 1", "k 2030-2130 1 3", "k 2100-2200 0 2", "k 2200-2300 0 5",
        "other 2000-2100 0 4"},
       1, 0, 0},
      {"spanning two", "1930-2230 Film",
       {"k 1930-2230 0 5", "k 2030-2130 1 3", "other 2000-2100 0 4"}, 1, 0, 2},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(openNewDatabase());
    EventTally before;
    store("2000-2100 News", false, &before);
    store("2100-2200 Kvall", false, &before);
    ASSERT_EQ(2, before.stored);
    // 20:30 and 21:30 of 2024-03-12 UTC.
    ASSERT_EQ(SQLITE_OK, database_.runQuery("INSERT INTO epgcache VALUES ('k', 3, 1710275400, "
                                            "1710279000, 1, x'00'), ('other', 4, 1710273600, "
                                            "1710277200, 0, x'00')",
                                            nullptr, nullptr));
    EventTally tally;
    store(c.programme, true, &tally);
    EXPECT_EQ(c.rows, rows()) << c.label;
    EXPECT_EQ(c.stored, tally.stored) << c.label;
    EXPECT_EQ(c.already, tally.alreadyStored) << c.label;
    EXPECT_EQ(c.replaced, tally.replaced) << c.label;
    EXPECT_EQ(0, tally.notStored) << c.label;
    database_.close();
  }
}

// At debug level 2 each replaced event is named as its record holds the
// name, in either text coding, and its line ended; a record that does not
// decode (another writer's) names none.
TEST_F(ReplaceTest, NamesEachReplacedEvent) {
  for (TextCoding coding : {TextCoding::kSingleByte, TextCoding::kUtf8}) {
    const std::string label = coding == TextCoding::kUtf8 ? "utf-8" : "single byte";
    ASSERT_TRUE(openNewDatabase());
    settings_.textCoding = coding;
    settings_.debugLevel = 0;
    EventTally tally;
    store("2000-2100 News", false, &tally);
    store("2100-2200 Sm\xC3\xB6rg\xC3\xA5s", false, &tally);
    // 22:00-23:00 of 2024-03-12 UTC, source 0, a record of one byte.
    ASSERT_EQ(SQLITE_OK, database_.runQuery("INSERT INTO epgcache VALUES ('k', 9, 1710280800, "
                                            "1710284400, 0, x'00')",
                                            nullptr, nullptr));
    const size_t seen = out_.text().size();
    settings_.debugLevel = 2;
    store("1930-2330 Film", true, &tally);
    printOutputLines(&database_.lines(), platform_.out, platform_.err);
    const std::string name =
        coding == TextCoding::kUtf8 ? "Sm\xC3\xB6rg\xC3\xA5s" : "Sm\xF6rg\xE5s";
    // The store gives each name a line end, which the record holds as a blank.
    EXPECT_EQ("Replacing event 1: News \nReplacing event 2: " + name + " \nReplacing event 9: \n",
              out_.text().substr(seen))
        << label;
    EXPECT_EQ(3, tally.replaced) << label;
    database_.close();
  }
}

}  // namespace
