// What an XMLTV pass knows of each feed or source it serves while it runs:
// the planned member, its settings for the event writer, and what its
// programmes came to so far. Shared by the pass's units (the run of a pass,
// the routing of programmes, the report lines).
#ifndef ORVANE_RUN_PASS_MEMBER_H_
#define ORVANE_RUN_PASS_MEMBER_H_

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/platform.h"
#include "epgdb/epg_database.h"
#include "epgdb/event_record.h"
#include "epgdb/time_zone.h"
#include "guide/channel_map.h"
#include "guide/genre_table.h"
#include "guide/xmltv_reader.h"
#include "run/box_services.h"
#include "run/feed_config.h"
#include "run/run_plan.h"
#include "run/run_summary.h"
#include "run/xmltv_feed.h"

// What a pass takes from the run.
struct XmltvPassRun {
  int debugLevel = 0;
  time_t runStart = 0;
  EpgDatabase* database = nullptr;  // null with -pretend: read and counted only
  TimeZone receiverClock;           // the startTime/stopTime columns' clock
  long keepHours = 0;               // global keephours: ended events removed first
  XmltvSources* sources = nullptr;  // the run's downloads
  const Platform* platform = nullptr;
  GenreTable* genres = nullptr;     // the programmes' genres; none: no genre
};

// A channel map as a run loaded it, shared by the sources that name it.
struct LoadedChannelMap {
  ChannelMap map;
  std::string problem;  // why it could not be read; "" when it was
};

// One feed or source that a pass serves, with what it came to.
struct PassMember : PlannedMember {
  explicit PassMember(const PlannedMember& planned) : PlannedMember(planned) {}

  EventLabels labels;  // language, country and episodes of its events
  FeedOutcome outcome;

  // While its pass runs.
  EventSettings eventSettings;
  Instant windowStart = 0;
  Instant windowEnd = 0;
  std::shared_ptr<const LoadedChannelMap> map;  // a source's
  std::unique_ptr<BoxServices> box;             // a source's <onlyservices>; null: all
  long handedOut = 0;   // programmes taken in its days
  long textsCut = 0;    // of those, texts cut
  long unreadable = 0;  // its channels' programmes passed over for their times
  std::unordered_map<uint32_t, std::string> claimedBy;  // a service and the id feeding it
  std::unordered_set<uint32_t> cleared;  // services whose ended events went (keephours)
  std::unordered_set<uint32_t> filled;   // services given a programme in the days
  std::vector<std::pair<std::string, long>> mappedIds;  // ids it took, programmes of each
  // A source's ids of the document with programmes in its days that its map
  // lacks, in the order met.
  std::vector<std::string> missingIds;
  std::unordered_set<std::string> missingSeen;
};

// What the document of one pass came to: for a pass over mirrors, the
// last mirror tried (the one that served, when one did).
struct PassDocument {
  std::string mirror;
  std::string path;        // its file; "" when none arrived
  bool downloaded = false;
  std::string failure;     // why its download failed
  bool whole = false;      // read to its end
  std::string problem;     // why not
  XmltvReadStats stats;
  std::unordered_map<std::string, std::string> channelNames;  // at -debug 1: id -> name
};

// Writes one line of a pass's report on the run's output.
void printPassLine(const std::string& line, const XmltvPassRun& run);

#endif  // ORVANE_RUN_PASS_MEMBER_H_
