#include "run/feed_days.h"

#include "base/leading_number.h"

DateText formatDate(const struct tm& dayTime) {
  char date[16];
  strftime(date, sizeof(date), "%Y%m%d", &dayTime);
  return date;
}

void advanceDay(struct tm* dayTime) {
  dayTime->tm_mday += 1;
  dayTime->tm_isdst = -1;
  mktime(dayTime);
}

long readFeedDayCount(const std::string& daysValue) {
  const long days = readLeadingNumber(daysValue);
  return days > 0 ? days : 0;
}

void findFeedSpan(time_t runStart, long days, time_t* start, time_t* end) {
  struct tm dayTime;
  localtime_r(&runStart, &dayTime);
  dayTime.tm_hour = 0;
  dayTime.tm_min = 0;
  dayTime.tm_sec = 0;
  dayTime.tm_isdst = -1;
  *start = mktime(&dayTime);
  for (long day = 0; day < days; ++day) advanceDay(&dayTime);
  *end = mktime(&dayTime);
}
