// Conversions between the guide's time texts and the times an EPG event
// stores: DVB start time and duration, integer times, and the two calendar
// steps (a shift by minutes, the next date).
//
// Texts are read by the fixed positions base/time_texts.h gives. Times are
// read in the process's local time zone; whether daylight-saving time is in
// effect is decided by the zone's own rules for that wall-clock time.
//
// Every computation runs on 64-bit times, so a text outside the integer-time
// range is still shifted and measured by the calendar. A result that cannot
// be written with a four-digit year becomes the nearest end of that span:
// 00000101000000 or 99991231235900 (a date 00000101 or 99991231).
#ifndef ORVANE_EPGDB_TIME_CODING_H_
#define ORVANE_EPGDB_TIME_CODING_H_

#include <string>

#include "base/time_texts.h"

// Writes the 5-byte DVB start time (16-bit Modified Julian Date, then hour,
// minute and second in packed BCD) of a GuideTimestamp to dvbTime.
void toDvbTime(const GuideTimestamp& timestamp, DvbTime dvbTime);

// Writes the 3-byte BCD duration (hours, minutes, seconds) of the time that
// elapses from start to stop. Durations below 0 or of 100 hours and more give
// bytes that are not valid BCD; callers refuse them.
void durationBcd(const GuideTimestamp& start, const GuideTimestamp& stop, BcdDuration duration);

// Returns the integer time (signed 32-bit seconds since 1970 UTC) of a
// GuideTimestamp's minute, its seconds ignored; -1 when it is out of range.
long toEpochSeconds(const GuideTimestamp& timestamp);

// Moves a GuideTimestamp by `minutes` (sign "-" earlier, "+" later, any other
// sign not at all) of elapsed time and rewrites it as 14 characters with
// seconds "00" and every field normalised.
void shiftTimestamp(GuideTimestamp* timestamp, long minutes, const char* sign);

// Replaces a DateText (only its first 8 characters are read) by the
// following calendar date, 8 characters, also on the days the clocks change.
void nextDate(DateText* dateText);

// Returns an OffsetText ("+01:00", "-0530", "00:00") as signed minutes; 0
// unless it starts with "+" or "-".
long offsetMinutes(const OffsetText& offsetText);

// Has the C library read the local time zone once for the whole process.
// With TZ unset, as under cron, glibc looks at /etc/localtime again on every
// mktime call (microseconds each, ten calls an event); naming that same file
// in TZ keeps the zone exactly what it was and reads it once. A TZ that is
// set is left alone. The orvane binary calls this first thing.
void settleLocalTimeZone();

// Makes the conversions above read the local time zone afresh: a program that
// changes TZ after its first conversion calls this (tzset alone is not
// enough), as the conversions keep their latest answers for the zone they
// were given in.
void localTimeZoneChanged();

// Counts the calls of localTimeZoneChanged: what a caller keeps of earlier
// conversions holds while the count stays the same.
unsigned localTimeZoneCount();

// Packed BCD of the value's low 8 bits: 59 gives 0x59.
unsigned char toBcd(long value);

#endif  // ORVANE_EPGDB_TIME_CODING_H_
