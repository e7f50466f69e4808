// The days a feed asks for: the calendar days from the run's local day, as
// dates for the page addresses and the summary, and as the span of time
// whose programmes an XMLTV feed takes. Page feeds and XMLTV feeds count
// their days here alike.
#ifndef ORVANE_RUN_FEED_DAYS_H_
#define ORVANE_RUN_FEED_DAYS_H_

#include <ctime>
#include <string>

#include "base/time_texts.h"

// Returns the number of days a feed's `days` value asks for: its leading
// number, 0 for a value without one or below 1.
long readFeedDayCount(const std::string& daysValue);

// Returns the date of a local day (its tm_year, tm_mon, tm_mday) as
// "YYYYMMDD".
DateText formatDate(const struct tm& dayTime);

// Steps a local day (from localtime_r) to the next calendar day. Stepping the
// day of the month rather than adding 86400 seconds gives the following date
// also across the night when the clocks go back.
void advanceDay(struct tm* dayTime);

// Sets *start to the start (local midnight) of the local day of `runStart`
// and *end to the start of the day `days` calendar days later.
void findFeedSpan(time_t runStart, long days, time_t* start, time_t* end);

#endif  // ORVANE_RUN_FEED_DAYS_H_
