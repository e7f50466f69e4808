/*
 * Table-driven tests give parseDumpArguments argument lists, each with a program name put in
 * front, and check four things: whether it says to go on, the status it sets, the options it fills
 * in, and what it writes to the captured output and error streams. The first table covers paths,
 * -service, -full, -help and bad input. The second covers -xmltv and -config.
 */
#include "run/dump_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

TEST(ParseDumpArguments, CommandLines) {
  struct Case {
    std::vector<const char*> args;
    bool goesOn;
    int exitStatus;
    const char* path;
    const char* service;
    // The -full case expects 0 here, and every other case that goes on expects 160.
    size_t shown;
  } cases[] = {
      {{"epg.db"}, true, 0, "epg.db", "", 160},
      {{"-service", "1:0:1", "-full", "epg.db"}, true, 0, "epg.db", "1:0:1", 0},
      {{"-help"}, false, 0, "", "", 160},
      {{}, false, 2, "", "", 160},
      {{"-service"}, false, 2, "", "", 160},
      {{"-bogus", "epg.db"}, false, 2, "", "", 160},
      {{"a.db", "b.db"}, false, 2, "a.db", "", 160},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = c.args;
    argv.insert(argv.begin(), "orvane-dump");
    std::string label = std::to_string(c.args.size()) + " args" +
                        (c.args.empty() ? "" : std::string(", first ") + c.args[0]);
    CapturedStream out, err;
    DumpOptions options;
    // Starting at -1 makes a call that never sets the status fail the status check.
    int status = -1;
    EXPECT_EQ(c.goesOn, parseDumpArguments(static_cast<int>(argv.size()), argv.data(), &options,
                                           out.stream(), err.stream(), &status))
        << label;
    EXPECT_EQ(c.exitStatus, status) << label;
    if (c.goesOn) {
      EXPECT_EQ(c.path, options.databasePath) << label;
      EXPECT_EQ(c.service, options.service) << label;
      EXPECT_EQ(c.shown, options.longTextShown) << label;
    }
    // Error text must appear exactly when the status is 2.
    EXPECT_EQ(c.exitStatus == 2, !err.text().empty()) << label;
    // Only a lone -help prints usage, and the usage must open the output.
    EXPECT_EQ(c.args.size() == 1 && std::string(c.args[0]) == "-help",
              out.text().find("Usage: orvane-dump") == 0)
        << label;
  }
}

TEST(ParseDumpArguments, XmltvCommandLines) {
  struct Case {
    std::vector<const char*> args;
    bool goesOn;
    bool xmltv;
    const char* config;
  } cases[] = {
      {{"-xmltv", "epg.db"}, true, true, ""},
      {{"-xmltv", "-config", "orvane.xml", "-service", "1:0:1", "epg.db"}, true, true, "orvane.xml"},
      {{"epg.db"}, true, false, ""},
      {{"-xmltv", "epg.db", "-config"}, false, true, ""},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = c.args;
    argv.insert(argv.begin(), "orvane-dump");
    // Unlike the first table, each case here has at least one argument, so args[0] exists.
    std::string label = std::to_string(c.args.size()) + " args, first " + c.args[0];
    CapturedStream out, err;
    DumpOptions options;
    int status = -1;
    EXPECT_EQ(c.goesOn, parseDumpArguments(static_cast<int>(argv.size()), argv.data(), &options,
                                           out.stream(), err.stream(), &status))
        << label;
    // Options are checked even for the failing case: -xmltv is already set when -config is found
    // to lack its value.
    EXPECT_EQ(c.goesOn ? 0 : 2, status) << label;
    EXPECT_EQ(c.xmltv, options.xmltv) << label;
    EXPECT_EQ(c.config, options.configPath) << label;
  }
}

}  // namespace
