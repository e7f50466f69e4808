// The time zone of a feed's guide pages or of the receiver, as the
// configuration names it: a fixed offset ("+01:00", read exactly as before),
// a zone of the system's zone database by name ("Europe/Stockholm"), or a
// POSIX TZ rule ("CET-1CEST,M3.5.0,M10.5.0/3") for boxes without that
// database. A named zone or rule gives the offset in force at each time, so
// times stay right across the clock changes without editing the file.
//
// The zone rules are the date library's (date/tz.h over /usr/share/zoneinfo,
// date/ptz.h for POSIX rules); its exceptions end inside this unit.
#ifndef ORVANE_EPGDB_TIME_ZONE_H_
#define ORVANE_EPGDB_TIME_ZONE_H_

#include <memory>
#include <string>

#include "base/time_texts.h"

// The rules of a named zone or POSIX rule; only time_zone.cpp looks inside.
struct ZoneRules;

// A zone as parseTimeZone reads it. The default is the fixed offset "".
struct TimeZone {
  OffsetText offset;                       // the text, when the zone is a fixed offset
  std::shared_ptr<const ZoneRules> rules;  // a named zone or rule; null for a fixed offset
};

// Reads a zone text of the configuration. A text that is empty or starts
// with "+", "-" or a digit is a fixed offset, whatever follows (offsetMinutes
// reads it as it always has); any other text is a zone name of the zone
// database and, when the database has no such zone, a POSIX TZ rule.
// Returns true with *zone filled; false, leaving *zone alone, for an unknown
// name that is no well-formed rule either, a name while the zone database is
// missing or unreadable, or a rule that is malformed.
bool parseTimeZone(const std::string& text, TimeZone* zone);

// Returns true when the zone has rules (a name or a POSIX rule); false for a
// fixed offset.
bool hasZoneRules(const TimeZone& zone);

// Returns the zone's offset from UTC in minutes at a wall-clock time of the
// zone: a GuideTimestamp whose fields are read by position and carried like
// a calendar carries them, its seconds ignored. For a fixed offset,
// offsetMinutes of its text. A time that the spring change skips is read
// with the offset in force before the change (02:30 becomes 03:30 summer
// time); a time that the autumn change repeats is read as its first
// occurrence (summer time).
long offsetAtLocalTime(const TimeZone& zone, const GuideTimestamp& localTime);

// Returns the zone's offset from UTC in minutes at a UTC time (a
// GuideTimestamp read as UTC, as the DVB start time holds it). For a fixed
// offset, offsetMinutes of its text.
long offsetAtUtcTime(const TimeZone& zone, const GuideTimestamp& utcTime);

#endif  // ORVANE_EPGDB_TIME_ZONE_H_
