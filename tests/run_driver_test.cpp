#include "run/run_driver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// A whole run against files in a temporary directory, with a stand-in for
// wget that records each page address and leaves an empty page. Today's
// date is the box's own: the run's clock is read in UTC unless a test
// pins another zone.
class RunDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pinTimeZone("UTC");
    platform_ = testPlatform(dir_, out_.stream(), err_.stream(), &sleeps_);
    platform_.runProgram = [this](const std::vector<std::string>& argv, unsigned, std::string*) {
      addresses_.push_back(argv.back());
      // An empty page where wget is told to write it.
      for (size_t i = 0; i + 1 < argv.size(); ++i) {
        if (argv[i] == "-O") writeFile(argv[i + 1], "");
      }
      return ChildResult::exited(0);
    };
    setClock(1711893600);  // 2024-03-31 14:00:00 UTC
    writeFile(
        platform_.paths.enigmaConfigPath,
        "s:/enigma/epgSQLiteDir=" + dir_.path() + "//\ns:/elitedvb/timezone=(GMT+01:00) Berlin\n");
  }

  void setClock(time_t now) {
    platform_.currentTime = [now] { return now; };
  }

  int run(std::vector<const char*> args) {
    args.insert(args.begin(), "orvane");
    return runOrvane(static_cast<int>(args.size()), args.data(), platform_);
  }

  void writeFeeds(const std::string& feeds, const std::string& days = "3") {
    writeFile(platform_.paths.feedConfigPath, "<orvane><global><group>1</group><days>" + days +
                                                  "</days><timezone>+01:00</timezone></global>" +
                                                  feeds + "</orvane>");
  }

  std::string output() { return out_.text(); }

  TempDir dir_;
  CapturedStream out_;
  CapturedStream err_;
  std::vector<unsigned> sleeps_;
  std::vector<std::string> addresses_;
  Platform platform_;
  SavedTimeZone savedZone_;
};

TEST_F(RunDriverTest, CompleteRunPrintsSettingsAndFetchesEveryDay) {
  writeFeeds("<feed><name>Alpha</name><skey>1:0:1</skey><url>http://a/(yyyy)-(mm)-(dd)</url></feed>");
  // The stand-in's pages are empty: a complete run whose feed gave nothing.
  EXPECT_EQ(3, run({"-pretend"}));
  EXPECT_EQ(std::vector<std::string>({"http://a/2024-03-31", "http://a/2024-04-01",
                                      "http://a/2024-04-02"}),
            addresses_);
  std::string expectedStart = "Orvane PUBLIC BETA 1.00\n"
                              "Check readme for donate link for further developing..\n\n"
                              "EPG path: " +
                              dir_.path() + "/epg.db\nTimezone: +01:00\n\n";
  EXPECT_EQ(expectedStart, output().substr(0, expectedStart.size()));
  EXPECT_NE(std::string::npos, output().find("Fetch Alpha Date:20240331\n"));
  EXPECT_NE(std::string::npos, output().find("Fetch Alpha Date:20240402\n"));
  // Pretend mode never touches the database, not even to create it.
  EXPECT_FALSE(fileExists(dir_.file("epg.db")));
  EXPECT_FALSE(fileExists(platform_.paths.pageFilePath));
  EXPECT_FALSE(fileExists(platform_.paths.listingFilePath));
}

// The page and listing files left by an earlier run go when a run starts;
// -help, a bad command line and a run that does not start leave them, as
// they may be another run's.
TEST_F(RunDriverTest, StaleTemporaryFilesGoOnlyWhenARunStarts) {
  writeFeeds("<feed><name>A</name><skey>k</skey><url>u</url></feed>", "0");
  struct Case {
    std::vector<const char*> args;
    bool enigmaConfig;
    bool removed;
  } cases[] = {
      {{"-help"}, true, false},
      {{"-bogus"}, true, false},
      {{"-pretend"}, false, false},
      {{"-pretend"}, true, true},
  };
  const std::string enigmaConfig = readFile(platform_.paths.enigmaConfigPath);
  for (const Case& c : cases) {
    std::string label =
        std::string(c.args[0]) + (c.enigmaConfig ? "" : " without Enigma's config");
    writeFile(platform_.paths.pageFilePath, "old page");
    writeFile(platform_.paths.listingFilePath, "old listing");
    if (c.enigmaConfig) {
      writeFile(platform_.paths.enigmaConfigPath, enigmaConfig);
    } else {
      remove(platform_.paths.enigmaConfigPath.c_str());
    }
    run(c.args);
    EXPECT_EQ(!c.removed, fileExists(platform_.paths.pageFilePath)) << label;
    EXPECT_EQ(!c.removed, fileExists(platform_.paths.listingFilePath)) << label;
  }
}

TEST_F(RunDriverTest, DayLoopFollowsTheCalendarAcrossClockChanges) {
  pinTimeZone("Europe/Stockholm");
  struct Case {
    time_t start;
    std::vector<std::string> dates;
  } cases[] = {
      // 2024-10-27 00:30 local; the clocks go back later that night, so the
      // 27th has 25 hours.
      {1729981800, {"20241027", "20241028", "20241029", "20241030"}},
      // 2024-03-30 23:30 local; the clocks go forward in the night, so the
      // 31st has 23 hours.
      {1711837800, {"20240330", "20240331", "20240401", "20240402"}},
  };
  writeFeeds("<feed><name>A</name><skey>k</skey><url>u(yyyy)(mm)(dd)</url></feed>", "4");
  for (const Case& c : cases) {
    addresses_.clear();
    setClock(c.start);
    run({"-pretend"});
    std::vector<std::string> dates;
    for (const std::string& address : addresses_) dates.push_back(address.substr(1));
    EXPECT_EQ(c.dates, dates) << c.start;
  }
}

TEST_F(RunDriverTest, FeedsStartAfreshAndFollowTheSelectionRule) {
  writeFeeds(
      "<feed><name>One</name><skey>k1</skey><url>one/(nr)</url><days>2</days></feed>"
      "<other><name>X</name><skey>x</skey><url>x</url></other>"
      "<feed><name>Skipped</name><skey>k</skey><url>skipped</url><group>0</group></feed>"
      "<feed><name>NoKey</name><url>nokey</url></feed>"
      "<feed><name>Two</name><skey>k2</skey><url>two/(NR)</url></feed>");
  EXPECT_EQ(3, run({"-pretend"}));
  EXPECT_EQ(std::vector<std::string>({"one/0", "one/1", "two/1", "two/2", "two/3"}), addresses_);
  EXPECT_NE(std::string::npos, output().find("Fetch Two Date:20240331\n"));

  addresses_.clear();
  EXPECT_EQ(3, run({"-pretend", "-group", "0"}));
  EXPECT_EQ(std::vector<std::string>({"skipped", "skipped", "skipped"}), addresses_);
}

// A charset or textcoding that is not known is named once, before the
// feed's first fetch, and the feed runs as without it; a feed the run does
// not fetch is not named.
TEST_F(RunDriverTest, UnknownTextSettingsAreNamedAndTheFeedRuns) {
  writeFeeds(
      "<feed><name>One</name><skey>k1</skey><url>one/(nr)</url><days>1</days>"
      "<charset>latin-9x</charset><textcoding>utf-16</textcoding></feed>"
      "<feed><name>Off</name><skey>k2</skey><url>off</url><group>0</group>"
      "<charset>nope</charset></feed>");
  EXPECT_EQ(3, run({"-pretend"}));
  EXPECT_EQ(std::vector<std::string>({"one/0"}), addresses_);
  const std::string text = output();
  const std::string notices =
      "Unknown textcoding 'utf-16' for feed One, texts stored one byte a character\n"
      "Unknown charset 'latin-9x' for feed One, the pages' own charset read\n"
      "Fetch One Date:20240331\n";
  EXPECT_NE(std::string::npos, text.find(notices)) << text;
  EXPECT_EQ(std::string::npos, text.find("'nope'")) << text;
}

TEST_F(RunDriverTest, NoDaysFetchesNothing) {
  for (const char* days : {"0", "none", " "}) {
    addresses_.clear();
    writeFeeds(std::string("<feed><name>A</name><skey>k</skey><url>u</url><days>") + days +
               "</days></feed>");
    // A selected feed without a single programme is a failure of the run.
    EXPECT_EQ(3, run({"-pretend"})) << days;
    EXPECT_TRUE(addresses_.empty()) << days;
  }
}

TEST_F(RunDriverTest, EarlyStopsGiveTheirExitStatus) {
  struct Case {
    const char* label;
    std::string enigmaConfig;
    std::string feedConfig;
    int status;
    const char* message;
  } cases[] = {
      {"no enigma config", "", "", 1, "enigma config file not found\n"},
      {"no feed config", "ok", "", 1, "Missing /var/etc/orvane.xml\n"},
      {"broken feed config", "ok", "<orvane>", 1, "Configfile parse error 1\n"},
      {"foreign root", "ok", "<other/>", 1, "Invalid configfile\n"},
      {"no global", "ok", "<orvane></orvane>", 1, "Config error: Missing global group\n"},
      {"comment only", "ok", "<!-- <orvane/> -->\n", 1, "Configfile parse error 1\n"},
      {"no global days", "ok", "<orvane><global><group>1</group></global></orvane>", 1,
       "Config error: Missing global days\n"},
      {"no global timezone", "ok",
       "<orvane><global><group>1</group><days>3</days></global></orvane>", 1,
       "Config error: Missing global timezone\n"},
  };
  for (const Case& c : cases) {
    remove(platform_.paths.enigmaConfigPath.c_str());
    remove(platform_.paths.feedConfigPath.c_str());
    if (!c.enigmaConfig.empty()) {
      writeFile(platform_.paths.enigmaConfigPath,
                "s:/enigma/epgSQLiteDir=" + dir_.path() + "\ns:/elitedvb/timezone=(GMT)\n");
    }
    if (!c.feedConfig.empty()) writeFile(platform_.paths.feedConfigPath, c.feedConfig);
    CapturedStream out;
    platform_.out = out.stream();
    EXPECT_EQ(c.status, run({"-pretend"})) << c.label;
    std::string text = out.text();
    ASSERT_GE(text.size(), strlen(c.message)) << c.label;
    EXPECT_EQ(c.message, text.substr(text.size() - strlen(c.message))) << c.label;
    EXPECT_TRUE(addresses_.empty()) << c.label;
  }
}

// A zone that cannot be read: in a feed, that feed is reported once and
// skipped before anything is fetched (a feed missing from the guide, so the
// run has failures); in the globals, the run ends as for a missing global
// value. The feeds here give no programme (the fake wget fetches nothing), so
// every run that reaches a feed has failures.
TEST_F(RunDriverTest, UnknownZonesSkipTheFeedOrEndTheRun) {
  struct Case {
    const char* label;
    std::string globals;  // inside <global>, after group and days
    std::string feeds;
    int status;
    std::vector<std::string> addresses;
    const char* message;  // a line of the output
    size_t notices;       // how many "Unknown time zone" lines
  } cases[] = {
      {"feed zone unknown", "<timezone>+01:00</timezone>",
       "<feed><name>SVT1</name><skey>k1</skey><url>svt1/(nr)</url>"
       "<timezone>Europe/Stokholm</timezone></feed>"
       "<feed><name>SVT2</name><skey>k2</skey><url>svt2/(nr)</url>"
       "<timezone>Europe/Stockholm</timezone></feed>",
       3, {"svt2/0", "svt2/1"}, "Unknown time zone 'Europe/Stokholm' for feed SVT1, feed skipped\n",
       1},
      {"feed rule malformed", "<timezone>+01:00</timezone>",
       "<feed><name>A</name><skey>k1</skey><url>a</url><timezone>CET-1CEST,M3</timezone></feed>",
       3, {}, "Unknown time zone 'CET-1CEST,M3' for feed A, feed skipped\n", 1},
      {"feed not selected", "<timezone>+01:00</timezone>",
       "<feed><name>A</name><skey>k1</skey><url>a</url><group>0</group>"
       "<timezone>Nowhere/City</timezone></feed>",
       0, {}, "Timezone: +01:00\n\n", 0},
      {"global zone unknown", "<timezone>Europe/Stokholm</timezone>",
       "<feed><name>A</name><skey>k1</skey><url>a</url><timezone>+01:00</timezone></feed>", 1,
       {}, "Config error: Unknown time zone 'Europe/Stokholm' in global timezone\n", 1},
      {"receiverzone unknown", "<timezone>+01:00</timezone><receiverzone>CEST</receiverzone>",
       "<feed><name>A</name><skey>k1</skey><url>a</url></feed>", 1, {},
       "Config error: Unknown time zone 'CEST' in global receiverzone\n", 1},
      {"global rule", "<timezone>CET-1CEST,M3.5.0,M10.5.0/3</timezone>",
       "<feed><name>A</name><skey>k1</skey><url>a/(nr)</url></feed>", 3, {"a/0", "a/1"},
       "Fetch A Date:20240401\n", 0},
  };
  for (const Case& c : cases) {
    addresses_.clear();
    writeFile(platform_.paths.feedConfigPath, "<orvane><global><group>1</group><days>2</days>" +
                                                  c.globals + "</global>" + c.feeds + "</orvane>");
    CapturedStream out;
    platform_.out = out.stream();
    EXPECT_EQ(c.status, run({"-pretend"})) << c.label;
    EXPECT_EQ(c.addresses, addresses_) << c.label;
    std::string text = out.text();
    EXPECT_NE(std::string::npos, text.find(c.message)) << c.label << "\n" << text;
    size_t notices = 0;
    for (size_t at = text.find("Unknown time zone"); at != std::string::npos;
         at = text.find("Unknown time zone", at + 1)) {
      ++notices;
    }
    EXPECT_EQ(c.notices, notices) << c.label;
  }
}

TEST_F(RunDriverTest, CommandLineGivesItsExitStatus) {
  writeFeeds("<feed><name>A</name><skey>k</skey><url>u</url></feed>", "1");
  struct Case {
    std::vector<const char*> args;
    int status;
    const char* lastLine;
  } cases[] = {
      {{"-help"}, 0, "-group x\tAdd only group x to the database.\n\n"},
      {{"-pretend", "-help", "-bogus"}, 0, "-group x\tAdd only group x to the database.\n\n"},
      {{"-bogus"}, 2, "Unknown command (-bogus) \n"},
      {{"-pretend", "-debug"}, 2, "Unknown command (-debug) \n"},
      {{"-group"}, 2, "Unknown command (-group) \n"},
  };
  for (const Case& c : cases) {
    CapturedStream out;
    platform_.out = out.stream();
    std::string label = c.args.front() + std::string(" ...") + std::to_string(c.args.size());
    EXPECT_EQ(c.status, run(c.args)) << label;
    std::string text = out.text();
    ASSERT_GE(text.size(), strlen(c.lastLine)) << label;
    EXPECT_EQ(c.lastLine, text.substr(text.size() - strlen(c.lastLine))) << label;
    EXPECT_EQ(std::string::npos, text.find("Summary")) << label;
    EXPECT_TRUE(addresses_.empty()) << label;
  }
}

// Every reason for a run to end early is known before anything is changed:
// with -clean too, the database stays byte for byte as it was, the page and
// listing files of another run stay, and nothing is fetched.
TEST_F(RunDriverTest, EarlyEndsLeaveTheGuideAndTheFilesAsFound) {
  const std::string goodFeeds =
      "<orvane><global><group>1</group><days>1</days><timezone>+01:00</timezone></global>"
      "<feed><name>A</name><skey>k</skey><url>u</url></feed></orvane>";
  const time_t set = 1711893600;  // 2024-03-31 14:00:00 UTC
  struct Case {
    const char* label;
    bool enigmaConfig;
    std::string feedConfig;
    time_t clock;
    const char* zone;
    const char* lockPlant;  // "held": another run holds the lock; "directory": one is in its place
    std::string message;    // the run's last line; "PID" stands for the other run's pid
  } cases[] = {
      {"no enigma config", false, goodFeeds, set, "UTC", "", "enigma config file not found\n"},
      {"configuration cut short", true, goodFeeds.substr(0, 60), set, "UTC", "",
       "Configfile parse error 1\n"},
      {"no global days", true,
       "<orvane><global><group>1</group><timezone>+01:00</timezone></global></orvane>", set, "UTC",
       "", "Config error: Missing global days\n"},
      {"unknown global zone", true,
       "<orvane><global><group>1</group><days>1</days><timezone>Europe/Stokholm</timezone>"
       "</global></orvane>",
       set, "UTC", "", "Config error: Unknown time zone 'Europe/Stokholm' in global timezone\n"},
      {"clock of a box just started", true, goodFeeds, 97800, "Europe/Stockholm", "",
       "The clock is not set (1970-01-02 04:10), run not started\n"},
      {"another run", true, goodFeeds, set, "UTC", "held",
       "Another orvane run is in progress (pid PID), not started\n"},
      {"a directory at the lock file", true, goodFeeds, set, "UTC", "directory",
       "Can't use the lock file " + platform_.paths.lockFilePath +
           " (Is a directory), not started\n"},
  };
  const std::string enigmaConfig = readFile(platform_.paths.enigmaConfigPath);
  const std::string databasePath = dir_.file("epg.db");
  ASSERT_EQ("", execSql(databasePath,
                        "CREATE TABLE epgcache (serviceKey TEXT, eventId INTEGER, startTime "
                        "INTEGER, stopTime INTEGER, source INTEGER, eitData BLOB);"
                        "INSERT INTO epgcache VALUES ('k', 1, 0, 60, 0, x'00');"));
  const std::string database = readFile(databasePath);
  for (const Case& c : cases) {
    pinTimeZone(c.zone);
    setClock(c.clock);
    if (c.enigmaConfig) {
      writeFile(platform_.paths.enigmaConfigPath, enigmaConfig);
    } else {
      remove(platform_.paths.enigmaConfigPath.c_str());
    }
    writeFile(platform_.paths.feedConfigPath, c.feedConfig);
    writeFile(platform_.paths.pageFilePath, "the other run's page");
    writeFile(platform_.paths.listingFilePath, "the other run's listing");
    std::unique_ptr<LockHoldingProcess> otherRun;
    std::string message = c.message;
    if (std::string(c.lockPlant) == "held") {
      otherRun.reset(new LockHoldingProcess(platform_.paths.lockFilePath));
      ASSERT_TRUE(otherRun->holds()) << c.label;
      message.replace(message.find("PID"), 3, std::to_string(otherRun->pid()));
    } else if (std::string(c.lockPlant) == "directory") {
      remove(platform_.paths.lockFilePath.c_str());
      ASSERT_EQ(0, mkdir(platform_.paths.lockFilePath.c_str(), 0700)) << c.label;
    }
    CapturedStream out;
    platform_.out = out.stream();
    EXPECT_EQ(1, run({"-clean"})) << c.label;
    std::string text = out.text();
    ASSERT_GE(text.size(), message.size()) << c.label << "\n" << text;
    EXPECT_EQ(message, text.substr(text.size() - message.size())) << c.label;
    EXPECT_EQ(std::string::npos, text.find("Cleaning")) << c.label;
    EXPECT_TRUE(database == readFile(databasePath)) << c.label;
    EXPECT_EQ("the other run's page", readFile(platform_.paths.pageFilePath)) << c.label;
    EXPECT_EQ("the other run's listing", readFile(platform_.paths.listingFilePath)) << c.label;
    EXPECT_TRUE(addresses_.empty()) << c.label;
    rmdir(platform_.paths.lockFilePath.c_str());
  }
}

// A run needs a clock from 2020-01-01 00:00 UTC on; before it the run ends,
// showing the time as the box's clock does, in the local zone.
TEST_F(RunDriverTest, ARunNeedsAClockFrom2020On) {
  writeFeeds("<feed><name>A</name><skey>k</skey><url>u/(yyyy)(mm)(dd)</url></feed>", "1");
  struct Case {
    time_t clock;
    const char* zone;
    const char* shown;  // null: the run starts
  } cases[] = {
      {0, "UTC", "1970-01-01 00:00"},
      {-3600, "UTC", "1969-12-31 23:00"},
      {946684800, "UTC", "2000-01-01 00:00"},
      {97800, "Europe/Stockholm", "1970-01-02 04:10"},
      {1577836799, "UTC", "2019-12-31 23:59"},
      {1577836799, "Europe/Stockholm", "2020-01-01 00:59"},
      {1577836800, "UTC", nullptr},
      {1577836800, "Europe/Stockholm", nullptr},
  };
  for (const Case& c : cases) {
    pinTimeZone(c.zone);
    setClock(c.clock);
    addresses_.clear();
    CapturedStream out;
    platform_.out = out.stream();
    const std::string label = std::to_string(c.clock) + " " + c.zone;
    const int status = run({"-pretend"});
    const std::string text = out.text();
    if (c.shown != nullptr) {
      EXPECT_EQ(1, status) << label;
      EXPECT_NE(std::string::npos,
                text.find("Timezone: +01:00\n\nThe clock is not set (" + std::string(c.shown) +
                          "), run not started\n"))
          << label << "\n" << text;
      EXPECT_TRUE(addresses_.empty()) << label;
    } else {
      EXPECT_EQ(1u, addresses_.size()) << label << "\n" << text;
      EXPECT_EQ(std::string::npos, text.find("The clock is not set")) << label;
    }
  }
}

// -help and a bad command line are not runs: they take no lock, so they
// work while a run is going on; every run, -pretend too, finds the other.
TEST_F(RunDriverTest, OnlyRunsTakeTheLock) {
  writeFeeds("<feed><name>A</name><skey>k</skey><url>u</url></feed>", "1");
  LockHoldingProcess otherRun(platform_.paths.lockFilePath);
  ASSERT_TRUE(otherRun.holds());
  struct Case {
    std::vector<const char*> args;
    int status;
  } cases[] = {
      {{"-help"}, 0},
      {{"-bogus"}, 2},
      {{"-pretend"}, 1},
      {{"-pretend", "-clean"}, 1},
      {{"-debug", "4"}, 1},
  };
  for (const Case& c : cases) {
    CapturedStream out;
    platform_.out = out.stream();
    std::string label = c.args.front() + std::string(" ...") + std::to_string(c.args.size());
    EXPECT_EQ(c.status, run(c.args)) << label;
    EXPECT_EQ(c.status == 1, out.text().find("Another orvane run is in progress (pid " +
                                             std::to_string(otherRun.pid()) + "), not started\n") !=
                                 std::string::npos)
        << label << "\n" << out.text();
  }
  EXPECT_TRUE(addresses_.empty());
  EXPECT_FALSE(fileExists(dir_.file("epg.db")));
  platform_.out = out_.stream();
  otherRun.kill();
  EXPECT_EQ(0, run({"-help"}));
  // The feed's empty page makes it a run with failures, but a run.
  EXPECT_EQ(3, run({"-pretend"}));
}

}  // namespace
