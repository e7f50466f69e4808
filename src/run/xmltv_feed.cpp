#include "run/xmltv_feed.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/leading_number.h"
#include "guide/page_download.h"
#include "guide/xmltv_listing.h"
#include "guide/xmltv_reader.h"

namespace {

std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

DateText dateOf(const struct tm& dayTime) {
  char date[16];
  strftime(date, sizeof(date), "%Y%m%d", &dayTime);
  return date;
}

// The next calendar day, stepped by the day of the month as the page feeds
// step it, so that the night the clocks change is one day too.
void advanceDay(struct tm* dayTime) {
  dayTime->tm_mday += 1;
  dayTime->tm_isdst = -1;
  mktime(dayTime);
}

}  // namespace

bool hasDayPlaceholders(const std::string& urlTemplate) {
  return pageAddressFor(urlTemplate, 0, "00000000") != urlTemplate;
}

XmltvSources::~XmltvSources() {
  for (const auto& entry : sources_) {
    if (!entry.second.path.empty()) remove(entry.second.path.c_str());
  }
  if (!directory_.empty()) rmdir(directory_.c_str());
}

void XmltvSources::expectReader(const std::string& address) { ++sources_[address].readersLeft; }

std::string XmltvSources::documentFor(const std::string& address, int debugLevel) {
  Source& source = sources_[address];
  if (source.fetched) return source.path;
  source.fetched = true;
  if (directory_.empty()) {
    // mkdtemp makes the directory with mode 0700: nobody else can plant
    // anything inside it while the documents wait for their feeds.
    std::string directory = directoryOf(platform_.pageFilePath) + "/orvane-xmltv.XXXXXX";
    if (mkdtemp(&directory[0]) == nullptr) return std::string();
    directory_ = directory;
  }
  Platform download = platform_;
  download.pageFilePath = directory_ + "/" + std::to_string(++documentCount_) + ".xmltv";
  downloadPage(address, debugLevel, download);
  if (access(download.pageFilePath.c_str(), F_OK) == 0) source.path = download.pageFilePath;
  return source.path;
}

void XmltvSources::readerDone(const std::string& address) {
  auto found = sources_.find(address);
  if (found == sources_.end()) return;
  Source& source = found->second;
  if (--source.readersLeft > 0 || source.path.empty()) return;
  remove(source.path.c_str());
  source.path.clear();
}

void expectXmltvReaders(const FeedConfiguration& configuration, const RunOptions& options,
                        XmltvSources* sources) {
  for (const XMLTreeElement* element = configuration.root->firstChild(); element != nullptr;
       element = element->nextSibling()) {
    FeedSettings feed;
    readFeedSettings(*element, configuration.globals, &feed);
    if (feed.name.empty() || feed.skey.empty() || feed.url.empty() || feed.channel.empty()) continue;
    if (isFeedSelected(feed.group, options) && !hasDayPlaceholders(feed.url)) {
      sources->expectReader(feed.url);
    }
  }
}

void addXmltvFeed(const FeedSettings& feed, const RunOptions& options, time_t runStart,
                  const OffsetText& receiverOffset, EpgDatabase* database,
                  XmltvSources* sources, const Platform& platform) {
  FILE* out = platform.out;
  const long days = readLeadingNumber(feed.days);

  // The feed's days, as for pages: from the start of the run's local day.
  struct tm dayTime;
  localtime_r(&runStart, &dayTime);
  dayTime.tm_hour = 0;
  dayTime.tm_min = 0;
  dayTime.tm_sec = 0;
  dayTime.tm_isdst = -1;
  XmltvReadOptions readOptions;
  readOptions.channel = feed.channel;
  readOptions.lang = feed.lang;
  readOptions.defaultOffset = feed.timezone;
  readOptions.windowStart = mktime(&dayTime);
  struct tm endTime = dayTime;
  for (long day = 0; day < days; ++day) advanceDay(&endTime);
  readOptions.windowEnd = mktime(&endTime);

  EventSettings eventSettings;
  eventSettings.receiverOffset = receiverOffset;
  eventSettings.feedTimezone = kXmltvTimesOffset;
  eventSettings.debugLevel = options.debugLevel;
  XmltvStoreCounts counts;

  if (!hasDayPlaceholders(feed.url)) {
    fputs(("Fetch " + feed.name + " XMLTV channel " + feed.channel + "\n").c_str(), out);
    std::string path = sources->documentFor(feed.url, options.debugLevel);
    if (path.empty()) {
      fputs(("XMLTV " + feed.name + ": no document downloaded\n").c_str(), out);
    } else {
      addXmltvToDatabase(path, feed.name, feed.skey, readOptions, eventSettings, database,
                         platform, &counts);
    }
    sources->readerDone(feed.url);
    return;
  }

  for (long dayIndex = 0; dayIndex < days; ++dayIndex) {
    DateText date = dateOf(dayTime);
    downloadPage(pageAddressFor(feed.url, static_cast<int>(dayIndex), date), options.debugLevel,
                 platform);
    fputs(("Fetch " + feed.name + " Date:" + date + "\n").c_str(), out);
    if (access(platform.pageFilePath.c_str(), F_OK) != 0) {
      fputs(("XMLTV " + feed.name + ": no document downloaded\n").c_str(), out);
    } else {
      addXmltvToDatabase(platform.pageFilePath, feed.name, feed.skey, readOptions, eventSettings,
                         database, platform, &counts);
    }
    remove(platform.pageFilePath.c_str());
    advanceDay(&dayTime);
  }
}
