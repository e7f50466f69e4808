// The time zone of a feed's guide pages or of the receiver's clock, as the
// configuration names it: a fixed offset ("+01:00", read by offsetMinutes),
// a zone of the system's zone database by name ("Europe/Stockholm"), or a
// POSIX TZ rule ("CET-1CEST,M3.5.0,M10.5.0/3") for boxes without that
// database. A named zone or rule gives the offset in force at each time, so
// times stay right across the clock changes without editing the file.
//
// A zone only ever turns a wall-clock reading into an instant or an instant
// into a reading; the box's own zone (TZ, /etc/localtime) plays no part.
// The zone rules are the date library's (date/tz.h over /usr/share/zoneinfo,
// date/ptz.h for POSIX rules); its exceptions end inside this unit.
#ifndef ORVANE_EPGDB_TIME_ZONE_H_
#define ORVANE_EPGDB_TIME_ZONE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "base/calendar.h"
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
// reads it); any other text is a zone name of the zone
// database and, when the database has no such zone, a POSIX TZ rule.
// Returns true with *zone filled; false, leaving *zone alone, for an unknown
// name that is no well-formed rule either, a name while the zone database is
// missing or unreadable, or a rule that is malformed.
bool parseTimeZone(const ZoneText& text, TimeZone* zone);

// How far an offset text must keep to the form "+hhmm". kStrict, as XMLTV
// times write it: a sign and exactly four digits, the minutes at most 59.
// kLoose, as owners and Enigma write the configuration's offsets: a sign,
// then the hours in the two characters after it and the minutes in the two
// after those ("+0530") or after a separator there ("+05:30", "+05.30");
// what is missing or no number counts as 0 ("+1" is one hour, "+" none).
enum class OffsetForm { kStrict, kLoose };

// Reads an offset text of the form `form` allows. Returns true with
// *minutes east of UTC; false, leaving *minutes alone, for a text without a
// leading "+" or "-" or, when strict, of any other shape.
bool readOffsetMinutes(const std::string& text, OffsetForm form, long* minutes);

// Returns an OffsetText ("+01:00", "-0530", "00:00") as signed minutes:
// readOffsetMinutes, loose; 0 for a text it does not read.
long offsetMinutes(const OffsetText& offsetText);

// The zone of a fixed offset text, taken as it is (Enigma's setting, which
// may be any text: offsetMinutes reads one that is no offset as 0).
TimeZone fixedOffsetZone(const OffsetText& offset);

// Returns true when the zone has rules (a name or a POSIX rule); false for a
// fixed offset.
bool hasZoneRules(const TimeZone& zone);

// Returns the instant at which the zone's clock shows `wallClock` (its
// fields carried as a calendar carries them). A reading that the spring
// change skips is taken with the offset in force before the change (02:30
// becomes 03:30 summer time); one that the autumn change repeats is taken
// as its first occurrence (summer time).
Instant instantOfWallClock(const TimeZone& zone, const CalendarFields& wallClock);

// The instant of a page's time line in the zone of the feed's pages:
// instantOfWallClock of its fields (readTimestampFields) to the minute. A
// page's clock has no seconds, so whatever the line holds after the minute
// (the scraper's "00", or what a clock of another shape left there: "-0830"
// of "06:30 - 08:30", a fifth clock digit, blanks, nothing at all) is no
// part of its time. Every reader of a time line takes its time from here.
Instant instantOfGuideTime(const TimeZone& zone, const GuideTimestamp& guideTime);

// Returns the zone's offset from UTC in minutes at an instant. For a fixed
// offset, offsetMinutes of its text.
long offsetAtInstant(const TimeZone& zone, Instant instant);

// Returns what the zone's clock shows at an instant, counted in seconds
// from 1970-01-01 00:00:00 on that clock: the instant plus the zone's
// offset. Where a change sets the clock back (the autumn change), the same
// readings would come twice, so two instants an hour apart would read alike;
// instead, the span of twice the set-back around the change (00:00-02:00 UTC
// for Stockholm's hour) is laid over the readings it covers at half speed.
// So the result never goes back, instants two or more seconds apart never
// read alike, and outside that span it is the plain wall clock. For a fixed
// offset the instant plus the offset.
int64_t wallClockSeconds(const TimeZone& zone, Instant instant);

#endif  // ORVANE_EPGDB_TIME_ZONE_H_
