#include "epgdb/time_coding.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Pins UTC for each test (a test may pin another zone) and gives the process
// its own zone back afterwards.
class TimeCodingTest : public ::testing::Test {
 protected:
  void SetUp() override { pinTimeZone("UTC"); }

 private:
  SavedTimeZone savedZone_;
};

std::string dvbTimeOf(const std::string& timestamp) {
  unsigned char bytes[5];
  toDvbTime(timestamp, bytes);
  return hexBytes(bytes, sizeof(bytes));
}

std::string durationOf(const std::string& start, const std::string& stop) {
  unsigned char bytes[3];
  durationBcd(start, stop, bytes);
  return hexBytes(bytes, sizeof(bytes));
}

std::string shifted(std::string timestamp, long minutes, const char* sign) {
  shiftTimestamp(&timestamp, minutes, sign);
  return timestamp;
}

std::string following(std::string date) {
  nextDate(&date);
  return date;
}

TEST_F(TimeCodingTest, DvbTime) {
  struct Case {
    const char* timestamp;
    const char* dvbTime;
  } cases[] = {
      {"19931013124500", "C0 79 12 45 00"},  // MJD 49273
      {"20070101000000", "D3 55 00 00 00"},  // January: MJD 54101
      {"20071231235959", "D4 C1 23 59 59"},
      {"20080229120000", "D4 FD 12 00 00"},
      // Fields are taken as read, never normalised.
      {"2007010124", "D3 55 24 00 00"},
      {"20070101", "D3 55 00 00 00"},
      {"2007000100", "D3 34 00 00 00"},  // month 0 is not counted as January
      {"2007-101", "D3 16 00 00 00"},
      {"200701011a5b6c", "D3 55 01 05 06"},
      // The date field holds 16 bits and wraps after 22 April 2038.
      {"20380422000000", "FF FF 00 00 00"},
      {"20380423000000", "00 00 00 00 00"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.dvbTime, dvbTimeOf(c.timestamp)) << c.timestamp;
}

TEST_F(TimeCodingTest, Duration) {
  struct Case {
    const char* start;
    const char* stop;
    const char* duration;
  } cases[] = {
      {"20070101203000", "20070101221500", "01 45 00"},
      {"20070101203000", "20070101203000", "00 00 00"},
      {"20070101000000", "20070105035959", "99 59 59"},
      {"20071231230000", "20080101003000", "01 30 00"},
      // Fields out of range are carried like a calendar carries them.
      {"20070101230000", "20070101240000", "01 00 00"},
      // Beyond the 0 to 99 hours range the bytes are not BCD.
      {"20070101000130", "20070101000000", "00 95 66"},
      {"20070101000000", "20070105040000", "A0 00 00"},
      // Times before 1901 are measured like any others.
      {"19000101000000", "19000101013000", "01 30 00"},
      {"00000101000000", "99991231235959", "55 59 59"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.duration, durationOf(c.start, c.stop)) << c.start << " to " << c.stop;
  }
}

TEST_F(TimeCodingTest, DurationIsElapsedTimeAcrossClockChanges) {
  pinTimeZone("Europe/Stockholm");
  EXPECT_EQ("05 00 00", durationOf("20240331000000", "20240331060000"));
  EXPECT_EQ("07 00 00", durationOf("20241027000000", "20241027060000"));
}

TEST_F(TimeCodingTest, EpochSeconds) {
  struct Case {
    const char* timestamp;
    long seconds;
  } cases[] = {
      {"20070101000000", 1167609600},
      {"20070101203045", 1167683400},  // seconds ignored
      {"19700101000000", 0},
      {"2007", 1164844800},      // month 0, day 0: 30 November 2006
      {"20070100", 1167523200},  // day 0: 31 December 2006
      {"200701 1", 1167609600},
      {"2007-1", 1162252800},  // month -1, day 0: 31 October 2006
      // The signed 32-bit range, to the minute.
      {"19011213204600", -2147483640},
      {"19011213204500", -1},
      {"20380119031400", 2147483640},
      {"20380119031500", -1},
      {"99991231235900", -1},
      {"", -1},  // year 0
  };
  for (const Case& c : cases) EXPECT_EQ(c.seconds, toEpochSeconds(c.timestamp)) << c.timestamp;
}

TEST_F(TimeCodingTest, Shift) {
  constexpr bool kLong64 = sizeof(long) == 8;
  struct Case {
    const char* timestamp;
    long minutes;
    const char* sign;
    const char* result;
  } cases[] = {
      {"20071231233000", 60, "+", "20080101003000"},
      {"20071231233000", 60, "-", "20071231223000"},
      {"20071231233000", -60, "-", "20080101003000"},
      {"20071231233000", 60, "x", "20071231233000"},
      {"20070101120059", 0, "+", "20070101120000"},
      {"20080228233000", 60, "+", "20080229003000"},
      // Any other sign text only normalises.
      {"20071231233000", 60, "", "20071231233000"},
      {"20071231233000", 60, "+ ", "20071231233000"},
      {"20071231233000", 60, "--", "20071231233000"},
      {"20070132250000", 0, "?", "20070202010000"},
      {"2007", 0, "+", "20061130000000"},
      {"200701011200599", 0, "+", "20070101120000"},
      // Beyond the integer-time range the calendar still counts.
      {"19000101000000", 90, "+", "19000101013000"},
      {"20500101000000", 60, "-", "20491231230000"},
      // Beyond four-digit years: the nearest end of the span.
      {"99991231233000", 60, "+", "99991231235900"},
      {"00000101003000", 60, "-", "00000101000000"},
      // Where long has 32 bits (the 32-bit receivers), its ends are 2^31
      // minutes, about 4,085 years: later ones are still inside the span.
      {"20070101000000", LONG_MAX, "+", kLong64 ? "99991231235900" : "60900123020700"},
      {"20070101000000", LONG_MAX, "-", "00000101000000"},
      {"20070101000000", LONG_MIN, "+", "00000101000000"},
      {"20070101000000", LONG_MIN, "-", kLong64 ? "99991231235900" : "60900123020800"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, shifted(c.timestamp, c.minutes, c.sign))
        << c.timestamp << " " << c.sign << c.minutes;
  }
}

TEST_F(TimeCodingTest, ShiftCountsElapsedMinutesAcrossClockChanges) {
  pinTimeZone("Europe/Stockholm");
  EXPECT_EQ("20240331033000", shifted("20240331013000", 60, "+"));  // 02:00 is skipped
  EXPECT_EQ("20241027023000", shifted("20241027013000", 120, "+"));  // 02:00-03:00 twice
  EXPECT_EQ("20241027023000", shifted("20241027033000", 120, "-"));
  EXPECT_EQ("20240715110000", shifted("20240715120000", 60, "-"));
}

// Conversions keep the C library's latest answers: a question asked again,
// among others and after more than the kept number of others, gets the
// library's own answer, and a change of zone is not answered from the old
// zone's.
TEST_F(TimeCodingTest, RepeatedConversionsGiveTheLibrarysAnswers) {
  auto libraryEpoch = [](const std::string& text) {
    struct tm broken = {};
    broken.tm_year = std::stoi(text.substr(0, 4)) - 1900;
    broken.tm_mon = std::stoi(text.substr(4, 2)) - 1;
    broken.tm_mday = std::stoi(text.substr(6, 2));
    broken.tm_hour = std::stoi(text.substr(8, 2));
    broken.tm_min = std::stoi(text.substr(10, 2));
    broken.tm_isdst = -1;
    return static_cast<long>(mktime(&broken));
  };
  auto libraryShift = [&](const std::string& text, long minutes) {
    time_t moved = static_cast<time_t>(libraryEpoch(text) + minutes * 60);
    struct tm broken;
    localtime_r(&moved, &broken);
    char out[16];
    strftime(out, sizeof(out), "%Y%m%d%H%M00", &broken);
    return std::string(out);
  };
  // Times of a winter and a summer day, away from the hours the clocks
  // change (whose twice-read times the library may answer either way).
  std::vector<std::string> texts;
  for (const char* day : {"20240114", "20240714"}) {
    for (int hour = 0; hour < 24; hour += 5) {
      char text[16];
      snprintf(text, sizeof(text), "%s%02d%02d00", day, hour, hour * 7 % 60);
      texts.push_back(text);
    }
  }
  for (const char* zone : {"Europe/Stockholm", "America/New_York", "UTC"}) {
    pinTimeZone(zone);
    for (int round = 0; round < 3; ++round) {
      for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& text = texts[(i * 7 + round) % texts.size()];
        EXPECT_EQ(libraryEpoch(text), toEpochSeconds(text)) << zone << " " << text;
        EXPECT_EQ(libraryShift(text, 150), shifted(text, 150, "+")) << zone << " " << text;
      }
    }
  }
  pinTimeZone("UTC");
  EXPECT_EQ(1721044800, toEpochSeconds("20240715120000"));
  EXPECT_EQ("20240715140000", shifted("20240715120000", 120, "+"));
  pinTimeZone("Europe/Stockholm");
  EXPECT_EQ(1721044800 - 7200, toEpochSeconds("20240715120000"));
  EXPECT_EQ("20240715140000", shifted("20240715120000", 120, "+"));
  EXPECT_EQ("20240115150000", shifted("20240115120000", 180, "+"));
}

// A shifted text is read back as the instant it was shifted to, also in the
// hour that the autumn change repeats, where the text alone names two
// instants: a programme's stored time follows the instant it came from.
TEST_F(TimeCodingTest, ShiftedTextReadsBackAsItsInstant) {
  pinTimeZone("Europe/Stockholm");
  const long firstTwoThirty = 1729989000;   // 2024-10-27 00:30 UTC, 02:30 summer time
  const long secondTwoThirty = 1729992600;  // 01:30 UTC, 02:30 winter time
  struct Case {
    const char* from;
    long minutes;
    const char* sign;
    long instant;
  };
  const Case cases[] = {
      {"20241027013000", 60, "+", firstTwoThirty},   // 01:30 summer time, an hour on
      {"20241027030000", 30, "-", secondTwoThirty},  // 03:00 winter time, half an hour back
      {"20241027013000", 60, "+", firstTwoThirty},   // asked again after the other
  };
  for (const Case& c : cases) {
    const std::string text = shifted(c.from, c.minutes, c.sign);
    EXPECT_EQ("20241027023000", text) << c.from;
    EXPECT_EQ(c.instant, toEpochSeconds(text)) << c.from;
  }
}

TEST_F(TimeCodingTest, NextDate) {
  struct Case {
    const char* date;
    const char* next;
  } cases[] = {
      {"20071231", "20080101"},
      {"20080228", "20080229"},
      {"20080229", "20080301"},
      {"20070228", "20070301"},
      {"20070100", "20070101"},  // day 0 is 31 December 2006
      {"20071231235959", "20080101"},
      {"2007", "20061201"},
      {"20071301", "20080102"},
      {"19000101", "19000102"},
      {"99991231", "99991231"},  // no four-digit year follows
  };
  for (const Case& c : cases) EXPECT_EQ(c.next, following(c.date)) << c.date;
}

TEST_F(TimeCodingTest, NextDateAcrossClockChanges) {
  struct Case {
    const char* date;
    const char* next;
  } cases[] = {
      {"20240330", "20240331"}, {"20240331", "20240401"}, {"20241026", "20241027"},
      {"20241027", "20241028"}, {"20240310", "20240311"}, {"20241103", "20241104"},
      {"20071231", "20080101"}, {"20070100", "20070101"},
  };
  for (const char* zone : {"Europe/Stockholm", "America/New_York", "UTC"}) {
    pinTimeZone(zone);
    for (const Case& c : cases) EXPECT_EQ(c.next, following(c.date)) << zone << " " << c.date;
  }
}

TEST_F(TimeCodingTest, Bcd) {
  struct Case {
    long value;
    unsigned code;
  } cases[] = {
      {0, 0x00},  {9, 0x09},    {10, 0x10},  {59, 0x59},       {99, 0x99},
      {100, 0xA0}, {256, 0x00}, {-1, 0x95}, {LONG_MIN, 0x00}, {LONG_MAX, 0x95},
  };
  for (const Case& c : cases) EXPECT_EQ(c.code, toBcd(c.value)) << c.value;
}

TEST_F(TimeCodingTest, ReadsOffsetsAsSignedMinutes) {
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

}  // namespace
