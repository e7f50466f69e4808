// The times of XMLTV documents: a wall-clock reading with its offset, or
// with a zone abbreviation, or in the zone of the feed.
#ifndef ORVANE_GUIDE_XMLTV_TIME_H_
#define ORVANE_GUIDE_XMLTV_TIME_H_

#include <cstdint>
#include <string>

#include "epgdb/time_zone.h"

// Reads an XMLTV time: "YYYYMMDDhhmmss +hhmm", also without seconds
// ("YYYYMMDDhhmm") and without the offset (then it is a wall-clock time of
// `defaultZone`, read with the offset the zone has then). In place of the
// offset the abbreviations guides use stand for theirs: UTC, GMT, Z and WET
// +0000; BST, WEST and CET +0100; CEST and EET +0200; EEST +0300; EST -0500,
// EDT -0400, CST -0600, CDT -0500, MST -0700, MDT -0600, PST -0800, PDT
// -0700 (upper case, as written). Returns true with *seconds since 1970
// UTC; false for any other text.
bool parseXmltvTime(const std::string& text, const TimeZone& defaultZone, int64_t* seconds);

#endif  // ORVANE_GUIDE_XMLTV_TIME_H_
