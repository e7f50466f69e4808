// One programme as one EPG event: the insert sequence into table epgcache.
// The programme's times are worked out first; with <replace> the events it
// changes go (event_replace); the duplicate checks and the event id come next
// (event_checks); then its eitData record (event_codec) is stored as a row.
#ifndef ORVANE_EPGDB_EVENT_RECORD_H_
#define ORVANE_EPGDB_EVENT_RECORD_H_

#include <string>

#include "base/platform.h"
#include "base/time_texts.h"
#include "epgdb/epg_database.h"
#include "epgdb/time_zone.h"
#include "epgdb/text_coding.h"

// One programme as the event writer takes it: from a page feed's listing
// or an XMLTV document. Texts are UTF-8, without line ends and without blanks
// at either end; insertEvent encodes them as EventSettings::textCoding says.
struct Programme {
  Instant start = 0;         // when it starts
  Instant stop = 0;          // when it ends: for a page, the next programme's start
  GuideTimestamp startText;  // the start as the guide wrote it (a page's time line, an
                             // XMLTV start in UTC), without line end: shown in reports
  GuideTimestamp stopText;   // the same of the stop
  std::string name;
  std::string shortText;   // the description's first sentence, may be empty
  std::string longText;    // the rest of the description
  std::string serviceKey;  // Enigma's service reference of the feed
  unsigned genre = 0;      // content byte of a genre the standard names; 0 none
  int minimumAge = -1;     // the age its rating gives; -1 none
};

// What insertEvent needs besides the programme: fixed for one feed.
struct EventSettings {
  // The receiver's clock, which the startTime and stopTime columns follow
  // (wallClockSeconds): the global receiverzone, else Enigma's fixed offset.
  TimeZone receiverClock;
  int debugLevel = 0;         // 2 skip notices, 3 a summary per event, 4 every SQL text
  TextCoding textCoding = TextCoding::kSingleByte;  // textcoding: how the texts are stored
  bool replace = false;       // <replace>yes: a changed programme replaces the events it overlaps
  std::string language = "swe";  // ISO 639-2 code the records give their texts
  std::string country;        // ISO 3166 alpha-3 code of the age ratings; "" none stored
};

// What became of a feed's programmes: the listing reader counts what it
// read, insertEvent each programme's outcome.
struct EventTally {
  long read = 0;           // programmes the listing gave to be stored
  long stored = 0;         // new events written
  long alreadyStored = 0;  // the service already had an event at that start or stop
  long replaced = 0;       // old events deleted because a changed programme took their time
  long notStored = 0;      // skipped (unusable time, no free event id) or their insert failed
};

// What became of one programme.
enum class EventOutcome {
  kStored,             // a new event was written
  kAlreadyStored,      // its service has an event starting or ending at its times
  kTimeOutOfRange,     // a column outside its range: not stored
  kNoLength,           // its stop is its start: not stored
  kLengthOutOfRange,   // a stop before the start, or 100 hours or more after it: not stored
  kNoFreeEventId,      // its service uses every event id: not stored
  kFailed,             // preparing, binding or running the insert failed
  kReplaceFailed,      // with replace, the events it changes could not be looked up or
                       // deleted: not stored, and the feed cannot be stored as asked
};

// The outcome of one insertEvent call, with what the run says of it.
struct EventResult {
  EventOutcome outcome = EventOutcome::kStored;
  // The outcome's lines for the run's output, printed as they stand by the
  // caller after the call's notices ("" for none): why the programme was not
  // stored ("Missing stop or start time.\n" at every debug level, the other
  // skips from level 2), the failing step's message, or from debug level 3
  // the summary of a stored event between hyphen lines.
  std::string message;
};

// Stores `programme` as a row of epgcache: its record's start and duration
// from its instants, its columns from the receiver's clock at them
// (columnSecondsAt), with an event id its service does not use yet (drawn
// with platform.drawRandom). Returns the outcome: kStored, or one of the
// deliberate skips (a duplicate, a column out of range, no length, a
// duration the record cannot hold, no free event id), or kFailed when
// preparing, binding or running the insert failed, or kReplaceFailed when
// replacing the changed events failed (database.errorMessage() then holds
// SQLite's message; the caller decides what becomes of the feed). The
// notices of the steps as they run (the statement texts at debug level 4,
// the checks' notices, "SQL ERROR" reports, replaced events) are added to
// database.lines() in the order of the steps, for the caller to print before
// the outcome's own lines, which come back in the result. With
// settings.replace, the service's events of this program that overlap the
// programme and are not the same programme are deleted first
// (replaceChangedEvents). Adds the programme's outcome to *tally when one is
// given.
EventResult insertEvent(EpgDatabase& database, const EventSettings& settings,
                        const Platform& platform, const Programme& programme,
                        EventTally* tally = nullptr);

#endif  // ORVANE_EPGDB_EVENT_RECORD_H_
