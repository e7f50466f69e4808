/*
 * Turns the command line into a RunOptions record, stopping at -help or at the first argument it
 * does not understand, and decides from a feed's group text whether a run with those options
 * processes that feed.
 */
#include "run/run_options.h"

#include <climits>
#include <cstring>

#include "base/leading_number.h"

namespace {

const char kHelp[] =
    "Help menu\n"
    "-debug x\tSet debug msg level (0-4).\n"
    "-clean\t\tRemove all element in the database before adding new.\n"
    "-pretend\tPretend adding to the database.\n"
    "-group x\tAdd only group x to the database.\n"
    "\n";

// Clamps the long read from the argument into an int, so a level beyond int's range becomes
// INT_MAX or INT_MIN instead of wrapping.
int toDebugLevel(long value) {
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

bool parseCommandLine(int argc, const char* const* argv, RunOptions* options, FILE* out) {
  // Only debugLevel is reset here; every other field keeps what the caller's record already holds.
  options->debugLevel = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // An option that wants a value but stands last has nothing to read: it is
    // reported like any argument the program does not understand.
    bool hasValue = i + 1 < argc;
    if (strcmp(arg, "-debug") == 0 && hasValue) {
      options->debugLevel = toDebugLevel(readLeadingNumber(std::string(argv[++i])));
    } else if (strcmp(arg, "-clean") == 0) {
      options->clean = true;
    } else if (strcmp(arg, "-pretend") == 0) {
      options->pretend = true;
    } else if (strcmp(arg, "-group") == 0 && hasValue) {
      options->groupGiven = true;
      options->groupNumber = readLeadingNumber(std::string(argv[++i]));
    } else if (strcmp(arg, "-help") == 0) {
      fputs(kHelp, out);
      options->helpShown = true;
      return false;
    } else {
      fputs("Unknown command (", out);
      fputs(arg, out);
      fputs(") \n", out);
      return false;
    }
  }
  return true;
}

bool isFeedSelected(const std::string& group, const RunOptions& options) {
  // Without -group, every feed runs except one whose group text is exactly "0"; with -group, the
  // group's leading number must equal the given one.
  if (!options.groupGiven) return group != "0";
  return readLeadingNumber(group) == options.groupNumber;
}
