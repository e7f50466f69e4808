// What each selected feed of a run came to: the record the driver fills
// while it fetches and stores a feed, the summary printed at the end of
// every run, and whether the run had failures (its exit status).
#ifndef ORVANE_RUN_RUN_SUMMARY_H_
#define ORVANE_RUN_RUN_SUMMARY_H_

#include <cstdio>
#include <string>
#include <vector>

#include "base/time_texts.h"
#include "epgdb/event_record.h"

// Why some of a feed's days could not be downloaded.
struct DownloadFault {
  std::string reason;           // one line, as downloadPage gives it
  std::vector<DateText> dates;  // the days it cost, in order
};

struct FeedOutcome {
  std::string name;                    // the feed's name, as in its "Fetch " lines
  long daysAsked = 0;                  // days the feed asked for
  long daysFetched = 0;                // days whose page was downloaded
  std::vector<DateText> missingDates;  // days whose page could not be downloaded
  std::vector<DownloadFault> downloadFaults;  // why: one entry a reason, in the order met
  std::vector<DateText> emptyDates;    // days whose page gave no programme
  std::vector<DateText> unreadableDates;  // days whose XMLTV document arrived but could
                                          // not be read to its end (broken, not XMLTV)
  EventTally tally;                    // programmes read, and what became of them
};

// Counts `date` as not downloaded, for `reason`: it joins missingDates and
// the fault of that reason (a new one when the reason is new). Never fails.
void noteNotDownloaded(const DateText& date, const std::string& reason, FeedOutcome* feed);

// Whether the feed failed in part: a day not downloaded or its document not
// readable, a programme not stored, or no programme at all on any day. Returns true for such a feed.
bool hasFailures(const FeedOutcome& feed);

// Prints the summary on `out`: a header line and one aligned line per feed
// (days fetched/asked, programmes read, stored, already stored, replaced,
// not stored), then per feed the dates not downloaded, why they were not
// ("NAME: download failed: REASON"; with the dates after "failed" when the
// feed's days failed for more than one reason, one line a reason), the
// dates that gave no programme and the dates whose document was not
// readable. Never fails.
void printRunSummary(const std::vector<FeedOutcome>& feeds, FILE* out);

#endif  // ORVANE_RUN_RUN_SUMMARY_H_
