// One programme as one EPG event: the eitData record (a DVB event entry with
// a short event, a content and extended event descriptors), the duplicate
// checks and the insert into table epgcache.
#ifndef ORVANE_EPGDB_EVENT_RECORD_H_
#define ORVANE_EPGDB_EVENT_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "epgdb/epg_database.h"
#include "base/platform.h"

// The largest record: a 4096-byte buffer, descriptors_loop_length <= 4095.
constexpr size_t kEventRecordCapacity = 4096;

// Name and short text (with its 0x05 byte) share one descriptor: at most 249.
constexpr size_t kNameAndShortLimit = 249;

// Builds the eitData record into `record` (kEventRecordCapacity bytes) and
// returns its length. Texts that do not fit are cut, never refused: the short
// text first, then the name, so that name + short text fit their descriptor;
// then the long text, so that the record fits the buffer.
size_t buildEventRecord(uint16_t eventId, const unsigned char startTime[5],
                        const unsigned char duration[3], const std::string& name,
                        const std::string& shortText, const std::string& longText,
                        unsigned char* record);

// Checks one eitData record against the layout buildEventRecord writes:
// every length field agrees with the bytes around it, the descriptors come in
// their order with their fixed bytes, the extended descriptors are numbered
// 0..n-1 of n-1, the start time's clock and the duration are valid BCD, and
// the record fits kEventRecordCapacity. Returns "" for a well-formed record,
// otherwise the name of the first field that disagrees. Never reads past
// record + length.
std::string findRecordFault(const unsigned char* record, size_t length);

// Returns an OffsetText ("+01:00", "-0530", "00:00") as signed minutes; 0
// unless it starts with "+" or "-".
long offsetMinutes(const std::string& offsetText);

// vsnprintf into a 1024-byte area; returns the text up to its first zero byte.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// What insertEvent needs besides the programme: fixed for one feed.
struct EventSettings {
  std::string receiverOffset;  // OffsetText of the receiver (Enigma's setting)
  std::string feedTimezone;    // OffsetText of the times on the feed's pages
  int debugLevel = 0;
};

// Stores one programme of service `serviceKey` from startText to stopText
// (GuideTimestamps in the feed's time zone) as a row of epgcache, with an
// event id the service does not use yet (drawn with platform.drawRandom).
// Returns 0 when the event was stored or deliberately skipped (a duplicate,
// an unusable time or duration, no free event id), 1 when preparing, binding
// or running the insert failed; with reportFailures 1 the failing step's
// message has then been printed on platform.out.
int insertEvent(EpgDatabase& database, const EventSettings& settings, const Platform& platform,
                const std::string& serviceKey, const std::string& startText,
                const std::string& stopText, const std::string& nameText,
                const std::string& shortText, const std::string& longText, int reportFailures);

#endif  // ORVANE_EPGDB_EVENT_RECORD_H_
