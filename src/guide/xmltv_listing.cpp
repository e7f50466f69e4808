#include "guide/xmltv_listing.h"

#include "base/calendar.h"
#include "epgdb/feed_store.h"
#include "guide/listing.h"
#include "guide/page_text.h"

std::string encodeXmltvText(const std::string& utf8) { return foldText(utf8); }

std::string xmltvShortText(const XmltvProgramme& xmltv, bool episodes) {
  std::string text = encodeXmltvText(xmltv.subTitle);
  if (!episodes || xmltv.episode.empty()) return text;
  return text.empty() ? encodeXmltvText(xmltv.episode)
                      : text + " " + encodeXmltvText(xmltv.episode);
}

Programme toProgramme(const XmltvProgramme& xmltv, const std::string& serviceKey,
                      bool episodes) {
  Programme programme;
  programme.start = xmltv.start;
  programme.stop = xmltv.stop;
  programme.startText = utcTimestamp(xmltv.start);
  programme.stopText = utcTimestamp(xmltv.stop);
  programme.name = encodeXmltvText(xmltv.title);
  // The placeholder a page's nameless programme gets too.
  if (programme.name.empty()) programme.name = kNoNamePlaceholder;
  programme.shortText = xmltvShortText(xmltv, episodes);
  programme.longText = encodeXmltvText(xmltv.desc);
  programme.serviceKey = serviceKey;
  programme.genre = xmltv.genre;
  programme.minimumAge = xmltv.minimumAge;
  return programme;
}

XmltvDocumentResult addXmltvToDatabase(const std::string& path, const std::string& feedName,
                                       const std::string& serviceKey,
                                       const XmltvReadOptions& readOptions, bool episodes,
                                       const EventSettings& eventSettings, EpgDatabase* database,
                                       const Platform& platform, EventTally* tally) {
  XmltvReadStats stats;
  std::string problem;
  XmltvDocumentResult result;
  result.whole = readXmltvFile(
      path, readOptions,
      [&](const XmltvProgramme& xmltv) {
        ++tally->read;
        if (database == nullptr || isFeedLost(*database)) return;
        insertProgramme(*database, eventSettings, platform, feedName,
                        toProgramme(xmltv, serviceKey, episodes), tally);
      },
      &stats, &problem);
  std::string& line = result.line;
  line = "XMLTV " + feedName + ": ";
  if (!result.whole) {
    line += problem + ", " + std::to_string(stats.handedOut) + " programmes before it\n";
  } else {
    line += std::to_string(stats.handedOut) + " programmes of " + readOptions.channel +
            " in the days";
    if (stats.textsCut > 0) line += ", " + std::to_string(stats.textsCut) + " texts cut";
    if (stats.unreadableTime > 0) {
      line += ", " + std::to_string(stats.unreadableTime) + " with unreadable times left out";
    }
    line += "\n";
  }
  return result;
}
