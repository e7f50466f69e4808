/*
 * Maps one XMLTV programme, as the reader hands it out, to the Programme that insertEvent stores,
 * folding each text as a page's text is folded so both sources reach the writer alike.
 */
#include "guide/xmltv_listing.h"

#include "base/calendar.h"
#include "guide/listing.h"
#include "guide/page_text.h"

std::string foldXmltvText(const std::string& utf8) { return foldText(utf8); }

std::string xmltvShortText(const XmltvProgramme& xmltv, bool episodes) {
  std::string text = foldXmltvText(xmltv.subTitle);
  if (!episodes || xmltv.episode.empty()) return text;
  // The blank goes in only when both parts are non-empty, so an episode number alone gets no
  // leading space.
  return text.empty() ? foldXmltvText(xmltv.episode)
                      : text + " " + foldXmltvText(xmltv.episode);
}

Programme toProgramme(const XmltvProgramme& xmltv, const std::string& serviceKey,
                      bool episodes) {
  Programme programme;
  programme.start = xmltv.start;
  programme.stop = xmltv.stop;
  programme.startText = utcTimestamp(xmltv.start);
  programme.stopText = utcTimestamp(xmltv.stop);
  programme.name = foldXmltvText(xmltv.title);
  // The placeholder a page's nameless programme gets too.
  if (programme.name.empty()) programme.name = kNoNamePlaceholder;
  programme.shortText = xmltvShortText(xmltv, episodes);
  programme.longText = foldXmltvText(xmltv.desc);
  programme.serviceKey = serviceKey;
  // Passed on unchanged: genre 0 means none and minimumAge -1 means none, as the reader sets them.
  programme.genre = xmltv.genre;
  programme.minimumAge = xmltv.minimumAge;
  return programme;
}
