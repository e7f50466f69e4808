#include "epgdb/time_zone.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "epg_rows.h"
#include "epgdb/epg_database.h"
#include "epgdb/event_record.h"
#include "guide/listing.h"
#include "test_support.h"

namespace {

const char kStockholmRule[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// Zone conversions never ask the box's own zone: each test runs in
// whatever zone the process has (the suite runs under several).
class TimeZoneTest : public ::testing::Test {};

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

// The instant of a reading of the zone's clock, given here as the zone's
// offset then (instant = reading - offset).
TEST_F(TimeZoneTest, ReadsOffsetsAsSignedMinutes) {
  struct Case {
    const char* text;
    long minutes;
  } cases[] = {
      {"+01:00", 60}, {"-05:00", -300}, {"00:00", 0},   {"", 0},       {"+05:30", 330},
      {"-0530", -330}, {"+0100", 60},   {"+01.30", 90}, {"+1", 60},    {"+", 0},
      {"x01:00", 0},  {"01:00", 0},     {"-00:45", -45}, {"+12:00", 720},
  };
  for (const Case& c : cases) EXPECT_EQ(c.minutes, offsetMinutes(c.text)) << c.text;
}

// One reader of offset texts, strict as XMLTV times are written, loose as
// the configuration's are: what each reads, and as how many minutes ("-"
// where it refuses the text).
TEST_F(TimeZoneTest, ReadsOffsetTextsStrictlyOrLoosely) {
  struct Case {
    const char* text;
    const char* strict;
    const char* loose;
  } cases[] = {
      // Valid in both forms; any two digits of hours, minutes up to 59.
      {"+0100", "60", "60"},        {"-0530", "-330", "-330"},  {"+0000", "0", "0"},
      {"-0000", "0", "0"},          {"+9959", "5999", "5999"},  {"+1400", "840", "840"},
      {"-1200", "-720", "-720"},
      // Loose only: a separator, missing digits, minutes past 59, trailing text.
      {"+01:00", "-", "60"},        {"-05:30", "-", "-330"},    {"+05.30", "-", "330"},
      {"+1", "-", "60"},            {"+01", "-", "60"},         {"+010", "-", "60"},
      {"+", "-", "0"},              {"-", "-", "0"},            {"+0160", "-", "120"},
      {"+01000", "-", "60"},        {"+0100 CET", "-", "60"},   {"+01a0", "-", "60"},
      {"+ab00", "-", "0"},          {"+0x10", "-", "10"},
      // Refused by both: no sign first.
      {"", "-", "-"},               {"0100", "-", "-"},         {" +0100", "-", "-"},
      {"UTC", "-", "-"},            {"x01:00", "-", "-"},
  };
  for (const Case& c : cases) {
    for (OffsetForm form : {OffsetForm::kStrict, OffsetForm::kLoose}) {
      const bool strict = form == OffsetForm::kStrict;
      long minutes = 12345;
      const bool read = readOffsetMinutes(c.text, form, &minutes);
      EXPECT_EQ(strict ? c.strict : c.loose, read ? std::to_string(minutes) : "-")
          << "\"" << c.text << "\" " << (strict ? "strict" : "loose");
      if (!read) {
        EXPECT_EQ(12345, minutes) << c.text;
      }
    }
    // The configuration's reading is the loose one, 0 for what it refuses.
    EXPECT_EQ(std::string(c.loose) == "-" ? "0" : c.loose, std::to_string(offsetMinutes(c.text)))
        << c.text;
  }
}

TEST_F(TimeZoneTest, ReadsAWallClockAsAnInstant) {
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
    const CalendarFields reading = readTimestampFields(c.localTime);
    EXPECT_EQ(instantOfFields(reading) - c.minutes * 60,
              instantOfWallClock(zoneOf(c.zone), reading))
        << c.zone << " " << c.localTime;
    EXPECT_EQ(instantOfFields(reading) - c.minutes * 60,
              instantOfGuideTime(zoneOf(c.zone), c.localTime))
        << c.zone << " " << c.localTime;
  }
}

TEST_F(TimeZoneTest, GivesTheOffsetAtAnInstant) {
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
    const Instant instant = instantOfFields(readTimestampFields(c.utcTime));
    EXPECT_EQ(c.minutes, offsetAtInstant(zoneOf(c.zone), instant)) << c.zone << " " << c.utcTime;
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
          const CalendarFields fields = readTimestampFields(text);
          const Instant instant = instantOfFields(fields);
          ASSERT_EQ(instantOfWallClock(named, fields), instantOfWallClock(rule, fields)) << text;
          ASSERT_EQ(offsetAtInstant(named, instant), offsetAtInstant(rule, instant)) << text;
          ASSERT_EQ(wallClockSeconds(named, instant), wallClockSeconds(rule, instant)) << text;
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 60000);
}

// The clock's reading of an instant, as the event columns hold it: the
// wall clock, except around a change that sets the clock back, whose twice
// the set-back of instants are laid over the readings at half speed.
TEST_F(TimeZoneTest, WallClockSecondsNeverGoBack) {
  const Instant stockholmAutumn = 1729990800;  // 2024-10-27 01:00 UTC, 03:00 summer time
  const Instant stockholmSpring = 1806195600;  // 2027-03-28 01:00 UTC, 02:00 winter time
  const Instant newYorkAutumn = 1730613600;    // 2024-11-03 06:00 UTC, 02:00 daylight time
  const Instant lordHoweAutumn = 1712415600;   // 2024-04-06 15:00 UTC, set back by 30 minutes
  struct Case {
    const char* zone;
    Instant instant;
    int64_t reading;
  } cases[] = {
      {"Europe/Stockholm", stockholmAutumn - 5400, 1729992600},  // 01:30 summer time
      {"Europe/Stockholm", stockholmAutumn - 3600, 1729994400},  // 02:00, the span begins
      {"Europe/Stockholm", stockholmAutumn - 1800, 1729995300},  // 02:30 summer time reads 02:15
      {"Europe/Stockholm", stockholmAutumn, 1729996200},         // 02:00 winter time reads 02:30
      {"Europe/Stockholm", stockholmAutumn + 1800, 1729997100},  // 02:30 winter time reads 02:45
      {"Europe/Stockholm", stockholmAutumn + 3599, 1729997999},
      {"Europe/Stockholm", stockholmAutumn + 3600, 1729998000},  // 03:00 winter time, plain again
      {"CET-1CEST,M3.5.0,M10.5.0/3", stockholmAutumn, 1729996200},
      {"Europe/Stockholm", stockholmSpring - 1, 1806199199},     // 01:59:59 winter time
      {"Europe/Stockholm", stockholmSpring, 1806202800},         // 03:00 summer time
      {"America/New_York", newYorkAutumn - 3600, 1730595600},
      {"America/New_York", newYorkAutumn, 1730597400},
      {"America/New_York", newYorkAutumn + 3600, 1730599200},
      {"Australia/Lord_Howe", lordHoweAutumn - 1800, 1712453400},
      {"Australia/Lord_Howe", lordHoweAutumn, 1712454300},
      {"Australia/Lord_Howe", lordHoweAutumn + 1800, 1712455200},
      {"+01:00", stockholmAutumn, stockholmAutumn + 3600},
      {"-05:30", stockholmAutumn, stockholmAutumn - 19800},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.reading, wallClockSeconds(zoneOf(c.zone), c.instant)) << c.zone << " " << c.instant;
  }

  // Over two years of every zone that changes its clocks, minute by minute:
  // the reading never goes back, instants a minute apart never read alike,
  // and away from a set-back it is the instant plus the offset.
  for (const char* name : {"Europe/Stockholm", "America/New_York", "Australia/Lord_Howe",
                           "Asia/Kathmandu", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
    const TimeZone zone = zoneOf(name);
    int64_t previous = wallClockSeconds(zone, 1704067200 - 60);
    long plain = 0;
    for (Instant t = 1704067200; t < 1767225600; t += 60) {  // 2024 and 2025
      const int64_t reading = wallClockSeconds(zone, t);
      ASSERT_GT(reading, previous) << name << " " << t;
      if (reading == t + offsetAtInstant(zone, t) * 60) ++plain;
      previous = reading;
    }
    EXPECT_GT(plain, 1051000) << name;  // of 1,052,640 minutes, all but the spans
  }
}

// The whole time step of insertEvent: an epg.db in a temporary directory.
class ZoneInsertTest : public TimeZoneTest {
 protected:
  void SetUp() override {
    platform_ = testPlatform(dir_, out_.stream(), out_.stream());
    platform_.drawRandom = [] { return 0x12; };
    ASSERT_TRUE(database_.open(dir_.file("epg.db"), false, 0));
    printOutputLines(&database_.lines(), platform_.out, platform_.err);
  }
  void TearDown() override { database_.close(); }

  TempDir dir_;
  CapturedStream out_;
  Platform platform_;
  EpgDatabase database_;
};

// The settings a run makes for a receiverzone text ("" for none: Enigma's
// +01:00).
EventSettings settingsFor(const std::string& receiverText) {
  EventSettings settings;
  settings.receiverClock =
      receiverText.empty() ? fixedOffsetZone("+01:00") : zoneOf(receiverText);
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
    setGuideTimes(&programme, c.start, c.stop, zoneOf(c.feed));
    programme.name = "News";
    programme.serviceKey = service;
    EXPECT_EQ(EventOutcome::kStored,
              insertEvent(database_, settingsFor(c.receiver), platform_, programme).outcome)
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

// The instant a DVB start time names: its Modified Julian Date and BCD clock.
int64_t instantOfDvbStart(const std::string& bytes) {
  auto bcd = [&](size_t i) { return (bytes[i] >> 4 & 15) * 10 + (bytes[i] & 15); };
  const int64_t mjd = (static_cast<unsigned char>(bytes[0]) << 8) | static_cast<unsigned char>(bytes[1]);
  return (mjd - 40587) * 86400 + bcd(2) * 3600 + bcd(3) * 60 + bcd(4);
}

// Every night on which a clock skips or repeats time, in the feed's zone, in
// the process's own zone and in the receiver's zone: each programme is
// stored at the instant its page means, its columns on the receiver's clock,
// none is lost, and the rows are the same byte for byte whatever zone the
// process runs in. The expected values were worked out apart from this
// code: the instants with Python's zoneinfo, the columns as the instant plus
// the receiver's offset, over a set-back span at half speed.
TEST_F(ZoneInsertTest, ChangeNightsStoreTheSameRowsInEveryProcessZone) {
  struct Case {
    const char* label;     // the service: programmes of one label are stored one after another
    const char* feed;      // the feed's timezone
    const char* receiver;  // receiverzone, "" for Enigma's +01:00
    const char* start;     // the page's time lines
    const char* stop;
    int64_t instant;       // the start, UTC
    int64_t length;        // seconds
    long startTime, stopTime;
  } cases[] = {
      {"process zone's skipped hour", "+01:00", "", "20270328023000", "20270328033000", 1806197400, 3600, 1806201000, 1806204600},
      {"process zone's repeated hour", "+01:00", "", "20271031023000", "20271031033000", 1824946200, 3600, 1824949800, 1824953400},
      {"New York's skipped hour", "+00:00", "", "20270314023000", "20270314033000", 1804991400, 3600, 1804995000, 1804998600},
      {"New York's repeated hour", "+00:00", "", "20271107013000", "20271107023000", 1825551000, 3600, 1825554600, 1825558200},
      {"Lord Howe's repeated half hour", "+00:00", "", "20270404014500", "20270404021500", 1806803100, 1800, 1806806700, 1806808500},
      {"Lord Howe's skipped half hour", "+00:00", "", "20271003021500", "20271003024500", 1822529700, 1800, 1822533300, 1822535100},
      // 02:30 does not exist (read as 03:30 summer time); 02:30 in autumn
      // is read as its first occurrence, two hours before 03:30.
      {"feed zone's skipped hour", "Europe/Stockholm", "", "20270328023000", "20270328040000", 1806197400, 1800, 1806201000, 1806202800},
      {"feed zone's repeated hour", "Europe/Stockholm", "", "20271031023000", "20271031033000", 1824942600, 7200, 1824946200, 1824953400},
      {"Kathmandu", "Asia/Kathmandu", "", "20270312200000", "20270312213000", 1804860900, 5400, 1804864500, 1804869900},
      // The receiver's clock shows 02:00-03:00 twice: the two hours from
      // 00:00 UTC read 02:00-03:00 at half speed, and all six programmes stay.
      {"receiver's repeated hour", "+00:00", "Europe/Stockholm", "20271030233000", "20271031000000", 1824939000, 1800, 1824946200, 1824948000},
      {"receiver's repeated hour", "+00:00", "Europe/Stockholm", "20271031000000", "20271031003000", 1824940800, 1800, 1824948000, 1824948900},
      {"receiver's repeated hour", "+00:00", "Europe/Stockholm", "20271031003000", "20271031010000", 1824942600, 1800, 1824948900, 1824949800},
      {"receiver's repeated hour", "+00:00", "Europe/Stockholm", "20271031010000", "20271031013000", 1824944400, 1800, 1824949800, 1824950700},
      {"receiver's repeated hour", "+00:00", "Europe/Stockholm", "20271031013000", "20271031020000", 1824946200, 1800, 1824950700, 1824951600},
      {"receiver's repeated hour", "+00:00", "Europe/Stockholm", "20271031020000", "20271031023000", 1824948000, 1800, 1824951600, 1824953400},
      {"receiver's skipped hour", "+00:00", "Europe/Stockholm", "20270328003000", "20270328013000", 1806193800, 3600, 1806197400, 1806204600},
      {"receiver's half hour", "+00:00", "Australia/Lord_Howe", "20270403143000", "20270403150000", 1806762600, 1800, 1806802200, 1806803100},
      {"receiver's half hour", "+00:00", "Australia/Lord_Howe", "20270403150000", "20270403153000", 1806764400, 1800, 1806803100, 1806804000},
      {"receiver's half hour", "+00:00", "Australia/Lord_Howe", "20270403153000", "20270403160000", 1806766200, 1800, 1806804000, 1806805800},
  };
  SavedTimeZone saved;
  std::vector<StoredRow> firstRows;
  for (const char* processZone : {"UTC", "Europe/Stockholm", "America/New_York",
                                  "Australia/Lord_Howe", "Asia/Kathmandu"}) {
    pinTimeZone(processZone);
    TempDir dir;
    EpgDatabase database;
    ASSERT_TRUE(database.open(dir.file("epg.db"), false, 0));
    ListingReaderState state;
    for (const Case& c : cases) {
      writeFile(platform_.paths.listingFilePath,
                std::string(c.start) + "\nNyheter\nDagens nyheter.\n" + c.stop + "\n");
      EventSettings settings = settingsFor(c.receiver);
      EventTally tally;
      addListingToDatabase("Kanal", c.label, zoneOf(c.feed), settings, &database, &state,
                           platform_, &tally);
      EXPECT_EQ(1, tally.stored) << c.label << " " << c.start << " in " << processZone;
    }
    database.close();
    const std::vector<StoredRow> rows = readRows(dir.file("epg.db"));
    ASSERT_EQ(sizeof(cases) / sizeof(cases[0]), rows.size()) << processZone;
    for (const Case& c : cases) {
      const std::string label = std::string(c.label) + " " + c.start + " in " + processZone;
      const StoredRow* row = nullptr;
      for (const StoredRow& r : rows) {
        if (r.serviceKey == c.label && r.startTime == c.startTime) row = &r;
      }
      ASSERT_NE(nullptr, row) << label;
      EXPECT_EQ(c.stopTime, row->stopTime) << label;
      CheckedRecord event = checkRecord(row->eitData);
      EXPECT_EQ("", event.problem) << label;
      EXPECT_EQ(c.instant, instantOfDvbStart(event.startTime)) << label;
      const int64_t length = c.length;
      char duration[64];
      snprintf(duration, sizeof(duration), "%02lld %02lld %02lld",
               static_cast<long long>(length / 3600), static_cast<long long>(length / 60 % 60),
               static_cast<long long>(length % 60));
      EXPECT_EQ(duration, hexBytes(event.duration)) << label;
    }
    if (firstRows.empty()) {
      firstRows = rows;
      continue;
    }
    ASSERT_EQ(firstRows.size(), rows.size()) << processZone;
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(firstRows[i].serviceKey, rows[i].serviceKey) << processZone;
      EXPECT_EQ(firstRows[i].startTime, rows[i].startTime) << processZone;
      EXPECT_EQ(firstRows[i].stopTime, rows[i].stopTime) << processZone;
      EXPECT_EQ(hexBytes(firstRows[i].eitData), hexBytes(rows[i].eitData)) << processZone;
    }
  }
}

}  // namespace
