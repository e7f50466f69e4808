// An XMLTV document's programmes of one channel stored as events: each one
// read by the XMLTV reader becomes a Programme and goes through insertEvent,
// the same writer (checks, event ids, record) as a scraped programme.
#ifndef ORVANE_GUIDE_XMLTV_LISTING_H_
#define ORVANE_GUIDE_XMLTV_LISTING_H_

#include <cstdint>
#include <string>

#include "base/platform.h"
#include "epgdb/epg_database.h"
#include "epgdb/event_record.h"
#include "guide/xmltv_reader.h"

// The offset that insertEvent is given for XMLTV programmes: their times are
// exact instants, handed to the writer as UTC texts, so its step from the
// feed's zone to UTC moves them by nothing.
extern const char kXmltvTimesOffset[];

// A UTF-8 text of an XMLTV document in the record's coding (table 0x05, one
// byte a character): characters of ISO 8859-1 as their byte, every run of
// white space and control characters as one blank, leading and trailing
// blanks removed, any other character as '?'. Never fails. This is the one
// place where XMLTV texts meet the record's coding.
std::string encodeXmltvText(const std::string& utf8);

// The GuideTimestamp ("YYYYMMDDhhmmss") of seconds since 1970, in UTC.
GuideTimestamp utcTimestamp(int64_t seconds);

// The Programme that insertEvent stores for one XMLTV programme of the
// service `serviceKey`: start and stop as UTC texts (kXmltvTimesOffset),
// title as name ("No name" when it is empty, as for a page), sub-title as
// short text, desc as long text, each through encodeXmltvText.
Programme toProgramme(const XmltvProgramme& xmltv, const std::string& serviceKey);

// What one document gave, for the feed's report line.
struct XmltvStoreCounts {
  long read = 0;       // programmes handed out by the reader
  long failed = 0;     // ... whose insert failed
};

// Reads the XMLTV document at `path` with `readOptions` and stores every
// programme it hands out under `serviceKey` through insertEvent (with
// eventSettings, whose feedTimezone must be kXmltvTimesOffset), printing the
// error report after a failed insert. A null `database` is the -pretend run:
// everything is read and counted, nothing stored. Prints one line for the
// feed: "XMLTV NAME: N programmes of CHANNEL in the days" (with the cut texts
// and the programmes without stop when there are any), or
// "XMLTV NAME: PROBLEM, N programmes before it" for a document that could
// not be read to its end. Returns true when the document was read whole.
bool addXmltvToDatabase(const std::string& path, const std::string& feedName,
                        const std::string& serviceKey, const XmltvReadOptions& readOptions,
                        const EventSettings& eventSettings, EpgDatabase* database,
                        const Platform& platform, XmltvStoreCounts* counts);

#endif  // ORVANE_GUIDE_XMLTV_LISTING_H_
