/*
 * Writes the event database as an XMLTV document in two passes over the epgcache table.
 * putChannels queries the distinct service keys, writes a channel element for each and fills the
 * key-to-id map. dumpXmltv then queries every event row, and putProgramme turns each stored record
 * into a programme element using that map, so the channel pass must run first. DVB start times and
 * BCD durations become UTC seconds on the way.
 */
#include "epgdb/xmltv_dump.h"

#include <sqlite3.h>

#include <vector>

#include "base/calendar.h"
#include "base/unicode_text.h"
#include "epgdb/content_genres.h"
#include "epgdb/event_codec.h"
#include "epgdb/event_dump.h"
#include "epgdb/event_layout.h"

namespace {

// Modified Julian Date of 1970-01-01.
constexpr int64_t kMjdOfEpoch = 40587;

// C0, DEL, C1 and U+FFFE/U+FFFF, which XML does not allow. Newline, CR and tab never get here,
// because storedTextToUtf8 turns them into blanks first.
bool isControl(uint32_t codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) || codePoint == 0xFFFE ||
         codePoint == 0xFFFF;
}

std::string hexByte(unsigned char byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string(1, kDigits[byte >> 4]) + kDigits[byte & 15];
}

bool isAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Hexes every byte of the whole key, the closing ':' included: "a:" gives "key-613A.orvane". The
// '-' keeps it apart from any dotted Enigma id.
std::string hexChannelId(const std::string& serviceKey) {
  std::string id = "key-";
  for (unsigned char c : serviceKey) id += hexByte(c);
  return id + ".orvane";
}

// The length comes from sqlite3_column_bytes, so embedded zero bytes are kept; a NULL column reads
// as empty.
std::string columnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (text == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(statement, column));
}

// One element with a text, left out when the text is empty: XMLTV tools
// report an empty description as an error.
void putTextElement(const char* name, const std::string& utf8, std::string* out) {
  if (utf8.empty()) return;
  *out += "    <";
  *out += name;
  *out += '>';
  *out += escapeXml(utf8);
  *out += "</";
  *out += name;
  *out += ">\n";
}

// Writes the channel elements and fills *ids (service key -> channel id,
// unique in the document). Returns false after a message on `err`.
bool putChannels(sqlite3* db, const std::string& service,
                 const std::map<std::string, std::string>& feedNames,
                 std::map<std::string, std::string>* ids, FILE* out, FILE* err) {
  // Maps each id to the first key that took it. Keys arrive sorted, so of "1:0:1" and "1:0:1:",
  // which both give "1.0.1", the shorter keeps the dotted id and the other gets its hex id.
  std::map<std::string, std::string> keyOfId;
  sqlite3_stmt* keys = nullptr;
  const char* sql =
      "SELECT DISTINCT serviceKey FROM epgcache WHERE ?1 IS NULL OR serviceKey = ?1 "
      "ORDER BY serviceKey";
  if (sqlite3_prepare_v2(db, sql, -1, &keys, nullptr) != SQLITE_OK) {
    fputs(("orvane-dump: cannot read the services: " + std::string(sqlite3_errmsg(db)) + "\n").c_str(),
          err);
    return false;
  }
  // Left unbound, the parameter reads as NULL in SQLite, so every key is selected. SQLITE_STATIC
  // relies on `service` outliving the statement, which is finalized below.
  if (!service.empty()) {
    sqlite3_bind_text(keys, 1, service.data(), static_cast<int>(service.size()), SQLITE_STATIC);
  }
  int result;
  while ((result = sqlite3_step(keys)) == SQLITE_ROW) {
    std::string key = columnText(keys, 0);
    std::string id = xmltvChannelId(key);
    if (!keyOfId.emplace(id, key).second) id = hexChannelId(key);
    (*ids)[key] = id;
    std::string channel = "  <channel id=\"" + escapeXml(id) + "\">\n";
    auto named = feedNames.find(key);
    // A non-empty feed name comes first as a display-name, then the key; both are read as ISO
    // 8859-1.
    if (named != feedNames.end() && !named->second.empty()) {
      putTextElement("display-name", storedTextToUtf8(named->second, 0), &channel);
    }
    putTextElement("display-name", storedTextToUtf8(key, 0), &channel);
    channel += "  </channel>\n";
    fputs(channel.c_str(), out);
  }
  sqlite3_finalize(keys);
  if (result != SQLITE_DONE) {
    fputs(("orvane-dump: reading the services failed: " + std::string(sqlite3_errmsg(db)) + "\n").c_str(),
          err);
    return false;
  }
  return true;
}

// A key the channel query did not return gets xmltvChannelId directly, without the hex fallback
// for an id that is already taken.
std::string channelIdOf(const std::map<std::string, std::string>& ids, const std::string& key) {
  auto found = ids.find(key);
  return found != ids.end() ? found->second : xmltvChannelId(key);
}

// Writes one programme element. Returns false when the event is left out.
bool putProgramme(sqlite3_stmt* row, const std::map<std::string, std::string>& ids, FILE* out) {
  if (sqlite3_column_type(row, 1) == SQLITE_NULL) return false;
  DecodedEvent event;
  std::string problem;
  if (!decodeEventRecord(static_cast<const unsigned char*>(sqlite3_column_blob(row, 1)),
                         static_cast<size_t>(sqlite3_column_bytes(row, 1)), &event, &problem)) {
    return false;
  }
  int64_t start;
  // Three BCD bytes for hours, minutes and seconds: 0x01 0x30 0x00 is 5400 seconds. A negative
  // fromBcd result counts as invalid; hours have no upper bound.
  int hours = fromBcd(event.duration[0]);
  int minutes = fromBcd(event.duration[1]);
  int seconds = fromBcd(event.duration[2]);
  if (!dvbTimeToSeconds(event.startTime, &start) || hours < 0 || minutes < 0 || minutes > 59 ||
      seconds < 0 || seconds > 59) {
    return false;
  }
  int64_t stop = start + hours * 3600 + minutes * 60 + seconds;
  std::string title = storedTextToUtf8(event.name, event.nameTable);
  std::string element = "  <programme start=\"" + formatXmltvTime(start) + "\" stop=\"" +
                        formatXmltvTime(stop) + "\" channel=\"" +
                        escapeXml(channelIdOf(ids, columnText(row, 0))) + "\">\n";
  // The title is the one text XMLTV requires.
  element += "    <title>" + escapeXml(title) + "</title>\n";
  putTextElement("sub-title", storedTextToUtf8(event.shortText, event.shortTable), &element);
  putTextElement("desc", storedTextToUtf8(event.longText, event.longTable), &element);
  // The genre by the standard's English name and the age rating as an age,
  // the forms Orvane reads back (and in the DTD's order).
  const char* genre = event.genre > 0 ? genreName(static_cast<unsigned>(event.genre)) : nullptr;
  if (genre != nullptr) element += "    <category lang=\"en\">" + escapeXml(genre) + "</category>\n";
  // Ratings 1 to 15 become an age of rating plus 3 (0x09 gives 12); other values write no rating.
  if (event.rating >= 1 && event.rating <= 0x0F) {
    element += "    <rating>\n      <value>" + std::to_string(event.rating + 3) +
               "</value>\n    </rating>\n";
  }
  element += "  </programme>\n";
  fputs(element.c_str(), out);
  return true;
}

}  // namespace

// Drops one closing ':', then keeps the Enigma form only when a ':' remains and each character is
// an ASCII letter or digit, or a ':' between two non-':' characters. So "1:0:1:" becomes "1.0.1",
// while "SVT1" or "1::1" go to hexChannelId of the unchanged key.
std::string xmltvChannelId(const std::string& serviceKey) {
  std::string parts = serviceKey;
  if (!parts.empty() && parts.back() == ':') parts.pop_back();
  bool enigmaForm = parts.find(':') != std::string::npos;
  for (size_t i = 0; enigmaForm && i < parts.size(); ++i) {
    char c = parts[i];
    bool partStart = i == 0 || parts[i - 1] == ':';
    bool partEnd = i + 1 == parts.size() || parts[i + 1] == ':';
    enigmaForm = isAsciiAlnum(c) || (c == ':' && !partStart && !partEnd);
  }
  if (enigmaForm) {
    for (char& c : parts) {
      if (c == ':') c = '.';
    }
    return parts;
  }
  return hexChannelId(serviceKey);
}

// Any table but kUtf8Table takes each byte as its own code point (ISO 8859-1); the reserve allows
// for such bytes growing to two. A tab, "News" and a newline become " News ", then "News"; inner
// blanks stay.
std::string storedTextToUtf8(const std::string& text, unsigned char table) {
  std::string utf8;
  utf8.reserve(text.size() + text.size() / 4);
  size_t at = 0;
  while (at < text.size()) {
    uint32_t codePoint = static_cast<unsigned char>(text[at]);
    size_t length = 1;
    if (table == kUtf8Table) {
      // A byte that does not begin a well-formed character stands for U+FFFD.
      codePoint = readUtf8Character(reinterpret_cast<const unsigned char*>(text.data()) + at,
                                    text.size() - at, &length);
      if (codePoint == kNotUtf8) codePoint = 0xFFFD;
    }
    at += length;
    if (codePoint == '\n' || codePoint == '\r' || codePoint == '\t') {
      utf8 += ' ';
    } else if (!isControl(codePoint)) {
      appendUtf8Character(codePoint, &utf8);
    }
  }
  // An all-blank text becomes empty, which putTextElement then leaves out.
  size_t begin = utf8.find_first_not_of(' ');
  if (begin == std::string::npos) return std::string();
  size_t end = utf8.find_last_not_of(' ');
  return utf8.substr(begin, end - begin + 1);
}

// Works byte by byte: the bytes of a multi-byte UTF-8 character are all 0x80 or above, so they
// pass through. The apostrophe stays, since attributes here are in double quotes.
std::string escapeXml(const std::string& utf8) {
  std::string escaped;
  escaped.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string formatXmltvTime(int64_t seconds) { return utcTimestamp(seconds) + " +0000"; }

// Bytes 0 and 1 hold the MJD, high byte first; bytes 2 to 4 hold a BCD clock. MJD 40588 with 0x12
// 0x45 0x00 gives 86400 + 45900 = 132300.
bool dvbTimeToSeconds(const DvbTime startTime, int64_t* seconds) {
  int hour = fromBcd(startTime[2]);
  int minute = fromBcd(startTime[3]);
  int second = fromBcd(startTime[4]);
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    return false;
  }
  int64_t mjd = (static_cast<int64_t>(startTime[0]) << 8) | startTime[1];
  *seconds = (mjd - kMjdOfEpoch) * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

int dumpXmltv(const std::string& path, const std::string& service,
              const std::map<std::string, std::string>& feedNames, FILE* out, FILE* err) {
  sqlite3* db = openEventDatabase(path, err);
  if (db == nullptr) return 1;
  fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
        "<tv generator-info-name=\"orvane-dump\">\n", out);
  std::map<std::string, std::string> ids;
  if (!putChannels(db, service, feedNames, &ids, out, err)) {
    sqlite3_close(db);
    return 1;
  }
  sqlite3_stmt* rows = nullptr;
  const char* sql =
      "SELECT serviceKey, eitData FROM epgcache WHERE ?1 IS NULL OR serviceKey = ?1"
      " ORDER BY serviceKey, startTime, ROWID";
  int status = 0;
  if (sqlite3_prepare_v2(db, sql, -1, &rows, nullptr) != SQLITE_OK) {
    fputs(("orvane-dump: cannot read the events: " + std::string(sqlite3_errmsg(db)) + "\n").c_str(),
          err);
    status = 1;
  } else {
    if (!service.empty()) {
      sqlite3_bind_text(rows, 1, service.data(), static_cast<int>(service.size()), SQLITE_STATIC);
    }
    long leftOut = 0;
    int result;
    // Events come per service in start order, with ties broken by ROWID.
    while ((result = sqlite3_step(rows)) == SQLITE_ROW) {
      if (!putProgramme(rows, ids, out)) ++leftOut;
    }
    if (result != SQLITE_DONE) {
      fputs(("orvane-dump: reading the events failed: " + std::string(sqlite3_errmsg(db)) + "\n").c_str(),
            err);
      status = 1;
    }
    if (leftOut > 0) {
      fputs(("orvane-dump: " + std::to_string(leftOut) +
             " events left out: their record or times do not decode\n").c_str(), err);
    }
  }
  // sqlite3_finalize does nothing for the null statement a failed prepare leaves. </tv> is written
  // even after a read error, so the document still closes.
  sqlite3_finalize(rows);
  sqlite3_close(db);
  fputs("</tv>\n", out);
  return status;
}
