#include "epgdb/event_record.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text_output.h"
#include "epgdb/time_coding.h"

namespace {

const unsigned char kLanguage[3] = {'s', 'w', 'e'};
// Character-table selector that opens every name and text: ISO/IEC 8859-9.
constexpr unsigned char kTableSelector = 0x05;
// Each extended event descriptor carries at most this many bytes of text.
constexpr size_t kPieceSize = 248;
// An extended event descriptor's own bytes besides its piece of text.
constexpr size_t kPieceOverhead = 9;
constexpr size_t kMaxPieces = 16;
// event_id, start_time, duration and descriptors_loop_length before the
// descriptors; the trailer after them.
constexpr size_t kHeaderSize = 12;
constexpr size_t kTrailerSize = 4;
// The short event descriptor's fixed bytes and the content descriptor.
constexpr size_t kFixedDescriptorSize = 8 + 4;

constexpr size_t kStatementArea = 1024;
// A service's event ids are drawn at random; only a service whose ids are
// nearly all taken draws this many in vain, and then the free ids are looked
// up instead.
constexpr int kRandomDraws = 64;

const char kInsertStatement[] = "insert into epgcache values (?,?,?,?,0,?)";
const char kUsedIdsStatement[] =
    "SELECT eventId FROM epgcache WHERE serviceKey=? AND eventId BETWEEN 0 AND 65535 "
    "ORDER BY eventId";

// The longest long text whose extended event descriptors fit in `room` bytes.
size_t longTextRoom(size_t room) {
  size_t pieces = room / (kPieceSize + kPieceOverhead);
  size_t rest = room % (kPieceSize + kPieceOverhead);
  size_t length = pieces * kPieceSize + (rest > kPieceOverhead ? rest - kPieceOverhead : 0);
  return length < kMaxPieces * kPieceSize ? length : kMaxPieces * kPieceSize;
}

// The value of the (at most two) characters at `position`, read as strtol
// reads them; 0 when the text ends before them.
long readPiece(const std::string& text, size_t position) {
  if (position >= text.size()) return 0;
  char piece[3] = {text[position], position + 1 < text.size() ? text[position + 1] : '\0', '\0'};
  return strtol(piece, nullptr, 10);
}

// Formats into `area`; returns false when the text had to be cut.
bool formatInto(char (&area)[kStatementArea], const char* format, va_list values) {
  int length = vsnprintf(area, sizeof(area), format, values);
  return length >= 0 && static_cast<size_t>(length) < sizeof(area);
}

bool formatStatement(char (&area)[kStatementArea], const char* format, ...)
    __attribute__((format(printf, 2, 3)));

bool formatStatement(char (&area)[kStatementArea], const char* format, ...) {
  va_list values;
  va_start(values, format);
  bool complete = formatInto(area, format, values);
  va_end(values);
  return complete;
}

// What the row callbacks of one insertEvent call share with it.
struct CheckContext {
  FILE* out;
  int debugLevel;
  std::string lastFoundRowId;  // first value of the row a check found, empty for none
};

int noteRow(void* context, char** values, const char* notice) {
  CheckContext* check = static_cast<CheckContext*>(context);
  if (check->debugLevel > 1) fputs(notice, check->out);
  if (values[0] != nullptr) {
    check->lastFoundRowId = values[0];
  } else {
    check->lastFoundRowId.clear();
  }
  return 0;
}

int existingRowCallback(void* context, int, char** values, char**) {
  return noteRow(context, values, "--the data allready exist in the database--\n");
}

int takenEventIdCallback(void* context, int, char** values, char**) {
  return noteRow(context, values, "--Not unique eventId--\n");
}

void printStatementError(FILE* out, const char* sql) {
  fputs("SQL ERROR\n", out);
  fputs(sql, out);
  fputc('\n', out);
}

// Runs one check query. Returns true when it found a row; a failed query
// counts as having found none. `complete` is false for a statement that did
// not fit its area: it is reported as failed and not run, so that a cut text
// can never become a different query.
bool runCheck(EpgDatabase& database, CheckContext* check, const char* sql, bool complete,
              sqlite3_callback callback) {
  check->lastFoundRowId.clear();
  echoStatement(sql, check->debugLevel, check->out);
  int result = complete ? sqlite3_exec(database.handle, sql, callback, check, &database.errorText)
                        : SQLITE_TOOBIG;
  if (result != SQLITE_OK) {
    printStatementError(check->out, sql);
    database.releaseErrorText();
    return false;
  }
  return !check->lastFoundRowId.empty();
}

// The lowest event id that the service does not use, for when random draws
// keep hitting used ones. Returns it, -1 when all 65536 are used, or
// `fallback` when the lookup itself fails.
long lowestFreeEventId(EpgDatabase& database, const std::string& serviceKey, int debugLevel,
                       FILE* out, long fallback) {
  echoStatement(kUsedIdsStatement, debugLevel, out);
  sqlite3_stmt* statement = nullptr;
  bool failed =
      sqlite3_prepare_v2(database.handle, kUsedIdsStatement, -1, &statement, nullptr) !=
          SQLITE_OK ||
      sqlite3_bind_text(statement, 1, serviceKey.data(), static_cast<int>(serviceKey.size()),
                        SQLITE_STATIC) != SQLITE_OK;
  long expected = 0;  // every id below it is used
  while (!failed) {
    int result = sqlite3_step(statement);
    if (result == SQLITE_DONE) break;
    if (result != SQLITE_ROW) {
      failed = true;
      break;
    }
    long id = sqlite3_column_int(statement, 0);
    if (id > expected) break;  // a gap: `expected` is free
    if (id == expected) ++expected;
  }
  sqlite3_finalize(statement);
  if (failed) {
    printStatementError(out, kUsedIdsStatement);
    return fallback;
  }
  return expected <= 0xFFFF ? expected : -1;
}

bool isValidBcd(unsigned char byte, unsigned highestTens) {
  return (byte >> 4) <= highestTens && (byte & 0x0F) <= 9;
}

}  // namespace

size_t buildEventRecord(uint16_t eventId, const unsigned char startTime[5],
                        const unsigned char duration[3], const std::string& name,
                        const std::string& shortText, const std::string& longText,
                        unsigned char* record) {
  // Name and short text share the short event descriptor: the short text
  // gives way first, then the name.
  size_t nameLength = name.size();
  size_t shortLength = shortText.size();
  if (shortLength > 0 && nameLength + shortLength + 1 > kNameAndShortLimit) {
    shortLength = nameLength + 2 <= kNameAndShortLimit ? kNameAndShortLimit - nameLength - 1 : 0;
  }
  if (nameLength > kNameAndShortLimit) nameLength = kNameAndShortLimit;
  size_t shortField = shortLength > 0 ? shortLength + 1 : 0;

  // The long text takes what is left of the buffer.
  size_t room = kEventRecordCapacity - kHeaderSize - kTrailerSize - kFixedDescriptorSize -
                nameLength - shortField;
  size_t longLength = longText.size();
  if (longLength > longTextRoom(room)) longLength = longTextRoom(room);
  size_t pieces = (longLength + kPieceSize - 1) / kPieceSize;
  size_t loopLength =
      nameLength + shortField + kFixedDescriptorSize + kPieceOverhead * pieces + longLength;

  unsigned char* p = record;
  *p++ = static_cast<unsigned char>(eventId >> 8);
  *p++ = static_cast<unsigned char>(eventId & 0xFF);
  memcpy(p, startTime, 5);
  p += 5;
  memcpy(p, duration, 3);
  p += 3;
  // running_status and free_CA_mode are 0.
  *p++ = static_cast<unsigned char>((loopLength >> 8) & 0x0F);
  *p++ = static_cast<unsigned char>(loopLength & 0xFF);

  *p++ = 0x4D;  // short_event_descriptor
  *p++ = static_cast<unsigned char>(nameLength + shortField + 6);
  memcpy(p, kLanguage, 3);
  p += 3;
  *p++ = static_cast<unsigned char>(nameLength + 1);
  *p++ = kTableSelector;
  memcpy(p, name.data(), nameLength);
  p += nameLength;
  *p++ = static_cast<unsigned char>(shortField);
  if (shortLength > 0) {
    *p++ = kTableSelector;
    memcpy(p, shortText.data(), shortLength);
    p += shortLength;
  }

  const unsigned char content[4] = {0x54, 0x02, 0x00, 0x00};  // no genre
  memcpy(p, content, 4);
  p += 4;

  for (size_t k = 0; k < pieces; ++k) {
    size_t begin = k * kPieceSize;
    size_t length = longLength - begin < kPieceSize ? longLength - begin : kPieceSize;
    *p++ = 0x4E;  // extended_event_descriptor
    *p++ = static_cast<unsigned char>(length + 7);
    *p++ = static_cast<unsigned char>((k << 4) | (pieces - 1));
    memcpy(p, kLanguage, 3);
    p += 3;
    *p++ = 0;  // no items
    *p++ = static_cast<unsigned char>(length + 1);
    *p++ = kTableSelector;
    memcpy(p, longText.data() + begin, length);
    p += length;
  }

  memset(p, 0xFF, kTrailerSize);
  p += kTrailerSize;
  return static_cast<size_t>(p - record);
}

std::string findRecordFault(const unsigned char* record, size_t length) {
  const unsigned char* r = record;
  const size_t size = length;
  constexpr size_t kSmallest = kHeaderSize + kFixedDescriptorSize + kTrailerSize;
  if (size < kSmallest || size > kEventRecordCapacity) return "record size";
  if (!isValidBcd(r[4], 2) || r[4] > 0x23 || !isValidBcd(r[5], 5) || !isValidBcd(r[6], 5)) {
    return "start time";
  }
  if (!isValidBcd(r[7], 9) || !isValidBcd(r[8], 5) || !isValidBcd(r[9], 5)) return "duration";
  if ((r[10] & 0xF0) != 0) return "running status";
  size_t loop = (r[10] & 0x0F) * 256u + r[11];
  if (loop + kHeaderSize + kTrailerSize != size) return "descriptors_loop_length";

  // From here every position read lies before the trailer, so inside the record.
  const size_t end = size - kTrailerSize;
  size_t p = kHeaderSize;
  if (r[p] != 0x4D) return "short event tag";
  size_t shortLength = r[p + 1];
  if (memcmp(r + p + 2, kLanguage, 3) != 0) return "short event language";
  size_t nameLength = r[p + 5];
  if (nameLength < 1 || r[p + 6] != kTableSelector) return "event name";
  size_t q = p + 6 + nameLength;  // the short text's length byte
  if (q >= end) return "event name length";
  size_t textLength = r[q];
  if (textLength == 1 || (textLength > 1 && (q + 1 >= end || r[q + 1] != kTableSelector))) {
    return "short text";
  }
  if (shortLength != 4 + nameLength + 1 + textLength) return "short descriptor length";
  p += 2 + shortLength;
  const unsigned char content[4] = {0x54, 0x02, 0x00, 0x00};
  if (p + 4 > end || memcmp(r + p, content, 4) != 0) return "content";
  p += 4;
  size_t pieces = 0;
  size_t expectedPieces = 0;
  while (p < end) {
    if (r[p] != 0x4E) return "extended event tag";
    if (p + kPieceOverhead > end) return "extended header";
    size_t pieceLength = r[p + 1];
    unsigned number = r[p + 2];
    if (memcmp(r + p + 3, kLanguage, 3) != 0 || r[p + 6] != 0) return "extended header";
    size_t text = r[p + 7];
    if (text < 1 || pieceLength != text + 6 || r[p + 8] != kTableSelector ||
        p + 2 + pieceLength > end) {
      return "extended text";
    }
    if (pieces == 0) expectedPieces = (number & 0x0F) + 1u;
    if (number != ((pieces << 4) | (expectedPieces - 1)) || pieces >= expectedPieces) {
      return "descriptor numbers";
    }
    ++pieces;
    p += 2 + pieceLength;
  }
  if (pieces != expectedPieces) return "descriptor numbers";
  if (p != end || memcmp(r + end, "\xFF\xFF\xFF\xFF", kTrailerSize) != 0) return "trailer";
  return "";
}

long offsetMinutes(const std::string& offsetText) {
  if (offsetText.empty() || (offsetText[0] != '+' && offsetText[0] != '-')) return 0;
  // The hours are the two characters after the sign. The minutes are the two
  // after them ("+0530"), or the two after a separator there ("+05:30", as
  // Enigma writes the receiver's offset), so half-hour zones work in both.
  bool separated = offsetText.size() > 3 && (offsetText[3] < '0' || offsetText[3] > '9');
  long minutes = readPiece(offsetText, 1) * 60 + readPiece(offsetText, separated ? 4 : 3);
  return offsetText[0] == '-' ? -minutes : minutes;
}

std::string formatText(const char* format, ...) {
  char area[kStatementArea];
  va_list values;
  va_start(values, format);
  formatInto(area, format, values);
  va_end(values);
  return area;
}

int insertEvent(EpgDatabase& database, const EventSettings& settings, const Platform& platform,
                const std::string& serviceKey, const std::string& startText,
                const std::string& stopText, const std::string& nameText,
                const std::string& shortText, const std::string& longText, int reportFailures) {
  FILE* out = platform.out;
  database.lastResult = 0;

  // The broadcast fields are in UTC, the integer columns in the receiver's
  // own time zone.
  long receiverMinutes = offsetMinutes(settings.receiverOffset);
  long feedMinutes = offsetMinutes(settings.feedTimezone);
  std::string start = startText;
  std::string stop = stopText;
  shiftTimestamp(&start, feedMinutes, "-");
  shiftTimestamp(&stop, feedMinutes, "-");
  unsigned char dvbStart[5];
  unsigned char duration[3];
  toDvbTime(start, dvbStart);
  durationBcd(start, stop, duration);
  long utcStart = toEpochSeconds(start);
  long utcStop = toEpochSeconds(stop);
  shiftTimestamp(&start, receiverMinutes, "+");
  shiftTimestamp(&stop, receiverMinutes, "+");
  long startSeconds = toEpochSeconds(start);
  long stopSeconds = toEpochSeconds(stop);
  if (startSeconds == -1 || stopSeconds == -1) {
    fputs("Missing stop or start time.\n", out);
    return 0;
  }
  // The duration field holds 0 to 99:59:59; anything else would reach the
  // receiver as a wrong or unreadable length.
  if (utcStart == -1 || utcStop == -1 || utcStop < utcStart ||
      utcStop - utcStart >= 100L * 3600 || !isValidBcd(duration[0], 9) ||
      !isValidBcd(duration[1], 5) || !isValidBcd(duration[2], 5)) {
    if (settings.debugLevel >= 2) {
      fputs("Stop time before start time or 100 hours or more after it, event not stored.\n",
            out);
    }
    return 0;
  }

  // The key goes into the check queries as an SQL string literal.
  const std::string* keyLiteral = &serviceKey;
  std::string quotedKey;
  if (serviceKey.find('\'') != std::string::npos) {
    for (char c : serviceKey) {
      if (c == '\'') quotedKey += '\'';
      quotedKey += c;
    }
    keyLiteral = &quotedKey;
  }

  CheckContext check = {out, settings.debugLevel, std::string()};
  char sql[kStatementArea];
  bool complete = formatStatement(
      sql, "SELECT ROWID FROM epgcache WHERE serviceKey='%s' AND startTime='%d' LIMIT 1",
      keyLiteral->c_str(), static_cast<int>(startSeconds));
  if (runCheck(database, &check, sql, complete, existingRowCallback)) return 0;
  complete = formatStatement(
      sql, "SELECT ROWID FROM epgcache WHERE serviceKey='%s' AND stopTime='%d' LIMIT 1",
      keyLiteral->c_str(), static_cast<int>(stopSeconds));
  if (runCheck(database, &check, sql, complete, existingRowCallback)) return 0;

  long eventId = -1;
  long candidate = 0;
  for (int draw = 0; draw < kRandomDraws && eventId < 0; ++draw) {
    int high = platform.drawRandom() & 0xFF;
    int low = platform.drawRandom() & 0xFF;
    candidate = high * 256 + low;
    complete = formatStatement(
        sql, "SELECT ROWID FROM epgcache WHERE eventId='%d' AND serviceKey='%s' LIMIT 1",
        static_cast<int>(candidate), keyLiteral->c_str());
    if (!runCheck(database, &check, sql, complete, takenEventIdCallback)) eventId = candidate;
  }
  if (eventId < 0) {
    eventId = lowestFreeEventId(database, serviceKey, settings.debugLevel, out, candidate);
  }
  if (eventId < 0) {
    fputs("No free event id left for service ", out);
    printText(serviceKey, out);
    fputs(", event not stored.\n", out);
    return 0;
  }

  unsigned char record[kEventRecordCapacity];
  size_t recordLength = buildEventRecord(static_cast<uint16_t>(eventId), dvbStart, duration,
                                         nameText, shortText, longText, record);

  sqlite3_stmt* statement = nullptr;
  const char* failure = nullptr;
  if (sqlite3_prepare_v2(database.handle, kInsertStatement, -1, &statement, nullptr) !=
      SQLITE_OK) {
    failure = "\nCould not prepare statement.";
  } else if (sqlite3_bind_text(statement, 1, serviceKey.data(),
                               static_cast<int>(serviceKey.size()), SQLITE_STATIC) != SQLITE_OK) {
    failure = "\nCould not bind serviceKey text.";
  } else if (sqlite3_bind_int(statement, 2, static_cast<int>(eventId)) != SQLITE_OK) {
    failure = "\nCould not bind event_id int.";
  } else if (sqlite3_bind_int(statement, 3, static_cast<int>(startSeconds)) != SQLITE_OK) {
    failure = "\nCould not bind startTime int.";
  } else if (sqlite3_bind_int(statement, 4, static_cast<int>(stopSeconds)) != SQLITE_OK) {
    failure = "\nCould not bind stopTime int.";
  } else if (sqlite3_bind_blob(statement, 5, record, static_cast<int>(recordLength),
                               SQLITE_STATIC) != SQLITE_OK) {
    failure = "\nCould not eitData BLOB.";
  } else if (sqlite3_step(statement) != SQLITE_DONE) {
    failure = "Could not step (execute) stmt.";
  } else {
    sqlite3_reset(statement);
  }
  sqlite3_finalize(statement);
  if (failure != nullptr) {
    if (reportFailures == 1) {
      fputs(failure, out);
      fputc('\n', out);
    }
    database.lastResult = 1;
    return 1;
  }

  if (settings.debugLevel > 2) {
    printHyphenLine(out);
    fputs("Date: ", out);
    printText(startText, out);
    fputs("Name: ", out);
    printText(nameText, out);
    fputs("Short: ", out);
    printText(shortText, out);
    fputc('\n', out);
    printHyphenLine(out);
  }
  return 0;
}
