// A stored guide written back as an XMLTV document (orvane-dump -xmltv): one
// channel per service, one programme per event, texts in UTF-8, times in UTC,
// in the form the common XMLTV tools accept.
#ifndef ORVANE_EPGDB_XMLTV_DUMP_H_
#define ORVANE_EPGDB_XMLTV_DUMP_H_

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "base/time_texts.h"

// The channel id of a service key. XMLTV tools accept only ids of dotted
// parts of letters, digits and '-' ("SVT1.se"), which Enigma's keys are not:
// a key of Enigma's form (parts of letters and digits separated by ':', the
// closing ':' optional) becomes its parts joined by '.'
// ("1:0:1:3EB:3:46:E010000:0:0:0:" gives "1.0.1.3EB.3.46.E010000.0.0.0");
// any other key becomes "key-", its bytes in hex, then ".orvane". Only the
// two forms of one key (with and without the closing ':') give the same id;
// the dump then writes the second one's id in the hex form. The key itself is
// also written as a display-name of the channel.
std::string xmltvChannelId(const std::string& serviceKey);

// A stored text (its selector byte dropped) as UTF-8 for an XML document:
// read as UTF-8 when `table` is 0x15 (a malformed sequence becomes U+FFFD),
// otherwise as ISO 8859-1; line ends and tabs become blanks, other control
// characters (C0, DEL, C1) are left out, as XML 1.0 forbids or discourages
// them; leading and trailing blanks are removed. Never fails.
std::string storedTextToUtf8(const std::string& text, unsigned char table);

// The text with &, <, > and " escaped for element content and attributes.
std::string escapeXml(const std::string& utf8);

// "YYYYMMDDhhmmss +0000" of seconds since 1970 UTC.
std::string formatXmltvTime(int64_t seconds);

// Seconds since 1970 UTC of a DvbTime (its MJD and BCD clock). Returns false
// when the clock is not valid BCD of a time of day.
bool dvbTimeToSeconds(const DvbTime startTime, int64_t* seconds);

// Writes the events of the database at `path` (only those of `service` when
// it is not empty) as an XMLTV document on `out`: the channels first, in key order,
// each named by feedNames (service key -> feed name, ISO 8859-1 bytes as the
// configuration holds them) or else by its key, then the programmes per
// service in start order. An event whose record does not decode or whose
// times are not valid is left out and counted in one line on `err`. Returns
// 0 after the document; 1 after a message on `err` when the database cannot
// be read.
int dumpXmltv(const std::string& path, const std::string& service,
              const std::map<std::string, std::string>& feedNames, FILE* out, FILE* err);

#endif  // ORVANE_EPGDB_XMLTV_DUMP_H_
