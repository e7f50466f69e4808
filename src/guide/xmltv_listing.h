// An XMLTV document's programmes of one channel stored as events: each one
// read by the XMLTV reader becomes a Programme and goes through insertEvent,
// the same writer (checks, event ids, record) as a scraped programme, by way
// of insertProgramme (listing.h), which prints its outcome.
#ifndef ORVANE_GUIDE_XMLTV_LISTING_H_
#define ORVANE_GUIDE_XMLTV_LISTING_H_

#include <cstdint>
#include <string>

#include "base/platform.h"
#include "epgdb/epg_database.h"
#include "epgdb/event_record.h"
#include "guide/xmltv_reader.h"

// A UTF-8 text of an XMLTV document as a Programme carries it: UTF-8 made as
// a page's text is (foldText: one blank between words, none at either end,
// no control character). Never fails. The record's coding (textcoding) is
// insertEvent's, as for page texts.
std::string encodeXmltvText(const std::string& utf8);

// The short text of an XMLTV programme: its sub-title, with its episode
// number after it when `episodes` ("Datalore S2 E5"; "S2 E5" alone without
// a sub-title), through encodeXmltvText.
std::string xmltvShortText(const XmltvProgramme& xmltv, bool episodes);

// The Programme that insertEvent stores for one XMLTV programme of the
// service `serviceKey`: its instants as the reader gives them (shown as UTC
// texts, seconds and all), title as name ("No name" when it is empty, as for
// a page), xmltvShortText as short text, desc as long text, each through
// encodeXmltvText; its genre and minimum age as the reader gives them.
Programme toProgramme(const XmltvProgramme& xmltv, const std::string& serviceKey,
                      bool episodes = true);

// What became of one XMLTV document of a feed.
struct XmltvDocumentResult {
  bool whole = false;  // the document was read to its end
  // The feed's line for the run's output, with its line end:
  // "XMLTV NAME: N programmes of CHANNEL in the days" (with the cut texts and
  // the programmes with unreadable times when there are any), or
  // "XMLTV NAME: PROBLEM, N programmes before it" for a document that could
  // not be read to its end.
  std::string line;
};

// Reads the XMLTV document at `path` with `readOptions` and stores every
// programme it hands out under `serviceKey` (with its episode number when
// `episodes`) through insertProgramme (with eventSettings), which prints
// what became of each; after a failure of the
// storage the feed is lost and the programmes are only counted. Every
// programme handed out counts in tally->read, and insertEvent adds its
// outcome. A null `database` reads and counts without storing (-pretend, or
// a feed whose transaction was refused). Returns whether the document was
// read whole, with the feed's line for the caller to print.
XmltvDocumentResult addXmltvToDatabase(const std::string& path, const std::string& feedName,
                                       const std::string& serviceKey,
                                       const XmltvReadOptions& readOptions, bool episodes,
                                       const EventSettings& eventSettings, EpgDatabase* database,
                                       const Platform& platform, EventTally* tally);

#endif  // ORVANE_GUIDE_XMLTV_LISTING_H_
