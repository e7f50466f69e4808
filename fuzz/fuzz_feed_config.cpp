// The feed configuration file, loaded as a run loads it and then walked feed
// by feed. Besides not crashing: a loaded configuration has an <orvane> root
// and all three global values; a refused one names why and sets no root;
// and the tree never holds more bytes than the file (nothing is expanded or
// read from elsewhere).
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "run/feed_config.h"
#include "run/feed_days.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Platform platform = fuzzPlatform();
  std::string text(reinterpret_cast<const char*>(data), size);
  writeScratchFile(platform.paths.feedConfigPath, text);

  FeedConfiguration configuration;
  ConfigurationLoad outcome = loadFeedConfiguration(platform, &configuration);
  if (outcome != ConfigurationLoad::kLoaded) {
    require(outcome == ConfigurationLoad::kFileMissing || outcome == ConfigurationLoad::kParseError ||
                outcome == ConfigurationLoad::kNoRootElement ||
                outcome == ConfigurationLoad::kForeignRoot ||
                outcome == ConfigurationLoad::kGlobalValueMissing ||
                outcome == ConfigurationLoad::kGlobalZoneUnknown,
            "a refused configuration names one of the outcomes");
    require(configuration.root == nullptr, "a refused configuration sets no root");
    return 0;
  }
  const XMLTreeElement* root = configuration.root;
  require(root != nullptr && root->tagName() == "orvane", "a loaded configuration has its root");
  const GlobalSettings& globals = configuration.globals;
  require(!globals.group.empty() && !globals.days.empty() && !globals.timezone.empty(),
          "a loaded configuration has its global values");

  // Each element's name and text come from distinct bytes of the file; the
  // walk keeps its own stack, as deep documents are allowed.
  size_t treeBytes = 0;
  std::vector<const XMLTreeElement*> pending = {root};
  while (!pending.empty()) {
    const XMLTreeElement* element = pending.back();
    pending.pop_back();
    treeBytes += element->tagName().size() + element->text().size();
    for (const XMLTreeElement* child = element->firstChild(); child != nullptr;
         child = child->nextSibling()) {
      pending.push_back(child);
    }
  }
  require(treeBytes <= text.size(), "the tree is no larger than the file", escaped(text));

  for (const XMLTreeElement* element = root->firstChild(); element != nullptr;
       element = element->nextSibling()) {
    FeedSettings feed;
    readFeedSettings(*element, globals, &feed);
    if (element->tagName() != "feed") {
      require(feed.name.empty() && feed.skey.empty() && feed.url.empty() &&
                  feed.group == globals.group && feed.days == readFeedDayCount(globals.days) &&
                  feed.timezone == globals.timezone && feed.locklen == 0,
              "an element that is not a feed gives the defaults only");
    }
  }
  return 0;
}
