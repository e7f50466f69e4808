#include "epgdb/time_zone.h"

#include <date/ptz.h>
#include <date/tz.h>

#include <chrono>
#include <exception>
#include <optional>

#include "base/leading_number.h"
#include "epgdb/time_coding.h"

// One of the two kinds of rules the date library offers.
struct ZoneRules {
  const date::time_zone* named = nullptr;     // a zone of the database, kept by the library
  std::optional<Posix::time_zone> posixRule;  // a POSIX TZ rule
};

namespace {

using Minutes = std::chrono::minutes;
using Seconds = std::chrono::seconds;

// A field of a time text, read by position as time_coding reads it: at most
// `width` characters from `position`, none giving 0.
long readField(const std::string& text, size_t position, size_t width) {
  if (position >= text.size()) return 0;
  return readLeadingNumber(text.c_str() + position, width);
}

// The seconds since 1970 that a time text's fields count on a calendar
// without zones; month and day outside their ranges carry over as they do
// for mktime. The fields' widths keep every value far inside 64 bits.
Seconds calendarSeconds(const std::string& text) {
  int year = static_cast<int>(readField(text, 0, 4));
  int month = static_cast<int>(readField(text, 4, 2));
  int day = static_cast<int>(readField(text, 6, 2));
  date::year_month firstMonth = date::year{year} / date::January;
  firstMonth += date::months{month - 1};
  date::sys_days date = date::sys_days{firstMonth / 1} + date::days{day - 1};
  return date.time_since_epoch() + std::chrono::hours{readField(text, 8, 2)} +
         Minutes{readField(text, 10, 2)};
}

long toMinutes(Seconds offset) { return static_cast<long>(offset.count() / 60); }

// The offset before a change for a skipped time and of the first occurrence
// for a repeated one: local_info's first entry is the earlier of the two in
// both cases, and the only one for an ordinary time.
template <typename Zone>
long offsetAtLocal(const Zone& zone, Seconds local) {
  return toMinutes(zone.get_info(date::local_seconds{local}).first.offset);
}

template <typename Zone>
long offsetAtUtc(const Zone& zone, Seconds utc) {
  return toMinutes(zone.get_info(date::sys_seconds{utc}).offset);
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

}  // namespace

bool parseTimeZone(const std::string& text, TimeZone* zone) {
  if (isOffsetText(text)) {
    zone->offset = text;
    zone->rules.reset();
    return true;
  }
  auto rules = std::make_shared<ZoneRules>();
  rules->named = findNamedZone(text);
  if (rules->named == nullptr) {
    try {
      rules->posixRule.emplace(text);
      // A rule is checked whole when it is read; this asks it once so that
      // nothing it holds can fail later.
      offsetAtUtc(*rules->posixRule, Seconds{0});
    } catch (const std::exception&) {
      return false;
    }
  }
  zone->offset.clear();
  zone->rules = std::move(rules);
  return true;
}

bool hasZoneRules(const TimeZone& zone) { return zone.rules != nullptr; }

// The offset at a time text by one of the two conversions above, for either
// kind of rules. The library throws only for what parseTimeZone has already
// tried (a missing or unreadable zone file, a malformed rule), so the catch
// is never reached for a zone it accepted; it keeps the exceptions inside
// this unit all the same.
template <typename Convert>
long offsetWith(const TimeZone& zone, const GuideTimestamp& text, Convert convert) {
  if (zone.rules == nullptr) return offsetMinutes(zone.offset);
  const ZoneRules& rules = *zone.rules;
  try {
    Seconds time = calendarSeconds(text);
    return rules.named != nullptr ? convert(*rules.named, time) : convert(*rules.posixRule, time);
  } catch (const std::exception&) {
    return 0;
  }
}

long offsetAtLocalTime(const TimeZone& zone, const GuideTimestamp& localTime) {
  return offsetWith(zone, localTime,
                    [](const auto& rules, Seconds local) { return offsetAtLocal(rules, local); });
}

long offsetAtUtcTime(const TimeZone& zone, const GuideTimestamp& utcTime) {
  return offsetWith(zone, utcTime,
                    [](const auto& rules, Seconds utc) { return offsetAtUtc(rules, utc); });
}
