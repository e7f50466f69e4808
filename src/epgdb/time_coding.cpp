#include "epgdb/time_coding.h"

#include <cstdint>

#include "base/calendar.h"

void toDvbTime(Instant instant, DvbTime dvbTime) {
  const CalendarFields f = fieldsOfInstant(instant);
  // The date by the broadcast standard's formula from year, month and day,
  // so that the field holds what receivers compute back from it.
  const long long y = f.year - 1900;
  const long long m = f.month;
  const long long leap = (m == 1 || m == 2) ? 1 : 0;
  const long long mjd = 14956 + f.day +
                        static_cast<long long>(static_cast<double>(y - leap) * 365.25) +
                        static_cast<long long>(static_cast<double>(m + 1 + leap * 12) * 30.6001);
  // Only the low 16 bits are carried; the field wraps after April 2038.
  const uint64_t bits = static_cast<uint64_t>(mjd);
  dvbTime[0] = static_cast<unsigned char>((bits >> 8) & 0xFF);
  dvbTime[1] = static_cast<unsigned char>(bits & 0xFF);
  dvbTime[2] = toBcd(f.hour);
  dvbTime[3] = toBcd(f.minute);
  dvbTime[4] = toBcd(f.second);
}

void durationBcd(Instant start, Instant stop, BcdDuration duration) {
  // Negative durations are split toward zero, as a C division splits them;
  // the caller refuses them anyway.
  const int64_t elapsed = stop - start;
  const int64_t hours = elapsed / 3600;
  const int64_t minutes = (elapsed - hours * 3600) / 60;
  const int64_t seconds = elapsed - hours * 3600 - minutes * 60;
  duration[0] = toBcd(static_cast<long>(hours));
  duration[1] = toBcd(static_cast<long>(minutes));
  duration[2] = toBcd(static_cast<long>(seconds));
}

bool columnSecondsAt(const TimeZone& receiverClock, Instant instant, long* column) {
  const int64_t reading = wallClockSeconds(receiverClock, instant);
  if (reading < INT32_MIN || reading > INT32_MAX) return false;
  *column = static_cast<long>(reading);
  return true;
}

unsigned char toBcd(long value) {
  unsigned v = static_cast<unsigned>(static_cast<unsigned long>(value) & 0xFF);
  return static_cast<unsigned char>((v + (v / 10) * 6) & 0xFF);
}
