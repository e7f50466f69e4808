// The plan of a run, made once from the feed configuration before anything
// is fetched: which feeds and sources run, in the configuration's order;
// which documents each reads; which of them share one XMLTV pass (one
// download and one read of a document for every feed and source that names
// it); and so the downloads the run will make, in order. It is made without
// the network or the database, so what a configuration comes to can be
// tested without a run.
#ifndef ORVANE_RUN_RUN_PLAN_H_
#define ORVANE_RUN_RUN_PLAN_H_

#include <cstddef>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "base/time_texts.h"
#include "epgdb/time_zone.h"
#include "run/feed_config.h"
#include "run/run_options.h"
#include "run/source_config.h"

// One feed with a `channel`, or one source, that an XMLTV pass serves.
struct PlannedMember {
  bool isSource = false;
  const FeedSettings* feed = nullptr;  // a feed's settings (the configuration's)
  SourceSettings source;               // a source's settings
  SourceLocations locations;           // a source's mirrors and map
  std::string setupProblem;            // a source that cannot be served: why
  std::vector<std::string> setupNotices;  // the source list's notices
  ZoneText zone;     // zone of times without offset: its own, "" for UTC
  std::string lang;  // preferred language of the texts; "" for the first given
  std::string name;
  long days = 0;
};

// One document of a pass: its mirrors in the order tried (a source's; one
// address for a feed), and the days it stands for.
struct PlannedDocument {
  std::vector<std::string> mirrors;
  std::vector<DateText> dates;
};

// One read of XMLTV for its members. A pass reads either one document for
// all its members' days (the mirrors tried in turn until one serves), or,
// for a feed whose address has day placeholders, one document a day, each
// read in turn into the one transaction (`perDay`).
struct PlannedPass {
  std::vector<size_t> members;  // indexes into RunPlan::members
  std::vector<PlannedDocument> documents;
  bool perDay = false;
};

// One step of the run, in the configuration's order.
struct RunStep {
  const FeedSettings* pageFeed = nullptr;  // a feed of guide pages; null for a pass member
  size_t member = 0;                       // else its index into RunPlan::members
  size_t pass = 0;                         // and the pass that serves it
};

// One download the run will make: the address, the addresses tried instead
// when it does not serve (a source's further mirrors), and the step whose
// turn fetches it.
struct PlannedDownload {
  std::string address;
  std::vector<std::string> fallbacks;
  size_t step = 0;
};

struct RunPlan {
  time_t runStart = 0;  // the first day is its local date
  std::vector<RunStep> steps;
  std::vector<PlannedMember> members;
  std::vector<PlannedPass> passes;
  // How many members of the run read each address of a shared document
  // (not per day): its file is kept until the last is done.
  std::vector<std::pair<std::string, int>> sharedReaders;
};

// Plans the run of `configuration` with `options` from `runStart` (whose
// local date is the first day): every selected, complete feed and every
// selected source with a name, in the configuration's order. Feeds with a
// `channel` and sources that read the same document (the same address, or a
// source's first mirror) with the same zone and language share a pass; a
// feed whose address has day placeholders is a pass of its own with a
// document a day; a source whose list, mirrors or map cannot be found is a
// pass of its own without documents, which reports that when its turn
// comes. Never fails.
RunPlan planRun(const FeedConfiguration& configuration, const RunOptions& options,
                time_t runStart);

// The downloads of the run in the order it makes them: a page feed's
// pages a day at a time; at the first member of a pass, the addresses of
// its sources' channel maps, then its documents; an address that earlier
// steps of the run share is made once.
std::vector<PlannedDownload> plannedDownloads(const RunPlan& plan);

#endif  // ORVANE_RUN_RUN_PLAN_H_
