#include "run/feed_config.h"

bool loadFeedConfiguration(const Platform&, FeedConfiguration*, int* exitStatus) {
  *exitStatus = 0;
  return false;
}
void readFeedSettings(const XMLTreeElement&, const GlobalSettings&, FeedSettings*) {}
