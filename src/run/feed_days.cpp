#include "run/feed_days.h"

#include <algorithm>

#include "base/calendar.h"
#include "base/leading_number.h"

long readFeedDayCount(const std::string& daysValue) {
  const long days = readLeadingNumber(daysValue);
  return days > 0 ? days : 0;
}

DateText localDateOf(time_t runStart) {
  struct tm local;
  if (localtime_r(&runStart, &local) == nullptr) return "00000101";
  char date[16];
  strftime(date, sizeof(date), "%Y%m%d", &local);
  return date;
}

void findFeedSpan(const DateText& firstDate, long days, const TimeZone& receiverClock,
                  Instant* start, Instant* end) {
  // Past some ten thousand years no date can be written anyway; the bound
  // keeps the day count within the calendar's arithmetic.
  constexpr long kMostDays = 3660000;
  CalendarFields midnight = readTimestampFields(firstDate.substr(0, 8));
  *start = std::min(instantOfWallClock(receiverClock, midnight), instantOfFields(midnight));
  if (days <= 0) {
    *end = *start;
    return;
  }
  midnight.day += days < kMostDays ? days : kMostDays;
  *end = std::max(instantOfWallClock(receiverClock, midnight), instantOfFields(midnight));
}
