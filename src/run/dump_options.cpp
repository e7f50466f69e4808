/*
 * Reads orvane-dump's arguments from left to right into the DumpOptions defaults, stopping at the
 * first complaint so that only one is printed. A help option ends the parse at once with status 0,
 * ignoring anything after it. The one argument not starting with '-' is the database. -config is
 * accepted without -xmltv and then has no use.
 */
#include "run/dump_options.h"

namespace {

const char kHelp[] =
    "Usage: orvane-dump [-service KEY] [-full] [-xmltv [-config FILE]] [-help] EPG_DB\n"
    "Lists the events of an Enigma EPG database (epg.db) as a readable guide,\n"
    "per service in start order. The database is opened read-only.\n"
    "\n"
    "-service KEY\tShow only the events of this service key.\n"
    "-full\t\tShow the whole long text (normally its first 160 bytes).\n"
    "-xmltv\t\tWrite the events as an XMLTV document (UTF-8, times in UTC).\n"
    "-config FILE\tWith -xmltv: name each channel after its feed in FILE.\n"
    "-help\t\tShow this help.\n"
    "\n"
    "Per event: the start in UTC as the event record holds it, the start as\n"
    "the startTime column holds it (the receiver's clock), the duration, the\n"
    "event id, the name, the short text and the long text.\n"
    "Texts of table 0x05 are read as ISO 8859-1, of table 0x15 as UTF-8, of\n"
    "any other table shown in hex; control bytes are shown as \\n or \\xNN.\n"
    "Exit status: 0 after the listing, 1 when the file is not an EPG database,\n"
    "2 for a wrong command line.\n";

}  // namespace

bool parseDumpArguments(int argc, const char* const* argv, DumpOptions* options, FILE* out,
                        FILE* err, int* exitStatus) {
  *exitStatus = 0;
  std::string complaint;
  // The loop ends once `complaint` is set, so "-x -y" reports only "unknown option -x".
  for (int i = 1; i < argc && complaint.empty(); ++i) {
    std::string arg = argv[i];
    // An argument after a complaint is never reached, so "-x -help" prints the complaint, not the
    // help.
    if (arg == "-help" || arg == "--help" || arg == "-h") {
      fputs(kHelp, out);
      return false;
    } else if (arg == "-service") {
      // The next argument is taken as the key even when it starts with '-': "-service -full" sets
      // the service to "-full".
      if (i + 1 < argc) {
        options->service = argv[++i];
      } else {
        complaint = "-service needs a service key";
      }
    } else if (arg == "-full") {
      // Zero stands for no limit on the long text.
      options->longTextShown = 0;
    } else if (arg == "-xmltv") {
      options->xmltv = true;
    } else if (arg == "-config") {
      if (i + 1 < argc) {
        options->configPath = argv[++i];
      } else {
        complaint = "-config needs a configuration file";
      }
    } else if (!arg.empty() && arg[0] == '-') {
      complaint = "unknown option " + arg;
    } else if (options->databasePath.empty()) {
      options->databasePath = arg;
    } else {
      complaint = "more than one database given";
    }
  }
  if (complaint.empty() && options->databasePath.empty()) complaint = "no database given";
  if (complaint.empty()) return true;
  // Every complaint points to -help, and its status is 2.
  fputs(("orvane-dump: " + complaint + " (orvane-dump -help shows the usage)\n").c_str(), err);
  *exitStatus = 2;
  return false;
}
