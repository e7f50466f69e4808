// An XMLTV programme as the Programme that the event writer stores: the
// same writer (checks, event ids, record) as a scraped programme's, by way
// of insertProgramme (listing.h).
#ifndef ORVANE_GUIDE_XMLTV_LISTING_H_
#define ORVANE_GUIDE_XMLTV_LISTING_H_

#include <string>

#include "epgdb/event_record.h"
#include "guide/xmltv_reader.h"

// A UTF-8 text of an XMLTV document as a Programme carries it: UTF-8 made as
// a page's text is (foldText: one blank between words, none at either end,
// no control character). Never fails. The record's coding (textcoding) is
// insertEvent's, as for page texts.
std::string foldXmltvText(const std::string& utf8);

// The short text of an XMLTV programme: its sub-title, with its episode
// number after it when `episodes` ("Datalore S2 E5"; "S2 E5" alone without
// a sub-title), through foldXmltvText.
std::string xmltvShortText(const XmltvProgramme& xmltv, bool episodes);

// The Programme that insertEvent stores for one XMLTV programme of the
// service `serviceKey`: its instants as the reader gives them (shown as UTC
// texts, seconds and all), title as name ("No name" when it is empty, as for
// a page), xmltvShortText as short text, desc as long text, each through
// foldXmltvText; its genre and minimum age as the reader gives them.
Programme toProgramme(const XmltvProgramme& xmltv, const std::string& serviceKey,
                      bool episodes = true);

#endif  // ORVANE_GUIDE_XMLTV_LISTING_H_
