#include "run/feed_days.h"

#include <gtest/gtest.h>

#include <string>

#include "base/calendar.h"
#include "test_support.h"

namespace {

// Today is the box's own local date: the one place its zone counts.
TEST(FeedDays, TodayIsTheLocalDate) {
  SavedTimeZone saved;
  struct Case {
    const char* zone;
    time_t runStart;
    const char* date;
  } cases[] = {
      {"UTC", 1710213000, "20240312"},               // 2024-03-12 03:10 UTC
      {"Europe/Stockholm", 1710201000, "20240312"},  // 2024-03-11 23:50 UTC, 00:50 there
      {"America/New_York", 1710213000, "20240311"},  // 23:10 the evening before
      {"Asia/Kathmandu", 1710181800, "20240312"},    // 2024-03-11 18:30 UTC, 00:15 there
  };
  for (const Case& c : cases) {
    pinTimeZone(c.zone);
    EXPECT_EQ(c.date, localDateOf(c.runStart)) << c.zone;
  }
}

// The feed's days from midnight of the first date to midnight after the
// last, on the receiver's clock or in UTC, whichever reaches further;
// whatever the box's own zone.
TEST(FeedDays, SpanOfTheReceiversDaysAndTheUtcDays) {
  SavedTimeZone saved;
  struct Case {
    const char* label;
    const char* clock;
    const char* firstDate;
    long days;
    Instant start;
    Instant end;
  } cases[] = {
      {"UTC", "00:00", "20240312", 3, 1710201600, 1710201600 + 3 * 86400},
      // From 00:00 +01:00 to 00:00 UTC.
      {"Enigma's +01:00", "+01:00", "20240312", 3, 1710198000, 1710201600 + 3 * 86400},
      // From 00:00 UTC to 00:00 -05:00.
      {"west of UTC", "-05:00", "20240312", 3, 1710201600, 1710219600 + 3 * 86400},
      // From 2024-03-30 00:00 +01:00 to 2024-04-01 00:00 UTC.
      {"spring change", "Europe/Stockholm", "20240330", 2, 1711753200, 1711929600},
      {"autumn change", "Europe/Stockholm", "20241026", 2, 1729893600, 1730073600},
      // Auckland's morning is the day before in UTC.
      {"far east", "Pacific/Auckland", "20240312", 1, 1710154800, 1710288000},
      {"leap day", "+01:00", "20240228", 3, 1709074800, 1709078400 + 3 * 86400},
      {"no days", "+01:00", "20240312", 0, 1710198000, 1710198000},
  };
  for (const char* processZone : {"UTC", "Europe/Stockholm", "Australia/Lord_Howe"}) {
    pinTimeZone(processZone);
    for (const Case& c : cases) {
      TimeZone clock;
      ASSERT_TRUE(parseTimeZone(c.clock, &clock)) << c.label;
      Instant start = 0;
      Instant end = 0;
      findFeedSpan(c.firstDate, c.days, clock, &start, &end);
      EXPECT_EQ(c.start, start) << c.label << " in " << processZone;
      EXPECT_EQ(c.end, end) << c.label << " in " << processZone;
    }
  }
}

TEST(ReadFeedDayCount, LeadingNumberAtLeastZero) {
  struct Case {
    const char* value;
    long days;
  } cases[] = {{"7", 7}, {"3 days", 3}, {"", 0}, {"x", 0}, {"-2", 0}, {"0", 0}};
  for (const Case& c : cases) EXPECT_EQ(c.days, readFeedDayCount(c.value)) << c.value;
}

}  // namespace
