// One streaming pass over an XMLTV document for everything of the run that
// reads it: every selected <feed> with a `channel` whose address has no day
// placeholders, and every selected <source>, that names the same document
// (the same address, or a source's first mirror) is served by one download
// and one read. Each programme goes, as it is read, to every service its
// channel id feeds: a feed's one service key, or the services a source's
// channel map gives that id (only the box's own with <onlyservices>). The
// whole document is stored in one transaction, so Enigma and the next run
// see the document's old guide or its new one, never half of it.
//
// Members of one pass share the zone of times without offset and the
// preferred language, as the reader reads each programme once: feeds of one
// address that name different ones read it in passes of their own (the
// download is still shared).
#ifndef ORVANE_RUN_XMLTV_PASS_H_
#define ORVANE_RUN_XMLTV_PASS_H_

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/platform.h"
#include "epgdb/epg_database.h"
#include "epgdb/time_zone.h"
#include "run/feed_config.h"
#include "run/run_options.h"
#include "run/run_summary.h"
#include "run/source_config.h"
#include "run/xml_tree.h"
#include "run/xmltv_feed.h"

// What a pass takes from the run.
struct XmltvPassRun {
  int debugLevel = 0;
  time_t runStart = 0;
  EpgDatabase* database = nullptr;  // null with -pretend: read and counted only
  TimeZone receiverClock;           // the startTime/stopTime columns' clock
  long keepHours = 0;               // global keephours: ended events removed first
  XmltvSources* sources = nullptr;  // the run's downloads, shared with the per-day feeds
  const Platform* platform = nullptr;
  GenreTable* genres = nullptr;     // the programmes' genres; none: no genre
};

struct XmltvPassPlan;
struct PassMember;
struct LoadedChannelMap;

// The passes of one run, planned from the configuration before the feed
// loop and run when the loop reaches the first of their members, so that
// the summary keeps the configuration's order.
class XmltvPasses {
 public:
  // Plans a pass for every document that the selected feeds (with a
  // `channel` and an address without day placeholders) and the selected
  // sources read. A source whose list, mirrors or map cannot be found is
  // planned alone, to report that when its turn comes. Never fails.
  XmltvPasses(const FeedConfiguration& configuration, const RunOptions& options);
  ~XmltvPasses();
  XmltvPasses(const XmltvPasses&) = delete;
  XmltvPasses& operator=(const XmltvPasses&) = delete;

  // Returns whether a <source> element, or a feed of configuration.feeds,
  // is a member of a pass (then outcomeOf gives what it came to); false for
  // everything else (a page feed, an XMLTV feed fetched per day, a feed or
  // source the run does not select).
  bool serves(const XMLTreeElement& source) const;
  bool serves(const FeedSettings& feed) const;

  // Runs the pass of a member if it has not run yet, and returns what the
  // member came to, for the summary. Prints the members' lines ("Fetch
  // NAME XMLTV channel CHANNEL", "XMLTV NAME: ...") as the pass goes. Never
  // fails: a member that cannot be served counts its days as missing.
  FeedOutcome outcomeOf(const XMLTreeElement& source, const XmltvPassRun& run);
  FeedOutcome outcomeOf(const FeedSettings& feed, const XmltvPassRun& run);

  // How many passes have read a document this run (a document tried on two
  // mirrors counts twice), for the -debug 1 line and the tests.
  long documentsRead() const { return documentsRead_; }

 private:
  void addMember(const void* key, PassMember&& member, const std::vector<std::string>& mirrors,
                 const std::string& lang, std::map<std::string, size_t>* passOfKey);
  FeedOutcome outcomeOfMember(size_t index, const XmltvPassRun& run);
  void runPass(size_t pass, const XmltvPassRun& run);
  std::shared_ptr<const LoadedChannelMap> channelMapFor(const std::vector<std::string>& mirrors,
                                                         const XmltvPassRun& run);

  std::unique_ptr<XmltvPassPlan> plan_;
  std::map<std::string, std::shared_ptr<const LoadedChannelMap>> maps_;  // by mirrors
  long documentsRead_ = 0;
};

#endif  // ORVANE_RUN_XMLTV_PASS_H_
