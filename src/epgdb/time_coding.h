// The times an EPG event stores, made from instants: the DVB start time and
// duration of its record, its startTime and stopTime columns on the
// receiver's clock, and the instants of guide and calendar texts.
#ifndef ORVANE_EPGDB_TIME_CODING_H_
#define ORVANE_EPGDB_TIME_CODING_H_

#include <string>

#include "base/time_texts.h"
#include "epgdb/time_zone.h"

// Writes the 5-byte DVB start time of an instant: the 16-bit Modified
// Julian Date of its UTC day (high byte first; the field wraps after
// 2038-04-22, as the broadcast field does), then its UTC hour, minute and
// second in packed BCD.
void toDvbTime(Instant instant, DvbTime dvbTime);

// Writes the 3-byte BCD duration (hours, minutes, seconds) of the time that
// elapses from start to stop. Durations below 0 or of 100 hours and more give
// bytes that are not valid BCD; callers refuse them.
void durationBcd(Instant start, Instant stop, BcdDuration duration);

// The value of the startTime or stopTime column at an instant: the
// receiver's clock then (wallClockSeconds). Returns false when it lies
// outside the columns' signed 32 bits (a clock after 2038-01-19 03:14:07).
bool columnSecondsAt(const TimeZone& receiverClock, Instant instant, long* column);

// Packed BCD of the value's low 8 bits: 59 gives 0x59.
unsigned char toBcd(long value);

#endif  // ORVANE_EPGDB_TIME_CODING_H_
