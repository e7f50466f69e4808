#include "run/feed_names.h"

#include "run/feed_config.h"

bool readFeedNames(const std::string& path, std::map<std::string, std::string>* names,
                   std::string* problem) {
  // The run's own reader, so that the file reads exactly as a run reads it;
  // a missing global value does not matter for the names.
  FeedConfiguration configuration;
  std::string reason;
  ConfigurationLoad load = readFeedConfiguration(path, &configuration, &reason);
  if (load != ConfigurationLoad::kLoaded && load != ConfigurationLoad::kGlobalValueMissing) {
    if (load == ConfigurationLoad::kFileMissing) reason = "missing";
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    *problem = path + ": " + reason;
    return false;
  }
  for (const FeedSettings& feed : configuration.feeds) {
    // A key is named even by a feed without an address: the name is all
    // that is asked here, not whether a run fetches it.
    if (!feed.name.empty() && !feed.skey.empty()) names->emplace(feed.skey, feed.name);
  }
  return true;
}
