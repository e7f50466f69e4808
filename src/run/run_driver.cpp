#include "run/run_driver.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "epgdb/epg_database.h"
#include "epgdb/event_record.h"
#include "guide/listing.h"
#include "guide/page_download.h"
#include "guide/page_scraper.h"
#include "run/feed_config.h"
#include "base/leading_number.h"
#include "base/time_texts.h"
#include "run/receiver_settings.h"
#include "run/run_options.h"
#include "run/xmltv_feed.h"

namespace {

// A run's exit status is part of its fixed output: the scripts that start it
// from cron have always seen these values, so they stay as they are, also
// where they go against the usual convention (a complete run ends with 1).
constexpr int kStatusComplete = 1;    // every selected feed was processed
constexpr int kStatusNotStarted = 0;  // no feed fetched: help, an unknown argument, a
                                      // settings or configuration file missing or unusable
constexpr int kStatusSetupFault = 1;  // no feed fetched: a global value missing, or an
                                      // epg.db that cannot be opened

// The status for each outcome of loading the feed configuration. A file
// that is missing, cannot be parsed or is not an orvane configuration ends
// the run as a missing receiver setting does; a configuration of the right
// kind that lacks a global value is a setup fault. A loaded configuration
// goes on to a complete run.
int exitStatusFor(ConfigurationLoad outcome) {
  switch (outcome) {
    case ConfigurationLoad::kLoaded:
      return kStatusComplete;
    case ConfigurationLoad::kFileMissing:
    case ConfigurationLoad::kParseError:
    case ConfigurationLoad::kNoRootElement:
    case ConfigurationLoad::kForeignRoot:
      return kStatusNotStarted;
    case ConfigurationLoad::kGlobalValueMissing:
      return kStatusSetupFault;
  }
  return kStatusNotStarted;  // not reached: every outcome is named above
}

DateText formatDate(const struct tm& dayTime) {
  char date[16];
  strftime(date, sizeof(date), "%Y%m%d", &dayTime);
  return date;
}

// The next calendar day of the driver's own day. Stepping the day of the
// month (rather than adding 86400 seconds) gives the following date also
// across the night when the clocks go back.
void advanceDay(struct tm* dayTime) {
  dayTime->tm_mday += 1;
  dayTime->tm_isdst = -1;
  mktime(dayTime);
}

// All days of one selected feed into the listing file.
void fetchFeedDays(const FeedSettings& feed, const RunOptions& options, time_t runStart,
                   const Platform& platform) {
  struct tm dayTime;
  localtime_r(&runStart, &dayTime);
  ListingTail listingTail = ListingTail::kRecordComplete;
  for (int dayIndex = 0; dayIndex < readLeadingNumber(feed.days); ++dayIndex) {
    DateText date = formatDate(dayTime);
    downloadPage(pageAddressFor(feed.url, dayIndex, date), options.debugLevel, platform);
    std::string fetchLine = "Fetch " + feed.name + " Date:" + date + "\n";
    fputs(fetchLine.c_str(), platform.out);
    scrapePage(date, feed.locklen, options.debugLevel, &listingTail, platform);
    advanceDay(&dayTime);
  }
}

}  // namespace

int runOrvane(int argc, const char* const* argv, const Platform& platform) {
  FILE* out = platform.out;
  fputs("Orvane PUBLIC BETA 1.00\n", out);
  fputs("Check readme for donate link for further developing..\n\n", out);
  remove(platform.pageFilePath.c_str());
  remove(platform.listingFilePath.c_str());

  // -help and an unknown argument end the run before it touches anything.
  RunOptions options;
  if (!parseCommandLine(argc, argv, &options, out)) return kStatusNotStarted;

  // Without the receiver's settings there is no database to fill.
  ReceiverSettings receiver;
  if (!readReceiverSettings(platform, &receiver)) return kStatusNotStarted;
  fputs(("EPG path: " + receiver.databasePath + "\n").c_str(), out);
  fputs(("Timezone: " + receiver.receiverOffset + "\n\n").c_str(), out);

  // An epg.db that cannot be opened is a setup fault ("Can't open
  // database"): kStatusSetupFault.
  EpgDatabase database;
  if (!options.pretend &&
      !database.open(receiver.databasePath, options.clean, options.debugLevel, platform)) {
    return 1;
  }

  // The clock is read once: every feed's days count from this moment, and
  // the event ids' random numbers are seeded with the same value.
  const time_t runStart = platform.currentTime();
  platform.seedRandom(static_cast<unsigned>(runStart));

  FeedConfiguration configuration;
  const ConfigurationLoad load = loadFeedConfiguration(platform, &configuration);
  if (load != ConfigurationLoad::kLoaded) return exitStatusFor(load);

  // XMLTV documents without day placeholders are downloaded once and kept
  // until the last selected feed that names them has read them.
  XmltvSources xmltvSources(platform);
  expectXmltvReaders(configuration, options, &xmltvSources);

  ListingReaderState listingState;
  for (const XMLTreeElement* element = configuration.root->firstChild(); element != nullptr;
       element = element->nextSibling()) {
    remove(platform.listingFilePath.c_str());
    FeedSettings feed;
    readFeedSettings(*element, configuration.globals, &feed);
    if (feed.name.empty() || feed.skey.empty() || feed.url.empty()) continue;
    if (!isFeedSelected(feed.group, options)) continue;

    if (!feed.channel.empty()) {
      addXmltvFeed(feed, options, runStart, receiver.receiverOffset,
                   options.pretend ? nullptr : &database, &xmltvSources, platform);
      continue;
    }

    fetchFeedDays(feed, options, runStart, platform);

    EventSettings eventSettings;
    eventSettings.receiverOffset = receiver.receiverOffset;
    eventSettings.feedTimezone = feed.timezone;
    eventSettings.debugLevel = options.debugLevel;
    addListingToDatabase(feed.name, feed.skey, eventSettings,
                         options.pretend ? nullptr : &database, &listingState, platform);
  }

  configuration.parser.reset();
  remove(platform.pageFilePath.c_str());
  if (!options.pretend) database.close();
  return kStatusComplete;
}
