// The orvane-dump binary: an epg.db listed as a readable guide.
#include <cstdio>

#include "epgdb/event_dump.h"

int main(int argc, char** argv) {
  DumpOptions options;
  int exitStatus = 0;
  if (!parseDumpArguments(argc, argv, &options, stdout, stderr, &exitStatus)) return exitStatus;
  return dumpDatabase(options, stdout, stderr);
}
