#include "base/calendar.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

std::string following(std::string date) {
  nextDate(&date);
  return date;
}

// A text's fields read by position, as strtol reads each, then carried as a
// calendar carries them.
TEST(Calendar, TimestampTextsAsInstants) {
  struct Case {
    const char* text;
    Instant instant;
  } cases[] = {
      {"20070101000000", 1167609600},
      {"20070101203045", 1167683445},
      {"19700101000000", 0},
      {"19691231235959", -1},
      {"2007", 1164844800},      // month 0, day 0: 30 November 2006
      {"20070100", 1167523200},  // day 0: 31 December 2006
      {"200701 1", 1167609600},
      {"2007-1", 1162252800},    // month -1, day 0: 31 October 2006
      {"20070132250000", 1170378000},  // 32 January 25:00 is 2 February 01:00
      {"20071301", 1199145600},        // month 13: January 2008
      {"2007010124", 1167696000},      // hour 24: the next day's first
      {"200701011a5b6c", 1167613506},  // 01:05:06
      {"19011213204500", -2147483700},
      {"99991231235959", 253402300799},
      {"", -62169984000},  // year 0, month 0, day 0: 30 November of the year before
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.instant, instantOfFields(readTimestampFields(c.text))) << c.text;
  }
}

TEST(Calendar, InstantsAsUtcTexts) {
  struct Case {
    Instant instant;
    const char* text;
  } cases[] = {
      {0, "19700101000000"},
      {-1, "19691231235959"},
      {1710243061, "20240312113101"},
      {951782400, "20000229000000"},
      {253402300799, "99991231235959"},
      {253402300800, "99991231235959"},  // a fifth year digit: the span's end
      {-62167219200, "00000101000000"},
      {-62167219201, "00000101000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, utcTimestamp(c.instant)) << c.instant;
    if (c.instant >= -62167219200 && c.instant <= 253402300799) {
      EXPECT_EQ(c.instant, instantOfFields(readTimestampFields(c.text))) << c.text;
    }
  }
}

// The next date is calendar arithmetic alone: the same on every box,
// whatever its zone and whichever night its clocks change.
TEST(Calendar, NextDate) {
  SavedTimeZone saved;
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
      {"20240330", "20240331"},
      {"20240331", "20240401"},
      {"20241026", "20241027"},
      {"20241027", "20241028"},
      {"20240310", "20240311"},
      {"20241103", "20241104"},
      {"99991231", "99991231"},  // no four-digit year follows
  };
  for (const char* zone : {"UTC", "Europe/Stockholm", "America/New_York", "Australia/Lord_Howe"}) {
    pinTimeZone(zone);
    for (const Case& c : cases) EXPECT_EQ(c.next, following(c.date)) << zone << " " << c.date;
  }
}

}  // namespace
