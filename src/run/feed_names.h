// The feed names of a configuration file by service key, for tools that show
// a stored guide (orvane-dump -xmltv -config FILE names each channel so).
#ifndef ORVANE_RUN_FEED_NAMES_H_
#define ORVANE_RUN_FEED_NAMES_H_

#include <map>
#include <string>

// Reads the configuration file at `path` as a run reads /var/etc/orvane.xml
// and fills *names with each feed's `skey` -> `name` (the first feed of a key
// wins; feeds without either are passed over; a missing global value does
// not matter here). Returns true; false with *problem when the file is
// missing, does not parse or is not an orvane configuration.
bool readFeedNames(const std::string& path, std::map<std::string, std::string>* names,
                   std::string* problem);

#endif  // ORVANE_RUN_FEED_NAMES_H_
