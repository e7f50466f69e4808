#include "epgdb/time_coding.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/leading_number.h"

namespace {

// A field is the text's characters from its position on, at most `width` of
// them; a text that ends before the field gives an empty field, read as 0.
long readField(const std::string& text, size_t position, size_t width) {
  if (position >= text.size()) return 0;
  return readLeadingNumber(text.c_str() + position, width);
}

// The fields of a time text. Widths of at most 4 keep every value between
// -999 and 9999, so they fit the int members of struct tm without overflow.
struct TimeFields {
  long year, month, day, hour, minute, second;
};

int twoDigits(const char* at) { return (at[0] - '0') * 10 + (at[1] - '0'); }

TimeFields readFields(const std::string& text) {
  // Nearly every text is fourteen digits, as the listing carries it: read
  // at once, as the fields below read it.
  if (text.size() >= 14 &&
      std::all_of(text.begin(), text.begin() + 14, [](char c) { return c >= '0' && c <= '9'; })) {
    const char* at = text.data();
    return {twoDigits(at) * 100L + twoDigits(at + 2), twoDigits(at + 4), twoDigits(at + 6),
            twoDigits(at + 8), twoDigits(at + 10), twoDigits(at + 12)};
  }
  return {readField(text, 0, 4), readField(text, 4, 2),  readField(text, 6, 2),
          readField(text, 8, 2), readField(text, 10, 2), readField(text, 12, 2)};
}

// The broken-down local time of the fields. Whether daylight-saving time is in
// effect is left to mktime, so a wall-clock time of the zone reads as that
// wall-clock time in summer and in winter alike.
struct tm toBrokenDown(long year, long month, long day, long hour, long minute, long second) {
  struct tm broken = {};
  broken.tm_year = static_cast<int>(year - 1900);
  broken.tm_mon = static_cast<int>(month - 1);
  broken.tm_mday = static_cast<int>(day);
  broken.tm_hour = static_cast<int>(hour);
  broken.tm_min = static_cast<int>(minute);
  broken.tm_sec = static_cast<int>(second);
  broken.tm_isdst = -1;
  return broken;
}

// A run asks the C library the same questions again and again: each time
// text of a programme passes through mktime up to five times on its way to
// the stored fields, and a programme's stop is the next one's start. mktime
// and localtime_r are the dearest steps of that work (each takes the
// library's zone lock, and mktime looks at TZ again), so their answers are
// kept and given again for the same question until localTimeZoneChanged.
// Both are pure functions of their question and the zone, so a kept answer
// is the one the library would give.
//
// Each question has one place in a small table, found from the question
// itself: a lookup is one comparison, and a newer answer takes the place of
// an older one.
constexpr unsigned kAnswerPlaces = 32;

// A question to mktime packed into two words. A text's fields lie between
// -999 and 9999 (the day after such a day one higher), so each fits 16
// bits; a question with a field beyond them is not kept.
struct MktimeQuestion {
  uint64_t date;  // year, month, day
  uint64_t time;  // hour, minute, second
  bool operator==(const MktimeQuestion& other) const {
    return date == other.date && time == other.time;
  }
};

uint64_t packFields(int first, int second, int third) {
  return (static_cast<uint64_t>(static_cast<uint16_t>(first)) << 32) |
         (static_cast<uint64_t>(static_cast<uint16_t>(second)) << 16) |
         static_cast<uint64_t>(static_cast<uint16_t>(third));
}

bool fitsQuestion(const struct tm& broken) {
  for (int field : {broken.tm_year, broken.tm_mon, broken.tm_mday, broken.tm_hour, broken.tm_min,
                    broken.tm_sec}) {
    if (field < INT16_MIN || field > INT16_MAX) return false;
  }
  return true;
}

MktimeQuestion questionOf(const struct tm& broken) {
  return {packFields(broken.tm_year, broken.tm_mon, broken.tm_mday),
          packFields(broken.tm_hour, broken.tm_min, broken.tm_sec)};
}

// The place of a question: its bits mixed by a multiplication, the top
// ones taken.
unsigned placeOf(uint64_t key) {
  return static_cast<unsigned>((key * 0x9E3779B97F4A7C15ull) >> 59) % kAnswerPlaces;
}

unsigned placeOf(const MktimeQuestion& question) {
  return placeOf(question.date * 31 + question.time);
}

struct MktimeAnswer {
  MktimeQuestion question;
  struct tm broken;  // the record as mktime left it
  time_t time;
  unsigned zone;  // the zone it was given in; 0: no answer
  bool converted;
};

struct LocaltimeAnswer {
  time_t question;
  struct tm broken;
  unsigned zone;
  bool converted;
};

struct KeptAnswers {
  MktimeAnswer mktimeAnswers[kAnswerPlaces] = {};
  LocaltimeAnswer localtimeAnswers[kAnswerPlaces] = {};
  // Counts the local zones seen; an answer of an earlier zone is none.
  unsigned zone = 1;
};

thread_local KeptAnswers kept;

// The kept answer to `question`, or null.
const MktimeAnswer* keptMktimeAnswer(const MktimeQuestion& question) {
  const MktimeAnswer& answer = kept.mktimeAnswers[placeOf(question)];
  return answer.zone == kept.zone && answer.question == question ? &answer : nullptr;
}

void keepMktimeAnswer(const MktimeQuestion& question, const struct tm& broken, time_t time,
                      bool converted) {
  MktimeAnswer& answer = kept.mktimeAnswers[placeOf(question)];
  answer.question = question;
  answer.broken = broken;
  answer.time = time;
  answer.zone = kept.zone;
  answer.converted = converted;
}

// mktime with its failure told apart from the valid time -1: on failure it
// leaves the record alone, so the day of the week stays unset. The record
// asks with tm_isdst -1, as toBrokenDown leaves it.
bool convertLocal(struct tm* broken, int64_t* time) {
  const bool keepable = fitsQuestion(*broken);
  const MktimeQuestion question = keepable ? questionOf(*broken) : MktimeQuestion{};
  if (keepable) {
    if (const MktimeAnswer* found = keptMktimeAnswer(question)) {
      if (found->converted) {
        *broken = found->broken;
        *time = static_cast<int64_t>(found->time);
      }
      return found->converted;
    }
  }
  broken->tm_wday = -1;
  time_t converted = mktime(broken);
  const bool succeeded = broken->tm_wday != -1;
  if (keepable) keepMktimeAnswer(question, *broken, converted, succeeded);
  if (!succeeded) return false;
  *time = static_cast<int64_t>(converted);
  return true;
}

// Keeps `time` as mktime's answer for the wall-clock fields of `broken`,
// its local time: a shifted text is read back soon after it is written, and
// that reading is the instant it was written from. For a time that the
// autumn change repeats, the library would give either instant, depending
// on what it was asked before; this keeps the two steps in agreement.
void keepLocalAnswer(const struct tm& broken, time_t time) {
  if (!fitsQuestion(broken)) return;
  const MktimeQuestion question = questionOf(broken);
  const MktimeAnswer* given = keptMktimeAnswer(question);
  if (given != nullptr && given->converted && given->time == time) return;
  keepMktimeAnswer(question, broken, time, true);
}

// localtime_r, its answers kept as convertLocal keeps mktime's.
bool toLocal(time_t time, struct tm* broken) {
  LocaltimeAnswer& answer = kept.localtimeAnswers[placeOf(static_cast<uint64_t>(time))];
  if (answer.zone != kept.zone || answer.question != time) {
    answer.question = time;
    answer.zone = kept.zone;
    answer.converted = localtime_r(&time, &answer.broken) != nullptr;
  }
  if (answer.converted) *broken = answer.broken;
  return answer.converted;
}

// Texts carry four-digit years; a time beyond them is written as the nearest
// end of that span (which lies outside the integer-time range, so that a
// later toEpochSeconds still reports it).
constexpr int kFirstYear = 0;
constexpr int kLastYear = 9999;

// Writes `value` as `count` decimal digits with leading zeros; the value
// fits (a four-digit year, a two-digit month, day, hour or minute). A run
// writes several of these texts per programme, so they are not made with
// snprintf.
char* putDigits(char* at, int value, int count) {
  for (int digit = count - 1; digit >= 0; --digit) {
    at[digit] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return at + count;
}

char* putDate(char* at, const struct tm& broken) {
  at = putDigits(at, broken.tm_year + 1900, 4);
  at = putDigits(at, broken.tm_mon + 1, 2);
  return putDigits(at, broken.tm_mday, 2);
}

void writeTimestamp(const struct tm& broken, std::string* timestamp) {
  char text[14];
  char* at = putDate(text, broken);
  at = putDigits(at, broken.tm_hour, 2);
  at = putDigits(at, broken.tm_min, 2);
  putDigits(at, 0, 2);
  timestamp->assign(text, sizeof(text));
}

void writeDate(const struct tm& broken, std::string* dateText) {
  char text[8];
  putDate(text, broken);
  dateText->assign(text, sizeof(text));
}

// True when the broken-down time's year has four digits; otherwise *later
// says on which side of the span it lies.
bool yearWritable(const struct tm& broken, bool* later) {
  long year = static_cast<long>(broken.tm_year) + 1900;
  *later = year > kLastYear;
  return year >= kFirstYear && year <= kLastYear;
}

}  // namespace

void toDvbTime(const std::string& timestamp, unsigned char dvbTime[5]) {
  TimeFields f = readFields(timestamp);
  long long y = f.year - 1900;
  long long m = f.month;
  long long leap = (m == 1 || m == 2) ? 1 : 0;
  long long mjd = 14956 + f.day + static_cast<long long>(static_cast<double>(y - leap) * 365.25) +
                  static_cast<long long>(static_cast<double>(m + 1 + leap * 12) * 30.6001);
  // Only the low 16 bits are carried; the field wraps after April 2038.
  uint64_t bits = static_cast<uint64_t>(mjd);
  dvbTime[0] = static_cast<unsigned char>((bits >> 8) & 0xFF);
  dvbTime[1] = static_cast<unsigned char>(bits & 0xFF);
  dvbTime[2] = toBcd(f.hour);
  dvbTime[3] = toBcd(f.minute);
  dvbTime[4] = toBcd(f.second);
}

void durationBcd(const std::string& start, const std::string& stop, unsigned char duration[3]) {
  TimeFields a = readFields(start);
  TimeFields b = readFields(stop);
  struct tm startTime = toBrokenDown(a.year, a.month, a.day, a.hour, a.minute, a.second);
  struct tm stopTime = toBrokenDown(b.year, b.month, b.day, b.hour, b.minute, b.second);
  int64_t s = -1;
  int64_t e = -1;
  convertLocal(&startTime, &s);
  convertLocal(&stopTime, &e);
  // Four-digit years keep both times, and so their difference, far inside
  // the exact range of a double and of a 64-bit integer.
  double elapsed = static_cast<double>(e - s);
  long long hours = static_cast<long long>(elapsed) / 3600;
  double rest = elapsed - static_cast<double>(hours * 3600);
  long long minutes = static_cast<long long>(rest) / 60;
  long long seconds = static_cast<long long>(rest - static_cast<double>(minutes * 60));
  duration[0] = toBcd(static_cast<long>(hours));
  duration[1] = toBcd(static_cast<long>(minutes));
  duration[2] = toBcd(static_cast<long>(seconds));
}

long toEpochSeconds(const std::string& timestamp) {
  TimeFields f = readFields(timestamp);
  struct tm broken = toBrokenDown(f.year, f.month, f.day, f.hour, f.minute, 0);
  int64_t time;
  if (!convertLocal(&broken, &time)) return -1;
  if (time < INT32_MIN || time > INT32_MAX) return -1;
  return static_cast<long>(time);
}

void shiftTimestamp(std::string* timestamp, long minutes, const char* sign) {
  TimeFields f = readFields(*timestamp);
  struct tm broken = toBrokenDown(f.year, f.month, f.day, f.hour, f.minute, 0);
  int64_t time;
  if (!convertLocal(&broken, &time)) return;

  int64_t seconds = 0;
  bool overflow = false;
  if (sign != nullptr && (sign[0] == '-' || sign[0] == '+') && sign[1] == '\0') {
    overflow = __builtin_mul_overflow(static_cast<int64_t>(minutes), int64_t{60}, &seconds);
    if (!overflow && sign[0] == '-') overflow = __builtin_sub_overflow(time, seconds, &time);
    if (!overflow && sign[0] == '+') overflow = __builtin_add_overflow(time, seconds, &time);
  }
  bool later = (sign != nullptr && sign[0] == '-') ? minutes < 0 : minutes > 0;

  if (!overflow) {
    time_t moved = static_cast<time_t>(time);
    if (toLocal(moved, &broken) && yearWritable(broken, &later)) {
      writeTimestamp(broken, timestamp);
      // The text holds whole minutes: only a local time of whole minutes
      // reads back as this instant.
      if (broken.tm_sec == 0) keepLocalAnswer(broken, moved);
      return;
    }
  }
  timestamp->assign(later ? "99991231235900" : "00000101000000");
}

void nextDate(std::string* dateText) {
  TimeFields f = readFields(*dateText);
  // The following calendar day, stepped on the day of the month at noon: a
  // fixed 86400 seconds from midnight would stay on the same date on the day
  // the clocks go back.
  struct tm broken = toBrokenDown(f.year, f.month, f.day + 1, 12, 0, 0);
  int64_t time;
  if (!convertLocal(&broken, &time)) return;
  bool later;
  if (yearWritable(broken, &later)) {
    writeDate(broken, dateText);
  } else {
    dateText->assign(later ? "99991231" : "00000101");
  }
}

long offsetMinutes(const OffsetText& offsetText) {
  if (offsetText.empty() || (offsetText[0] != '+' && offsetText[0] != '-')) return 0;
  // The hours are the two characters after the sign. The minutes are the two
  // after them ("+0530"), or the two after a separator there ("+05:30", as
  // Enigma writes the receiver's offset), so half-hour zones work in both.
  bool separated = offsetText.size() > 3 && (offsetText[3] < '0' || offsetText[3] > '9');
  long minutes = readField(offsetText, 1, 2) * 60 + readField(offsetText, separated ? 4 : 3, 2);
  return offsetText[0] == '-' ? -minutes : minutes;
}

unsigned char toBcd(long value) {
  unsigned v = static_cast<unsigned>(static_cast<unsigned long>(value) & 0xFF);
  return static_cast<unsigned char>((v + (v / 10) * 6) & 0xFF);
}

void settleLocalTimeZone() {
  if (getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 1);
  localTimeZoneChanged();
}

void localTimeZoneChanged() {
  tzset();
  // Every kept answer belongs to the zone before. Should the count of zones
  // ever wrap round, the table starts empty instead.
  if (++kept.zone == 0) kept = KeptAnswers();
}

unsigned localTimeZoneCount() { return kept.zone; }
