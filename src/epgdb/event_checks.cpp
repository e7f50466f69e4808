#include "epgdb/event_checks.h"

#include <algorithm>

#include "base/text_output.h"
#include "epgdb/service_guide.h"
#include "epgdb/statement_text.h"

namespace {

// A service's event ids are drawn at random; only a service whose ids are
// nearly all taken draws this many in vain, and then the free ids are looked
// up instead.
constexpr int kRandomDraws = 64;

// The lookup of the free ids as an error report shows it.
const char kUsedIdsStatement[] =
    "SELECT eventId FROM epgcache WHERE serviceKey=? AND eventId BETWEEN 0 AND 65535 "
    "ORDER BY eventId";

// What a check asks of the service's rows, and how an error report shows
// it: as the statement that would ask it of the database, with the key and
// the value written in. The answer comes from the service's guide
// (service_guide.h).
enum class CheckedColumn { kStartTime, kStopTime, kEventId };

struct CheckQuery {
  CheckedColumn column;
  const char* shown;  // printf format: the key and the value, in the order of valueFirst
  bool valueFirst;
};

const CheckQuery kStartCheck = {
    CheckedColumn::kStartTime,
    "SELECT ROWID FROM epgcache WHERE serviceKey='%s' AND startTime='%d' LIMIT 1", false};
const CheckQuery kStopCheck = {
    CheckedColumn::kStopTime,
    "SELECT ROWID FROM epgcache WHERE serviceKey='%s' AND stopTime='%d' LIMIT 1", false};
const CheckQuery kEventIdCheck = {
    CheckedColumn::kEventId,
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

// Whether the service's guide answers the check with a row.
bool answer(const ServiceGuide& guide, const CheckQuery& query, long value) {
  switch (query.column) {
    case CheckedColumn::kStartTime:
      return guide.hasStart(value);
    case CheckedColumn::kStopTime:
      return guide.hasStop(value);
    case CheckedColumn::kEventId:
      return guide.hasEventId(value);
  }
  return false;
}

// The service's guide for a check, read when it is not kept. The read is
// the statement that runs, so its text is what debug level 4 echoes, once
// per read (a failed read included); a guide kept from an earlier check
// echoes nothing. Returns null when the rows cannot be read.
const ServiceGuide* guideFor(EventChecks* checks) {
  ServiceGuides& guides = checks->database->serviceGuides();
  const long readsBefore = guides.reads();
  const ServiceGuide* guide = guides.guideOf(*checks->serviceKey);
  if (guide == nullptr || guides.reads() != readsBefore) {
    echoStatement(kServiceGuideStatement, checks->debugLevel, &checks->database->lines());
  }
  return guide;
}

// Decides one check with the service key and `value`. Returns true when the
// service has such a row (after `notice` at debug level 2 and above); a
// check whose rows cannot be read counts as having found none, and is
// reported with its shown text. A shown text that did not fit its area is
// reported as failed and not decided.
bool runCheck(EventChecks* checks, const CheckQuery& query, long value, const char* notice) {
  char text[kStatementArea];
  const bool shown = checks->showsEveryText;
  const bool complete = !shown || writeShownText(*checks, query, value, text);
  const ServiceGuide* guide = complete ? guideFor(checks) : nullptr;
  OutputLines& lines = checks->database->lines();
  if (guide == nullptr) {
    if (!shown) writeShownText(*checks, query, value, text);
    reportStatementError(text, &lines);
    return false;
  }
  const bool found = answer(*guide, query, static_cast<int>(value));
  if (found && checks->debugLevel > 1) lines.addOut(notice);
  return found;
}

// The lowest event id that the service does not use, for when random draws
// keep hitting used ones. Returns it, -1 when all 65536 are used, or
// `fallback` when the service's rows cannot be read.
long lowestFreeEventId(EventChecks* checks, long fallback) {
  const ServiceGuide* guide = guideFor(checks);
  if (guide == nullptr) {
    reportStatementError(kUsedIdsStatement, &checks->database->lines());
    return fallback;
  }
  return guide->lowestFreeEventId();
}

}  // namespace

EventChecks startEventChecks(EpgDatabase& database, const std::string& serviceKey,
                             int debugLevel) {
  database.serviceGuides().startProgramme();
  return {&database, &serviceKey, debugLevel,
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
