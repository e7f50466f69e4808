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
#include "run/receiver_settings.h"
#include "run/run_options.h"

namespace {

std::string formatDate(const struct tm& dayTime) {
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
void fetchFeedDays(FeedSettings* feed, const RunOptions& options, time_t runStart,
                   const Platform& platform) {
  struct tm dayTime;
  localtime_r(&runStart, &dayTime);
  ListingTail listingTail = ListingTail::kRecordComplete;
  for (int dayIndex = 0; dayIndex < readLeadingNumber(feed->days); ++dayIndex) {
    std::string date = formatDate(dayTime);
    buildPageAddress(&feed->pageAddress, dayIndex, date);
    downloadPage(feed->pageAddress, options.debugLevel, platform);
    std::string fetchLine = "Fetch " + feed->name + " Date:" + date + "\n";
    fputs(fetchLine.c_str(), platform.out);
    scrapePage(date, feed->locklen, options.debugLevel, &listingTail, platform);
    feed->pageAddress = feed->url;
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

  RunOptions options;
  if (!parseCommandLine(argc, argv, &options, out)) return 0;

  ReceiverSettings receiver;
  if (!readReceiverSettings(platform, &receiver)) return 0;
  fputs(("EPG path: " + receiver.databasePath + "\n").c_str(), out);
  fputs(("Timezone: " + receiver.receiverOffset + "\n\n").c_str(), out);

  EpgDatabase database;
  if (!options.pretend &&
      !database.open(receiver.databasePath, options.clean, options.debugLevel, platform)) {
    return 1;
  }

  time_t runStart = platform.currentTime();
  platform.seedRandom(static_cast<unsigned>(platform.currentTime()));

  FeedConfiguration configuration;
  int exitStatus = 0;
  if (!loadFeedConfiguration(platform, &configuration, &exitStatus)) return exitStatus;

  ListingReaderState listingState;
  for (const XMLTreeElement* element = configuration.root->firstChild(); element != nullptr;
       element = element->nextSibling()) {
    remove(platform.listingFilePath.c_str());
    FeedSettings feed;
    readFeedSettings(*element, configuration.globals, &feed);
    if (feed.name.empty() || feed.skey.empty() || feed.url.empty()) continue;
    if (!isFeedSelected(feed.group, options)) continue;

    fetchFeedDays(&feed, options, runStart, platform);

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
  return 1;
}
