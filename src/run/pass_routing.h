// The routing of one read of an XMLTV document: each programme, as the
// reader hands it out, goes to every service its channel id feeds (a feed's
// one service key, or the services a source's channel map gives that id,
// only the box's own with <onlyservices>), within each member's days, and
// through the store step's open transaction into epg.db.
#ifndef ORVANE_RUN_PASS_ROUTING_H_
#define ORVANE_RUN_PASS_ROUTING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "epgdb/time_zone.h"
#include "guide/listing.h"
#include "guide/xmltv_reader.h"
#include "run/pass_member.h"
#include "run/store_step.h"

// Where one programme of a channel goes.
struct PassTarget {
  size_t member;                  // index into the pass's active members
  const std::string* serviceKey;  // the feed's skey or the map's reference
  uint32_t service;               // the map's service number; 0 for a feed
  size_t mappedId;                // a source's index into mappedIds
};

// The state of one read of a document for the pass's active members.
class PassReading {
 public:
  // `step` stores the programmes while its transaction is open; when it is
  // not (-pretend, or a transaction that could not begin) they are only
  // read and counted. `channelNames` gets the document's channel names
  // (id -> first display-name) at -debug 1 for a pass with a source.
  PassReading(const std::vector<PassMember*>& members, const XmltvPassRun& run, StoreStep* step,
              std::unordered_map<std::string, std::string>* channelNames)
      : members_(members), run_(run), step_(step), channelNames_(channelNames) {}

  // Reads the document at `path` and hands each programme to its members'
  // services. Returns whether it was read to its end, *problem saying why not.
  bool read(const std::string& path, const ZoneText& zoneText, const std::string& lang,
            XmltvReadStats* stats, std::string* problem);

 private:
  const std::vector<PassTarget>& targetsOf(const std::string& channel);
  void addSourceTargets(size_t index, const std::string& channel, std::vector<PassTarget>* out);
  void take(const XmltvProgramme& xmltv);
  void store(PassMember* member, const PassTarget& target, Programme* programme);
  bool noteUnmapped(const std::string& channel, int64_t start, int64_t stop);

  const std::vector<PassMember*>& members_;
  const XmltvPassRun& run_;
  StoreStep* step_;
  std::unordered_map<std::string, std::string>* channelNames_;
  std::unordered_map<std::string, std::vector<PassTarget>> targets_;
  const std::string* lastChannel_ = nullptr;
  const std::vector<PassTarget>* lastTargets_ = nullptr;
};

#endif  // ORVANE_RUN_PASS_ROUTING_H_
