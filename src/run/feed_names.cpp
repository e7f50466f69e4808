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
  const XMLTreeElement* root = configuration.parser->rootElement();
  for (const XMLTreeElement* element = root->firstChild(); element != nullptr;
       element = element->nextSibling()) {
    FeedSettings feed;
    readFeedSettings(*element, configuration.globals, &feed);
    if (feed.name.empty() || feed.skey.empty()) continue;
    names->emplace(feed.skey, feed.name);
  }
  return true;
}
