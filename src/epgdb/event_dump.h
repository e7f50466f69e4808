// Reading an epg.db back for people: each row's eitData record decoded
// (event_codec) and shown field by field, and a database's events listed per
// service as a readable guide (the orvane-dump command).
#ifndef ORVANE_EPGDB_EVENT_DUMP_H_
#define ORVANE_EPGDB_EVENT_DUMP_H_

#include <cstddef>
#include <cstdio>
#include <string>

#include "base/time_texts.h"
#include "epgdb/event_codec.h"

// The calendar date of a Modified Julian Date (the inverse formula of
// EN 300 468 Annex C).
void mjdToDate(unsigned mjd, int* year, int* month, int* day);

// Returns the value of a packed BCD byte, -1 when a nibble is not a digit.
int fromBcd(unsigned char byte);

// Stored text bytes read as ISO 8859-1 and written as UTF-8 for a terminal:
// control bytes, 0x7F to 0x9F and the backslash are escaped ("\n", "\x85",
// "\\") so that every field stays on one line and nothing is lost.
std::string latin1ToDisplay(const std::string& text);

// A stored text as a terminal shows it, by the table byte it opened with:
// 0x05 (or none) as latin1ToDisplay; 0x15 as UTF-8, with control bytes, the
// backslash and bytes that are not well-formed UTF-8 escaped the same way;
// any other table as "[table 0xNN] " and the text's bytes in hex.
std::string textToDisplay(const std::string& text, int table);

// What a record says of its event besides its texts, for the dump's
// "facts:" line: "ger | detective/thriller (0x11) | age 12 (DEU)", or
// "swe | no genre | no age rating"; a genre the standard names nothing as
// its byte ("genre 0x1C"), a rating byte that is no age as that byte
// ("rating 0x20 (DEU)"), a language code of other bytes escaped as texts are.
std::string formatEventFacts(const DecodedEvent& event);

// "2024-03-12 05:00:00 UTC" from a DvbTime; the bytes in hex when the BCD is
// not a valid time of day.
std::string formatDvbStart(const DvbTime startTime);
// "1:45:00" from a BcdDuration; the bytes in hex when the BCD is not valid or
// the minutes or seconds exceed 59 (as a stop before the start gives).
std::string formatDuration(const BcdDuration duration);

struct sqlite3;

// Opens `path` read-only and makes sure it is an EPG database (it has an
// epgcache table). Returns the connection for the caller to close; null
// after a message on `err`.
sqlite3* openEventDatabase(const std::string& path, FILE* err);

// Lists the events of the database at `path`, opened read-only, per service
// in start order: all of them, or those of `service` when it is not empty,
// each with the first `longTextShown` bytes of its long text (0 shows it
// whole) and its facts (formatEventFacts). Returns 0 after the listing; 1 after a message on `err` when the
// file is missing, is not an SQLite database or has no readable epgcache
// table.
int dumpDatabase(const std::string& path, const std::string& service, size_t longTextShown,
                 FILE* out, FILE* err);

#endif  // ORVANE_EPGDB_EVENT_DUMP_H_
