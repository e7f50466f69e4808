#include "guide/xmltv_listing.h"

#include <cstdio>
#include <ctime>

#include "guide/listing.h"

const char kXmltvTimesOffset[] = "+00:00";

namespace {

// The next code point of UTF-8 text at *at; 0xFFFD for a byte that does not
// start a well-formed sequence (expat hands over well-formed text only).
uint32_t nextCodePoint(const std::string& text, size_t* at) {
  const unsigned char lead = static_cast<unsigned char>(text[*at]);
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
  if (length == 0 || *at + length > text.size()) {
    ++*at;
    return 0xFFFD;
  }
  uint32_t value = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  for (size_t i = 1; i < length; ++i) {
    unsigned char trail = static_cast<unsigned char>(text[*at + i]);
    if ((trail & 0xC0) != 0x80) {
      ++*at;
      return 0xFFFD;
    }
    value = (value << 6) | (trail & 0x3F);
  }
  *at += length;
  return value;
}

}  // namespace

std::string encodeXmltvText(const std::string& utf8) {
  std::string bytes;
  bytes.reserve(utf8.size());
  bool blankPending = false;
  size_t at = 0;
  while (at < utf8.size()) {
    uint32_t codePoint = nextCodePoint(utf8, &at);
    bool space = codePoint <= 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint <= 0xA0);
    if (space) {
      blankPending = !bytes.empty();
      continue;
    }
    if (blankPending) bytes += ' ';
    blankPending = false;
    bytes += codePoint <= 0xFF ? static_cast<char>(codePoint) : '?';
  }
  return bytes;
}

GuideTimestamp utcTimestamp(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm broken;
  if (gmtime_r(&t, &broken) == nullptr) return "00000000000000";
  char text[32];
  strftime(text, sizeof(text), "%Y%m%d%H%M%S", &broken);
  return text;
}

Programme toProgramme(const XmltvProgramme& xmltv, const std::string& serviceKey) {
  Programme programme;
  programme.start = utcTimestamp(xmltv.start);
  programme.stop = utcTimestamp(xmltv.stop);
  programme.name = encodeXmltvText(xmltv.title);
  // "No name" is the placeholder a page's nameless programme gets too.
  if (programme.name.empty()) programme.name = "No name";
  programme.shortText = encodeXmltvText(xmltv.subTitle);
  programme.longText = encodeXmltvText(xmltv.desc);
  programme.serviceKey = serviceKey;
  return programme;
}

bool addXmltvToDatabase(const std::string& path, const std::string& feedName,
                        const std::string& serviceKey, const XmltvReadOptions& readOptions,
                        const EventSettings& eventSettings, EpgDatabase* database,
                        const Platform& platform, XmltvStoreCounts* counts) {
  FILE* out = platform.out;
  XmltvReadStats stats;
  std::string problem;
  bool whole = readXmltvFile(
      path, readOptions,
      [&](const XmltvProgramme& xmltv) {
        ++counts->read;
        if (database == nullptr) return;
        Programme programme = toProgramme(xmltv, serviceKey);
        if (insertEvent(*database, eventSettings, platform, programme) != 0) {
          ++counts->failed;
          printErrorReport(feedName, programme, database->errorMessage(), out);
        }
      },
      &stats, &problem);
  std::string line = "XMLTV " + feedName + ": ";
  if (!whole) {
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
  fputs(line.c_str(), out);
  return whole;
}
