// The listing file read back into programmes: each record's stop is the next
// record's start; duplicates are dropped, missing texts get placeholders, the
// description's first sentence becomes the short text, and every programme
// goes to insertEvent, whose outcome is printed here (insertProgramme).
//
// The listing file (platform.paths.listingFilePath) carries one feed's programmes
// from the scraper, which appends every day's page to it, to this reader,
// which reads it once after the feed's last day and removes it.
//
// - Three lines a record: a time line (a GuideTimestamp: the programme's
//   start in the feed's time zone), a name line and a description line, each
//   ending with LF. Names and descriptions are UTF-8 text (page_text.h): one
//   blank between words, none at either end, no control character. The
//   reader stores them without the LF (and without blanks at either end). A
//   record's stop is the next record's time line; the file's last time line
//   only closes the programme before it.
// - "No data": the scraper writes it as the description of a programme whose
//   page gave none, and an empty name line for one that gave no name. The
//   reader stores "No data" as it stands; a name or description of at most
//   one character gets a placeholder, "No name" or "No descripton".
// - The joined layout (clock and name in one text run) writes its name line,
//   then its description runs with one blank between two, and leaves that
//   line open: the next time line first ends it with LF, or with "No data"
//   and LF when a clock alone follows and the line holds no text. The file's
//   last description line may therefore have no LF.
// - The repeated read at the end: a read at the end of the file reads
//   nothing and leaves the last line read in place. When the file ends after
//   a record's description, the stop read gives that description again: a
//   record whose stop equals its description is the file's end and is not
//   stored. A record cut short by the end of the file is not stored either.
// - Times: a time line is read to the minute (instantOfGuideTime), whatever
//   it holds after the minute; so is every comparison of two time lines.
// - Duplicates: a record whose start or stop is the previous record's of
//   the same feed is dropped ("Removing dupe time" at debug level 2).
// - What carries over between feeds (ListingReaderState): the last line
//   read. The previous record's start and stop start afresh with each feed:
//   a feed's first programme is never a duplicate of another service's.
#ifndef ORVANE_GUIDE_LISTING_H_
#define ORVANE_GUIDE_LISTING_H_

#include <cstdio>
#include <string>

#include "base/platform.h"
#include "base/time_texts.h"
#include "epgdb/epg_database.h"
#include "epgdb/event_record.h"
#include "epgdb/time_zone.h"

// The placeholders of a programme without text of its own. "descripton" is
// the system's fixed output: leave the spelling as it is.
constexpr char kNoNamePlaceholder[] = "No name";
constexpr char kNoDescriptionPlaceholder[] = "No descripton";

// What the reader keeps for the whole run, from one feed to the next: the
// last line read (a read at the end of the file repeats it); and within a
// feed the previous record's start and stop, as read, for the duplicate
// check.
struct ListingReaderState {
  std::string lineBuffer;
  bool hasPrevious = false;  // a record of this feed came before
  Instant previousStart = 0;
  Instant previousStop = 0;
};

// Splits a description at its first sentence end among positions 3 to 149:
// *shortText gets the sentence with its '.', *description the rest.
void splitDescription(std::string* description, std::string* shortText);

// Stores one programme of the feed `feedName` through insertEvent and
// prints on platform.out, after the insert's own notices, what became of
// it: the result's lines, then after a failed insert the report (a hyphen
// line, SQLite's message, the feed's name, the programme's service key,
// times and texts, a hyphen line); a failure of the storage then loses the
// feed (loseFeedOnStorageFault), and so does any failure to replace the
// events the programme changes (loseFeed). Both guide readers store through
// it.
// Returns the outcome; insertEvent adds it to *tally when one is given.
EventOutcome insertProgramme(EpgDatabase& database, const EventSettings& eventSettings,
                             const Platform& platform, const std::string& feedName,
                             const Programme& programme, EventTally* tally);

// Prints "Adding data to the database", reads platform.paths.listingFilePath and
// stores every programme of the feed `feedName` under `serviceKey` through
// insertProgramme, each time line read as a wall-clock time of `feedZone`,
// the zone of the feed's pages (eventSettings.debugLevel also sets the
// reader's notices). A failure of the storage loses the feed
// (insertProgramme): the programmes after it are read and counted, not
// tried. A null `database` is the -pretend run: everything is read and
// reported, nothing stored. Removes the listing file at the end; returns
// quietly when it cannot be opened. When `tally` is given, every programme
// read counts in tally->read and insertEvent adds its outcome.
void addListingToDatabase(const std::string& feedName, const std::string& serviceKey,
                          const TimeZone& feedZone, const EventSettings& eventSettings,
                          EpgDatabase* database, ListingReaderState* state,
                          const Platform& platform, EventTally* tally = nullptr);

#endif  // ORVANE_GUIDE_LISTING_H_
