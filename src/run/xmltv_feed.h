// Feeds that read XMLTV documents (a feed with a `channel`): their downloads,
// one per run for an address without day placeholders, shared by every feed
// that names it, or one per day as guide pages are; and their programmes
// into the database.
#ifndef ORVANE_RUN_XMLTV_FEED_H_
#define ORVANE_RUN_XMLTV_FEED_H_

#include <ctime>
#include <map>
#include <string>

#include "base/platform.h"
#include "epgdb/epg_database.h"
#include "run/feed_config.h"
#include "run/run_options.h"

// Returns whether a page address template holds a day placeholder ("(nr)",
// "(NR)", "(yyyy)", "(mm)", "(dd)"): such an XMLTV address is fetched per day.
bool hasDayPlaceholders(const std::string& urlTemplate);

// The XMLTV documents of a run that several feeds may share. Each is
// downloaded the first time a feed asks for it, into a directory of its own
// beside the page file that only this process's user may enter, and removed
// once the last feed expected to read it is done; the destructor removes
// whatever is left, and the directory.
class XmltvSources {
 public:
  explicit XmltvSources(const Platform& platform) : platform_(platform) {}
  ~XmltvSources();
  XmltvSources(const XmltvSources&) = delete;
  XmltvSources& operator=(const XmltvSources&) = delete;

  // Counts one more feed that will read `address` this run.
  void expectReader(const std::string& address);
  // Returns the local file of `address`, downloading it on the first call;
  // "" when it could not be downloaded (then not tried again this run).
  std::string documentFor(const std::string& address, int debugLevel);
  // One expected reader of `address` is done; after the last one the file is
  // removed.
  void readerDone(const std::string& address);

 private:
  struct Source {
    int readersLeft = 0;
    bool fetched = false;
    std::string path;  // "" when the download failed
  };
  const Platform& platform_;
  std::string directory_;  // made at the first download
  int documentCount_ = 0;  // names the documents in it: 1.xmltv, 2.xmltv, ...
  std::map<std::string, Source> sources_;
};

// Counts, in `sources`, every feed of the configuration that the run will
// fetch (as the feed loop selects them) and that reads an XMLTV address
// without day placeholders.
void expectXmltvReaders(const FeedConfiguration& configuration, const RunOptions& options,
                        XmltvSources* sources);

// One selected feed with a `channel`: prints its "Fetch" line(s), fetches its
// document(s) (through `sources` for an address without placeholders, else
// one a day into the page file) and stores the programmes of its channel
// that overlap its days (from the start of the run's local day) through
// insertEvent. A null `database` is the -pretend run. Never fails: a missing
// or broken document is reported for this feed and the run goes on.
void addXmltvFeed(const FeedSettings& feed, const RunOptions& options, time_t runStart,
                  const OffsetText& receiverOffset, EpgDatabase* database,
                  XmltvSources* sources, const Platform& platform);

#endif  // ORVANE_RUN_XMLTV_FEED_H_
