#include "run/feed_days.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

// The dates of `days` days from the local day of runStart, one line.
std::string datesFrom(time_t runStart, long days) {
  struct tm dayTime;
  localtime_r(&runStart, &dayTime);
  std::string dates;
  for (long day = 0; day < days; ++day) {
    dates += (dates.empty() ? "" : " ") + formatDate(dayTime);
    advanceDay(&dayTime);
  }
  return dates;
}

TEST(FeedDays, DatesAndSpanAcrossMonthsAndClockChanges) {
  SavedTimeZone saved;
  pinTimeZone("Europe/Stockholm");
  struct Case {
    const char* label;
    time_t runStart;
    long days;
    const char* dates;
    long spanHours;  // from local midnight of the first day to that of the day after the last
  } cases[] = {
      {"2024-03-12 04:10 +01:00", 1710213000, 3, "20240312 20240313 20240314", 72},
      {"2024-03-30 23:30 +01:00, spring change", 1711837800, 2, "20240330 20240331", 47},
      {"2024-10-27 00:10 +02:00, autumn change", 1729980600, 2, "20241027 20241028", 49},
      {"2024-02-28 12:00 +01:00, leap day", 1709118000, 3, "20240228 20240229 20240301", 72},
      {"no days", 1710213000, 0, "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.dates, datesFrom(c.runStart, c.days)) << c.label;
    time_t start = 0;
    time_t end = 0;
    findFeedSpan(c.runStart, c.days, &start, &end);
    struct tm local;
    localtime_r(&start, &local);
    EXPECT_EQ(0, local.tm_hour * 60 + local.tm_min) << c.label << ": starts at local midnight";
    EXPECT_LE(start, c.runStart) << c.label;
    EXPECT_GT(start + 86400, c.runStart) << c.label;
    EXPECT_EQ(c.spanHours * 3600, end - start) << c.label;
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
