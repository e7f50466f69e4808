// The feed configuration file: the guide sources (feeds) a run fetches, and
// the defaults that apply to them.
#ifndef ORVANE_RUN_FEED_CONFIG_H_
#define ORVANE_RUN_FEED_CONFIG_H_

#include <memory>
#include <string>

#include "base/platform.h"
#include "run/xml_tree.h"

// Defaults from the <global> elements; a feed without its own value takes these.
struct GlobalSettings {
  std::string group;
  std::string days;
  std::string timezone;
};

// One feed, rebuilt from scratch for every child element of the root.
struct FeedSettings {
  std::string name;         // printed in the "Fetch " line and the listing messages
  std::string group;        // selection group text
  std::string days;         // number of days to fetch, as text
  std::string timezone;     // OffsetText of the clock times on the feed's pages
  std::string skey;         // service key stored with every event
  std::string url;          // page address template with its placeholders
  std::string pageAddress;  // working copy of url for the current day
  long locklen = 0;         // required clock text length, 0 for none
};

// The live configuration of a run: the parser owns the tree that the feed
// loop walks until the end of the run.
struct FeedConfiguration {
  std::unique_ptr<XMLTreeParser> parser;
  const XMLTreeElement* root = nullptr;
  GlobalSettings globals;
};

// Reads, prepares ("&" becomes "&amp;") and parses platform.feedConfigPath,
// checks the root and fills the global defaults. Returns true with
// `configuration` filled; false after printing the reason on platform.out,
// with *exitStatus set to the run's exit status (0, or 1 for a missing
// global value).
bool loadFeedConfiguration(const Platform& platform, FeedConfiguration* configuration,
                           int* exitStatus);

// Fills `feed` for one child element of the root: the defaults, then the
// element's own children when it is a <feed>. Never fails.
void readFeedSettings(const XMLTreeElement& element, const GlobalSettings& globals,
                      FeedSettings* feed);

#endif  // ORVANE_RUN_FEED_CONFIG_H_
