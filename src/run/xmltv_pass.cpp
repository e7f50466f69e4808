#include "run/xmltv_pass.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "run/feed_days.h"
#include "run/pass_report.h"
#include "run/pass_routing.h"
#include "run/store_step.h"

namespace {

// The dates of a member's days, from the run's local date.
std::vector<DateText> memberDates(const PassMember& member, time_t runStart) {
  std::vector<DateText> dates;
  DateText date = localDateOf(runStart);
  for (long day = 0; day < member.days; ++day, nextDate(&date)) {
    dates.push_back(date);
  }
  return dates;
}

StoreRun storeRunOf(const XmltvPassRun& run) {
  StoreRun store;
  store.database = run.database;
  store.runStart = run.runStart;
  store.keepHours = run.keepHours;
  store.receiverClock = run.receiverClock;
  store.debugLevel = run.debugLevel;
  store.out = run.platform->out;
  const Platform* platform = run.platform;
  store.stopped = [platform] { return platform->stopSignal() != 0; };
  store.err = run.platform->err;
  return store;
}

// Readies a member for its pass: prints its notices and Fetch line, reads its zone, and
// for a source loads its map and the box's services. Returns false after
// printing why a member cannot take part (its days then asked, none had).
bool prepareMember(PassMember* member, bool perDay, const XmltvPassRun& run,
                   const std::function<std::shared_ptr<const LoadedChannelMap>()>& loadMap) {
  member->outcome = FeedOutcome();
  member->outcome.name = member->name;
  member->outcome.daysAsked = member->days;
  if (!member->isSource) {
    for (const std::string& notice : member->feed->notices) printPassLine(notice, run);
  }
  TimeZone zone;
  if (!parseTimeZone(member->zone, &zone)) {
    printPassLine("Unknown time zone '" + member->zone + "' for feed " + member->name +
                  ", feed skipped\n",
              run);
    return false;
  }
  member->eventSettings.receiverClock = run.receiverClock;
  member->eventSettings.debugLevel = run.debugLevel;
  findFeedSpan(localDateOf(run.runStart), member->days, run.receiverClock,
               &member->windowStart, &member->windowEnd);
  if (!member->isSource) {
    member->labels = member->feed->labels;
    member->eventSettings.language = member->labels.language;
    member->eventSettings.country = member->labels.country;
    member->eventSettings.replace = member->feed->replace;
    member->eventSettings.textCoding = member->feed->textCoding;
    // A feed read a document a day names each day as it is fetched.
    if (!perDay) {
      printPassLine("Fetch " + member->name + " XMLTV channel " + member->feed->channel + "\n", run);
    }
    return true;
  }
  const SourceSettings& source = member->source;
  member->eventSettings.replace = source.replace;
  if (!readTextCoding(source.textcoding, &member->eventSettings.textCoding)) {
    printPassLine("Unknown textcoding '" + source.textcoding + "' for source " + member->name +
                  ", texts stored one byte a character\n",
              run);
  }
  std::vector<std::string> labelNotices;
  member->labels = readEventLabels(source.language, source.lang, source.country, source.episodes,
                                   "source " + member->name, &labelNotices);
  for (const std::string& notice : labelNotices) printPassLine(notice + "\n", run);
  member->eventSettings.language = member->labels.language;
  member->eventSettings.country = member->labels.country;
  printPassLine("Fetch " + member->name + " XMLTV source\n", run);
  if (run.debugLevel >= 1) {
    for (const std::string& notice : member->setupNotices) printPassLine(notice + "\n", run);
  }
  std::string problem = member->setupProblem;
  std::shared_ptr<const LoadedChannelMap> map;
  if (problem.empty()) {
    map = loadMap();
    problem = map->problem;
  }
  if (problem.empty() && !source.onlyServices.empty()) {
    member->box.reset(new BoxServices);
    std::vector<std::string> notices;
    readBoxServices(source.onlyServices, member->box.get(), &notices, &problem);
    for (const std::string& notice : notices) printPassLine(notice + "\n", run);
  }
  if (!problem.empty()) {
    printPassLine("Source " + member->name + " skipped: " + problem + "\n", run);
    return false;
  }
  member->map = map;
  return true;
}

// Forgets what a read that is given up stored and counted, for the next mirror.
void resetMembers(const std::vector<PassMember*>& members) {
  for (PassMember* member : members) {
    member->outcome.tally = EventTally();
    member->handedOut = member->textsCut = member->unreadable = 0;
    member->claimedBy.clear();
    member->cleared.clear();
    member->filled.clear();
    member->mappedIds.clear();
    member->missingIds.clear();
    member->missingSeen.clear();
  }
}

// The days of every member after the document that served (or the last one
// tried): downloaded or not, and a downloaded one read whole and giving
// programmes, as for a feed's one document.
void countMemberDays(PassMember* member, time_t runStart, bool downloaded,
                     const std::string& failure, bool whole) {
  FeedOutcome& outcome = member->outcome;
  const std::vector<DateText> dates = memberDates(*member, runStart);
  if (!downloaded) {
    for (const DateText& date : dates) noteNotDownloaded(date, failure, &outcome);
    return;
  }
  outcome.daysFetched += static_cast<long>(dates.size());
  std::vector<DateText>* marked = !whole                    ? &outcome.unreadableDates
                                  : outcome.tally.read == 0 ? &outcome.emptyDates
                                                            : nullptr;
  if (marked != nullptr) marked->insert(marked->end(), dates.begin(), dates.end());
}

// Tries the mirrors in order until one downloads and reads to its end; a
// mirror that does not is passed over, and what its read stored is rolled
// back. The last mirror is read whatever its download left: a file it
// left may still hold the guide. Every mirror tried is expected in run.sources,
// for the caller to release. Returns how many documents were read.
long readMirrors(const std::vector<std::string>& mirrors, const std::vector<PassMember*>& members,
                 const XmltvPassRun& run, StoreStep* step, PassDocument* document) {
  const PassMember& first = *members[0];
  long reads = 0;
  for (size_t at = 0; at < mirrors.size(); ++at) {
    const bool last = at + 1 == mirrors.size();
    document->mirror = mirrors[at];
    run.sources->expectReader(document->mirror);
    document->path = run.sources->documentFor(document->mirror, run.debugLevel,
                                              &document->downloaded, &document->failure);
    if ((!document->downloaded || document->path.empty()) && !last) {
      printMirrorNotUsed(members, document->mirror, document->failure, run);
      continue;
    }
    if (document->path.empty()) break;
    if (step->begin()) {
      for (const PassMember* member : members) {
        if (!member->isSource) step->removeEnded(member->feed->skey);
      }
    }
    document->channelNames.clear();
    PassReading reading(members, run, step, &document->channelNames);
    document->stats = XmltvReadStats();
    document->problem.clear();
    ++reads;
    document->whole =
        reading.read(document->path, first.zone, first.lang, &document->stats, &document->problem);
    if (run.debugLevel >= 1) {
      std::string names;
      for (const PassMember* member : members) names += (names.empty() ? "" : ", ") + member->name;
      printPassLine("XMLTV pass: " + document->mirror + " read once for " + names + "\n", run);
    }
    if ((document->downloaded && document->whole) || last) break;
    // Another mirror may serve the whole document: nothing of this one stays.
    step->rollBack();
    resetMembers(members);
    printMirrorNotUsed(members, document->mirror,
                       document->downloaded ? document->problem : document->failure, run);
  }
  return reads;
}

// The members' lines, the commit, and each member's days and summary.
void finishPass(const std::vector<PassMember*>& members, const XmltvPassRun& run, StoreStep* step,
                const PassDocument& document) {
  for (PassMember* member : members) {
    if (member->isSource) continue;
    printPassLine(document.path.empty() ? "XMLTV " + member->name + ": no document downloaded\n"
                                        : feedLine(*member, document.whole, document.problem),
                  run);
  }
  step->finish();
  for (PassMember* member : members) {
    countMemberDays(member, run.runStart, document.downloaded, document.failure, document.whole);
    if (member->isSource) printSourceReport(*member, document, run);
  }
}

// The documents of a feed whose address has day placeholders: all
// downloaded before its transaction begins, so that no download holds the
// database's write lock, then read in turn into the one transaction. Each
// document read gives the feed's line; the days of one downloaded count as
// giving programmes, none, or not readable, as for a page.
void readDayDocuments(const PlannedPass& pass, PassMember* member, const XmltvPassRun& run) {
  std::vector<PassDocument> documents(pass.documents.size());
  for (size_t day = 0; day < documents.size(); ++day) {
    PassDocument& document = documents[day];
    document.mirror = pass.documents[day].mirrors[0];
    // Counted as a reader of its own, so that another feed naming the same
    // address keeps its file until both are done.
    run.sources->expectReader(document.mirror);
    document.path = run.sources->documentFor(document.mirror, run.debugLevel,
                                             &document.downloaded, &document.failure);
    printPassLine("Fetch " + member->name + " Date:" + pass.documents[day].dates[0] + "\n", run);
  }
  FeedOutcome& outcome = member->outcome;
  for (size_t day = 0; day < documents.size(); ++day) {
    const std::vector<DateText>& dates = pass.documents[day].dates;
    if (documents[day].downloaded) {
      outcome.daysFetched += static_cast<long>(dates.size());
    } else {
      for (const DateText& date : dates) noteNotDownloaded(date, documents[day].failure, &outcome);
    }
  }
  const std::vector<PassMember*> members = {member};
  StoreStep step(storeRunOf(run), {StoredFeed{member->name, &outcome.tally}});
  if (step.begin()) step.removeEnded(member->feed->skey);
  for (size_t day = 0; day < documents.size(); ++day) {
    PassDocument& document = documents[day];
    if (document.path.empty()) {
      printPassLine("XMLTV " + member->name + ": no document downloaded\n", run);
      continue;
    }
    const long readBefore = outcome.tally.read;
    // The line counts the programmes of this document.
    member->handedOut = member->textsCut = member->unreadable = 0;
    PassReading reading(members, run, &step, &document.channelNames);
    document.whole = reading.read(document.path, member->zone, member->lang, &document.stats,
                                  &document.problem);
    printPassLine(feedLine(*member, document.whole, document.problem), run);
    // A failed download is counted as such already, whatever its file held.
    if (!document.downloaded) continue;
    const std::vector<DateText>& dates = pass.documents[day].dates;
    std::vector<DateText>* marked = !document.whole                  ? &outcome.unreadableDates
                                    : outcome.tally.read == readBefore ? &outcome.emptyDates
                                                                       : nullptr;
    if (marked != nullptr) marked->insert(marked->end(), dates.begin(), dates.end());
  }
  step.finish();
  for (const PassDocument& document : documents) run.sources->readerDone(document.mirror);
}

}  // namespace

XmltvPasses::XmltvPasses(const RunPlan& plan) : plan_(plan), passRan_(plan.passes.size(), false) {
  members_.reserve(plan.members.size());
  for (const PlannedMember& member : plan.members) members_.emplace_back(member);
}

FeedOutcome XmltvPasses::fetchAndStore(const RunStep& step, const XmltvPassRun& run) {
  if (!passRan_[step.pass]) runPass(step.pass, run);
  return members_[step.member].outcome;
}

void XmltvPasses::runPass(size_t index, const XmltvPassRun& run) {
  passRan_[index] = true;
  const PlannedPass& pass = plan_.passes[index];
  std::vector<PassMember*> members;
  for (size_t member : pass.members) {
    PassMember& active = members_[member];
    auto loadMap = [&]() { return maps_.mapFor(active.locations.channelMap, run); };
    if (prepareMember(&active, pass.perDay, run, loadMap)) members.push_back(&active);
  }
  if (pass.perDay) {
    if (!members.empty()) readDayDocuments(pass, members[0], run);
    return;
  }
  const std::vector<std::string> mirrors =
      pass.documents.empty() ? std::vector<std::string>() : pass.documents[0].mirrors;
  PassDocument document;
  if (!members.empty()) {
    std::vector<StoredFeed> stored;
    for (PassMember* member : members) stored.push_back({member->name, &member->outcome.tally});
    StoreStep step(storeRunOf(run), std::move(stored));
    documentsRead_ += readMirrors(mirrors, members, run, &step, &document);
    finishPass(members, run, &step, document);
  }
  // The run's downloads are released: every mirror tried, and every feed
  // that the run counted as a reader of its address.
  for (size_t at = 0; !members.empty() && at < mirrors.size(); ++at) {
    run.sources->readerDone(mirrors[at]);
    if (mirrors[at] == document.mirror) break;
  }
  for (size_t member : pass.members) {
    const PassMember& done = members_[member];
    if (!done.isSource) run.sources->readerDone(done.feed->url);
  }
}
