// The channel maps of a run's sources, each loaded once a run (from a file
// or downloaded beside the guide documents) and shared by every source that
// names the same map locations.
#ifndef ORVANE_RUN_CHANNEL_MAPS_H_
#define ORVANE_RUN_CHANNEL_MAPS_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "run/pass_member.h"

class ChannelMaps {
 public:
  // The map of `locations` (a path, or addresses tried in turn until one
  // reads): loaded the first time it is asked for, with its notices printed
  // at -debug 1. A map none of whose locations reads comes back with its
  // problem ("channel map LOCATION: WHY", of the last one tried).
  std::shared_ptr<const LoadedChannelMap> mapFor(const std::vector<std::string>& locations,
                                                 const XmltvPassRun& run);

 private:
  std::map<std::string, std::shared_ptr<const LoadedChannelMap>> maps_;  // by locations
};

#endif  // ORVANE_RUN_CHANNEL_MAPS_H_
