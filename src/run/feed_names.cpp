#include "run/feed_names.h"

#include <cstdio>
#include <cstdlib>

#include "base/platform.h"
#include "run/feed_config.h"

bool readFeedNames(const std::string& path, std::map<std::string, std::string>* names,
                   std::string* problem) {
  // The run's own loader, so that the file reads exactly as a run reads it;
  // its message line is caught and becomes the problem.
  char* message = nullptr;
  size_t messageSize = 0;
  FILE* messages = open_memstream(&message, &messageSize);
  if (messages == nullptr) {
    *problem = "out of memory";
    return false;
  }
  Platform platform;
  platform.feedConfigPath = path;
  platform.out = messages;
  FeedConfiguration configuration;
  ConfigurationLoad load = loadFeedConfiguration(platform, &configuration);
  fclose(messages);
  std::string said(message != nullptr ? message : "", messageSize);
  free(message);
  if (load != ConfigurationLoad::kLoaded && load != ConfigurationLoad::kGlobalValueMissing) {
    if (load == ConfigurationLoad::kFileMissing) said = "missing";
    while (!said.empty() && said.back() == '\n') said.pop_back();
    *problem = path + ": " + said;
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
