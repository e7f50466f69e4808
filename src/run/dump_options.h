// orvane-dump's command line: which database, which of its events, and
// whether as a readable guide or as an XMLTV document.
#ifndef ORVANE_RUN_DUMP_OPTIONS_H_
#define ORVANE_RUN_DUMP_OPTIONS_H_

#include <cstddef>
#include <cstdio>
#include <string>

struct DumpOptions {
  std::string databasePath;    // the epg.db to read
  std::string service;         // -service KEY: only this service's events; empty for all
  size_t longTextShown = 160;  // bytes of the long text shown; -full shows all (0)
  bool xmltv = false;          // -xmltv: the events as an XMLTV document instead
  std::string configPath;      // -config FILE: feed names for the XMLTV channels
};

// Reads the command line of orvane-dump. Returns true when the listing is to
// be made; false after printing the help (on `out`, *exitStatus 0) or a usage
// complaint (on `err`, *exitStatus 2).
bool parseDumpArguments(int argc, const char* const* argv, DumpOptions* options, FILE* out,
                        FILE* err, int* exitStatus);

#endif  // ORVANE_RUN_DUMP_OPTIONS_H_
