// The vocabulary of times that passes between the units: the texts a guide
// page and the configuration give, and the byte fields an EPG event stores.
// Each name says what its value holds; the format is stated here once.
#ifndef ORVANE_BASE_TIME_TEXTS_H_
#define ORVANE_BASE_TIME_TEXTS_H_

#include <cstdint>
#include <string>

// An instant: seconds since 1970-01-01 00:00:00 UTC, signed 64 bits. A guide
// time becomes an instant once, with its zone, and the event's fields are
// made from the instant; nothing in between depends on the box's own zone.
using Instant = int64_t;

// A local time of 14 digits, "YYYYMMDDhhmmss" (strftime's "%Y%m%d%H%M%S"),
// such as 20240312060000. The listing file's time lines have this form. Its
// fields are read by position: year 0-3, month 4-5, day 6-7, hour 8-9,
// minute 10-11, second 12-13, each as strtol reads it (no digits give 0).
// A page's time line is read to the minute (instantOfGuideTime): what it
// holds after the minute is no part of the time.
using GuideTimestamp = std::string;

// A calendar date of 8 digits, "YYYYMMDD" ("%Y%m%d"), such as 20240312: the
// day a page is fetched for, and the date part of its time lines.
using DateText = std::string;

// A time-zone offset: a sign '+' or '-', two hour digits, an optional
// separator and two minute digits ("+01:00", "-0530"). Any text that does
// not start with a sign, such as "00:00" for Greenwich, is no offset at all.
using OffsetText = std::string;

// A zone text of the configuration: a fixed offset (an OffsetText), a zone
// name of the zone database ("Europe/Stockholm") or a POSIX TZ rule, as
// parseTimeZone reads it.
using ZoneText = std::string;

// The 5-byte DVB start time of an event: the 16-bit Modified Julian Date,
// high byte first, then hour, minute and second in packed BCD (UTC).
using DvbTime = unsigned char[5];

// The 3-byte DVB duration of an event: hours, minutes and seconds in packed
// BCD, each 00-99, 00-59, 00-59 when valid.
using BcdDuration = unsigned char[3];

#endif  // ORVANE_BASE_TIME_TEXTS_H_
