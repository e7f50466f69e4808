// The days a feed asks for: the calendar days from the run's local day, as
// dates for the page addresses and the summary, and as the span of time
// whose programmes an XMLTV feed takes. Page feeds and XMLTV feeds count
// their days here alike.
#ifndef ORVANE_RUN_FEED_DAYS_H_
#define ORVANE_RUN_FEED_DAYS_H_

#include <ctime>
#include <string>

#include "base/time_texts.h"
#include "epgdb/time_zone.h"

// Returns the number of days a feed's `days` value asks for: its leading
// number, 0 for a value without one or below 1.
long readFeedDayCount(const std::string& daysValue);

// Returns today's date: the date of `runStart` on the box's own calendar
// (its local zone, as cron's "today" is), "YYYYMMDD". This is the one place
// where the box's zone counts; each following day is nextDate of the one
// before.
DateText localDateOf(time_t runStart);

// Sets *start and *end to the span of the feed's days: from 00:00 of
// `firstDate` to 00:00 of the day `days` calendar days later, on the
// receiver's clock or in UTC, whichever reaches further on each side. The
// receiver's clock makes a day a viewer's day wherever the box is; UTC
// keeps what a feed took before (a day's programmes up to midnight UTC), so
// that a zone east of UTC loses no late programme. Both depend on the date
// alone, never on the box's own zone. No days give an empty span.
void findFeedSpan(const DateText& firstDate, long days, const TimeZone& receiverClock,
                  Instant* start, Instant* end);

#endif  // ORVANE_RUN_FEED_DAYS_H_
