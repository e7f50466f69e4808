// Feeds that read XMLTV documents (a feed with a `channel`): their downloads,
// one per run for an address without day placeholders, shared by every feed
// that names it, or one per day as guide pages are; and their programmes,
// the second source beside the listing of a page feed, handed to the same
// storing path (the feed's transaction, replace, keephours, the summary).
#ifndef ORVANE_RUN_XMLTV_FEED_H_
#define ORVANE_RUN_XMLTV_FEED_H_

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "base/platform.h"
#include "epgdb/epg_database.h"
#include "epgdb/event_record.h"
#include "epgdb/time_zone.h"
#include "run/feed_config.h"
#include "run/run_options.h"
#include "run/run_summary.h"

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
  // "" when no file arrived (then not tried again until its last reader is
  // done). *downloaded, when given, is whether wget succeeded (a failed
  // download may still leave a file, such as an empty one); *failure, when
  // given, why it did not, in one line (downloadPage's reason), "" after a
  // success.
  std::string documentFor(const std::string& address, int debugLevel, bool* downloaded = nullptr,
                          std::string* failure = nullptr);
  // One expected reader of `address` is done; after the last one the file is
  // removed and the address forgotten (a later feed fetches it anew).
  void readerDone(const std::string& address);

 private:
  struct Source {
    int readersLeft = 0;
    bool fetched = false;
    bool downloaded = false;  // wget succeeded
    std::string failure;      // why not, when it did not
    std::string path;  // "" when no file arrived
  };
  // The first download of `address` into *source.
  void fetch(const std::string& address, int debugLevel, Source* source);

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

// One document an XMLTV feed reads this run.
struct XmltvDocument {
  std::string address;          // as downloaded, day placeholders filled in
  std::string path;             // its local file; "" when none arrived
  bool downloaded = false;      // wget succeeded
  std::string failure;          // why not, when it did not
  std::vector<DateText> dates;  // the feed's days it stands for
};

// Fetches the documents of one selected feed with a `channel`, before its
// transaction begins, so that no download holds the database's write lock:
// an address without placeholders once ("Fetch NAME XMLTV channel CHANNEL")
// through `sources`, standing for all the feed's days; else one a day
// ("Fetch NAME Date:DATE"), also through `sources`. Counts the feed's days in
// *outcome as for pages: asked, downloaded, not downloaded (with the reason).
// Never fails.
void fetchXmltvDocuments(const FeedSettings& feed, int debugLevel, time_t runStart,
                         XmltvSources* sources, const Platform& platform,
                         std::vector<XmltvDocument>* documents, FeedOutcome* outcome);

// Reads the feed's documents and stores the programmes of its channel that
// overlap its days (findFeedSpan from the run's local date, on the
// receiver's clock) through insertEvent with `eventSettings`; a time written
// without an offset is read in the feed's zone. A null `database` reads and counts without
// storing. The programmes' categories give their genres by `genres` (none:
// no genre). Every programme counts in outcome->tally; a downloaded document
// that gives no programme counts its days as giving none, one that could not
// be read to its end (broken, not XMLTV, refused) as not readable. Each
// document read prints its line (XmltvDocumentResult); one without file
// prints "XMLTV NAME: no document downloaded". Never fails: the run goes on.
void readXmltvDocuments(const FeedSettings& feed, time_t runStart,
                        const std::vector<XmltvDocument>& documents,
                        const EventSettings& eventSettings, GenreTable* genres,
                        EpgDatabase* database, const Platform& platform, FeedOutcome* outcome);

// The feed is done with its documents: each is released in `sources`.
void releaseXmltvDocuments(const std::vector<XmltvDocument>& documents, XmltvSources* sources);

#endif  // ORVANE_RUN_XMLTV_FEED_H_
