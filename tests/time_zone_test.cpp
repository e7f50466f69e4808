#include "epgdb/time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "epg_rows.h"
#include "epgdb/epg_database.h"
#include "epgdb/event_record.h"
#include "test_support.h"

namespace {

const char kStockholmRule[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// Pins UTC for each test, as the receivers run, and gives the process its
// own zone back afterwards.
class TimeZoneTest : public ::testing::Test {
 protected:
  void SetUp() override { pinTimeZone("UTC"); }

 private:
  SavedTimeZone savedZone_;
};

TimeZone zoneOf(const std::string& text) {
  TimeZone zone;
  EXPECT_TRUE(parseTimeZone(text, &zone)) << text;
  return zone;
}

TEST_F(TimeZoneTest, ReadsOffsetsNamesAndRules) {
  struct Case {
    const char* text;
    bool read;
    const char* kind;  // "offset", "rules" or "" when not read
  } cases[] = {
      {"+01:00", true, "offset"},
      {"-0530", true, "offset"},
      {"00:00", true, "offset"},           // Greenwich, as Enigma writes it
      {"", true, "offset"},                // no offset at all, as before
      {"+x", true, "offset"},              // read by offsetMinutes as ever
      {"Europe/Stockholm", true, "rules"},
      {"America/New_York", true, "rules"},
      {"Asia/Kathmandu", true, "rules"},
      {"UTC", true, "rules"},
      {kStockholmRule, true, "rules"},
      {"<+0545>-5:45", true, "rules"},     // a rule with a quoted name
      {"EST5", true, "rules"},             // a rule without summer time
      {"Europe/Stokholm", false, ""},
      {"europe/stockholm", false, ""},     // names are compared with case
      {"Stockholm", false, ""},
      {"CET-1CEST,M3.5.0", false, ""},     // the end of summer time missing
      {"CET-1CEST,M3.5.0;M10.5.0/3", false, ""},
      {"CET-1CEST,X3.5.0,M10.5.0/3", false, ""},
      {"../../../etc/passwd", false, ""},
      {"Europe/", false, ""},
  };
  for (const Case& c : cases) {
    TimeZone zone;
    zone.offset = "unchanged";
    EXPECT_EQ(c.read, parseTimeZone(c.text, &zone)) << c.text;
    if (!c.read) {
      EXPECT_EQ("unchanged", zone.offset) << c.text;
      EXPECT_FALSE(hasZoneRules(zone)) << c.text;
    } else if (std::string(c.kind) == "offset") {
      EXPECT_EQ(c.text, zone.offset) << c.text;
      EXPECT_FALSE(hasZoneRules(zone)) << c.text;
    } else {
      EXPECT_TRUE(hasZoneRules(zone)) << c.text;
    }
  }
}

TEST_F(TimeZoneTest, GivesTheOffsetAtALocalTime) {
  struct Case {
    const char* zone;
    const char* localTime;
    long minutes;
  } cases[] = {
      {"Europe/Stockholm", "20240115200000", 60},
      {"Europe/Stockholm", "20240715200000", 120},
      // Spring: 02:00-03:00 does not exist; it is read with winter time.
      {"Europe/Stockholm", "20240331015900", 60},
      {"Europe/Stockholm", "20240331020000", 60},
      {"Europe/Stockholm", "20240331023000", 60},
      {"Europe/Stockholm", "20240331030000", 120},
      // Autumn: 02:00-03:00 comes twice; the first time (summer time) counts.
      {"Europe/Stockholm", "20241027015900", 120},
      {"Europe/Stockholm", "20241027023000", 120},
      {"Europe/Stockholm", "20241027030000", 60},
      {"America/New_York", "20240312200000", -240},
      {"America/New_York", "20240115200000", -300},
      {"America/New_York", "20240310023000", -300},  // skipped
      {"America/New_York", "20241103013000", -240},  // repeated
      {"Australia/Sydney", "20240115200000", 660},   // southern summer
      {"Australia/Sydney", "20240715200000", 600},
      {"Asia/Kolkata", "20240715200000", 330},
      {"Asia/Kathmandu", "20240715200000", 345},
      {"<+0545>-5:45", "20240715200000", 345},
      // Fields out of range carry over like a calendar: 31 March 24:30 is
      // 1 April 00:30, month 13 is January of the next year.
      {"Europe/Stockholm", "20240331243000", 120},
      {"Europe/Stockholm", "20241301120000", 60},
      // A fixed offset gives what offsetMinutes gives.
      {"+01:00", "20240715200000", 60},
      {"-0530", "20240715200000", -330},
      {"00:00", "20240715200000", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.minutes, offsetAtLocalTime(zoneOf(c.zone), c.localTime))
        << c.zone << " " << c.localTime;
  }
}

TEST_F(TimeZoneTest, GivesTheOffsetAtAUtcTime) {
  struct Case {
    const char* zone;
    const char* utcTime;
    long minutes;
  } cases[] = {
      {"Europe/Stockholm", "20240331005900", 60},
      {"Europe/Stockholm", "20240331010000", 120},  // the spring change, 01:00 UTC
      {"Europe/Stockholm", "20241027005900", 120},
      {"Europe/Stockholm", "20241027010000", 60},   // the autumn change, 01:00 UTC
      {kStockholmRule, "20240331005900", 60},
      {kStockholmRule, "20240331010000", 120},
      {kStockholmRule, "20241027005900", 120},
      {kStockholmRule, "20241027010000", 60},
      {"America/New_York", "20240310065900", -300},
      {"America/New_York", "20240310070000", -240},
      {"Asia/Kathmandu", "20240101000000", 345},
      {"+02:00", "20240101000000", 120},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.minutes, offsetAtUtcTime(zoneOf(c.zone), c.utcTime)) << c.zone << " " << c.utcTime;
  }
}

// The rule that describes Stockholm since 1996 gives the named zone's offset
// at every quarter hour of the years the receivers fill, change nights and
// all, local and UTC alike.
TEST_F(TimeZoneTest, StockholmsRuleAgreesWithItsName) {
  TimeZone named = zoneOf("Europe/Stockholm");
  TimeZone rule = zoneOf(kStockholmRule);
  char text[16];
  int compared = 0;
  for (int year = 2024; year <= 2030; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= 31; day += (month == 3 || month == 10) ? 1 : 9) {
        for (int minute = 0; minute < 24 * 60; minute += 15) {
          snprintf(text, sizeof(text), "%04d%02d%02d%02d%02d00", year, month, day, minute / 60,
                   minute % 60);
          ASSERT_EQ(offsetAtLocalTime(named, text), offsetAtLocalTime(rule, text)) << text;
          ASSERT_EQ(offsetAtUtcTime(named, text), offsetAtUtcTime(rule, text)) << text;
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 60000);
}

// The whole time step of insertEvent: an epg.db in a temporary directory.
class ZoneInsertTest : public TimeZoneTest {
 protected:
  void SetUp() override {
    TimeZoneTest::SetUp();
    platform_ = testPlatform(dir_, out_.stream(), out_.stream());
    platform_.drawRandom = [] { return 0x12; };
    ASSERT_TRUE(database_.open(dir_.file("epg.db"), false, 0, platform_));
  }
  void TearDown() override {
    database_.close();
    TimeZoneTest::TearDown();
  }

  TempDir dir_;
  CapturedStream out_;
  Platform platform_;
  EpgDatabase database_;
};

// The settings a run makes for a feed zone text and a receiverzone text
// ("" for none: Enigma's +01:00).
EventSettings settingsFor(const std::string& feedText, const std::string& receiverText) {
  EventSettings settings;
  settings.receiverOffset = "+01:00";
  settings.feedTimezone = feedText;
  settings.feedZone = zoneOf(feedText);
  if (!receiverText.empty()) settings.receiverZone = zoneOf(receiverText);
  return settings;
}

TEST_F(ZoneInsertTest, StoresTrueUtcTimesAndLengths) {
  struct Case {
    const char* feed;
    const char* receiver;  // receiverzone, "" for Enigma's +01:00
    const char* start;
    const char* stop;
    const char* dvbStart;  // UTC
    const char* duration;
    long startTime, stopTime;
  } cases[] = {
      // Stockholm in summer and winter.
      {"Europe/Stockholm", "", "20240715200000", "20240715213000", "EC 5A 18 00 00", "01 30 00",
       1721070000, 1721075400},
      {"Europe/Stockholm", "", "20240115200000", "20240115213000", "EB A4 19 00 00", "01 30 00",
       1705348800, 1705354200},
      // The spring night: 01:30 to 03:30 lasts one hour; 02:30 does not
      // exist and is read with winter time (03:30 summer time).
      {"Europe/Stockholm", "", "20240331013000", "20240331033000", "EB F0 00 30 00", "01 00 00",
       1711848600, 1711852200},
      {"Europe/Stockholm", "", "20240331023000", "20240331040000", "EB F0 01 30 00", "00 30 00",
       1711852200, 1711854000},
      // The autumn night: 02:30 comes twice and is read as summer time.
      {"Europe/Stockholm", "", "20241027013000", "20241027023000", "EC C1 23 30 00", "01 00 00",
       1729989000, 1729992600},
      {"Europe/Stockholm", "", "20241027023000", "20241027033000", "EC C2 00 30 00", "02 00 00",
       1729992600, 1729999800},
      // The rule equal to Stockholm's gives the same rows.
      {kStockholmRule, "", "20240715200000", "20240715213000", "EC 5A 18 00 00", "01 30 00",
       1721070000, 1721075400},
      {kStockholmRule, "", "20240331023000", "20240331040000", "EB F0 01 30 00", "00 30 00",
       1711852200, 1711854000},
      {kStockholmRule, "", "20241027023000", "20241027033000", "EC C2 00 30 00", "02 00 00",
       1729992600, 1729999800},
      {"America/New_York", "", "20240312200000", "20240312213000", "EB DE 00 00 00", "01 30 00",
       1710291600, 1710297000},
      {"Australia/Sydney", "", "20240115200000", "20240115213000", "EB A4 09 00 00", "01 30 00",
       1705312800, 1705318200},
      {"Asia/Kolkata", "", "20240312200000", "20240312213000", "EB DD 14 30 00", "01 30 00",
       1710257400, 1710262800},
      {"Asia/Kathmandu", "", "20240312200000", "20240312213000", "EB DD 14 15 00", "01 30 00",
       1710256500, 1710261900},
      // An offset stays what it was: one hour off in summer, two-hour
      // programme on the spring night.
      {"+01:00", "", "20240715200000", "20240715213000", "EC 5A 19 00 00", "01 30 00", 1721073600,
       1721079000},
      {"+01:00", "", "20240331013000", "20240331033000", "EB F0 00 30 00", "02 00 00", 1711848600,
       1711855800},
      // A receiverzone: the columns follow the receiver's clock at each
      // event's own instant, start and stop each on its own.
      {"Europe/Stockholm", "Europe/Stockholm", "20240331013000", "20240331033000",
       "EB F0 00 30 00", "01 00 00", 1711848600, 1711855800},
      {"Europe/Stockholm", "Europe/Stockholm", "20241027013000", "20241027033000",
       "EC C1 23 30 00", "03 00 00", 1729992600, 1729999800},
      {"America/New_York", kStockholmRule, "20240312200000", "20240312213000", "EB DE 00 00 00",
       "01 30 00", 1710291600, 1710297000},
  };
  int key = 0;
  for (const Case& c : cases) {
    std::string label = std::string(c.feed) + " / " + c.receiver + " " + c.start;
    std::string service = "1:0:1:" + std::to_string(++key);
    Programme programme;
    programme.start = c.start;
    programme.stop = c.stop;
    programme.name = "News";
    programme.serviceKey = service;
    EXPECT_EQ(0, insertEvent(database_, settingsFor(c.feed, c.receiver), platform_, programme))
        << label;
    const StoredRow* row = nullptr;
    std::vector<StoredRow> rows = readRows(dir_.file("epg.db"));
    for (const StoredRow& r : rows) {
      if (r.serviceKey == service) row = &r;
    }
    ASSERT_NE(nullptr, row) << label;
    CheckedRecord event = checkRecord(row->eitData);
    EXPECT_EQ("", event.problem) << label;
    EXPECT_EQ(c.dvbStart, hexBytes(event.startTime)) << label;
    EXPECT_EQ(c.duration, hexBytes(event.duration)) << label;
    EXPECT_EQ(c.startTime, row->startTime) << label;
    EXPECT_EQ(c.stopTime, row->stopTime) << label;
  }
}

// An offset text read into a zone stores what the offset text alone stored
// before zones existed, row for row, also in a process zone with summer time.
// (That zone's own change nights are left out: there the C library reads a
// repeated hour by what earlier calls met, with or without zones.)
TEST_F(ZoneInsertTest, OffsetZonesStoreTodaysRows) {
  struct Times {
    const char* start;
    const char* stop;
  } times[] = {
      {"20240331013000", "20240331033000"}, {"20240331023000", "20240331040000"},
      {"20241027023000", "20241027033000"}, {"20241027013000", "20241027023000"},
      {"20240715200000", "20240715213000"}, {"2024071520", "202407152130"},
      {"20241301250000", "20241301260000"},
  };
  for (const char* processZone : {"UTC", "America/New_York"}) {
    pinTimeZone(processZone);
    for (const char* offset : {"+01:00", "-05:30", "00:00", ""}) {
      for (const Times& t : times) {
        std::string label = std::string(processZone) + " " + offset + " " + t.start;
        Programme programme;
        programme.start = t.start;
        programme.stop = t.stop;
        programme.name = "News";
        EventSettings before;
        before.receiverOffset = "+01:00";
        before.feedTimezone = offset;
        programme.serviceKey = "before " + label;
        EXPECT_EQ(0, insertEvent(database_, before, platform_, programme)) << label;
        programme.serviceKey = "zone " + label;
        EXPECT_EQ(0, insertEvent(database_, settingsFor(offset, ""), platform_, programme))
            << label;
      }
    }
  }
  std::vector<StoredRow> rows = readRows(dir_.file("epg.db"));
  int pairs = 0;
  for (const StoredRow& before : rows) {
    if (before.serviceKey.compare(0, 7, "before ") != 0) continue;
    std::string label = before.serviceKey.substr(7);
    for (const StoredRow& zone : rows) {
      if (zone.serviceKey != "zone " + label) continue;
      EXPECT_EQ(before.startTime, zone.startTime) << label;
      EXPECT_EQ(before.stopTime, zone.stopTime) << label;
      EXPECT_EQ(hexBytes(before.eitData), hexBytes(zone.eitData)) << label;
      ++pairs;
    }
  }
  EXPECT_EQ(2 * 4 * 7, pairs);
}

}  // namespace
