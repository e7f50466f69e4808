#include "epgdb/event_record.h"

#include <cstdint>

#include "base/text_output.h"
#include "epgdb/event_checks.h"
#include "epgdb/event_codec.h"
#include "epgdb/event_replace.h"
#include "epgdb/time_coding.h"

namespace {

const char kInsertStatement[] = "insert into epgcache values (?,?,?,?,0,?)";

// The times of one programme as the event stores them: the broadcast
// fields in UTC, the integer columns on the receiver's clock.
struct EventTimes {
  DvbTime dvbStart;
  BcdDuration duration;
  long startSeconds;  // startTime column
  long stopSeconds;   // stopTime column
};

// A programme that is not stored, and its line: shown always, or only from
// debug level 2 on.
EventResult skipped(EventOutcome outcome, const char* line, bool shown) {
  EventResult result;
  result.outcome = outcome;
  if (shown) result.message = line;
  return result;
}

// The time work: the programme's instants as the event's UTC broadcast
// fields and the receiver's integer columns. Returns true with *times
// filled; false with *skip saying why the programme is not stored (a column
// outside its range, no length, a duration the record cannot hold).
bool workOutTimes(const EventSettings& settings, const Programme& programme, EventTimes* times,
                  EventResult* skip) {
  toDvbTime(programme.start, times->dvbStart);
  durationBcd(programme.start, programme.stop, times->duration);
  if (!columnSecondsAt(settings.receiverClock, programme.start, &times->startSeconds) ||
      !columnSecondsAt(settings.receiverClock, programme.stop, &times->stopSeconds)) {
    *skip = skipped(EventOutcome::kTimeOutOfRange, "Missing stop or start time.\n", true);
    return false;
  }
  const bool noticed = settings.debugLevel >= 2;
  // An event of no length would hold its start for a programme that never
  // runs, and the real one at that start would count as stored already.
  const Instant length = programme.stop - programme.start;
  if (length == 0) {
    *skip = skipped(EventOutcome::kNoLength,
                    "Stop time equal to start time, event not stored.\n", noticed);
    return false;
  }
  // The duration field holds 0 to 99:59:59; anything else would reach the
  // receiver as a wrong or unreadable length.
  if (length < 0 || length >= 100L * 3600) {
    *skip = skipped(EventOutcome::kLengthOutOfRange,
                    "Stop time before start time or 100 hours or more after it, event not "
                    "stored.\n",
                    noticed);
    return false;
  }
  return true;
}

// The record as it is stored: the texts in the feed's coding. Returns its
// length; `record` has kEventRecordCapacity bytes.
size_t buildStoredRecord(const Programme& programme, const EventTimes& times, long eventId,
                         const EventSettings& settings, unsigned char* record) {
  const TextCoding coding = settings.textCoding;
  // The encoded texts live only until the record holds them; their buffers
  // serve the next programme.
  thread_local std::string name;
  thread_local std::string shortText;
  thread_local std::string longText;
  encodeText(programme.name, coding, &name);
  encodeText(programme.shortText, coding, &shortText);
  encodeText(programme.longText, coding, &longText);
  thread_local EventFacts facts;
  facts.language = settings.language;
  facts.genre = programme.genre;
  facts.ratingCountry = settings.country;
  facts.minimumAge = programme.minimumAge > 0 ? static_cast<unsigned>(programme.minimumAge) : 0;
  return buildEventRecord(static_cast<uint16_t>(eventId), times.dvbStart, times.duration, name,
                          shortText, longText, record, coding, facts);
}

// The row store: the record built and inserted with the connection's
// prepared insert statement.
// Returns null when the row was stored, otherwise the failing step's message.
const char* storeRow(EpgDatabase& database, const Programme& programme, const EventTimes& times,
                     long eventId, const EventSettings& settings) {
  unsigned char record[kEventRecordCapacity];
  size_t recordLength = buildStoredRecord(programme, times, eventId, settings, record);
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
std::string eventSummary(const Programme& programme) {
  return kHyphenLine + ("Date: " + programme.startText) + "\nName: " + programme.name +
         "\nShort: " + programme.shortText + "\n" + kHyphenLine;
}

}  // namespace

EventResult insertEvent(EpgDatabase& database, const EventSettings& settings,
                        const Platform& platform, const Programme& programme,
                        EventTally* tally) {
  EventTally unused;
  if (tally == nullptr) tally = &unused;
  EventResult result;
  EventTimes times;
  if (!workOutTimes(settings, programme, &times, &result)) {
    ++tally->notStored;
    return result;
  }
  if (settings.replace) {
    // The record as it would be stored decides whether an event at the same
    // time is the same programme. A programme stored beside the events it
    // changes would leave the old schedule overlapping the new one.
    unsigned char record[kEventRecordCapacity];
    size_t length = buildStoredRecord(programme, times, 0, settings, record);
    ProgrammeRow row = {&programme.serviceKey, times.startSeconds, times.stopSeconds, record,
                        length};
    if (replaceChangedEvents(database, row, settings.debugLevel, &tally->replaced) != SQLITE_OK) {
      ++tally->notStored;
      result.outcome = EventOutcome::kReplaceFailed;
      result.message = "Could not replace the events it changes.\n";
      return result;
    }
  }
  EventChecks checks = startEventChecks(database, programme.serviceKey, settings.debugLevel);
  if (isAlreadyStored(&checks, times.startSeconds, times.stopSeconds)) {
    ++tally->alreadyStored;
    result.outcome = EventOutcome::kAlreadyStored;
    return result;
  }

  long eventId = chooseEventId(&checks, platform);
  if (eventId < 0) {
    ++tally->notStored;
    result.outcome = EventOutcome::kNoFreeEventId;
    result.message =
        "No free event id left for service " + programme.serviceKey + ", event not stored.\n";
    return result;
  }

  if (const char* failure = storeRow(database, programme, times, eventId, settings)) {
    ++tally->notStored;
    result.outcome = EventOutcome::kFailed;
    result.message = std::string(failure) + "\n";
    return result;
  }
  database.serviceGuides().noteInserted(programme.serviceKey, times.startSeconds,
                                        times.stopSeconds, eventId);
  ++tally->stored;
  if (settings.debugLevel > 2) result.message = eventSummary(programme);
  return result;
}
