#include "epgdb/time_zone.h"

#include <date/ptz.h>
#include <date/tz.h>

#include <chrono>
#include <exception>
#include <optional>

#include "base/leading_number.h"

// One of the two kinds of rules the date library offers.
struct ZoneRules {
  const date::time_zone* named = nullptr;     // a zone of the database, kept by the library
  std::optional<Posix::time_zone> posixRule;  // a POSIX TZ rule
};

namespace {

using Seconds = std::chrono::seconds;

int64_t countOf(date::sys_seconds time) { return time.time_since_epoch().count(); }

// The offset before a change for a skipped reading and of the first
// occurrence for a repeated one: local_info's first entry is the earlier of
// the two in both cases, and the only one for an ordinary reading.
template <typename Zone>
int64_t offsetAtReading(const Zone& zone, int64_t reading) {
  return zone.get_info(date::local_seconds{Seconds{reading}}).first.offset.count();
}

template <typename Zone>
int64_t offsetAt(const Zone& zone, int64_t instant) {
  return zone.get_info(date::sys_seconds{Seconds{instant}}).offset.count();
}

// No zone sets its clock back by more than a day at once; changes further
// from an instant than this cannot touch its reading.
constexpr int64_t kLongestSetBack = 24 * 3600;

// The reading at `instant` inside the span [change - back, change + back)
// around a change that sets the clock back by `back` seconds: the span is
// laid over the `back` seconds of readings that start at the change's new
// reading, at half speed. It meets the plain wall clock at both ends.
int64_t readingAtHalfSpeed(int64_t change, int64_t back, int64_t offsetAfter, int64_t instant) {
  return change + offsetAfter + (instant - change + back) / 2;
}

template <typename Zone>
int64_t readingAt(const Zone& zone, int64_t instant) {
  const date::sys_info info = zone.get_info(date::sys_seconds{Seconds{instant}});
  const int64_t offset = info.offset.count();
  const int64_t begin = countOf(info.begin);
  const int64_t end = countOf(info.end);
  if (instant >= end - kLongestSetBack) {
    // Before a change ahead that sets the clock back.
    const int64_t back = offset - offsetAt(zone, end);
    if (back > 0 && instant >= end - back) return readingAtHalfSpeed(end, back, offset - back, instant);
  }
  if (instant < begin + kLongestSetBack) {
    // After a change just passed that set the clock back.
    const int64_t back = offsetAt(zone, begin - 1) - offset;
    if (back > 0 && instant < begin + back) return readingAtHalfSpeed(begin, back, offset, instant);
  }
  return instant + offset;
}

// The zone database's zone of that name, or null for none. The database is
// the system's (/usr/share/zoneinfo), read once on the first lookup; the
// library throws when it is missing, and a lookup after that tries again.
const date::time_zone* findNamedZone(const std::string& name) {
  try {
    const date::time_zone* zone = date::locate_zone(name);
    // Reads the zone's file now, so that an unreadable one counts as unknown
    // here rather than failing at the first programme.
    zone->get_info(date::sys_seconds{});
    return zone;
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool isOffsetText(const std::string& text) {
  return text.empty() || text[0] == '+' || text[0] == '-' || (text[0] >= '0' && text[0] <= '9');
}

// One of the conversions above with either kind of rules, or `fixed` for a
// fixed offset. The library throws only for what parseTimeZone has already
// tried (a missing or unreadable zone file, a malformed rule), so the catch
// is never reached for a zone it accepted; it keeps the exceptions inside
// this unit all the same, and then the zone counts as an offset of 0.
template <typename Convert>
int64_t convertWith(const TimeZone& zone, int64_t fixedOffset, int64_t time, Convert convert) {
  if (zone.rules == nullptr) return convert(fixedOffset, time);
  const ZoneRules& rules = *zone.rules;
  try {
    return rules.named != nullptr ? convert(*rules.named, time) : convert(*rules.posixRule, time);
  } catch (const std::exception&) {
    return convert(int64_t{0}, time);
  }
}

// The fixed offsets, as the zones' conversions take them.
int64_t offsetAtReading(int64_t fixedOffset, int64_t) { return fixedOffset; }
int64_t offsetAt(int64_t fixedOffset, int64_t) { return fixedOffset; }
int64_t readingAt(int64_t fixedOffset, int64_t instant) { return instant + fixedOffset; }

int64_t fixedOffsetSeconds(const TimeZone& zone) {
  return zone.rules == nullptr ? int64_t{offsetMinutes(zone.offset)} * 60 : 0;
}

}  // namespace

bool parseTimeZone(const ZoneText& text, TimeZone* zone) {
  if (isOffsetText(text)) {
    *zone = fixedOffsetZone(text);
    return true;
  }
  auto rules = std::make_shared<ZoneRules>();
  rules->named = findNamedZone(text);
  if (rules->named == nullptr) {
    try {
      rules->posixRule.emplace(text);
      // A rule is checked whole when it is read; this asks it once so that
      // nothing it holds can fail later.
      offsetAt(*rules->posixRule, 0);
    } catch (const std::exception&) {
      return false;
    }
  }
  zone->offset.clear();
  zone->rules = std::move(rules);
  return true;
}

bool readOffsetMinutes(const std::string& text, OffsetForm form, long* minutes) {
  if (text.empty() || (text[0] != '+' && text[0] != '-')) return false;
  long hours = 0;
  long rest = 0;
  if (form == OffsetForm::kStrict) {
    if (text.size() != 5 || text.find_first_not_of("0123456789", 1) != std::string::npos) {
      return false;
    }
    hours = readLeadingNumber(text.c_str() + 1, 2);
    rest = readLeadingNumber(text.c_str() + 3, 2);
    if (rest > 59) return false;
  } else {
    // The hours are the two characters after the sign. The minutes are the
    // two after them ("+0530"), or the two after a separator there ("+05:30",
    // as Enigma writes the receiver's offset), so half-hour zones work in both.
    const bool separated = text.size() > 3 && (text[3] < '0' || text[3] > '9');
    auto field = [&](size_t position) {
      return position < text.size() ? readLeadingNumber(text.c_str() + position, 2) : 0;
    };
    hours = field(1);
    rest = field(separated ? 4 : 3);
  }
  const long total = hours * 60 + rest;
  *minutes = text[0] == '-' ? -total : total;
  return true;
}

long offsetMinutes(const OffsetText& offsetText) {
  long minutes = 0;
  readOffsetMinutes(offsetText, OffsetForm::kLoose, &minutes);
  return minutes;
}

TimeZone fixedOffsetZone(const OffsetText& offset) {
  TimeZone zone;
  zone.offset = offset;
  return zone;
}

bool hasZoneRules(const TimeZone& zone) { return zone.rules != nullptr; }

Instant instantOfWallClock(const TimeZone& zone, const CalendarFields& wallClock) {
  // The reading counted as if it were UTC, then moved by the zone's offset
  // at that reading.
  const int64_t reading = instantOfFields(wallClock);
  const int64_t offset = convertWith(zone, fixedOffsetSeconds(zone), reading,
                                     [](const auto& rules, int64_t time) {
                                       return offsetAtReading(rules, time);
                                     });
  return reading - offset;
}

Instant instantOfGuideTime(const TimeZone& zone, const GuideTimestamp& guideTime) {
  CalendarFields minute = readTimestampFields(guideTime);
  minute.second = 0;
  return instantOfWallClock(zone, minute);
}

long offsetAtInstant(const TimeZone& zone, Instant instant) {
  const int64_t offset =
      convertWith(zone, fixedOffsetSeconds(zone), instant,
                  [](const auto& rules, int64_t time) { return offsetAt(rules, time); });
  return static_cast<long>(offset / 60);
}

int64_t wallClockSeconds(const TimeZone& zone, Instant instant) {
  return convertWith(zone, fixedOffsetSeconds(zone), instant,
                     [](const auto& rules, int64_t time) { return readingAt(rules, time); });
}
