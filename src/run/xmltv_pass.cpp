#include "run/xmltv_pass.h"

#include <cstdio>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/calendar.h"
#include "base/text_output.h"
#include "epgdb/event_record.h"
#include "epgdb/feed_store.h"
#include "epgdb/text_coding.h"
#include "epgdb/xmltv_dump.h"
#include "guide/channel_map.h"
#include "guide/listing.h"
#include "guide/xmltv_listing.h"
#include "guide/xmltv_reader.h"
#include "run/box_services.h"
#include "run/feed_days.h"

// A channel map as a run loaded it, shared by the sources that name it.
struct LoadedChannelMap {
  ChannelMap map;
  std::string problem;  // why it could not be read; "" when it was
};

// One feed or source that a pass serves, with what it came to.
struct PassMember {
  const XMLTreeElement* element = nullptr;
  bool isSource = false;
  FeedSettings feed;          // a feed's settings
  SourceSettings source;      // a source's settings
  SourceLocations locations;  // a source's mirrors and map
  std::string setupProblem;   // a source that cannot be served: why
  std::vector<std::string> setupNotices;  // the source list's notices
  OffsetText zone;            // of times without offset: its own, "" for UTC
  std::string name;
  long days = 0;
  EventLabels labels;         // language, country and episodes of its events
  FeedOutcome outcome;

  // While its pass runs.
  bool active = false;  // zone read, map and services found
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

namespace {

// One document and the members it serves.
struct PlannedPass {
  std::vector<std::string> mirrors;
  std::vector<size_t> members;
  bool ran = false;
};

// Where one programme of a channel goes.
struct PassTarget {
  size_t member;                  // index into the pass's active members
  const std::string* serviceKey;  // the feed's skey or the map's reference
  uint32_t service;               // the map's service number; 0 for a feed
  size_t mappedId;                // a source's index into mappedIds
};

}  // namespace

struct XmltvPassPlan {
  std::vector<PassMember> members;
  std::vector<PlannedPass> passes;
  std::map<const void*, size_t> memberOf;  // a source's element or a feed's settings
};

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

void printLine(const std::string& line, const XmltvPassRun& run) {
  printText(line, run.platform->out);
}

// The run's refused or lost transaction, named for each member as a feed's.
void printNotStored(const std::vector<PassMember*>& members, const std::string& message,
                    const XmltvPassRun& run) {
  for (const PassMember* member : members) {
    printLine("Feed not stored: " + member->name + " (" + message + ")\n", run);
  }
}

}  // namespace

XmltvPasses::XmltvPasses(const FeedConfiguration& configuration, const RunOptions& options)
    : plan_(new XmltvPassPlan) {
  std::map<std::string, size_t> passOfKey;
  size_t nextFeed = 0;
  for (const XMLTreeElement* element = configuration.root->firstChild(); element != nullptr;
       element = element->nextSibling()) {
    PassMember member;
    std::vector<std::string> mirrors;
    std::string lang;
    const void* key = element;
    if (isSourceElement(*element)) {
      member.isSource = true;
      readSourceSettings(*element, configuration.globals, &member.source);
      const SourceSettings& source = member.source;
      if (source.name.empty() || !isFeedSelected(source.group, options)) continue;
      member.name = source.name;
      member.days = readFeedDayCount(source.days);
      member.zone = source.timezone;
      lang = source.lang;
      if (findSourceLocations(source, &member.locations, &member.setupNotices,
                              &member.setupProblem)) {
        mirrors = member.locations.documents;
      }
    } else if (isFeedElement(*element) && nextFeed < configuration.feeds.size()) {
      const FeedSettings& feed = configuration.feeds[nextFeed++];
      key = &feed;
      if (!isFeedRun(feed, options) || feed.channel.empty() || hasDayPlaceholders(feed.url)) {
        continue;
      }
      member.feed = feed;
      member.name = feed.name;
      member.days = feed.days;
      // XMLTV times without offset are UTC unless the feed names its own zone.
      member.zone = feed.ownTimezone ? feed.timezone : OffsetText();
      lang = feed.lang;
      mirrors = {feed.url};
    } else {
      continue;
    }
    addMember(key, std::move(member), mirrors, lang, &passOfKey);
  }
}

void XmltvPasses::addMember(const void* key, PassMember&& member,
                            const std::vector<std::string>& mirrors, const std::string& lang,
                            std::map<std::string, size_t>* passOfKey) {
  // A source without mirrors is a pass of its own that only reports.
  const std::string passKey = mirrors.empty() ? "\n" + std::to_string(plan_->members.size())
                                              : mirrors[0] + "\n" + member.zone + "\n" + lang;
  auto found = passOfKey->find(passKey);
  if (found == passOfKey->end()) {
    found = passOfKey->emplace(passKey, plan_->passes.size()).first;
    plan_->passes.push_back(PlannedPass());
  }
  PlannedPass& pass = plan_->passes[found->second];
  // A source's further mirrors serve the feeds of its first one too.
  if (mirrors.size() > pass.mirrors.size()) pass.mirrors = mirrors;
  plan_->memberOf[key] = plan_->members.size();
  pass.members.push_back(plan_->members.size());
  plan_->members.push_back(std::move(member));
}

XmltvPasses::~XmltvPasses() = default;

bool XmltvPasses::serves(const XMLTreeElement& source) const {
  return plan_->memberOf.count(&source) != 0;
}

bool XmltvPasses::serves(const FeedSettings& feed) const {
  return plan_->memberOf.count(&feed) != 0;
}

FeedOutcome XmltvPasses::outcomeOf(const XMLTreeElement& source, const XmltvPassRun& run) {
  return outcomeOfMember(plan_->memberOf.at(&source), run);
}

FeedOutcome XmltvPasses::outcomeOf(const FeedSettings& feed, const XmltvPassRun& run) {
  return outcomeOfMember(plan_->memberOf.at(&feed), run);
}

FeedOutcome XmltvPasses::outcomeOfMember(size_t index, const XmltvPassRun& run) {
  for (size_t pass = 0; pass < plan_->passes.size(); ++pass) {
    PlannedPass& planned = plan_->passes[pass];
    if (planned.ran) continue;
    for (size_t member : planned.members) {
      if (member == index) runPass(pass, run);
    }
  }
  return plan_->members[index].outcome;
}

std::shared_ptr<const LoadedChannelMap> XmltvPasses::channelMapFor(
    const std::vector<std::string>& mirrors, const XmltvPassRun& run) {
  std::string key;
  for (const std::string& mirror : mirrors) key += mirror + "\n";
  auto found = maps_.find(key);
  if (found != maps_.end()) return found->second;
  auto loaded = std::make_shared<LoadedChannelMap>();
  std::vector<std::string> notices;
  for (const std::string& mirror : mirrors) {
    std::string problem;
    loaded->problem.clear();
    if (mirror.find("://") == std::string::npos) {
      if (readChannelMap(mirror, DocumentFile::kNamed, ChannelMapOptions(), &loaded->map, &notices,
                         &problem)) {
        break;
      }
    } else {
      // An address is downloaded once per run, beside the guide documents.
      bool downloaded = false;
      run.sources->expectReader(mirror);
      const std::string path = run.sources->documentFor(mirror, run.debugLevel, &downloaded, &problem);
      const bool read = downloaded && readChannelMap(path, DocumentFile::kDownloaded,
                                                     ChannelMapOptions(), &loaded->map, &notices,
                                                     &problem);
      run.sources->readerDone(mirror);
      if (read) break;
    }
    loaded->problem = "channel map " + mirror + ": " + problem;
    notices.clear();
  }
  if (run.debugLevel >= 1) {
    for (const std::string& notice : notices) printLine(notice + "\n", run);
  }
  maps_[key] = loaded;
  return loaded;
}

namespace {

// Readies a member for its pass: prints its Fetch line, reads its zone, and
// for a source loads its map and the box's services. Returns false after
// printing why a member cannot take part (its days then asked, none had).
bool prepareMember(PassMember* member, const XmltvPassRun& run,
                   const std::function<std::shared_ptr<const LoadedChannelMap>()>& loadMap) {
  member->outcome = FeedOutcome();
  member->outcome.name = member->name;
  member->outcome.daysAsked = member->days;
  if (!member->isSource) {
    for (const std::string& notice : member->feed.notices) printLine(notice, run);
  }
  TimeZone zone;
  if (!parseTimeZone(member->zone, &zone)) {
    printLine("Unknown time zone '" + member->zone + "' for feed " + member->name +
                  ", feed skipped\n",
              run);
    return false;
  }
  member->eventSettings.receiverClock = run.receiverClock;
  member->eventSettings.debugLevel = run.debugLevel;
  findFeedSpan(localDateOf(run.runStart), member->days, run.receiverClock,
               &member->windowStart, &member->windowEnd);
  if (!member->isSource) {
    member->labels = member->feed.labels;
    member->eventSettings.language = member->labels.language;
    member->eventSettings.country = member->labels.country;
    member->eventSettings.replace = member->feed.replace;
    member->eventSettings.textCoding = member->feed.textCoding;
    printLine("Fetch " + member->name + " XMLTV channel " + member->feed.channel + "\n", run);
    return true;
  }
  const SourceSettings& source = member->source;
  member->eventSettings.replace = source.replace;
  if (!readTextCoding(source.textcoding, &member->eventSettings.textCoding)) {
    printLine("Unknown textcoding '" + source.textcoding + "' for source " + member->name +
                  ", texts stored one byte a character\n",
              run);
  }
  std::vector<std::string> labelNotices;
  member->labels = readEventLabels(source.language, source.lang, source.country, source.episodes,
                                   "source " + member->name, &labelNotices);
  for (const std::string& notice : labelNotices) printLine(notice + "\n", run);
  member->eventSettings.language = member->labels.language;
  member->eventSettings.country = member->labels.country;
  printLine("Fetch " + member->name + " XMLTV source\n", run);
  if (run.debugLevel >= 1) {
    for (const std::string& notice : member->setupNotices) printLine(notice + "\n", run);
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
    for (const std::string& notice : notices) printLine(notice + "\n", run);
  }
  if (!problem.empty()) {
    printLine("Source " + member->name + " skipped: " + problem + "\n", run);
    return false;
  }
  member->map = map;
  return true;
}

// Channel ids whose targets a read remembers, beyond those that feed something.
constexpr size_t kMaxRememberedIds = 65536;
const std::vector<PassTarget> kNoTargets;

// The state of one read of a document for the pass's active members.
class PassReading {
 public:
  // `database` is the run's while the document's transaction is open; null
  // when it is not (-pretend, or a transaction that could not begin): then
  // the programmes are only read and counted.
  PassReading(const std::vector<PassMember*>& members, const XmltvPassRun& run,
              EpgDatabase* database, std::unordered_map<std::string, std::string>* channelNames)
      : members_(members), run_(run), database_(database), channelNames_(channelNames) {}

  // Reads the document at `path` and hands each programme to its members'
  // services. Returns whether it was read to its end, *problem saying why not.
  bool read(const std::string& path, const OffsetText& zoneText, const std::string& lang,
            XmltvReadStats* stats, std::string* problem);

 private:
  const std::vector<PassTarget>& targetsOf(const std::string& channel);
  void addSourceTargets(size_t index, const std::string& channel, std::vector<PassTarget>* out);
  void take(const XmltvProgramme& xmltv);
  void store(PassMember* member, const PassTarget& target, Programme* programme);
  bool noteUnmapped(const std::string& channel, int64_t start, int64_t stop);

  const std::vector<PassMember*>& members_;
  const XmltvPassRun& run_;
  EpgDatabase* database_;
  std::unordered_map<std::string, std::string>* channelNames_;  // id -> first display-name
  std::unordered_map<std::string, std::vector<PassTarget>> targets_;
  const std::string* lastChannel_ = nullptr;
  const std::vector<PassTarget>* lastTargets_ = nullptr;
};

bool PassReading::read(const std::string& path, const OffsetText& zoneText,
                       const std::string& lang, XmltvReadStats* stats, std::string* problem) {
  XmltvReadOptions options;
  parseTimeZone(zoneText, &options.defaultZone);
  options.lang = lang;
  options.windowStart = members_[0]->windowStart;
  options.windowEnd = members_[0]->windowEnd;
  for (const PassMember* member : members_) {
    if (member->windowStart < options.windowStart) options.windowStart = member->windowStart;
    if (member->windowEnd > options.windowEnd) options.windowEnd = member->windowEnd;
  }
  options.genres = run_.genres;
  options.wanted = [this](const std::string& channel) { return !targetsOf(channel).empty(); };
  bool sources = false;
  for (const PassMember* member : members_) sources = sources || member->isSource;
  if (sources) {
    options.unwanted = [this](const std::string& channel, int64_t start, int64_t stop) {
      return noteUnmapped(channel, start, stop);
    };
  }
  // The names are shown at -debug 1 only, so only then kept.
  if (sources && run_.debugLevel >= 1) {
    options.channelNamed = [this](const std::string& id, const std::string& name) {
      if (channelNames_->size() < kMaxRememberedIds) channelNames_->emplace(id, name);
    };
  }
  options.unreadableTime = [this](const std::string& channel) {
    size_t last = members_.size();
    for (const PassTarget& target : targetsOf(channel)) {
      if (target.member != last) ++members_[target.member]->unreadable;
      last = target.member;
    }
  };
  return readXmltvFile(path, options, [this](const XmltvProgramme& p) { take(p); }, stats,
                       problem);
}

// The targets of a channel id, worked out the first time the document
// names it: guides list a channel's programmes in runs, and one channel may
// come back later in the document.
const std::vector<PassTarget>& PassReading::targetsOf(const std::string& channel) {
  if (lastChannel_ != nullptr && *lastChannel_ == channel) return *lastTargets_;
  auto found = targets_.find(channel);
  if (found == targets_.end()) {
    std::vector<PassTarget> targets;
    for (size_t index = 0; index < members_.size(); ++index) {
      const PassMember& member = *members_[index];
      if (member.isSource) {
        addSourceTargets(index, channel, &targets);
      } else if (member.feed.channel == channel) {
        targets.push_back(PassTarget{index, &member.feed.skey, 0, 0});
      }
    }
    // Ids that feed nothing are kept only up to a bound, so that a document
    // naming ever new channel ids cannot make the pass grow with it; past it
    // they are looked up again at each run of their programmes.
    if (targets.empty() && targets_.size() >= kMaxRememberedIds) return kNoTargets;
    found = targets_.emplace(channel, std::move(targets)).first;
  }
  lastChannel_ = &found->first;
  lastTargets_ = &found->second;
  return found->second;
}

// A source's services of `channel`: those of the map that the box has (with
// <onlyservices>) and that no id earlier in the document feeds already.
void PassReading::addSourceTargets(size_t index, const std::string& channel,
                                   std::vector<PassTarget>* out) {
  PassMember& member = *members_[index];
  const std::vector<uint32_t>* services = member.map->map.find(channel);
  if (services == nullptr) return;
  const size_t before = out->size();
  for (uint32_t service : *services) {
    const std::string& reference = member.map->map.reference(service);
    if (member.box != nullptr && !member.box->contains(reference)) continue;
    auto claimed = member.claimedBy.emplace(service, channel);
    if (!claimed.second) {
      if (run_.debugLevel >= 1) {
        printLine("XMLTV " + member.name + ": " + channel + " maps to " + reference + ", which " +
                      claimed.first->second + " feeds: passed over\n",
                  run_);
      }
      continue;
    }
    out->push_back(PassTarget{index, &reference, service, member.mappedIds.size()});
  }
  if (out->size() > before) member.mappedIds.emplace_back(channel, 0);
}

// A channel id that the pass takes for no member: each source whose map
// lacks it and in whose days it has this programme names it. Returns
// whether a source still waits for one of its programmes in its days.
bool PassReading::noteUnmapped(const std::string& channel, int64_t start, int64_t stop) {
  bool waiting = false;
  for (PassMember* member : members_) {
    if (!member->isSource || member->missingSeen.count(channel) != 0 ||
        member->map->map.find(channel) != nullptr) {
      continue;
    }
    if (stop <= member->windowStart || start >= member->windowEnd) {
      waiting = true;
    } else if (member->missingSeen.size() < kMaxRememberedIds) {
      member->missingSeen.insert(channel);
      member->missingIds.push_back(channel);
    }
  }
  return waiting;
}

void PassReading::take(const XmltvProgramme& xmltv) {
  Programme programme = toProgramme(xmltv, "");
  bool episodesShown = true;
  size_t last = members_.size();
  for (const PassTarget& target : targetsOf(xmltv.channel)) {
    PassMember* member = members_[target.member];
    if (xmltv.stop <= member->windowStart || xmltv.start >= member->windowEnd) continue;
    if (member->labels.episodes != episodesShown) {
      episodesShown = member->labels.episodes;
      programme.shortText = xmltvShortText(xmltv, episodesShown);
    }
    if (target.member != last) {
      ++member->handedOut;
      member->textsCut += xmltv.textsCut;
      if (member->isSource) ++member->mappedIds[target.mappedId].second;
    }
    last = target.member;
    store(member, target, &programme);
  }
}

// One programme into one service. A source's service has its ended events
// removed before its first programme (keephours), as a feed's are before
// its first: only services that the document feeds are touched.
void PassReading::store(PassMember* member, const PassTarget& target, Programme* programme) {
  EventTally* tally = &member->outcome.tally;
  ++tally->read;
  if (member->isSource) member->filled.insert(target.service);
  EpgDatabase* database = database_;
  if (database == nullptr || isFeedLost(*database)) return;
  if (member->isSource && run_.keepHours > 0 && member->cleared.insert(target.service).second) {
    const long stopBefore =
        endedBeforeColumnValue(run_.runStart, run_.keepHours, run_.receiverClock);
    long removed = 0;
    if (stopBefore != -1) {
      removeEndedEvents(*database, *target.serviceKey, stopBefore, run_.debugLevel, &removed);
    }
  }
  programme->serviceKey = *target.serviceKey;
  insertProgramme(*database, member->eventSettings, *run_.platform, member->name, *programme,
                  tally);
}

// Begins the document's transaction and removes the feeds' ended events
// (keephours) at its start. Returns whether the transaction is open.
bool beginPassTransaction(const std::vector<PassMember*>& members, const XmltvPassRun& run) {
  std::string message;
  if (!beginFeedTransaction(*run.database, run.debugLevel, &message)) {
    printNotStored(members, message, run);
    return false;
  }
  if (run.keepHours <= 0) return true;
  const long stopBefore = endedBeforeColumnValue(run.runStart, run.keepHours, run.receiverClock);
  if (stopBefore == -1) return true;
  for (const PassMember* member : members) {
    long removed = 0;
    // A delete that failed lost the transaction: the next would run, and
    // stay, outside it.
    if (!member->isSource && !isFeedLost(*run.database)) {
      removeEndedEvents(*run.database, member->feed.skey, stopBefore, run.debugLevel, &removed);
    }
  }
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

// A feed member's line, as a feed read alone has always printed it.
std::string feedLine(const PassMember& member, bool whole, const std::string& problem) {
  std::string line = "XMLTV " + member.name + ": ";
  if (!whole) return line + problem + ", " + std::to_string(member.handedOut) + " programmes before it\n";
  line += std::to_string(member.handedOut) + " programmes of " + member.feed.channel + " in the days";
  if (member.textsCut > 0) line += ", " + std::to_string(member.textsCut) + " texts cut";
  if (member.unreadable > 0) {
    line += ", " + std::to_string(member.unreadable) + " with unreadable times left out";
  }
  return line + "\n";
}

// A source member's summary of the document that served it.
std::string sourceLine(const PassMember& member, const XmltvReadStats& stats,
                       const std::string& mirror) {
  std::string line = "XMLTV " + member.name + ": " + std::to_string(stats.channels) +
                     " channels in the document, " + std::to_string(member.mappedIds.size()) +
                     " ids mapped, " + std::to_string(member.filled.size()) +
                     " services filled, " + std::to_string(member.outcome.tally.stored) +
                     " programmes stored";
  if (member.textsCut > 0) line += ", " + std::to_string(member.textsCut) + " texts cut";
  if (member.unreadable > 0) {
    line += ", " + std::to_string(member.unreadable) + " with unreadable times left out";
  }
  if (!member.missingIds.empty()) {
    line += ", " + std::to_string(member.missingIds.size()) +
            " ids with programmes in the days not in the map";
  }
  return line + ", from " + mirror + "\n";
}

// An id the map lacks as a line of the map's own format, its first
// display-name in a comment, for the owner to complete with a service
// reference and add to a map of their own.
std::string missingIdLine(const std::string& id,
                          const std::unordered_map<std::string, std::string>& names) {
  std::string line = "<channel id=\"" + escapeXml(id) + "\"></channel>";
  auto named = names.find(id);
  if (named == names.end() || named->second.empty()) return line + "\n";
  // A comment may hold no "--"; the blank before "-->" keeps a last "-" apart.
  std::string name;
  for (char c : named->second) {
    if (c == '-' && !name.empty() && name.back() == '-') name += ' ';
    name += c == '\n' || c == '\r' || c == '\t' ? ' ' : c;
  }
  return line + " <!-- " + name + " -->\n";
}

// Commits the document's transaction; a refused commit loses every member's
// programmes, counted as not stored unless they were stored before.
void commitPass(const std::vector<PassMember*>& members, const XmltvPassRun& run) {
  std::string message;
  if (commitFeedTransaction(*run.database, run.debugLevel, &message)) return;
  printNotStored(members, message, run);
  for (PassMember* member : members) {
    EventTally& tally = member->outcome.tally;
    tally.notStored = tally.read - tally.alreadyStored;
    tally.stored = 0;
    tally.replaced = 0;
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

// A mirror that did not serve, named for each source it would have.
void printMirrorNotUsed(const std::vector<PassMember*>& members, const std::string& mirror,
                        const std::string& why, const XmltvPassRun& run) {
  for (const PassMember* member : members) {
    if (member->isSource) {
      printLine("XMLTV " + member->name + ": mirror " + mirror + " not used: " + why + "\n", run);
    }
  }
}

// What the mirrors of one pass came to.
struct PassDocument {
  std::string mirror;      // the last one tried: the one that served, when one did
  std::string path;        // its file; "" when none arrived
  bool downloaded = false;
  std::string failure;     // why its download failed
  bool whole = false;      // read to its end
  std::string problem;     // why not
  XmltvReadStats stats;
  bool inTransaction = false;
  std::unordered_map<std::string, std::string> channelNames;  // at -debug 1: id -> name
};

// Tries the mirrors in order until one downloads and reads to its end; a
// mirror that does not is passed over, and what its read stored is rolled
// back. The last mirror is read whatever its download left, as a feed's
// only document always was. Every mirror tried is expected in run.sources,
// for the caller to release. Returns how many documents were read.
long readMirrors(const std::vector<std::string>& mirrors, const std::vector<PassMember*>& members,
                 const XmltvPassRun& run, PassDocument* document) {
  const PassMember& first = *members[0];
  const std::string& lang = first.isSource ? first.source.lang : first.feed.lang;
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
    document->inTransaction = run.database != nullptr && beginPassTransaction(members, run);
    document->channelNames.clear();
    PassReading reading(members, run, document->inTransaction ? run.database : nullptr,
                        &document->channelNames);
    document->stats = XmltvReadStats();
    document->problem.clear();
    ++reads;
    document->whole =
        reading.read(document->path, first.zone, lang, &document->stats, &document->problem);
    if (run.debugLevel >= 1) {
      std::string names;
      for (const PassMember* member : members) names += (names.empty() ? "" : ", ") + member->name;
      printLine("XMLTV pass: " + document->mirror + " read once for " + names + "\n", run);
    }
    if ((document->downloaded && document->whole) || last) break;
    // Another mirror may serve the whole document: nothing of this one stays.
    if (document->inTransaction) run.database->runStatement("ROLLBACK", run.debugLevel);
    document->inTransaction = false;
    resetMembers(members);
    printMirrorNotUsed(members, document->mirror,
                       document->downloaded ? document->problem : document->failure, run);
  }
  return reads;
}

// The members' lines, the commit, and each member's days and summary.
void finishPass(const std::vector<PassMember*>& members, const XmltvPassRun& run,
                const PassDocument& document) {
  for (PassMember* member : members) {
    if (member->isSource) continue;
    printLine(document.path.empty() ? "XMLTV " + member->name + ": no document downloaded\n"
                                    : feedLine(*member, document.whole, document.problem),
              run);
  }
  if (document.inTransaction) {
    commitPass(members, run);
  } else if (run.database != nullptr) {
    // The transaction could not begin: nothing was tried.
    for (PassMember* member : members) member->outcome.tally.notStored = member->outcome.tally.read;
  }
  for (PassMember* member : members) {
    countMemberDays(member, run.runStart, document.downloaded, document.failure, document.whole);
    if (!member->isSource) continue;
    if (!document.downloaded || document.path.empty()) {
      // What a failed download left (an empty file) is no mirror's document.
      printLine("XMLTV " + member->name + ": mirror " + document.mirror + " not used: " +
                    document.failure + "\nXMLTV " + member->name + ": no mirror served\n",
                run);
    } else if (!document.whole) {
      printLine("XMLTV " + member->name + ": " + document.mirror + ": " + document.problem + ", " +
                    std::to_string(member->handedOut) + " programmes before it\n",
                run);
    } else {
      printLine(sourceLine(*member, document.stats, document.mirror), run);
    }
    if (run.debugLevel < 1) continue;
    for (const auto& id : member->mappedIds) {
      if (id.second != 0) continue;
      printLine("XMLTV " + member->name + ": " + id.first + " mapped, no programme in the days\n",
                run);
    }
    if (!document.whole) continue;
    for (const std::string& id : member->missingIds) {
      printLine(missingIdLine(id, document.channelNames), run);
    }
  }
}

}  // namespace

void XmltvPasses::runPass(size_t index, const XmltvPassRun& run) {
  PlannedPass& pass = plan_->passes[index];
  pass.ran = true;
  std::vector<PassMember*> members;
  for (size_t member : pass.members) {
    PassMember& planned = plan_->members[member];
    auto loadMap = [&]() { return channelMapFor(planned.locations.channelMap, run); };
    if (prepareMember(&planned, run, loadMap)) members.push_back(&planned);
  }
  PassDocument document;
  if (!members.empty()) {
    documentsRead_ += readMirrors(pass.mirrors, members, run, &document);
    finishPass(members, run, document);
  }
  // The run's downloads are released: every mirror tried, and every feed
  // that the run counted as a reader of its address.
  for (size_t at = 0; !members.empty() && at < pass.mirrors.size(); ++at) {
    run.sources->readerDone(pass.mirrors[at]);
    if (pass.mirrors[at] == document.mirror) break;
  }
  for (size_t member : pass.members) {
    const PassMember& done = plan_->members[member];
    if (!done.isSource) run.sources->readerDone(done.feed.url);
  }
}
