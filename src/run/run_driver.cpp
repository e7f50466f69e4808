#include "run/run_driver.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "epgdb/epg_database.h"
#include "epgdb/event_record.h"
#include "epgdb/feed_store.h"
#include "guide/listing.h"
#include "guide/page_download.h"
#include "guide/page_scraper.h"
#include "run/feed_config.h"
#include "run/feed_days.h"
#include "base/calendar.h"
#include "base/text_output.h"
#include "base/time_texts.h"
#include "epgdb/time_zone.h"
#include "run/receiver_settings.h"
#include "run/run_options.h"
#include "run/run_summary.h"
#include "run/xmltv_feed.h"

namespace {

// A run's exit status tells cron whether the guide is whole.
constexpr int kStatusComplete = 0;        // -help, or every selected feed whole
constexpr int kStatusNotStarted = 1;      // stopped before or while opening the inputs: the
                                          // receiver settings, the feed configuration or
                                          // its global values, or an epg.db that cannot be opened
constexpr int kStatusBadCommandLine = 2;  // an argument that is not understood
constexpr int kStatusFailures = 3;        // complete run, but a day, a programme or a whole
                                          // feed is missing from the guide

// The size of a regular file at `path`, 0 when there is none (a missing
// file, or anything planted in its place).
long long regularFileSize(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  return static_cast<long long>(status.st_size);
}

// All days of one selected feed into the listing file; each day counts in
// *outcome as downloaded or not, and a downloaded one as giving programmes
// or not (a page that adds nothing to the listing, or whose listing the
// scraper had to take back, gave none).
void fetchFeedDays(const FeedSettings& feed, const RunOptions& options, time_t runStart,
                   const Platform& platform, FeedOutcome* outcome) {
  DateText date = localDateOf(runStart);
  ListingTail listingTail = ListingTail::kRecordComplete;
  const long days = readFeedDayCount(feed.days);
  outcome->daysAsked = days;
  for (int dayIndex = 0; dayIndex < days; ++dayIndex) {
    const bool downloaded =
        downloadPage(pageAddressFor(feed.url, dayIndex, date), options.debugLevel, platform);
    std::string fetchLine = "Fetch " + feed.name + " Date:" + date + "\n";
    fputs(fetchLine.c_str(), platform.out);
    const long long listingBefore = regularFileSize(platform.listingFilePath);
    scrapePage(date, feed.locklen, options.debugLevel, &listingTail, platform, feed.charset);
    if (!downloaded) {
      outcome->missingDates.push_back(date);
    } else {
      ++outcome->daysFetched;
      if (regularFileSize(platform.listingFilePath) <= listingBefore) {
        outcome->emptyDates.push_back(date);
      }
    }
    nextDate(&date);
  }
}

// The feed's zone, read before anything is fetched: a feed whose zone is
// unknown would store every programme at a wrong time, so it is skipped
// whole. Returns false after the notice.
bool readFeedZone(const FeedSettings& feed, TimeZone* zone, FILE* out) {
  if (parseTimeZone(feed.timezone, zone)) return true;
  printText("Unknown time zone '" + feed.timezone + "' for feed " + feed.name + ", feed skipped\n",
            out);
  return false;
}

// The receiver's clock, which the integer columns follow: a configured
// receiverzone (its rules, or its own fixed offset), else Enigma's offset.
TimeZone receiverClockOf(const FeedConfiguration& configuration,
                         const ReceiverSettings& receiver) {
  if (!configuration.globals.receiverzone.empty()) return configuration.receiverZone;
  return fixedOffsetZone(receiver.receiverOffset);
}

// The refused transaction's report: the feed, then SQLite's reason.
void printFeedNotStored(const std::string& feedName, const std::string& message, FILE* out) {
  fputs("Feed not stored: ", out);
  printText(feedName, out);
  fputs(" (", out);
  printText(message, out);
  fputs(")\n", out);
}

// Where a feed's fetched programmes come from: the listing of its pages, or
// its XMLTV documents. It reads them all, counts each in the tally and hands
// it to insertEvent in `database`; a null `database` only reads and counts.
using ProgrammeSource = std::function<void(EpgDatabase* database, EventTally* tally)>;

// The feed's programmes from `source` into the database as one transaction;
// with -pretend (a null `database`) only read. A transaction that cannot
// begin or commit within the busy timeout leaves the database as it was, and
// the feed's programmes count as not stored.
void storeFeed(const FeedSettings& feed, const EventSettings& eventSettings, long keepHours,
               time_t runStart, EpgDatabase* database, const ProgrammeSource& source,
               const Platform& platform, FeedOutcome* outcome) {
  EventTally& tally = outcome->tally;
  const int debugLevel = eventSettings.debugLevel;
  std::string message;
  bool inTransaction = false;
  if (database != nullptr) {
    inTransaction = beginFeedTransaction(*database, debugLevel, &message);
    if (!inTransaction) printFeedNotStored(feed.name, message, platform.out);
  }
  if (inTransaction && keepHours > 0) {
    long removed = 0;
    long stopBefore = endedBeforeColumnValue(runStart, keepHours, eventSettings.receiverClock);
    if (stopBefore != -1) removeEndedEvents(*database, feed.skey, stopBefore, debugLevel, &removed);
  }
  source(inTransaction ? database : nullptr, &tally);
  if (database == nullptr) return;
  if (!inTransaction) {
    tally.notStored = tally.read;
  } else if (!commitFeedTransaction(*database, debugLevel, &message)) {
    printFeedNotStored(feed.name, message, platform.out);
    tally.notStored += tally.stored;
    tally.stored = 0;
    tally.replaced = 0;
  }
}

// What every feed of a run shares: the run's settings, its start, the
// database (null with -pretend), the listing reader's state and the XMLTV
// documents that several feeds read.
struct FeedRun {
  const RunOptions& options;
  const ReceiverSettings& receiver;
  const FeedConfiguration& configuration;
  time_t runStart;
  EpgDatabase* database;
  ListingReaderState listingState;
  XmltvSources& xmltvSources;
  const Platform& platform;
};

// One selected feed: its zone, its days fetched (pages into the listing, or
// XMLTV documents), then its programmes into the database. Returns what the
// feed came to. A feed skipped for its zone is a feed missing from the
// guide: it is named in the summary with none of its days, and the run has
// failures.
FeedOutcome processFeed(const FeedSettings& feed, FeedRun* run) {
  FeedOutcome outcome;
  outcome.name = feed.name;
  TimeZone feedZone;
  if (!readFeedZone(feed, &feedZone, run->platform.out)) {
    outcome.daysAsked = readFeedDayCount(feed.days);
    return outcome;
  }

  EventSettings eventSettings;
  eventSettings.receiverClock = receiverClockOf(run->configuration, run->receiver);
  eventSettings.debugLevel = run->options.debugLevel;
  eventSettings.replace = feed.replace;
  readTextCoding(feed.textcoding, &eventSettings.textCoding);
  const long keepHours = run->configuration.globals.keepHours;

  if (feed.channel.empty()) {
    fetchFeedDays(feed, run->options, run->runStart, run->platform, &outcome);
    storeFeed(feed, eventSettings, keepHours, run->runStart, run->database,
              [&](EpgDatabase* database, EventTally* tally) {
                addListingToDatabase(feed.name, feed.skey, feedZone, eventSettings, database,
                                     &run->listingState, run->platform, tally);
              },
              run->platform, &outcome);
    return outcome;
  }
  std::vector<XmltvDocument> documents;
  fetchXmltvDocuments(feed, run->options.debugLevel, run->runStart, &run->xmltvSources,
                      run->platform, &documents, &outcome);
  storeFeed(feed, eventSettings, keepHours, run->runStart, run->database,
            [&](EpgDatabase* database, EventTally*) {
              readXmltvDocuments(feed, feedZone, run->runStart, documents, eventSettings, database,
                                 run->platform, &outcome);
            },
            run->platform, &outcome);
  releaseXmltvDocuments(documents, &run->xmltvSources);
  return outcome;
}

}  // namespace

int runOrvane(int argc, const char* const* argv, const Platform& platform) {
  FILE* out = platform.out;
  fputs("Orvane PUBLIC BETA " ORVANE_VERSION "\n", out);
  fputs("Check readme for donate link for further developing..\n\n", out);
  remove(platform.pageFilePath.c_str());
  remove(platform.listingFilePath.c_str());

  // -help and an unknown argument end the run before it touches anything.
  RunOptions options;
  if (!parseCommandLine(argc, argv, &options, out)) {
    return options.helpShown ? kStatusComplete : kStatusBadCommandLine;
  }

  // Without the receiver's settings there is no database to fill.
  ReceiverSettings receiver;
  if (!readReceiverSettings(platform, &receiver)) return kStatusNotStarted;
  fputs(("EPG path: " + receiver.databasePath + "\n").c_str(), out);
  fputs(("Timezone: " + receiver.receiverOffset + "\n\n").c_str(), out);

  // An epg.db that cannot be opened ("Can't open database") ends the run
  // before any feed.
  EpgDatabase database;
  if (!options.pretend &&
      !database.open(receiver.databasePath, options.clean, options.debugLevel, platform)) {
    return kStatusNotStarted;
  }

  // The clock is read once: every feed's days count from this moment, and
  // the event ids' random numbers are seeded with the same value.
  const time_t runStart = platform.currentTime();
  platform.seedRandom(static_cast<unsigned>(runStart));

  FeedConfiguration configuration;
  const ConfigurationLoad load = loadFeedConfiguration(platform, &configuration);
  // Every way the configuration can fail (missing, unparsable, not an orvane
  // configuration, a global value missing or unknown) stops the run before
  // any feed: its message says which.
  if (load != ConfigurationLoad::kLoaded) return kStatusNotStarted;

  // XMLTV documents without day placeholders are downloaded once and kept
  // until the last selected feed that names them has read them.
  XmltvSources xmltvSources(platform);
  expectXmltvReaders(configuration, options, &xmltvSources);

  FeedRun run = {options,  receiver, configuration, runStart, options.pretend ? nullptr : &database,
                 ListingReaderState(), xmltvSources, platform};
  std::vector<FeedOutcome> outcomes;
  for (const XMLTreeElement* element = configuration.root->firstChild(); element != nullptr;
       element = element->nextSibling()) {
    remove(platform.listingFilePath.c_str());
    FeedSettings feed;
    readFeedSettings(*element, configuration.globals, &feed);
    if (feed.name.empty() || feed.skey.empty() || feed.url.empty()) continue;
    if (!isFeedSelected(feed.group, options)) continue;
    outcomes.push_back(processFeed(feed, &run));
  }

  configuration.parser.reset();
  remove(platform.pageFilePath.c_str());
  if (!options.pretend) database.close();
  printRunSummary(outcomes, out);
  for (const FeedOutcome& outcome : outcomes) {
    if (hasFailures(outcome)) return kStatusFailures;
  }
  return kStatusComplete;
}
