/*
 * Turns the feed configuration into a run plan and then into its download list. planRun walks the
 * configuration's children in order: guide-page feeds become plain steps, while XMLTV feeds and
 * sources go to PlanBuilder. PlanBuilder merges members that share a first mirror, zone and
 * language into one pass, and counts each shared document's feed readers. plannedDownloads then
 * walks the steps in the same order, queuing every page day, each channel map once, and each
 * pass's documents at its first step, while tracking which shared documents later readers still
 * need.
 */
#include "run/run_plan.h"

#include <map>
#include <set>
#include <utility>

#include "base/calendar.h"
#include "run/feed_days.h"
#include "guide/page_download.h"
#include "run/xmltv_feed.h"

namespace {

// The dates of `days` days from the run's local date.
std::vector<DateText> runDates(long days, time_t runStart) {
  std::vector<DateText> dates;
  DateText date = localDateOf(runStart);
  // The date advances after each push, so the first entry is the run's own local date; a count of
  // zero or less gives an empty list.
  for (long day = 0; day < days; ++day, nextDate(&date)) dates.push_back(date);
  return dates;
}

// Builds the plan's passes while the configuration is walked.
class PlanBuilder {
 public:
  // Keeps a reference to *plan, which must outlive the builder; every add writes straight into it.
  PlanBuilder(RunPlan* plan, time_t runStart) : plan_(*plan), runStart_(runStart) {}

  // A guide-page feed takes only a step that points at its settings, so the configuration must
  // outlive the plan.
  void addPageFeed(const FeedSettings& feed) {
    RunStep step;
    step.pageFeed = &feed;
    plan_.steps.push_back(step);
  }

  // A feed whose address has day placeholders: a pass of its own, one
  // document a day.
  void addPerDayFeed(PlannedMember&& member) {
    PlannedPass pass;
    pass.perDay = true;
    const std::vector<DateText> dates = runDates(member.days, runStart_);
    // Each run day gets its own document, with the day index and date filled into the address; 3
    // days give documents for days 0, 1 and 2.
    for (size_t day = 0; day < dates.size(); ++day) {
      const std::string address =
          pageAddressFor(member.feed->url, static_cast<int>(day), dates[day]);
      pass.documents.push_back(PlannedDocument{{address}, {dates[day]}});
    }
    plan_.passes.push_back(std::move(pass));
    addStep(std::move(member), plan_.passes.size() - 1);
  }

  // A member of a pass over one document: with the members before it that
  // read the same first mirror in the same zone and language.
  void addSharedMember(PlannedMember&& member, const std::vector<std::string>& mirrors) {
    // A source without mirrors is a pass of its own that only reports.
    const std::string key = mirrors.empty()
                                ? "\n" + std::to_string(plan_.members.size())
                                : mirrors[0] + "\n" + member.zone + "\n" + member.lang;
    // The key joins the first mirror, zone and language with newlines; for a mirrorless source the
    // member index makes the key distinct, so such a source never joins another pass.
    auto found = passOfKey_.find(key);
    if (found == passOfKey_.end()) {
      // A new pass takes the next index; only a pass with mirrors gets its single document, so a
      // mirrorless pass has none.
      found = passOfKey_.emplace(key, plan_.passes.size()).first;
      plan_.passes.push_back(PlannedPass());
      if (!mirrors.empty()) plan_.passes.back().documents.push_back(PlannedDocument());
    }
    PlannedPass& pass = plan_.passes[found->second];
    if (!mirrors.empty()) {
      PlannedDocument& document = pass.documents[0];
      // A source's further mirrors serve the feeds of its first one too.
      if (mirrors.size() > document.mirrors.size()) document.mirrors = mirrors;
      // The document covers the most days any member asks for: members asking 3 and 7 days leave 7
      // dates.
      const std::vector<DateText> dates = runDates(member.days, runStart_);
      if (dates.size() > document.dates.size()) document.dates = dates;
    }
    // Only feeds count as readers, under their url, which is the document's first mirror here;
    // sources are not counted.
    if (!member.isSource) ++readers_[member.feed->url];
    addStep(std::move(member), found->second);
  }

  void finish() {
    // readers_ is a map, so sharedReaders comes out sorted by url, one entry per document with its
    // feed count.
    for (const auto& readers : readers_) plan_.sharedReaders.push_back(readers);
  }

 private:
  void addStep(PlannedMember&& member, size_t pass) {
    RunStep step;
    // The member's index is the member count before the push, so the step, the pass and the member
    // list all agree on it.
    step.member = plan_.members.size();
    step.pass = pass;
    plan_.passes[pass].members.push_back(step.member);
    plan_.members.push_back(std::move(member));
    plan_.steps.push_back(step);
  }

  RunPlan& plan_;
  time_t runStart_;
  std::map<std::string, size_t> passOfKey_;
  std::map<std::string, int> readers_;
};

}  // namespace

RunPlan planRun(const FeedConfiguration& configuration, const RunOptions& options,
                time_t runStart) {
  RunPlan plan;
  plan.runStart = runStart;
  PlanBuilder builder(&plan, runStart);
  // Each <feed> element is the next of the feeds read from it.
  size_t nextFeed = 0;
  for (const XMLTreeElement* element = configuration.root->firstChild(); element != nullptr;
       element = element->nextSibling()) {
    PlannedMember member;
    // Unnamed or unselected sources take no step; nextFeed does not move for a source, because it
    // only follows feed elements.
    if (isSourceElement(*element)) {
      member.isSource = true;
      readSourceSettings(*element, configuration.globals, &member.source);
      const SourceSettings& source = member.source;
      if (source.name.empty() || !isFeedSelected(source.group, options)) continue;
      member.name = source.name;
      member.days = readFeedDayCount(source.days);
      member.zone = source.timezone;
      member.lang = source.lang;
      std::vector<std::string> mirrors;
      // A source whose locations cannot be found gets no mirrors, and so a reporting-only pass of
      // its own.
      if (findSourceLocations(source, &member.locations, &member.setupNotices,
                              &member.setupProblem)) {
        mirrors = member.locations.documents;
      }
      builder.addSharedMember(std::move(member), mirrors);
      continue;
    }
    // A feed element that is not run still advances nextFeed, which keeps later elements aligned
    // with configuration.feeds.
    if (!isFeedElement(*element) || nextFeed >= configuration.feeds.size()) continue;
    const FeedSettings& feed = configuration.feeds[nextFeed++];
    if (!isFeedRun(feed, options)) continue;
    if (feed.channel.empty()) {
      builder.addPageFeed(feed);
      continue;
    }
    member.feed = &feed;
    member.name = feed.name;
    member.days = feed.days;
    // XMLTV times without offset are UTC unless the feed names its own zone.
    member.zone = feed.ownTimezone ? feed.timezone : ZoneText();
    member.lang = feed.lang;
    if (hasDayPlaceholders(feed.url)) {
      builder.addPerDayFeed(std::move(member));
    } else {
      builder.addSharedMember(std::move(member), {feed.url});
    }
  }
  builder.finish();
  return plan;
}

std::vector<PlannedDownload> plannedDownloads(const RunPlan& plan) {
  std::vector<PlannedDownload> downloads;
  auto add = [&](const std::vector<std::string>& addresses, size_t step) {
    PlannedDownload download;
    // The first address is the download and the rest are its fallbacks, in order; every caller
    // passes at least one address.
    download.address = addresses[0];
    download.fallbacks.assign(addresses.begin() + 1, addresses.end());
    download.step = step;
    downloads.push_back(std::move(download));
  };
  // A shared document's file stays while a feed that names it is still to
  // read it; a channel map is loaded once a run.
  std::map<std::string, int> readersLeft(plan.sharedReaders.begin(), plan.sharedReaders.end());
  std::set<std::string> held;
  std::set<std::vector<std::string>> mapsLoaded;
  // A pass's downloads are queued only once, at the step of its first member.
  std::vector<bool> passDone(plan.passes.size(), false);
  for (size_t at = 0; at < plan.steps.size(); ++at) {
    const RunStep& step = plan.steps[at];
    if (step.pageFeed != nullptr) {
      const FeedSettings& feed = *step.pageFeed;
      const std::vector<DateText> dates = runDates(feed.days, plan.runStart);
      for (size_t day = 0; day < dates.size(); ++day) {
        add({pageAddressFor(feed.url, static_cast<int>(day), dates[day])}, at);
      }
      continue;
    }
    if (passDone[step.pass]) continue;
    passDone[step.pass] = true;
    const PlannedPass& pass = plan.passes[step.pass];
    for (size_t member : pass.members) {
      const PlannedMember& planned = plan.members[member];
      // Only sources without a setup problem fetch a channel map; only its entries containing
      // "://" are downloads, and a map list already queued is not queued again.
      if (!planned.isSource || !planned.setupProblem.empty()) continue;
      std::vector<std::string> addresses;
      for (const std::string& mirror : planned.locations.channelMap) {
        if (mirror.find("://") != std::string::npos) addresses.push_back(mirror);
      }
      if (!addresses.empty() && mapsLoaded.insert(planned.locations.channelMap).second) {
        add(addresses, at);
      }
    }
    std::set<std::string> thisPass;
    for (const PlannedDocument& document : pass.documents) {
      const std::string& address = document.mirrors[0];
      // A document still held from an earlier pass with the same first mirror is not fetched
      // again; within one pass, each address is queued once.
      if (held.count(address) == 0 && thisPass.insert(address).second) add(document.mirrors, at);
    }
    // Per-day passes count no readers and hold nothing.
    if (pass.perDay) continue;
    for (size_t member : pass.members) {
      if (!plan.members[member].isSource) --readersLeft[plan.members[member].feed->url];
    }
    // After this pass's feeds are counted off, a document stays held while later feeds still name
    // it. For example, with two passes over one url and one feed each, 1 reader is left after the
    // first pass, so the document is held and the second pass queues nothing; after the second, 0
    // are left and it is released.
    for (const PlannedDocument& document : pass.documents) {
      if (readersLeft[document.mirrors[0]] > 0) {
        held.insert(document.mirrors[0]);
      } else {
        held.erase(document.mirrors[0]);
      }
    }
  }
  return downloads;
}
