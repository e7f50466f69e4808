#include "run/pass_routing.h"

#include <utility>

#include "epgdb/feed_store.h"
#include "guide/xmltv_listing.h"

namespace {

// Channel ids whose targets a read remembers, beyond those that feed something.
constexpr size_t kMaxRememberedIds = 65536;
const std::vector<PassTarget> kNoTargets;

}  // namespace

bool PassReading::read(const std::string& path, const ZoneText& zoneText,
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
      } else if (member.feed->channel == channel) {
        targets.push_back(PassTarget{index, &member.feed->skey, 0, 0});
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
        printPassLine("XMLTV " + member.name + ": " + channel + " maps to " + reference + ", which " +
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
  EpgDatabase* database = step_->database();
  if (database == nullptr || isFeedLost(*database)) return;
  if (member->isSource && run_.keepHours > 0 && member->cleared.insert(target.service).second) {
    step_->removeEnded(*target.serviceKey);
  }
  programme->serviceKey = *target.serviceKey;
  insertProgramme(*database, member->eventSettings, *run_.platform, member->name, *programme,
                  tally);
}

