// The orvane-dump binary: an epg.db listed as a readable guide, or written
// as an XMLTV document.
#include <cstdio>
#include <map>
#include <string>

#include "epgdb/event_dump.h"
#include "epgdb/xmltv_dump.h"
#include "run/dump_options.h"
#include "run/feed_names.h"

int main(int argc, char** argv) {
  DumpOptions options;
  int exitStatus = 0;
  // False means the help or a complaint is already printed; its status (0 or 2) becomes the exit
  // status.
  if (!parseDumpArguments(argc, argv, &options, stdout, stderr, &exitStatus)) return exitStatus;
  if (!options.xmltv) {
    return dumpDatabase(options.databasePath, options.service, options.longTextShown, stdout,
                        stderr);
  }
  // Without -config the map stays empty and dumpXmltv receives no feed names.
  std::map<std::string, std::string> feedNames;
  std::string problem;
  if (!options.configPath.empty() && !readFeedNames(options.configPath, &feedNames, &problem)) {
    fputs(("orvane-dump: cannot read the configuration " + problem + "\n").c_str(), stderr);
    return 1;
  }
  // The exit status is dumpXmltv's own.
  return dumpXmltv(options.databasePath, options.service, feedNames, stdout, stderr);
}
