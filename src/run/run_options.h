// The command line of a run: its options record, the parser and the rule that
// decides from a feed's group whether the run processes it.
#ifndef ORVANE_RUN_RUN_OPTIONS_H_
#define ORVANE_RUN_RUN_OPTIONS_H_

#include <cstdio>
#include <string>

struct RunOptions {
  int debugLevel = 0;       // -debug x: 1 page addresses and clocks, 2 duplicates,
                            // 3 placeholders and event summaries, 4 every SQL text
  bool clean = false;       // -clean: empty the database and create its tables anew
  bool pretend = false;     // -pretend: fetch and scrape, never touch the database
  bool groupGiven = false;  // -group x was given
  long groupNumber = 0;     // -group x: only feeds whose group reads as x
  bool helpShown = false;   // -help was given: the run stops as a success
};

// Fills `options` from the arguments after argv[0], printing on `out` the help
// or the complaint about an unknown argument. Returns true when the run goes
// on, false when it is to stop: after -help (options->helpShown set) or an
// unknown argument.
bool parseCommandLine(int argc, const char* const* argv, RunOptions* options, FILE* out);

// Returns whether a feed with this group text (global default applied) is
// processed in a run with these options.
bool isFeedSelected(const std::string& group, const RunOptions& options);

#endif  // ORVANE_RUN_RUN_OPTIONS_H_
