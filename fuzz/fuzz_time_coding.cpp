// The time-coding operations on any texts, in zones with and without clock
// changes. Every shifted timestamp and every next date is a valid calendar
// text; for valid times the results agree with plain calendar arithmetic:
// the DVB date and clock, the duration, the integer time (in UTC) and the
// next date.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "epgdb/time_coding.h"
#include "fuzz_support.h"

namespace {

const char* const kZones[4] = {
    "UTC0",
    "CET-1CEST,M3.5.0,M10.5.0/3",
    "<-0330>3:30<-0230>,M3.2.0/0:01,M11.1.0/0:01",  // a half-hour zone
    "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",         // a half-hour clock change
};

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

void checkTimestamp(const std::string& text, const std::string& context) {
  Civil civil;
  require(readCivil(text, 14, &civil) && text.compare(12, 2, "00") == 0,
          "a shifted timestamp is a valid 14-digit time", escaped(text) + " from " + context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  int zone = input.ConsumeIntegralInRange<int>(0, 3);
  static int currentZone = -1;
  if (zone != currentZone) {
    setenv("TZ", kZones[zone], 1);
    localTimeZoneChanged();
    currentZone = zone;
  }
  long minutes = input.ConsumeIntegral<long>();
  if (input.ConsumeBool()) minutes %= 100000000;
  const char* sign = input.PickValueInArray({"+", "-", "", "x", "+-"});
  std::string start = input.ConsumeRandomLengthString(20);
  std::string stop = input.ConsumeRandomLengthString(20);
  std::string date = input.ConsumeRemainingBytesAsString();
  const std::string context = escaped(start) + " " + std::to_string(minutes) + " " + sign +
                              " zone " + std::to_string(zone);

  // Whatever the texts, these never fail and never leave the calendar.
  unsigned char dvb[5];
  unsigned char duration[3];
  toDvbTime(start, dvb);
  durationBcd(start, stop, duration);
  toEpochSeconds(start);
  std::string shifted = start;
  shiftTimestamp(&shifted, minutes, sign);
  checkTimestamp(shifted, context);
  std::string next = date;
  nextDate(&next);
  Civil nextCivil;
  require(readCivil(next, 8, &nextCivil), "a next date is a valid 8-digit date",
          escaped(next) + " from " + escaped(date));
  Civil civil;
  if (readCivil(date.substr(0, 8), 8, &civil) && civil.year < 9999) {
    require(daysFromCivil(nextCivil.year, nextCivil.month, nextCivil.day) ==
                daysFromCivil(civil.year, civil.month, civil.day) + 1,
            "the next date follows the date", escaped(date) + " gave " + next);
  }

  // A normalised start: what insertEvent hands to the DVB conversions.
  std::string a = start;
  shiftTimestamp(&a, 0, "+");
  checkTimestamp(a, context);
  Civil t;
  readCivil(a, 14, &t);
  toDvbTime(a, dvb);
  require(validBcd(dvb[2]) && validBcd(dvb[3]) && validBcd(dvb[4]) && fromBcd(dvb[2]) == t.hour &&
              fromBcd(dvb[3]) == t.minute && fromBcd(dvb[4]) == 0,
          "the DVB clock is the timestamp's", escaped(a));
  // The Modified Julian Date formula holds from March 1900 to February 2100.
  int64_t days = daysFromCivil(t.year, t.month, t.day);
  if (days >= daysFromCivil(1900, 3, 1) && days <= daysFromCivil(2100, 2, 28)) {
    int64_t mjd = days + 40587;
    require(((dvb[0] << 8) | dvb[1]) == (mjd & 0xFFFF), "the DVB date is the timestamp's",
            escaped(a));
  }

  std::string b = stop;
  shiftTimestamp(&b, 0, "+");
  long startSeconds = toEpochSeconds(a);
  long stopSeconds = toEpochSeconds(b);
  if (zone == 0) {
    Civil u;
    readCivil(b, 14, &u);
    int64_t expected = days * 86400 + t.hour * 3600 + t.minute * 60;
    bool inRange = expected >= INT32_MIN && expected <= INT32_MAX;
    require(startSeconds == (inRange ? expected : -1), "the integer time is the timestamp's",
            escaped(a));
    // Shifting there and back gives the same minute, away from the ends.
    std::string there = a;
    shiftTimestamp(&there, minutes, "+");
    if (there != "99991231235900" && there != "00000101000000") {
      shiftTimestamp(&there, minutes, "-");
      require(there == a, "a shift there and back returns", context);
    }
  }
  if (startSeconds != -1 && stopSeconds != -1 && stopSeconds >= startSeconds &&
      stopSeconds - startSeconds < 100L * 3600) {
    durationBcd(a, b, duration);
    long elapsed = stopSeconds - startSeconds;
    require(validBcd(duration[0]) && validBcd(duration[1]) && validBcd(duration[2]) &&
                fromBcd(duration[0]) == elapsed / 3600 &&
                fromBcd(duration[1]) == elapsed / 60 % 60 && fromBcd(duration[2]) == 0,
            "the duration is the time between", escaped(a) + " " + escaped(b));
  }
  return 0;
}
