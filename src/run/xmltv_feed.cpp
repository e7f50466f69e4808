#include "run/xmltv_feed.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/calendar.h"
#include "base/private_file.h"
#include "guide/page_download.h"
#include "guide/xmltv_listing.h"
#include "guide/xmltv_reader.h"
#include "run/feed_days.h"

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

std::string XmltvSources::documentFor(const std::string& address, int debugLevel,
                                      bool* downloaded, std::string* failure) {
  Source& source = sources_[address];
  if (!source.fetched) fetch(address, debugLevel, &source);
  if (downloaded != nullptr) *downloaded = source.downloaded;
  if (failure != nullptr) *failure = source.failure;
  return source.path;
}

void XmltvSources::fetch(const std::string& address, int debugLevel, Source* source) {
  source->fetched = true;
  if (directory_.empty()) {
    // mkdtemp makes the directory with mode 0700: nobody else can plant
    // anything inside it while the documents wait for their feeds.
    std::string directory = directoryOf(platform_.paths.pageFilePath) + "/orvane-xmltv.XXXXXX";
    if (mkdtemp(&directory[0]) == nullptr) {
      source->failure = "cannot make a directory for XMLTV documents in " +
                        directoryOf(platform_.paths.pageFilePath) + ": " + strerror(errno);
      return;
    }
    directory_ = directory;
  }
  const std::string path = directory_ + "/" + std::to_string(++documentCount_) + ".xmltv";
  source->downloaded = downloadPage(address, path, debugLevel, platform_, &source->failure);
  if (access(path.c_str(), F_OK) == 0) source->path = path;
}

void XmltvSources::readerDone(const std::string& address) {
  auto found = sources_.find(address);
  if (found == sources_.end()) return;
  Source& source = found->second;
  if (--source.readersLeft > 0) return;
  if (!source.path.empty()) remove(source.path.c_str());
  sources_.erase(found);
}

void expectXmltvReaders(const FeedConfiguration& configuration, const RunOptions& options,
                        XmltvSources* sources) {
  for (const FeedSettings& feed : configuration.feeds) {
    if (isFeedRun(feed, options) && !feed.channel.empty() && !hasDayPlaceholders(feed.url)) {
      sources->expectReader(feed.url);
    }
  }
}

void fetchXmltvDocuments(const FeedSettings& feed, int debugLevel, time_t runStart,
                         XmltvSources* sources, const Platform& platform,
                         std::vector<XmltvDocument>* documents, FeedOutcome* outcome) {
  const long days = feed.days;
  outcome->daysAsked = days;
  DateText date = localDateOf(runStart);
  const bool perDay = hasDayPlaceholders(feed.url);
  if (!perDay) {
    fputs(("Fetch " + feed.name + " XMLTV channel " + feed.channel + "\n").c_str(), platform.out);
    documents->push_back(XmltvDocument());
    documents->back().address = feed.url;
  }
  for (long dayIndex = 0; dayIndex < days; ++dayIndex, nextDate(&date)) {
    if (perDay) {
      XmltvDocument day;
      day.address = pageAddressFor(feed.url, static_cast<int>(dayIndex), date);
      // Counted as a reader of its own, so that another feed naming the
      // same address keeps its file until both are done.
      sources->expectReader(day.address);
      day.path = sources->documentFor(day.address, debugLevel, &day.downloaded, &day.failure);
      fputs(("Fetch " + feed.name + " Date:" + date + "\n").c_str(), platform.out);
      documents->push_back(day);
    }
    documents->back().dates.push_back(date);
  }
  if (!perDay) {
    XmltvDocument& whole = documents->back();
    whole.path = sources->documentFor(whole.address, debugLevel, &whole.downloaded, &whole.failure);
  }
  for (const XmltvDocument& document : *documents) {
    if (document.downloaded) {
      outcome->daysFetched += static_cast<long>(document.dates.size());
    } else {
      for (const DateText& date : document.dates) {
        noteNotDownloaded(date, document.failure, outcome);
      }
    }
  }
}

void readXmltvDocuments(const FeedSettings& feed, time_t runStart,
                        const std::vector<XmltvDocument>& documents,
                        const EventSettings& eventSettings, GenreTable* genres,
                        EpgDatabase* database, const Platform& platform, FeedOutcome* outcome) {
  XmltvReadOptions readOptions;
  readOptions.channel = feed.channel;
  readOptions.genres = genres;
  readOptions.lang = feed.lang;
  // A time without offset is UTC, as XMLTV defines it, unless the feed
  // names its own zone: the global one is that of guide pages.
  if (feed.ownTimezone) readOptions.defaultZone = feed.zone;
  findFeedSpan(localDateOf(runStart), feed.days, eventSettings.receiverClock,
               &readOptions.windowStart, &readOptions.windowEnd);

  EventTally& tally = outcome->tally;
  for (const XmltvDocument& document : documents) {
    if (document.path.empty()) {
      fputs(("XMLTV " + feed.name + ": no document downloaded\n").c_str(), platform.out);
      continue;
    }
    const long readBefore = tally.read;
    const XmltvDocumentResult read =
        addXmltvToDatabase(document.path, feed.name, feed.skey, readOptions, feed.labels.episodes,
                           eventSettings, database, platform, &tally);
    fputs(read.line.c_str(), platform.out);
    const bool whole = read.whole;
    // A failed download is counted as such already, whatever its file held.
    if (!document.downloaded) continue;
    std::vector<DateText>* dates = !whole                     ? &outcome->unreadableDates
                                   : tally.read == readBefore ? &outcome->emptyDates
                                                              : nullptr;
    if (dates != nullptr) dates->insert(dates->end(), document.dates.begin(), document.dates.end());
  }
}

void releaseXmltvDocuments(const std::vector<XmltvDocument>& documents, XmltvSources* sources) {
  for (const XmltvDocument& document : documents) sources->readerDone(document.address);
}
