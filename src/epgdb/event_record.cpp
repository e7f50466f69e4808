#include "epgdb/event_record.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/text_output.h"
#include "epgdb/event_replace.h"
#include "epgdb/statement_text.h"
#include "epgdb/time_coding.h"

namespace {

// The short event descriptor's fixed bytes and the content descriptor.
constexpr size_t kFixedDescriptorSize = kShortEventOverhead + kContentDescriptorSize;

// A service's event ids are drawn at random; only a service whose ids are
// nearly all taken draws this many in vain, and then the free ids are looked
// up instead.
constexpr int kRandomDraws = 64;

const char kInsertStatement[] = "insert into epgcache values (?,?,?,?,0,?)";
const char kUsedIdsStatement[] =
    "SELECT eventId FROM epgcache WHERE serviceKey=? AND eventId BETWEEN 0 AND 65535 "
    "ORDER BY eventId";

// The stored lengths of the three texts: name and short text, and the long
// text's pieces, one an extended event descriptor.
struct TextLengths {
  size_t name;
  size_t shortField;  // the short text with its selector byte; 0 for none
  size_t longText;    // the sum of the pieces
  size_t pieces;
  size_t piece[kMaxPieces];
};

// Name and short text share the short event descriptor: the short text
// gives way first, then the name. The long text takes what is left of the
// buffer, in pieces of kPieceSize bytes; a cut never ends inside a
// character, so under UTF-8 a piece may be a few bytes shorter.
TextLengths fitTexts(const std::string& name, const std::string& shortText,
                     const std::string& longText, TextCoding coding) {
  TextLengths kept = {};
  size_t nameLength = name.size();
  size_t shortLength = shortText.size();
  if (shortLength > 0 && nameLength + shortLength + 1 > kNameAndShortLimit) {
    shortLength = nameLength + 2 <= kNameAndShortLimit ? kNameAndShortLimit - nameLength - 1 : 0;
    shortLength = characterBoundary(shortText, 0, shortLength, coding);
  }
  if (nameLength > kNameAndShortLimit) {
    nameLength = characterBoundary(name, 0, kNameAndShortLimit, coding);
  }
  kept.name = nameLength;
  kept.shortField = shortLength > 0 ? shortLength + 1 : 0;
  size_t room = kEventRecordCapacity - kRecordHeaderSize - kRecordTrailerSize -
                kFixedDescriptorSize - kept.name - kept.shortField;
  while (kept.longText < longText.size() && kept.pieces < kMaxPieces && room > kPieceOverhead) {
    size_t take = std::min({kPieceSize, longText.size() - kept.longText, room - kPieceOverhead});
    take = characterBoundary(longText, kept.longText, take, coding);
    if (take == 0) break;
    kept.piece[kept.pieces++] = take;
    kept.longText += take;
    room -= take + kPieceOverhead;
  }
  return kept;
}

// Writes the short event descriptor at `p`; returns the position after it.
unsigned char* putShortEvent(unsigned char* p, const std::string& name, size_t nameLength,
                             const std::string& shortText, size_t shortField,
                             unsigned char selector) {
  *p++ = kShortEventTag;
  *p++ = static_cast<unsigned char>(nameLength + shortField + 6);
  memcpy(p, kEventLanguage, 3);
  p += 3;
  *p++ = static_cast<unsigned char>(nameLength + 1);
  *p++ = selector;
  memcpy(p, name.data(), nameLength);
  p += nameLength;
  *p++ = static_cast<unsigned char>(shortField);
  if (shortField > 0) {
    *p++ = selector;
    memcpy(p, shortText.data(), shortField - 1);
    p += shortField - 1;
  }
  return p;
}

// Writes the kept pieces of the long text as extended event descriptors at
// `p`; returns the position after them.
unsigned char* putExtendedEvents(unsigned char* p, const std::string& longText,
                                 const TextLengths& kept, unsigned char selector) {
  size_t begin = 0;
  for (size_t k = 0; k < kept.pieces; ++k) {
    size_t length = kept.piece[k];
    *p++ = kExtendedEventTag;
    *p++ = static_cast<unsigned char>(length + 7);
    *p++ = static_cast<unsigned char>((k << 4) | (kept.pieces - 1));
    memcpy(p, kEventLanguage, 3);
    p += 3;
    *p++ = 0;  // no items
    *p++ = static_cast<unsigned char>(length + 1);
    *p++ = selector;
    memcpy(p, longText.data() + begin, length);
    p += length;
    begin += length;
  }
  return p;
}

bool isValidBcd(unsigned char byte, unsigned highestTens) {
  return (byte >> 4) <= highestTens && (byte & 0x0F) <= 9;
}

// A check query as it runs, prepared once for the connection with the
// service key bound as ?1 and the time or event id as ?2; and its text with
// the values written in, which is what the echo and an error report show.
struct CheckQuery {
  const char* prepared;
  const char* shown;  // printf format: the key and the value, in the order of valueFirst
  bool valueFirst;
};

const CheckQuery kStartCheck = {
    "SELECT ROWID FROM epgcache WHERE serviceKey=?1 AND startTime=?2 LIMIT 1",
    "SELECT ROWID FROM epgcache WHERE serviceKey='%s' AND startTime='%d' LIMIT 1", false};
const CheckQuery kStopCheck = {
    "SELECT ROWID FROM epgcache WHERE serviceKey=?1 AND stopTime=?2 LIMIT 1",
    "SELECT ROWID FROM epgcache WHERE serviceKey='%s' AND stopTime='%d' LIMIT 1", false};
const CheckQuery kEventIdCheck = {
    "SELECT ROWID FROM epgcache WHERE eventId=?2 AND serviceKey=?1 LIMIT 1",
    "SELECT ROWID FROM epgcache WHERE eventId='%d' AND serviceKey='%s' LIMIT 1", true};

// The most bytes a shown format gives besides the key: its own text and an
// int's eleven characters ("-2147483648") in place of the two conversions.
constexpr size_t kShownTextOverhead =
    sizeof("SELECT ROWID FROM epgcache WHERE serviceKey='%s' AND startTime='%d' LIMIT 1") - 4 +
    11;

// The notices of a check that found a row, at debug level 2 and above.
// "allready" is the system's fixed output: leave the spelling as it is.
const char kExistingRowNotice[] = "--the data allready exist in the database--\n";
const char kTakenEventIdNotice[] = "--Not unique eventId--\n";

// What the steps of one insertEvent call share: the connection, where
// notices go, and the check queries' view of the programme's service.
struct InsertContext {
  EpgDatabase* database;
  FILE* out;
  int debugLevel;
  const std::string* serviceKey;
  // Whether every check's shown text is made before it runs: when it is
  // echoed, or when a key this long might not let it fit its area. Else it
  // is made only for an error report: a run checks three times a programme.
  bool showsEveryText;
};

// The times of one programme as the event stores them: the broadcast
// fields in UTC, the integer columns on the receiver's clock.
struct EventTimes {
  DvbTime dvbStart;
  BcdDuration duration;
  long startSeconds;  // startTime column
  long stopSeconds;   // stopTime column
};

// The key goes into the check queries as an SQL string literal.
std::string quoteForLiteral(const std::string& serviceKey) {
  if (serviceKey.find('\'') == std::string::npos) return serviceKey;
  std::string quoted;
  for (char c : serviceKey) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted;
}

// The size of quoteForLiteral(serviceKey) without making it: asked for every
// programme, while the quoted key is made only for a shown text.
size_t quotedLiteralSize(const std::string& serviceKey) {
  return serviceKey.size() + std::count(serviceKey.begin(), serviceKey.end(), '\'');
}

void printStatementError(FILE* out, const char* sql) {
  fputs("SQL ERROR\n", out);
  fputs(sql, out);
  fputc('\n', out);
}

// Writes the query's shown text with the context's key and `value` into
// `text`; returns false when it did not fit (`text` then holds it cut).
bool writeShownText(const InsertContext& check, const CheckQuery& query, long value,
                    char (&text)[kStatementArea]) {
  const std::string literal = quoteForLiteral(*check.serviceKey);
  const char* key = literal.c_str();
  int number = static_cast<int>(value);
  return query.valueFirst ? formatStatement(text, query.shown, number, key)
                          : formatStatement(text, query.shown, key, number);
}

// Runs one check with the service key and `value`. Returns true when it
// found a row (after `notice` at debug level 2 and above); a failed query
// counts as having found none, and is reported with its shown text. A shown
// text that did not fit its area is reported as failed and not run, as a
// cut text could never be the query that the echo shows.
bool runCheck(InsertContext* check, const CheckQuery& query, long value, const char* notice) {
  char text[kStatementArea];
  bool shown = check->showsEveryText;
  bool complete = true;
  if (shown) {
    complete = writeShownText(*check, query, value, text);
    echoStatement(text, check->debugLevel, check->out);
  }
  int result = SQLITE_TOOBIG;
  if (complete) {
    result = SQLITE_ERROR;
    if (sqlite3_stmt* statement = check->database->preparedStatement(query.prepared)) {
      const std::string& key = *check->serviceKey;
      if (sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()),
                            SQLITE_STATIC) == SQLITE_OK &&
          sqlite3_bind_int(statement, 2, static_cast<int>(value)) == SQLITE_OK) {
        result = sqlite3_step(statement);
      }
      sqlite3_reset(statement);
    }
  }
  if (result != SQLITE_ROW && result != SQLITE_DONE) {
    if (!shown) writeShownText(*check, query, value, text);
    printStatementError(check->out, text);
    return false;
  }
  if (result == SQLITE_ROW && check->debugLevel > 1) fputs(notice, check->out);
  return result == SQLITE_ROW;
}

// The time work: the programme's instants as the event's UTC broadcast
// fields and the receiver's integer columns. Returns true with *times
// filled; false after the notice when the programme is to be skipped (a
// column outside its range, no length, a duration the record cannot hold).
bool workOutTimes(const EventSettings& settings, const Programme& programme, FILE* out,
                  EventTimes* times) {
  toDvbTime(programme.start, times->dvbStart);
  durationBcd(programme.start, programme.stop, times->duration);
  if (!columnSecondsAt(settings.receiverClock, programme.start, &times->startSeconds) ||
      !columnSecondsAt(settings.receiverClock, programme.stop, &times->stopSeconds)) {
    fputs("Missing stop or start time.\n", out);
    return false;
  }
  // An event of no length would hold its start for a programme that never
  // runs, and the real one at that start would count as stored already.
  const Instant length = programme.stop - programme.start;
  if (length == 0) {
    if (settings.debugLevel >= 2) fputs("Stop time equal to start time, event not stored.\n", out);
    return false;
  }
  // The duration field holds 0 to 99:59:59; anything else would reach the
  // receiver as a wrong or unreadable length.
  if (length < 0 || length >= 100L * 3600) {
    if (settings.debugLevel >= 2) {
      fputs("Stop time before start time or 100 hours or more after it, event not stored.\n",
            out);
    }
    return false;
  }
  return true;
}

// The duplicate checks: returns true when the service already has an event
// starting, or one ending, at the programme's times.
bool isAlreadyStored(InsertContext* check, const EventTimes& times) {
  return runCheck(check, kStartCheck, times.startSeconds, kExistingRowNotice) ||
         runCheck(check, kStopCheck, times.stopSeconds, kExistingRowNotice);
}

// The lowest event id that the service does not use, for when random draws
// keep hitting used ones. Returns it, -1 when all 65536 are used, or
// `fallback` when the lookup itself fails.
long lowestFreeEventId(InsertContext* check, const std::string& serviceKey, long fallback) {
  echoStatement(kUsedIdsStatement, check->debugLevel, check->out);
  sqlite3_stmt* statement = check->database->preparedStatement(kUsedIdsStatement);
  bool failed = statement == nullptr ||
                sqlite3_bind_text(statement, 1, serviceKey.data(),
                                  static_cast<int>(serviceKey.size()), SQLITE_STATIC) != SQLITE_OK;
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
  if (statement != nullptr) sqlite3_reset(statement);
  if (failed) {
    printStatementError(check->out, kUsedIdsStatement);
    return fallback;
  }
  return expected <= 0xFFFF ? expected : -1;
}

// The event id choice: random draws first (high byte, then low byte), each
// checked against the service's ids; then the lowest free one. Returns the
// id, or -1 when the service has none left.
long chooseEventId(InsertContext* check, const Platform& platform,
                   const std::string& serviceKey) {
  long candidate = 0;
  for (int draw = 0; draw < kRandomDraws; ++draw) {
    int high = platform.drawRandom() & 0xFF;
    int low = platform.drawRandom() & 0xFF;
    candidate = high * 256 + low;
    if (!runCheck(check, kEventIdCheck, candidate, kTakenEventIdNotice)) return candidate;
  }
  return lowestFreeEventId(check, serviceKey, candidate);
}

// The record as it is stored: the texts in the feed's coding. Returns its
// length; `record` has kEventRecordCapacity bytes.
size_t buildStoredRecord(const Programme& programme, const EventTimes& times, long eventId,
                         TextCoding coding, unsigned char* record) {
  // The encoded texts live only until the record holds them; their buffers
  // serve the next programme.
  thread_local std::string name;
  thread_local std::string shortText;
  thread_local std::string longText;
  encodeText(programme.name, coding, &name);
  encodeText(programme.shortText, coding, &shortText);
  encodeText(programme.longText, coding, &longText);
  return buildEventRecord(static_cast<uint16_t>(eventId), times.dvbStart, times.duration, name,
                          shortText, longText, record, coding);
}

// The row store: the record built and inserted with the connection's
// prepared insert statement.
// Returns null when the row was stored, otherwise the failing step's message.
const char* storeRow(EpgDatabase& database, const Programme& programme, const EventTimes& times,
                     long eventId, TextCoding coding) {
  unsigned char record[kEventRecordCapacity];
  size_t recordLength = buildStoredRecord(programme, times, eventId, coding, record);
  const std::string& key = programme.serviceKey;
  sqlite3_stmt* statement = database.preparedStatement(kInsertStatement);
  const char* failure = nullptr;
  if (statement == nullptr) {
    failure = "\nCould not prepare statement.";
  } else if (sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()),
                               SQLITE_STATIC) != SQLITE_OK) {
    failure = "\nCould not bind serviceKey text.";
  } else if (sqlite3_bind_int(statement, 2, static_cast<int>(eventId)) != SQLITE_OK) {
    failure = "\nCould not bind event_id int.";
  } else if (sqlite3_bind_int(statement, 3, static_cast<int>(times.startSeconds)) != SQLITE_OK) {
    failure = "\nCould not bind startTime int.";
  } else if (sqlite3_bind_int(statement, 4, static_cast<int>(times.stopSeconds)) != SQLITE_OK) {
    failure = "\nCould not bind stopTime int.";
  } else if (sqlite3_bind_blob(statement, 5, record, static_cast<int>(recordLength),
                               SQLITE_STATIC) != SQLITE_OK) {
    // The system's fixed output, word missing and all: leave it as it is.
    failure = "\nCould not eitData BLOB.";
  } else if (sqlite3_step(statement) != SQLITE_DONE) {
    failure = "Could not step (execute) stmt.";
  }
  if (statement != nullptr) sqlite3_reset(statement);
  return failure;
}

// The summary of a stored event at debug level 3 and above.
void printEventSummary(const Programme& programme, FILE* out) {
  printHyphenLine(out);
  fputs("Date: ", out);
  printText(programme.startText, out);
  fputc('\n', out);
  fputs("Name: ", out);
  printText(programme.name, out);
  fputc('\n', out);
  fputs("Short: ", out);
  printText(programme.shortText, out);
  fputc('\n', out);
  printHyphenLine(out);
}

}  // namespace

size_t buildEventRecord(uint16_t eventId, const DvbTime startTime, const BcdDuration duration,
                        const std::string& name, const std::string& shortText,
                        const std::string& longText, unsigned char* record,
                        TextCoding coding) {
  const unsigned char selector = tableSelectorFor(coding);
  TextLengths kept = fitTexts(name, shortText, longText, coding);
  size_t loopLength = kept.name + kept.shortField + kFixedDescriptorSize +
                      kPieceOverhead * kept.pieces + kept.longText;

  unsigned char* p = record;
  *p++ = static_cast<unsigned char>(eventId >> 8);
  *p++ = static_cast<unsigned char>(eventId & 0xFF);
  memcpy(p, startTime, sizeof(DvbTime));
  p += sizeof(DvbTime);
  memcpy(p, duration, sizeof(BcdDuration));
  p += sizeof(BcdDuration);
  // running_status and free_CA_mode are 0.
  *p++ = static_cast<unsigned char>((loopLength >> 8) & 0x0F);
  *p++ = static_cast<unsigned char>(loopLength & 0xFF);

  p = putShortEvent(p, name, kept.name, shortText, kept.shortField, selector);
  memcpy(p, kContentDescriptor, kContentDescriptorSize);
  p += kContentDescriptorSize;
  p = putExtendedEvents(p, longText, kept, selector);

  memcpy(p, kRecordTrailer, kRecordTrailerSize);
  p += kRecordTrailerSize;
  return static_cast<size_t>(p - record);
}

std::string findRecordFault(const unsigned char* record, size_t length) {
  const unsigned char* r = record;
  const size_t size = length;
  constexpr size_t kSmallest = kRecordHeaderSize + kFixedDescriptorSize + kRecordTrailerSize;
  if (size < kSmallest || size > kEventRecordCapacity) return "record size";
  if (!isValidBcd(r[4], 2) || r[4] > 0x23 || !isValidBcd(r[5], 5) || !isValidBcd(r[6], 5)) {
    return "start time";
  }
  if (!isValidBcd(r[7], 9) || !isValidBcd(r[8], 5) || !isValidBcd(r[9], 5)) return "duration";
  if ((r[10] & 0xF0) != 0) return "running status";
  size_t loop = (r[10] & 0x0F) * 256u + r[11];
  if (loop + kRecordHeaderSize + kRecordTrailerSize != size) return "descriptors_loop_length";

  // From here every position read lies before the trailer, so inside the record.
  const size_t end = size - kRecordTrailerSize;
  size_t p = kRecordHeaderSize;
  if (r[p] != kShortEventTag) return "short event tag";
  size_t shortLength = r[p + 1];
  if (memcmp(r + p + 2, kEventLanguage, 3) != 0) return "short event language";
  size_t nameLength = r[p + 5];
  // Every text of a record opens with the same table byte, that of one of
  // the two codings.
  const unsigned char selector = r[p + 6];
  if (nameLength < 1 || (selector != tableSelectorFor(TextCoding::kSingleByte) &&
                         selector != tableSelectorFor(TextCoding::kUtf8))) {
    return "event name";
  }
  size_t q = p + 6 + nameLength;  // the short text's length byte
  if (q >= end) return "event name length";
  size_t textLength = r[q];
  if (textLength == 1 || (textLength > 1 && (q + 1 >= end || r[q + 1] != selector))) {
    return "short text";
  }
  if (shortLength != 4 + nameLength + 1 + textLength) return "short descriptor length";
  p += 2 + shortLength;
  if (p + kContentDescriptorSize > end ||
      memcmp(r + p, kContentDescriptor, kContentDescriptorSize) != 0) {
    return "content";
  }
  p += kContentDescriptorSize;
  size_t pieces = 0;
  size_t expectedPieces = 0;
  while (p < end) {
    if (r[p] != kExtendedEventTag) return "extended event tag";
    if (p + kPieceOverhead > end) return "extended header";
    size_t pieceLength = r[p + 1];
    unsigned number = r[p + 2];
    if (memcmp(r + p + 3, kEventLanguage, 3) != 0 || r[p + 6] != 0) return "extended header";
    size_t text = r[p + 7];
    if (text < 1 || pieceLength != text + 6 || r[p + 8] != selector ||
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
  if (p != end || memcmp(r + end, kRecordTrailer, kRecordTrailerSize) != 0) return "trailer";
  return "";
}

int insertEvent(EpgDatabase& database, const EventSettings& settings, const Platform& platform,
                const Programme& programme, EventTally* tally) {
  EventTally unused;
  if (tally == nullptr) tally = &unused;
  FILE* out = platform.out;
  EventTimes times;
  if (!workOutTimes(settings, programme, out, &times)) {
    ++tally->notStored;
    return 0;
  }

  InsertContext check = {
      &database, out, settings.debugLevel, &programme.serviceKey,
      settings.debugLevel >= kStatementEchoLevel ||
          quotedLiteralSize(programme.serviceKey) + kShownTextOverhead >= kStatementArea};
  if (settings.replace) {
    // The record as it would be stored decides whether an event at the same
    // time is the same programme; a failed lookup leaves the old events and
    // the checks below decide as without replacing.
    unsigned char record[kEventRecordCapacity];
    size_t length = buildStoredRecord(programme, times, 0, settings.textCoding, record);
    ProgrammeRow row = {&programme.serviceKey, times.startSeconds, times.stopSeconds, record,
                        length};
    replaceChangedEvents(database, row, settings.debugLevel, out, &tally->replaced);
  }
  if (isAlreadyStored(&check, times)) {
    ++tally->alreadyStored;
    return 0;
  }

  long eventId = chooseEventId(&check, platform, programme.serviceKey);
  if (eventId < 0) {
    fputs("No free event id left for service ", out);
    printText(programme.serviceKey, out);
    fputs(", event not stored.\n", out);
    ++tally->notStored;
    return 0;
  }

  if (const char* failure = storeRow(database, programme, times, eventId, settings.textCoding)) {
    fputs(failure, out);
    fputc('\n', out);
    ++tally->notStored;
    return 1;
  }
  ++tally->stored;
  if (settings.debugLevel > 2) printEventSummary(programme, out);
  return 0;
}
