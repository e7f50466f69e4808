// The time operations on any texts and instants, in zones with and without
// clock changes. For valid times the results agree with plain calendar
// arithmetic (the instant of a text, the UTC text of an instant, the DVB
// date and clock, the duration, the next date); the receiver's clock never
// goes back; and nothing depends on the process's own zone: every result is
// worked out again under another TZ and must be the same.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/calendar.h"
#include "epgdb/time_coding.h"
#include "epgdb/time_zone.h"
#include "fuzz_support.h"

namespace {

const char* const kZones[5] = {
    "+01:00",
    "CET-1CEST,M3.5.0,M10.5.0/3",
    "<-0330>3:30<-0230>,M3.2.0/0:01,M11.1.0/0:01",  // a half-hour zone
    "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",         // a half-hour clock change
    "-0545",
};

// Process zones to run under; none of them may change a result.
const char* const kProcessZones[3] = {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3",
                                      "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0"};

struct Civil {
  long year, month, day, hour, minute, second;
};

bool isLeap(long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

long daysInMonth(long year, long month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

bool allDigits(const std::string& text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

long field(const std::string& text, size_t position, size_t width) {
  return std::stol(text.substr(position, width));
}

// A text of `width` digits that holds a valid date (and time): fields read.
bool readCivil(const std::string& text, size_t width, Civil* civil) {
  if (text.size() != width || !allDigits(text)) return false;
  *civil = {field(text, 0, 4), field(text, 4, 2), field(text, 6, 2), 0, 0, 0};
  if (width == 14) {
    civil->hour = field(text, 8, 2);
    civil->minute = field(text, 10, 2);
    civil->second = field(text, 12, 2);
  }
  return civil->month >= 1 && civil->month <= 12 && civil->day >= 1 &&
         civil->day <= daysInMonth(civil->year, civil->month) && civil->hour <= 23 &&
         civil->minute <= 59 && civil->second <= 59;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(long year, long month, long day) {
  year -= month <= 2;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t yearOfEra = year - era * 400;
  int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

int fromBcd(unsigned char byte) { return (byte >> 4) * 10 + (byte & 15); }
bool validBcd(unsigned char byte) { return (byte >> 4) <= 9 && (byte & 15) <= 9; }

// Everything the operations give for one input, as one text, so that two
// runs under different process zones can be compared whole.
std::string results(const std::string& text, const std::string& date, const TimeZone& zone,
                    Instant a, Instant b) {
  unsigned char dvb[5];
  unsigned char duration[3];
  toDvbTime(a, dvb);
  durationBcd(a, b, duration);
  std::string next = date;
  nextDate(&next);
  long column = 0;
  const bool fits = columnSecondsAt(zone, a, &column);
  return std::to_string(instantOfGuideTime(zone, text)) + " " + utcTimestamp(a) + " " +
         std::string(reinterpret_cast<char*>(dvb), 5) +
         std::string(reinterpret_cast<char*>(duration), 3) + " " + next + " " +
         std::to_string(offsetAtInstant(zone, a)) + " " +
         std::to_string(wallClockSeconds(zone, a)) + " " + (fits ? std::to_string(column) : "-");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TimeZone zones[5];
  static bool read = false;
  if (!read) {
    for (int i = 0; i < 5; ++i) require(parseTimeZone(kZones[i], &zones[i]), "zones read", kZones[i]);
    read = true;
  }
  FuzzedDataProvider input(data, size);
  const TimeZone& zone = zones[input.ConsumeIntegralInRange<int>(0, 4)];
  // Instants within the four-digit years and a little beyond.
  const int64_t kSpan = 254000000000;
  const Instant a = input.ConsumeIntegralInRange<int64_t>(-kSpan, kSpan);
  const Instant b = input.ConsumeBool() ? a + input.ConsumeIntegralInRange<int64_t>(-10, 400000)
                                        : input.ConsumeIntegralInRange<int64_t>(-kSpan, kSpan);
  const std::string text = input.ConsumeRandomLengthString(20);
  const std::string date = input.ConsumeRemainingBytesAsString();
  const std::string context = escaped(text) + " " + std::to_string(a) + " " + std::to_string(b);

  // The same results under every process zone.
  setenv("TZ", kProcessZones[0], 1);
  tzset();
  const std::string first = results(text, date, zone, a, b);
  setenv("TZ", kProcessZones[1 + (a & 1)], 1);
  tzset();
  require(results(text, date, zone, a, b) == first, "no result depends on the process's zone",
          context);

  // A valid time text is the instant calendar arithmetic gives, and back.
  Civil civil;
  if (readCivil(text, 14, &civil)) {
    const int64_t expected = daysFromCivil(civil.year, civil.month, civil.day) * 86400 +
                             civil.hour * 3600 + civil.minute * 60 + civil.second;
    require(instantOfFields(readTimestampFields(text)) == expected,
            "a text's instant is the calendar's", context);
    require(utcTimestamp(expected) == text, "an instant's text is the calendar's", context);
    const int64_t shift = instantOfGuideTime(zone, text) - expected;
    require(shift >= -26 * 3600 && shift <= 26 * 3600, "a zone moves a time by its offset alone",
            context);
  }

  // The next date of a valid date is the day after it.
  std::string next = date;
  nextDate(&next);
  Civil nextCivil;
  require(readCivil(next, 8, &nextCivil), "a next date is a valid 8-digit date",
          escaped(next) + " from " + escaped(date));
  if (readCivil(date.substr(0, 8), 8, &civil) && civil.year < 9999) {
    require(daysFromCivil(nextCivil.year, nextCivil.month, nextCivil.day) ==
                daysFromCivil(civil.year, civil.month, civil.day) + 1,
            "the next date follows the date", escaped(date) + " gave " + next);
  }

  // The DVB clock is the instant's UTC clock; its date the standard's
  // Modified Julian Date from March 1900 to February 2100.
  unsigned char dvb[5];
  toDvbTime(a, dvb);
  const int64_t days = (a >= 0 ? a : a - 86399) / 86400;
  const int64_t second = a - days * 86400;
  require(validBcd(dvb[2]) && validBcd(dvb[3]) && validBcd(dvb[4]) &&
              fromBcd(dvb[2]) == second / 3600 && fromBcd(dvb[3]) == second / 60 % 60 &&
              fromBcd(dvb[4]) == second % 60,
          "the DVB clock is the instant's", context);
  if (days >= daysFromCivil(1900, 3, 1) && days <= daysFromCivil(2100, 2, 28)) {
    require(((dvb[0] << 8) | dvb[1]) == ((days + 40587) & 0xFFFF), "the DVB date is the instant's",
            context);
  }

  // A duration the record can hold is the time between, split.
  if (b >= a && b - a < 100L * 3600) {
    unsigned char duration[3];
    durationBcd(a, b, duration);
    const int64_t elapsed = b - a;
    require(validBcd(duration[0]) && validBcd(duration[1]) && validBcd(duration[2]) &&
                fromBcd(duration[0]) == elapsed / 3600 &&
                fromBcd(duration[1]) == elapsed / 60 % 60 && fromBcd(duration[2]) == elapsed % 60,
            "the duration is the time between", context);
  }

  // The receiver's clock never goes back and two instants two seconds or
  // more apart never read alike; it is the instant plus at most a day.
  const int64_t readA = wallClockSeconds(zone, a);
  const int64_t readB = wallClockSeconds(zone, b);
  require(a >= b || readA <= readB, "the receiver's clock never goes back", context);
  require(b - a < 2 || readA < readB, "instants apart read apart", context);
  require(readA - a >= -26 * 3600 && readA - a <= 26 * 3600, "a reading is near its instant",
          context);
  return 0;
}
