#include "base/calendar.h"

#include <date/date.h>

#include <algorithm>

#include "base/leading_number.h"

namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// A field is the text's characters from its position on, at most `width` of
// them; a text that ends before the field gives an empty field, read as 0.
long readField(const std::string& text, size_t position, size_t width) {
  if (position >= text.size()) return 0;
  return readLeadingNumber(text.c_str() + position, width);
}

long twoDigits(const char* at) { return (at[0] - '0') * 10 + (at[1] - '0'); }

// Texts carry four-digit years: beyond them a text names the nearest end.
constexpr long kFirstYear = 0;
constexpr long kLastYear = 9999;

// Writes `value` as `count` decimal digits with leading zeros; the value fits.
char* putDigits(char* at, long value, int count) {
  for (int digit = count - 1; digit >= 0; --digit) {
    at[digit] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return at + count;
}

}  // namespace

CalendarFields readTimestampFields(const std::string& text) {
  // Nearly every text is fourteen digits, as the listing carries it: read
  // at once, as the fields below read it.
  if (text.size() >= 14 &&
      std::all_of(text.begin(), text.begin() + 14, [](char c) { return c >= '0' && c <= '9'; })) {
    const char* at = text.data();
    return {twoDigits(at) * 100 + twoDigits(at + 2), twoDigits(at + 4), twoDigits(at + 6),
            twoDigits(at + 8), twoDigits(at + 10), twoDigits(at + 12)};
  }
  return {readField(text, 0, 4), readField(text, 4, 2),  readField(text, 6, 2),
          readField(text, 8, 2), readField(text, 10, 2), readField(text, 12, 2)};
}

Instant instantOfFields(const CalendarFields& fields) {
  // The month is carried into the year first, then the day counted from the
  // first of that month, so that day 0 or day 32 land where a calendar puts
  // them; hours, minutes and seconds are plain elapsed time after that day.
  date::year_month firstMonth = date::year{static_cast<int>(fields.year)} / date::January;
  firstMonth += date::months{fields.month - 1};
  const date::sys_days day = date::sys_days{firstMonth / 1} + date::days{fields.day - 1};
  const seconds since = day.time_since_epoch() + hours{fields.hour} + minutes{fields.minute} +
                        seconds{fields.second};
  return static_cast<Instant>(since.count());
}

CalendarFields fieldsOfInstant(Instant instant) {
  const date::sys_seconds time{seconds{instant}};
  const date::sys_days day = date::floor<date::days>(time);
  const date::year_month_day date{day};
  const date::hh_mm_ss<seconds> clock{time - day};
  return {static_cast<int>(date.year()),          static_cast<long>(unsigned(date.month())),
          static_cast<long>(unsigned(date.day())), static_cast<long>(clock.hours().count()),
          static_cast<long>(clock.minutes().count()), static_cast<long>(clock.seconds().count())};
}

GuideTimestamp utcTimestamp(Instant instant) {
  // The ends of the four-digit years, as instants: 0000-01-01 and
  // 10000-01-01 00:00:00 UTC.
  constexpr Instant kFirstInstant = -62167219200;
  constexpr Instant kPastLastInstant = 253402300800;
  if (instant < kFirstInstant) return "00000101000000";
  if (instant >= kPastLastInstant) return "99991231235959";
  const CalendarFields f = fieldsOfInstant(instant);
  char text[14];
  char* at = putDigits(text, f.year, 4);
  at = putDigits(at, f.month, 2);
  at = putDigits(at, f.day, 2);
  at = putDigits(at, f.hour, 2);
  at = putDigits(at, f.minute, 2);
  putDigits(at, f.second, 2);
  return GuideTimestamp(text, sizeof(text));
}

void nextDate(DateText* dateText) {
  const CalendarFields read = readTimestampFields(dateText->substr(0, 8));
  CalendarFields next;
  next.year = read.year;
  next.month = read.month;
  next.day = read.day + 1;
  const CalendarFields f = fieldsOfInstant(instantOfFields(next));
  if (f.year > kLastYear) {
    dateText->assign("99991231");
  } else if (f.year < kFirstYear) {
    dateText->assign("00000101");
  } else {
    char text[8];
    char* at = putDigits(text, f.year, 4);
    at = putDigits(at, f.month, 2);
    putDigits(at, f.day, 2);
    dateText->assign(text, sizeof(text));
  }
}
