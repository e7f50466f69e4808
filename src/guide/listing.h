// The listing file read back into programmes: each record's stop is the next
// record's start; duplicates are dropped, missing texts get placeholders, the
// description's first sentence becomes the short text, and every programme
// goes to insertEvent.
#ifndef ORVANE_GUIDE_LISTING_H_
#define ORVANE_GUIDE_LISTING_H_

#include <string>

#include "epgdb/epg_database.h"
#include "epgdb/event_record.h"
#include "run/feed_config.h"
#include "base/platform.h"
#include "run/run_options.h"

// What the reader keeps for the whole run, from one feed to the next: the
// last line read (a read at the end of the file repeats it) and the previous
// record's start and stop for the duplicate check.
struct ListingReaderState {
  std::string lineBuffer;
  std::string previousStart;
  std::string previousStop;
};

// Splits a description at its first sentence end among positions 3 to 149:
// *shortText gets the sentence with its '.', *description the rest.
void splitDescription(std::string* description, std::string* shortText);

// Prints "Adding data to the database", reads platform.listingFilePath and
// stores every programme through insertEvent (not in pretend mode, when
// `database` may be null), printing the error report after a failed insert.
// Removes the listing file at the end; returns quietly when it cannot be
// opened.
void addListingToDatabase(const FeedSettings& feed, const RunOptions& options,
                          const EventSettings& eventSettings, EpgDatabase* database,
                          ListingReaderState* state, const Platform& platform);

#endif  // ORVANE_GUIDE_LISTING_H_
