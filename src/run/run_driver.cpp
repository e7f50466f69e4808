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
#include "guide/download_queue.h"
#include "guide/page_download.h"
#include "guide/page_scraper.h"
#include "run/feed_config.h"
#include "run/feed_days.h"
#include "base/calendar.h"
#include "base/private_file.h"
#include "base/run_lock.h"
#include "base/text_output.h"
#include "base/time_texts.h"
#include "epgdb/time_zone.h"
#include "run/receiver_settings.h"
#include "run/run_options.h"
#include "run/run_summary.h"
#include "run/xmltv_feed.h"
#include "run/run_plan.h"
#include "run/xmltv_pass.h"
#include "run/source_config.h"
#include "run/store_step.h"

namespace {

// A run's exit status tells cron whether the guide is whole.
constexpr int kStatusComplete = 0;        // -help, or every selected feed whole
constexpr int kStatusNotStarted = 1;      // not started, nothing changed: another run holds
                                          // the lock; the receiver settings, the clock, the
                                          // feed configuration or its global values; or an
                                          // epg.db that cannot be opened, written or, with
                                          // -clean, emptied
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
                   DownloadQueue* downloads, const Platform& platform, FeedOutcome* outcome) {
  DateText date = localDateOf(runStart);
  ListingTail listingTail = ListingTail::kRecordComplete;
  outcome->daysAsked = feed.days;
  for (int dayIndex = 0; dayIndex < feed.days; ++dayIndex) {
    // A run that is to stop fetches no more; the feed is not stored.
    if (platform.stopSignal() != 0) return;
    std::string failure;
    const bool downloaded =
        downloads->fetch(pageAddressFor(feed.url, dayIndex, date), platform.paths.pageFilePath,
                         options.debugLevel, &failure);
    std::string fetchLine = "Fetch " + feed.name + " Date:" + date + "\n";
    fputs(fetchLine.c_str(), platform.out);
    const long long listingBefore = regularFileSize(platform.paths.listingFilePath);
    printText(scrapePage(date, feed.locklen, options.debugLevel, &listingTail, platform,
                         feed.charset),
              platform.out);
    if (!downloaded) {
      noteNotDownloaded(date, failure, outcome);
    } else {
      ++outcome->daysFetched;
      if (regularFileSize(platform.paths.listingFilePath) <= listingBefore) {
        outcome->emptyDates.push_back(date);
      }
    }
    nextDate(&date);
  }
}

// The feed's notices, and its zone before anything is fetched: a feed whose
// zone is unknown would store every programme at a wrong time, so it is
// skipped whole. Returns false after the notice.
bool announceFeed(const FeedSettings& feed, FILE* out) {
  for (const std::string& notice : feed.notices) printText(notice, out);
  if (feed.zoneKnown) return true;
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

// Where a feed's fetched programmes come from: the listing of its pages.
// It reads them all, counts each in the tally and hands it to insertEvent
// in `database`; a null `database` only reads and counts.
using ProgrammeSource = std::function<void(EpgDatabase* database, EventTally* tally)>;

// The feed's programmes from `source` into the database as one store step;
// with -pretend (a null `database`) only read.
void storeFeed(const FeedSettings& feed, const EventSettings& eventSettings, long keepHours,
               time_t runStart, EpgDatabase* database, const ProgrammeSource& source,
               const Platform& platform, FeedOutcome* outcome) {
  StoreRun storeRun;
  storeRun.database = database;
  storeRun.runStart = runStart;
  storeRun.keepHours = keepHours;
  storeRun.receiverClock = eventSettings.receiverClock;
  storeRun.debugLevel = eventSettings.debugLevel;
  storeRun.out = platform.out;
  storeRun.stopped = [&platform] { return platform.stopSignal() != 0; };
  storeRun.err = platform.err;
  StoreStep step(storeRun, {StoredFeed{feed.name, &outcome->tally}});
  if (step.begin()) step.removeEnded(feed.skey);
  source(step.database(), &outcome->tally);
  step.finish();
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
  DownloadQueue& downloads;
  const Platform& platform;
};

// One selected feed of guide pages: its zone, its days fetched into the
// listing, then its programmes into the database. Returns what the
// feed came to. A feed skipped for its zone is a feed missing from the
// guide: it is named in the summary with none of its days, and the run has
// failures.
FeedOutcome processFeed(const FeedSettings& feed, FeedRun* run) {
  FeedOutcome outcome;
  outcome.name = feed.name;
  if (!announceFeed(feed, run->platform.out)) {
    outcome.daysAsked = feed.days;
    return outcome;
  }

  EventSettings eventSettings;
  eventSettings.receiverClock = receiverClockOf(run->configuration, run->receiver);
  eventSettings.debugLevel = run->options.debugLevel;
  eventSettings.replace = feed.replace;
  eventSettings.textCoding = feed.textCoding;
  eventSettings.language = feed.labels.language;
  eventSettings.country = feed.labels.country;
  const long keepHours = run->configuration.globals.keepHours;

  fetchFeedDays(feed, run->options, run->runStart, &run->downloads, run->platform, &outcome);
  if (run->platform.stopSignal() != 0) return outcome;
  storeFeed(feed, eventSettings, keepHours, run->runStart, run->database,
            [&](EpgDatabase* database, EventTally* tally) {
              addListingToDatabase(feed.name, feed.skey, feed.zone, eventSettings, database,
                                   &run->listingState, run->platform, tally);
            },
            run->platform, &outcome);
  return outcome;
}

// Boxes without a battery clock start at 1970 or 2000 until the network or
// the transponder sets the time. A run before that would fetch the guide of
// those days and store it, and keephours would judge the guide's age by such
// a clock; so no run starts on a clock before this moment.
constexpr time_t kEarliestSetClock = 1577836800;  // 2020-01-01 00:00:00 UTC

// Returns true when `now` can be a set clock; false after printing "The
// clock is not set (YYYY-MM-DD hh:mm), run not started", the time as the
// box's clock shows it (the local time zone).
bool checkClockSet(time_t now, FILE* out) {
  if (now >= kEarliestSetClock) return true;
  char shown[32] = "?";
  struct tm local;
  if (localtime_r(&now, &local) != nullptr) {
    strftime(shown, sizeof(shown), "%Y-%m-%d %H:%M", &local);
  }
  fprintf(out, "The clock is not set (%s), run not started\n", shown);
  return false;
}

// Takes the lock of one run at a time (platform.paths.lockFilePath) into *lock.
// Returns true when this run holds it; false after printing why the run
// does not start: another run holds it (named by its pid), or there can be
// no lock file.
bool takeRunLock(const Platform& platform, RunLock* lock) {
  pid_t holder = 0;
  std::string problem;
  switch (lock->take(platform.paths.lockFilePath, &holder, &problem)) {
    case RunLockTake::kTaken:
      return true;
    case RunLockTake::kHeld:
      if (holder > 0) {
        fprintf(platform.out, "Another orvane run is in progress (pid %ld), not started\n",
                static_cast<long>(holder));
      } else {
        fputs("Another orvane run is in progress, not started\n", platform.out);
      }
      return false;
    case RunLockTake::kUnusable:
      break;
  }
  printText("Can't use the lock file " + platform.paths.lockFilePath + " (" + problem +
                "), not started\n",
            platform.out);
  return false;
}

// What a run reads before it changes anything.
struct RunInputs {
  ReceiverSettings receiver;
  time_t runStart = 0;  // the clock, read once: every feed's days count from it
  FeedConfiguration configuration;
};

// Enigma's settings (with the journal wait) and their "EPG path: " and
// "Timezone: " lines, the clock, then the whole feed configuration with its
// global values and zones. Returns true when all are there and sound; false
// after the message of the first that is not.
bool readRunInputs(const Platform& platform, RunInputs* inputs) {
  FILE* out = platform.out;
  // Without the receiver's settings there is no database to fill.
  if (!readReceiverSettings(platform, &inputs->receiver)) return false;
  waitForDatabaseWriter(inputs->receiver.databasePath, platform);
  fputs(("EPG path: " + inputs->receiver.databasePath + "\n").c_str(), out);
  fputs(("Timezone: " + inputs->receiver.receiverOffset + "\n\n").c_str(), out);
  inputs->runStart = platform.currentTime();
  if (!checkClockSet(inputs->runStart, out)) return false;
  // Every way the configuration can fail (missing, unparsable, not an orvane
  // configuration, a global value missing or unknown) has printed which.
  return loadFeedConfiguration(platform, &inputs->configuration) == ConfigurationLoad::kLoaded;
}

// What the XMLTV passes take from the run.
XmltvPassRun passRunOf(const FeedRun& run) {
  XmltvPassRun passRun;
  passRun.debugLevel = run.options.debugLevel;
  passRun.runStart = run.runStart;
  passRun.database = run.database;
  passRun.receiverClock = receiverClockOf(run.configuration, run.receiver);
  passRun.keepHours = run.configuration.globals.keepHours;
  passRun.sources = &run.xmltvSources;
  passRun.platform = &run.platform;
  passRun.genres = run.configuration.genres.get();
  return passRun;
}

// Every feed and source the run fetches, in the configuration's order (the
// run's plan), into `database` (null with -pretend). Returns what each came
// to.
std::vector<FeedOutcome> processFeeds(const RunOptions& options, const RunInputs& inputs,
                                      EpgDatabase* database, const Platform& platform) {
  const RunPlan plan = planRun(inputs.configuration, options, inputs.runStart);
  // The run's downloads are made ahead of their use, in the plan's order,
  // while the run scrapes and stores what has arrived.
  DownloadQueue downloads(platform, inputs.configuration.globals.downloads);
  downloads.stopRequested = [&platform] { return platform.stopSignal() != 0; };
  for (const PlannedDownload& download : plannedDownloads(plan)) downloads.add(download.address);
  // XMLTV documents without day placeholders are downloaded once and kept
  // until the last selected feed that names them has read them.
  XmltvSources xmltvSources(platform, &downloads);
  for (const auto& readers : plan.sharedReaders) {
    for (int reader = 0; reader < readers.second; ++reader) xmltvSources.expectReader(readers.first);
  }
  FeedRun run = {options,  inputs.receiver,      inputs.configuration, inputs.runStart,
                 database, ListingReaderState(), xmltvSources,         downloads,
                 platform};
  // Every XMLTV document is read in one pass, when the run reaches the
  // first of its members.
  XmltvPasses passes(plan);
  const XmltvPassRun passRun = passRunOf(run);
  std::vector<FeedOutcome> outcomes;
  for (const RunStep& step : plan.steps) {
    if (platform.stopSignal() != 0) break;
    if (step.pageFeed == nullptr) {
      outcomes.push_back(passes.fetchAndStore(step, passRun));
      continue;
    }
    remove(platform.paths.listingFilePath.c_str());
    outcomes.push_back(processFeed(*step.pageFeed, &run));
  }
  return outcomes;
}

// An epg.db that cannot be opened, written or, with -clean, emptied ends
// the run before any feed: a guide stored over one that -clean was to
// replace would be the old guide with the new mixed in. Returns true when
// `database` is open; false after "Can't open database: REASON" or "Can't
// clean database: REASON".
bool openDatabase(const RunOptions& options, const RunInputs& inputs, const Platform& platform,
                  EpgDatabase* database) {
  std::string problem;
  bool notCleaned = false;
  const bool opened = database->open(inputs.receiver.databasePath, options.clean,
                                     options.debugLevel, &problem, &notCleaned);
  printOutputLines(&database->lines(), platform.out, platform.err);
  if (opened) return true;
  printText((notCleaned ? "Can't clean database: " : "Can't open database: ") + problem + "\n",
            platform.out);
  return false;
}

// What a run that was killed left behind goes before the feeds: its page
// and listing files, and the private directories its downloads
// (downloadPage's, XmltvSources') were writing into, which would otherwise
// fill the box's small /tmp run after run. Only a run that holds the lock
// may: no other run's files can be there then.
void removeWhatKilledRunsLeft(const Platform& platform) {
  remove(platform.paths.pageFilePath.c_str());
  remove(platform.paths.listingFilePath.c_str());
  const std::string workDirectory = directoryOf(platform.paths.pageFilePath);
  removeLeftWorkDirectories(workDirectory, "orvane.");
  removeLeftWorkDirectories(workDirectory, "orvane-xmltv.");
}

}  // namespace

int runOrvane(int argc, const char* const* argv, const Platform& platform) {
  FILE* out = platform.out;
  fputs("Orvane PUBLIC BETA " ORVANE_VERSION "\n", out);
  fputs("Check readme for donate link for further developing..\n\n", out);

  // -help and an unknown argument are not runs: they end here, take no lock
  // and touch nothing.
  RunOptions options;
  if (!parseCommandLine(argc, argv, &options, out)) {
    return options.helpShown ? kStatusComplete : kStatusBadCommandLine;
  }

  // From the lock on, this run alone uses the temporary files and writes the
  // guide; -pretend too, as it uses the same files.
  RunLock lock;
  if (!takeRunLock(platform, &lock)) return kStatusNotStarted;

  // Every input is read and checked before anything is changed, so that a
  // run that ends early leaves the database (even with -clean) and the
  // temporary files as it found them.
  RunInputs inputs;
  if (!readRunInputs(platform, &inputs)) return kStatusNotStarted;
  // The event ids' random numbers are seeded with the run's start.
  platform.seedRandom(static_cast<unsigned>(inputs.runStart));

  EpgDatabase database;
  if (!options.pretend && !openDatabase(options, inputs, platform, &database)) {
    return kStatusNotStarted;
  }
  removeWhatKilledRunsLeft(platform);

  // From here the run has wget children and files of its own: a stop signal
  // ends them cleanly instead of leaving them behind.
  platform.catchStopSignals();
  const std::vector<FeedOutcome> outcomes =
      processFeeds(options, inputs, options.pretend ? nullptr : &database, platform);
  inputs.configuration.parser.reset();
  remove(platform.paths.listingFilePath.c_str());
  remove(platform.paths.pageFilePath.c_str());
  if (!options.pretend) database.close();
  printRunSummary(outcomes, out);
  if (platform.stopSignal() != 0) {
    fprintf(out, "Run stopped by signal %d: the feed under way and those after it are not stored\n",
            platform.stopSignal());
    return kStatusFailures;
  }
  for (const FeedOutcome& outcome : outcomes) {
    if (hasFailures(outcome)) return kStatusFailures;
  }
  return kStatusComplete;
}
