#include "epgdb/event_checks.h"

#include <algorithm>

#include "base/text_output.h"
#include "epgdb/statement_text.h"

namespace {

// A service's event ids are drawn at random; only a service whose ids are
// nearly all taken draws this many in vain, and then the free ids are looked
// up instead.
constexpr int kRandomDraws = 64;

const char kUsedIdsStatement[] =
    "SELECT eventId FROM epgcache WHERE serviceKey=? AND eventId BETWEEN 0 AND 65535 "
    "ORDER BY eventId";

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

// Writes the query's shown text with the checks' key and `value` into
// `text`; returns false when it did not fit (`text` then holds it cut).
bool writeShownText(const EventChecks& checks, const CheckQuery& query, long value,
                    char (&text)[kStatementArea]) {
  const std::string literal = quoteForLiteral(*checks.serviceKey);
  const char* key = literal.c_str();
  int number = static_cast<int>(value);
  return query.valueFirst ? formatStatement(text, query.shown, number, key)
                          : formatStatement(text, query.shown, key, number);
}

// Runs one check with the service key and `value`. Returns true when it
// found a row (after `notice` at debug level 2 and above); a failed query
// counts as having found none, and is reported with its shown text. A shown
// text that did not fit its area is reported as failed and not run.
bool runCheck(EventChecks* checks, const CheckQuery& query, long value, const char* notice) {
  char text[kStatementArea];
  bool shown = checks->showsEveryText;
  bool complete = true;
  if (shown) {
    complete = writeShownText(*checks, query, value, text);
    echoStatement(text, checks->debugLevel, checks->out);
  }
  int result = SQLITE_TOOBIG;
  if (complete) {
    result = SQLITE_ERROR;
    if (sqlite3_stmt* statement = checks->database->preparedStatement(query.prepared)) {
      const std::string& key = *checks->serviceKey;
      if (sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()),
                            SQLITE_STATIC) == SQLITE_OK &&
          sqlite3_bind_int(statement, 2, static_cast<int>(value)) == SQLITE_OK) {
        result = sqlite3_step(statement);
      }
      sqlite3_reset(statement);
    }
  }
  if (result != SQLITE_ROW && result != SQLITE_DONE) {
    if (!shown) writeShownText(*checks, query, value, text);
    printStatementError(text, checks->out);
    return false;
  }
  if (result == SQLITE_ROW && checks->debugLevel > 1) fputs(notice, checks->out);
  return result == SQLITE_ROW;
}

// The lowest event id that the service does not use, for when random draws
// keep hitting used ones. Returns it, -1 when all 65536 are used, or
// `fallback` when the lookup itself fails.
long lowestFreeEventId(EventChecks* checks, long fallback) {
  echoStatement(kUsedIdsStatement, checks->debugLevel, checks->out);
  sqlite3_stmt* statement = checks->database->preparedStatement(kUsedIdsStatement);
  const std::string& key = *checks->serviceKey;
  bool failed = statement == nullptr ||
                sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()),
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
  if (statement != nullptr) sqlite3_reset(statement);
  if (failed) {
    printStatementError(kUsedIdsStatement, checks->out);
    return fallback;
  }
  return expected <= 0xFFFF ? expected : -1;
}

}  // namespace

EventChecks startEventChecks(EpgDatabase& database, const std::string& serviceKey,
                             int debugLevel, FILE* out) {
  return {&database, &serviceKey, debugLevel, out,
          debugLevel >= kStatementEchoLevel ||
              quotedLiteralSize(serviceKey) + kShownTextOverhead >= kStatementArea};
}

bool isAlreadyStored(EventChecks* checks, long startSeconds, long stopSeconds) {
  return runCheck(checks, kStartCheck, startSeconds, kExistingRowNotice) ||
         runCheck(checks, kStopCheck, stopSeconds, kExistingRowNotice);
}

long chooseEventId(EventChecks* checks, const Platform& platform) {
  long candidate = 0;
  for (int draw = 0; draw < kRandomDraws; ++draw) {
    int high = platform.drawRandom() & 0xFF;
    int low = platform.drawRandom() & 0xFF;
    candidate = high * 256 + low;
    if (!runCheck(checks, kEventIdCheck, candidate, kTakenEventIdNotice)) return candidate;
  }
  return lowestFreeEventId(checks, candidate);
}
