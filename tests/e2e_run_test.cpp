// Whole runs of the orvane binary, each in a private mount namespace laid out
// like a receiver, against the local guide site.
#include <gtest/gtest.h>

#include <algorithm>
#include <sqlite3.h>
#include <time.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "epgdb/event_dump.h"
#include "test_support.h"

namespace {

const char kBanner[] =
    "Orvane PUBLIC BETA 1.00\n"
    "Check readme for donate link for further developing..\n\n";
const char kHelp[] =
    "Help menu\n"
    "-debug x\tSet debug msg level (0-4).\n"
    "-clean\t\tRemove all element in the database before adding new.\n"
    "-pretend\tPretend adding to the database.\n"
    "-group x\tAdd only group x to the database.\n"
    "\n";
const char kPaths[] = "EPG path: /var/epgdb/epg.db\nTimezone: +01:00\n\n";
const char kNewSchema[] = "Adding table structure to the database.\n";

const char kServiceAlone[] = "1:0:1:3F1:3F4:1:C00000:0:0:0";
const char kServiceJoined[] = "1:0:1:7E5:7E6:1:C00000:0:0:0";


class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!sandboxAvailable(&why)) GTEST_SKIP() << why;
  }
};

class EndToEndWithSite : public EndToEnd {
 protected:
  void SetUp() override {
    std::string why;
    if (!siteRunsAvailable(&why)) GTEST_SKIP() << why;
    ASSERT_TRUE(site.start(&why)) << why;
  }

  // A two-feed configuration: a clock-alone page in the global zone +01:00
  // and a joined-clock page in +02:00, between a feed of group 0 (never run
  // without -group) and an element that is no feed.
  std::string twoFeedConfig(const std::string& days) const {
    return configXml(days,
                     feedXml("SVT1", kServiceAlone, site.url("/guide/alone/svt1/(yyyy)-(mm)-(dd)")) +
                         feedXml("Vilande", "1:0:1:1:1:1:C00000:0:0:0",
                                 site.url("/guide/alone/vilande/(yyyy)(mm)(dd)"),
                                 "    <group>0</group>\n") +
                         "  <comment>not a feed</comment>\n" +
                         feedXml("TV4", kServiceJoined,
                                 site.url("/guide/joined/tv4/(yyyy)/(mm)/(dd)?dag=(nr)&amp;x=1"),
                                 "    <timezone>+02:00</timezone>\n"));
  }

  SandboxCase sandbox;
  GuideSite site;
};

TEST_F(EndToEnd, SandboxShowsOnlyTheCaseFiles) {
  SandboxCase sandbox;
  sandbox.writeFeedConfig("<orvane/>\n");
  sandbox.writeEnigmaConfig("s:/enigma/epgSQLiteDir=/var/epgdb\n");
  RunResult run = runInSandbox(
      sandbox, {"sh", "-c",
                "cat /var/etc/orvane.xml /var/tuxbox/config/enigma/config; ls /var;"
                " echo page > /tmp/1.epg; echo db > /var/epgdb/epg.db; echo $TZ; echo fel >&2; exit 7"});
  EXPECT_EQ(7, run.status);
  EXPECT_EQ("<orvane/>\ns:/enigma/epgSQLiteDir=/var/epgdb\nepgdb\netc\norvane-sandbox\ntuxbox\nUTC\n",
            run.out);
  EXPECT_EQ("fel\n", run.err);
  EXPECT_EQ("page\n", readFile(sandbox.dir("tmp/1.epg")));
  EXPECT_EQ("db\n", readFile(sandbox.databaseFile()));

  // With a size, /tmp is a small tmpfs of its own: a full disk for the run.
  sandbox.tmpSize = "64k";
  RunResult full = runInSandbox(
      sandbox, {"sh", "-c", "head -c 200000 /dev/zero > /tmp/big || echo full; ls /tmp"});
  EXPECT_EQ("full\nbig\n", full.out);
  EXPECT_FALSE(fileExists(sandbox.dir("tmp/big")));
}

struct RunCase {
  const char* label;
  const char* enigmaText;  // null: no Enigma configuration at all
  const char* feedText;    // null: no orvane.xml
  std::vector<std::string> args;
  std::string out;
  int status;
  bool databaseCreated;
  bool started = false;  // got past every check and opened the database: stale temporary
                         // files went
};

void checkRuns(const RunCase* cases, size_t count) {
  for (const RunCase* c = cases; c != cases + count; ++c) {
    SandboxCase sandbox;
    if (c->enigmaText) sandbox.writeEnigmaConfig(c->enigmaText);
    if (c->feedText) sandbox.writeFeedConfig(c->feedText);
    // Stale temporary files of an earlier run go once the run has got past
    // its checks; until then they may be another run's, and stay.
    writeFile(sandbox.dir("tmp/1.epg"), "old page");
    writeFile(sandbox.dir("tmp/2.epg"), "20240101060000\nOld\nOld.\n");
    RunResult run = runOrvaneInSandbox(sandbox, c->args);
    EXPECT_EQ(c->status, run.status) << c->label;
    EXPECT_EQ(c->out, run.out) << c->label;
    EXPECT_EQ("", run.err) << c->label;
    EXPECT_NE(c->started, fileExists(sandbox.dir("tmp/1.epg"))) << c->label;
    EXPECT_NE(c->started, fileExists(sandbox.dir("tmp/2.epg"))) << c->label;
    EXPECT_EQ(c->databaseCreated, fileExists(sandbox.databaseFile())) << c->label;
  }
}

TEST_F(EndToEnd, CommandLineStops) {
  const std::string enigma = enigmaConfigText();
  const RunCase cases[] = {
      // The help needs no Enigma configuration: it is not read.
      {"help", nullptr, nullptr, {"-help"}, std::string(kBanner) + kHelp, 0, false},
      {"help after options", nullptr, nullptr, {"-clean", "-help", "-bogus"},
       std::string(kBanner) + kHelp, 0, false},
      {"unknown argument", enigma.c_str(), nullptr, {"-debug", "1", "-bogus"},
       std::string(kBanner) + "Unknown command (-bogus) \n", 2, false},
      {"letter case", enigma.c_str(), nullptr, {"-Help"},
       std::string(kBanner) + "Unknown command (-Help) \n", 2, false},
      {"-debug without a value", enigma.c_str(), nullptr, {"-pretend", "-debug"},
       std::string(kBanner) + "Unknown command (-debug) \n", 2, false},
      {"-group without a value", enigma.c_str(), nullptr, {"-group"},
       std::string(kBanner) + "Unknown command (-group) \n", 2, false},
  };
  checkRuns(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(EndToEnd, SettingsAndConfigurationStops) {
  const std::string enigma = enigmaConfigText();
  const std::string quietConfig =
      "<orvane>\n  <global>\n    <group>1</group>\n    <days>1</days>\n"
      "    <timezone>+01:00</timezone>\n  </global>\n"
      "  <feed><name>Vila</name><skey>1:0:1</skey><url>http://127.0.0.1:9/</url>"
      "<group>0</group></feed>\n  <extra>x</extra>\n</orvane>\n";
  const RunCase cases[] = {
      {"no Enigma config", nullptr, nullptr, {}, std::string(kBanner) + "enigma config file not found\n",
       1, false},
      {"no database key", "s:/elitedvb/timezone=(GMT+01:00) Stockholm\n", nullptr, {},
       std::string(kBanner) + "\nepg.db path not found\n", 1, false},
      {"no usable time zone", "s:/enigma/epgSQLiteDir=/var/epgdb\ns:/elitedvb/timezone=(GMT+1:00) x\n",
       nullptr, {}, std::string(kBanner) + "\nTimezone not found\n", 1, false},
      // The configuration is read before the database is opened: a run that
      // ends for it leaves no database behind.
      {"no orvane.xml", enigma.c_str(), nullptr, {},
       std::string(kBanner) + kPaths + "Missing /var/etc/orvane.xml\n", 1, false},
      {"unparsable orvane.xml", enigma.c_str(), "<orvane><global>", {"-pretend"},
       std::string(kBanner) + kPaths + "Configfile parse error 1\n", 1, false},
      {"foreign root", enigma.c_str(), "<Orvane><global/></Orvane>", {"-pretend"},
       std::string(kBanner) + kPaths + "Invalid configfile\n", 1, false},
      {"no global element", enigma.c_str(), "<orvane><feed><name>A</name></feed></orvane>", {},
       std::string(kBanner) + kPaths + "Config error: Missing global group\n", 1, false},
      {"no global time zone", enigma.c_str(),
       "<orvane><global><group>1</group><days>2</days><timezone></timezone></global></orvane>",
       {"-pretend"}, std::string(kBanner) + kPaths + "Config error: Missing global timezone\n", 1, false},
      {"database directory missing",
       "s:/enigma/epgSQLiteDir=/var/epgdb/nowhere/\ns:/elitedvb/timezone=(GMT+01:00) Stockholm\n",
       quietConfig.c_str(), {},
       std::string(kBanner) + "EPG path: /var/epgdb/nowhere/epg.db\nTimezone: +01:00\n\n" +
           "Can't open database: unable to open database file\n",
       1, false},
      // Only a feed of group 0 and an element that is no feed: nothing is
      // fetched, and the run ends as complete with an empty summary.
      {"complete run", enigma.c_str(), quietConfig.c_str(), {},
       std::string(kBanner) + kPaths + kNewSchema + summaryHeader(), 0, true, true},
      {"complete run, pretend and clean", enigma.c_str(), quietConfig.c_str(), {"-pretend", "-clean"},
       std::string(kBanner) + kPaths + summaryHeader(), 0, false, true},
  };
  checkRuns(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(EndToEndWithSite, PageAddressesReachTheSiteAsWritten) {
  sandbox.writeEnigmaConfig(enigmaConfigText());
  // Placeholders, a plain "&" and a written "&amp;" in one template; in the
  // other, characters that a shell would act on.
  std::string dated = "/echo/(nr)-(NR)/(yyyy)/(mm)/(dd)/(NR)?d=(yyyy)(mm)(dd)&x=1&amp;y=2";
  std::string shell = "/echo/shell?home=$HOME&cmd=`id`&q=\"x\"&t=$(true)";
  sandbox.writeFeedConfig(configXml("3", feedXml("Datum", kServiceAlone, site.url(dated)) +
                                             feedXml("Skal", kServiceJoined, site.url(shell),
                                                     "    <days>1</days>\n")));
  RunResult run = runOrvaneInSandbox(sandbox, {"-pretend", "-debug", "1"});
  // The echo pages hold no programme: a run with failures.
  EXPECT_EQ(3, run.status) << run.out << run.err;
  std::vector<std::string> dates = fetchDates(run.out, "Datum");
  ASSERT_EQ(3u, dates.size()) << run.out;

  std::vector<std::string> expected;
  for (size_t day = 0; day < dates.size(); ++day) {
    const std::string& d = dates[day];
    std::string y = d.substr(0, 4), m = d.substr(4, 2), dd = d.substr(6, 2);
    std::string address = "/echo/" + std::to_string(day) + "-" + std::to_string(day + 1) + "/" + y +
                          "/" + m + "/" + dd + "/" + std::to_string(day + 1) + "?d=" + d +
                          "&x=1&amp;y=2";
    expected.push_back(address);
    EXPECT_NE(std::string::npos, run.out.find("Webpage: " + site.url(address) + "\n")) << address;
  }
  // The backquotes and double quotes reach wget as %60 and %22, encoded by
  // orvane, so that GNU wget and BusyBox's wget send the same request;
  // nothing else is changed, nothing is run.
  expected.push_back("/echo/shell?home=$HOME&cmd=%60id%60&q=%22x%22&t=$(true)");
  EXPECT_NE(std::string::npos, run.out.find("Webpage: " + site.url(shell) + "\n")) << run.out;
  // Downloads made at once reach the site in any order.
  std::vector<std::string> requests = site.requests();
  std::sort(expected.begin(), expected.end());
  std::sort(requests.begin(), requests.end());
  EXPECT_EQ(expected, requests);
  EXPECT_EQ(0u, countOf(run.out, "Try one more time..."));
}

TEST_F(EndToEndWithSite, MissingPageIsTriedTwiceThenReported) {
  sandbox.writeEnigmaConfig(enigmaConfigText());
  // A wget that reaches nothing and leaves no file behind (the real one
  // leaves an empty file when the connection is refused).
  sandbox.writeStandIn("wget",
                       "#!/bin/sh\n"
                       "for arg in \"$@\"; do printf '%s\\n' \"$arg\" >> /tmp/wget-calls; done\n"
                       "echo '== end of call' >> /tmp/wget-calls\n"
                       "exit 4\n");
  std::string address = "http://127.0.0.1:9/tabla?dag=(nr)";
  // One download after another, so that the calls are the run's attempts in
  // turn (downloads made ahead: EndToEndDownloads).
  std::string config = configXml("2", feedXml("Borta", kServiceAlone, address));
  config.replace(config.find("<global>"), 8, "<global><downloads>1</downloads>");
  sandbox.writeFeedConfig(config);
  RunResult run = runOrvaneInSandbox(sandbox, {"-pretend"});
  EXPECT_EQ(3, run.status);
  std::vector<std::string> dates = fetchDates(run.out, "Borta");
  ASSERT_EQ(2u, dates.size()) << run.out;
  std::string days;
  for (const std::string& date : dates) {
    days += "Try one more time...\nFetch Borta Date:" + date + "\nMissing 1.epg file\n";
  }
  EXPECT_EQ(std::string(kBanner) + kPaths + days + "Adding data to the database\n" +
                summaryHeader(5) + summaryLine("Borta", 5, "0/2", 0, 0, 0, 0, 0) +
                "Borta: not downloaded " + dates[0] + " " + dates[1] + "\n" +
                "Borta: download failed: wget exit status 4: network failure: no such host, no "
                "connection, or no TLS handshake\n",
            run.out);
  EXPECT_EQ("", run.err);

  // Two attempts a day, each with the day's address as one argument and the
  // page file as the output.
  std::string calls = readFile(sandbox.dir("tmp/wget-calls"));
  EXPECT_EQ(4u, countOf(calls, "== end of call\n")) << calls;
  EXPECT_EQ(2u, countOf(calls, "\nhttp://127.0.0.1:9/tabla?dag=0\n")) << calls;
  EXPECT_EQ(2u, countOf(calls, "\nhttp://127.0.0.1:9/tabla?dag=1\n")) << calls;
  EXPECT_EQ(4u, countOf(calls, "\n-O\n/tmp/orvane.")) << calls;
  EXPECT_EQ(4u, countOf(calls, "/1.epg\n")) << calls;
}

TEST_F(EndToEndWithSite, ListingFileHoldsEveryDayOfBothLayouts) {
  sandbox.writeEnigmaConfig(enigmaConfigText());
  // A wget that first keeps a copy of the listing file as the days before
  // left it, then downloads for real.
  std::string wget = findOnPath("wget");
  sandbox.writeStandIn("wget",
                       "#!/bin/sh\n"
                       "n=$(( $(cat /tmp/wget-count 2>/dev/null || echo 0) + 1 ))\n"
                       "echo $n > /tmp/wget-count\n"
                       "[ -f /tmp/2.epg ] && cp /tmp/2.epg /tmp/listing-before-$n\n"
                       "exec " + wget + " \"$@\"\n");
  // One download after another: each call sees the listing of the days
  // scraped before it.
  std::string config = twoFeedConfig("3");
  config.replace(config.find("<global>"), 8, "<global><downloads>1</downloads>");
  sandbox.writeFeedConfig(config);
  RunResult run = runOrvaneInSandbox(sandbox, {"-pretend", "-debug", "1"});
  EXPECT_EQ(0, run.status) << run.err;
  std::vector<std::string> dates = fetchDates(run.out, "SVT1");
  ASSERT_EQ(3u, dates.size()) << run.out;
  ASSERT_EQ(dates, fetchDates(run.out, "TV4"));

  struct Case {
    int call;  // the download before which the copy was made
    const char* layout;
    const char* channel;
    size_t days;  // days scraped by then
  } cases[] = {{2, "alone", "svt1", 1}, {3, "alone", "svt1", 2}, {5, "joined", "tv4", 1},
               {6, "joined", "tv4", 2}};
  for (const Case& c : cases) {
    std::vector<std::string> scraped(dates.begin(), dates.begin() + c.days);
    std::string want = expectedListing(c.layout, c.channel, scraped);
    ASSERT_FALSE(want.empty()) << c.layout;
    std::string got = readFile(sandbox.dir("tmp/listing-before-" + std::to_string(c.call)));
    EXPECT_EQ(want, got) << c.layout << " after " << c.days << " days";
  }
  // Each feed's listing starts empty, and none is left behind.
  EXPECT_FALSE(fileExists(sandbox.dir("tmp/listing-before-1")));
  EXPECT_FALSE(fileExists(sandbox.dir("tmp/listing-before-4")));
  EXPECT_FALSE(fileExists(sandbox.dir("tmp/2.epg")));
  EXPECT_FALSE(fileExists(sandbox.dir("tmp/1.epg")));

  // At debug level 1 every time line written is echoed, the last day's too,
  // and the date list entries of the pages are passed over.
  std::string echoed;
  for (size_t at = 0; at < run.out.size();) {
    size_t end = run.out.find('\n', at);
    std::string line = run.out.substr(at, end - at);
    if (line.size() == 14 && line.find_first_not_of("0123456789") == std::string::npos) {
      echoed += line + "\n";
    }
    at = end == std::string::npos ? run.out.size() : end + 1;
  }
  std::string timeLines;
  for (const char* layout : {"alone", "joined"}) {
    std::string listing = expectedListing(layout, layout[0] == 'a' ? "svt1" : "tv4", dates);
    for (size_t at = 0; at < listing.size();) {
      size_t end = listing.find('\n', at);
      std::string line = listing.substr(at, end - at);
      if (line.size() == 14 && line.find_first_not_of("0123456789") == std::string::npos) {
        timeLines += line + "\n";
      }
      at = end == std::string::npos ? listing.size() : end + 1;
    }
  }
  EXPECT_EQ(timeLines, echoed);
  EXPECT_EQ(2u * 3u * 7u, countOf(run.out, "Form date ignored\n"));
  EXPECT_EQ(2u, countOf(run.out, "Adding data to the database\n"));
  EXPECT_EQ(0u, countOf(run.out, "Vilande"));
}

TEST_F(EndToEndWithSite, DatabaseHoldsEveryProgrammeOfBothLayouts) {
  sandbox.writeEnigmaConfig(enigmaConfigText());
  sandbox.writeFeedConfig(twoFeedConfig("2"));
  RunResult run = runOrvaneInSandbox(sandbox, {});
  EXPECT_EQ(0, run.status) << run.out;
  EXPECT_EQ("", run.err);
  std::vector<std::string> dates = fetchDates(run.out, "SVT1");
  ASSERT_EQ(2u, dates.size()) << run.out;
  std::string fetches;
  for (const char* feed : {"SVT1", "TV4"}) {
    for (const std::string& date : dates) fetches += std::string("Fetch ") + feed + " Date:" + date + "\n";
    fetches += "Adding data to the database\n";
  }
  const long svt1 = static_cast<long>(expectedEvents("alone", "svt1", dates).size());
  const long tv4 = static_cast<long>(expectedEvents("joined", "tv4", dates).size());
  EXPECT_EQ(std::string(kBanner) + kPaths + kNewSchema + fetches + summaryHeader() +
                summaryLine("SVT1", 4, "2/2", svt1, svt1, 0, 0, 0) +
                summaryLine("TV4", 4, "2/2", tv4, tv4, 0, 0, 0),
            run.out);

  // The new file got the schema, written as these statements say.
  std::string path = sandbox.databaseFile();
  EXPECT_EQ(std::vector<std::string>({
                "index|CREATE INDEX serviceKey ON epgcache ( serviceKey )",
                "index|CREATE INDEX source ON epgcache ( source )",
                "index|CREATE INDEX stopTime ON epgcache ( stopTime )",
                "index|CREATE UNIQUE INDEX property ON settings ( property )",
                "index|CREATE UNIQUE INDEX servicesKey ON services ( serviceKey )",
                "index|CREATE UNIQUE INDEX unEvent on epgcache ( serviceKey, eventId )",
                "index|CREATE UNIQUE INDEX unTime on epgcache ( serviceKey, startTime )",
                "table|CREATE TABLE epgcache (serviceKey TEXT, eventId INTEGER, startTime INTEGER, "
                "stopTime INTEGER, source INTEGER, eitData BLOB)",
                "table|CREATE TABLE services (serviceKey TEXT, name TEXT, provider TEXT)",
                "table|CREATE TABLE settings (property TEXT, value TEXT)",
            }),
            queryPairs(path, "SELECT type, sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY type, sql", "|"));
  EXPECT_EQ(std::vector<std::string>({"dbVersion=2"}),
            queryPairs(path, "SELECT property, value FROM settings", "="));
  EXPECT_TRUE(queryPairs(path, "SELECT serviceKey, name FROM services", "=").empty());

  std::vector<StoredRow> rows = readRows(path);
  expectStored(rows, kServiceAlone, expectedEvents("alone", "svt1", dates), 60, 60);
  expectStored(rows, kServiceJoined, expectedEvents("joined", "tv4", dates), 120, 60);
  EXPECT_EQ(expectedEvents("alone", "svt1", dates).size() + expectedEvents("joined", "tv4", dates).size(),
            rows.size());
}

TEST_F(EndToEndWithSite, HandWrittenPageLandsAsTheseRows) {
  sandbox.writeEnigmaConfig(enigmaConfigText());
  sandbox.writeFeedConfig(configXml("1", feedXml("Tre", kServiceAlone, site.url("/fixture/kanal-tre.html"))));
  RunResult run = runOrvaneInSandbox(sandbox, {"-debug", "1"});
  EXPECT_EQ(0, run.status) << run.out;
  std::vector<std::string> dates = fetchDates(run.out, "Tre");
  ASSERT_EQ(1u, dates.size()) << run.out;
  const std::string d = dates[0];
  time_t following = static_cast<time_t>(utcSeconds(d + "0000") + 86400);
  struct tm nextDay;
  gmtime_r(&following, &nextDay);
  char next[16];
  strftime(next, sizeof(next), "%Y%m%d", &nextDay);
  EXPECT_EQ(2u, countOf(run.out, "Form date ignored\n"));
  // The page's last programme has no stop and is not stored.
  std::vector<ExpectedEvent> expected = {
      {d + "180000", d + "193000", "Nyheter & v\xe4" "der", "Senaste nytt.", "Med \"sporten\"."},
      {d + "193000", d + "210000", "Kv\xe4lls\xf6ppet", "", "No data"},
      {d + "210000", d + "234500", "Film: \xc4ngel", "Amerikansk film-1999.", "Regi: Ingen."},
      {d + "234500", std::string(next) + "003000", "Nattnytt", "Kort.", ""},
  };
  expectStored(readRows(sandbox.databaseFile()), kServiceAlone, expected, 60, 60);
}

// One page stored in each coding and read back with orvane-dump: the
// default coding keeps one byte a character (marked letters as their base
// letter, other scripts as '?'), the UTF-8 coding every script exactly.
TEST_F(EndToEndWithSite, TextsInBothCodingsReadBackThroughTheDump) {
  const char kPlain[] = "1:0:1:5A1:3F4:1:C00000:0:0:0";
  const char kUtf8[] = "1:0:1:5A2:3F4:1:C00000:0:0:0";
  sandbox.writeEnigmaConfig(enigmaConfigText());
  sandbox.writeFeedConfig(configXml(
      "1", feedXml("Plain", kPlain, site.url("/fixture/texts.html")) +
               feedXml("Utf8", kUtf8, site.url("/fixture/texts.html"), "<textcoding>utf-8</textcoding>")));
  RunResult run = runOrvaneInSandbox(sandbox, {});
  ASSERT_EQ(0, run.status) << run.out;
  std::vector<StoredRow> rows = readRows(sandbox.databaseFile());
  ASSERT_EQ(6u, rows.size()) << run.out;
  for (const StoredRow& row : rows) {
    EXPECT_EQ("", checkRecord(row.eitData).problem) << row.serviceKey;
    EXPECT_EQ(row.serviceKey == kUtf8 ? 0x15 : 0x05, static_cast<unsigned char>(row.eitData[18]))
        << row.serviceKey;
  }
  struct Case {
    const char* service;
    const char* lines;  // what the dump shows of the service's three events
  } cases[] = {
      {kPlain,
       "    name:  Zalgirio pergale\n"
       "    short: Krepsinis - finalas... Tiesiogiai.\n"
       "    long:  \n"
       "    facts: swe | no genre | no age rating\n"
       "    name:  ????????\n"
       "    short: ???????? ??????.\n"
       "    long:  \n"
       "    facts: swe | no genre | no age rating\n"
       "    name:  ???????\n"
       "    short: Let's go now.\n"
       "    long:  Caf\xC3\xA9 \xC2\xABTallinn\xC2\xBB.\n"
       "    facts: swe | no genre | no age rating\n"},
      {kUtf8,
       "    name:  \xC5\xBD" "algirio pergal\xC4\x97\n"
       "    short: Krep\xC5\xA1inis \xE2\x80\x93 finalas\xE2\x80\xA6 Tiesiogiai.\n"
       "    long:  \n"
       "    facts: swe | no genre | no age rating\n"
       "    name:  \xCE\x95\xCE\xB9\xCE\xB4\xCE\xAE\xCF\x83\xCE\xB5\xCE\xB9\xCF\x82\n"
       "    short: \xCE\x9A\xCE\xB5\xCE\xBD\xCF\x84\xCF\x81\xCE\xB9\xCE\xBA\xCF\x8C "
       "\xCE\xB4\xCE\xB5\xCE\xBB\xCF\x84\xCE\xAF\xCE\xBF.\n"
       "    long:  \n"
       "    facts: swe | no genre | no age rating\n"
       "    name:  \xD0\x9D\xD0\xBE\xD0\xB2\xD0\xBE\xD1\x81\xD1\x82\xD0\xB8\n"
       "    short: Let\xE2\x80\x99s go now.\n"
       "    long:  Caf\xC3\xA9 \xC2\xABTallinn\xC2\xBB.\n"
       "    facts: swe | no genre | no age rating\n"},
  };
  for (const Case& c : cases) {
    RunResult dump = runProgram({ORVANE_DUMP_BINARY, "-service", c.service, sandbox.databaseFile()});
    EXPECT_EQ(0, dump.status) << dump.err;
    std::string texts;
    for (size_t at = 0, end; (end = dump.out.find('\n', at)) != std::string::npos; at = end + 1) {
      if (dump.out.compare(at, 4, "    ") == 0) texts += dump.out.substr(at, end + 1 - at);
    }
    EXPECT_EQ(c.lines, texts) << dump.out;
  }
}

TEST_F(EndToEndWithSite, RerunAddsNothingAndCleanStartsOver) {
  sandbox.writeEnigmaConfig(enigmaConfigText());
  sandbox.writeFeedConfig(twoFeedConfig("1"));
  std::string path = sandbox.databaseFile();
  RunResult first = runOrvaneInSandbox(sandbox, {});
  ASSERT_EQ(0, first.status) << first.out;
  std::vector<std::string> dates = fetchDates(first.out, "SVT1");
  ASSERT_EQ(1u, dates.size());
  std::vector<StoredRow> before = readRows(path);
  ASSERT_FALSE(before.empty());

  RunResult again = runOrvaneInSandbox(sandbox, {"-debug", "2"});
  EXPECT_EQ(0, again.status);
  EXPECT_EQ(0u, countOf(again.out, kNewSchema));
  std::vector<StoredRow> after = readRows(path);
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(before[i].eventId, after[i].eventId) << i;
    EXPECT_EQ(hexBytes(before[i].eitData), hexBytes(after[i].eitData)) << i;
  }
  EXPECT_EQ(before.size(), countOf(again.out, "--the data allready exist in the database--\n"));

  ASSERT_EQ("", execSql(path,
          "INSERT INTO epgcache VALUES ('stale', 1, 0, 60, 0, x'00');"
          "INSERT INTO services VALUES ('stale', 'Gammal', 'Ingen');"
          "INSERT INTO settings VALUES ('other', 'x');"));
  RunResult clean = runOrvaneInSandbox(sandbox, {"-clean"});
  EXPECT_EQ(0, clean.status);
  EXPECT_EQ(std::string(kBanner) + kPaths + "Cleaning the database.\n" + kNewSchema,
            clean.out.substr(0, clean.out.find("Fetch ")));
  EXPECT_EQ("", clean.err);
  std::vector<StoredRow> cleaned = readRows(path);
  EXPECT_EQ(before.size(), cleaned.size());
  for (const StoredRow& row : cleaned) EXPECT_NE("stale", row.serviceKey);
  EXPECT_TRUE(queryPairs(path, "SELECT serviceKey, name FROM services", "=").empty());
  EXPECT_EQ(std::vector<std::string>({"dbVersion=2"}),
            queryPairs(path, "SELECT property, value FROM settings", "="));
  expectStored(cleaned, kServiceAlone, expectedEvents("alone", "svt1", dates), 60, 60);
  expectStored(cleaned, kServiceJoined, expectedEvents("joined", "tv4", dates), 120, 60);
}

TEST_F(EndToEndWithSite, PretendWritesNothing) {
  sandbox.writeEnigmaConfig(enigmaConfigText());
  sandbox.writeFeedConfig(twoFeedConfig("1"));
  RunResult fresh = runOrvaneInSandbox(sandbox, {"-pretend", "-clean"});
  EXPECT_EQ(0, fresh.status);
  EXPECT_EQ(2u, countOf(fresh.out, "Adding data to the database\n"));
  EXPECT_EQ(0u, countOf(fresh.out, "database."));  // neither cleaning nor schema
  EXPECT_FALSE(fileExists(sandbox.databaseFile()));
  RunResult list = runProgram({"ls", "-A", sandbox.dir("db")});
  EXPECT_EQ("", list.out);

  RunResult real = runOrvaneInSandbox(sandbox, {});
  ASSERT_EQ(0, real.status);
  std::string bytes = readFile(sandbox.databaseFile());
  ASSERT_FALSE(bytes.empty());
  RunResult pretend = runOrvaneInSandbox(sandbox, {"-pretend", "-clean", "-debug", "4"});
  EXPECT_EQ(0, pretend.status);
  EXPECT_EQ(0u, countOf(pretend.out, "SELECT")) << pretend.out;
  EXPECT_EQ(bytes, readFile(sandbox.databaseFile()));
}

// A database file without table epgcache (a zero-byte file left by a run
// killed between the open and the schema, or one another program made) gets
// the schema as a new file does, and the run stores the guide.
TEST_F(EndToEndWithSite, DatabaseWithoutTheEventTableGetsTheSchemaAndTheGuide) {
  struct Case {
    const char* label;
    const char* sql;  // made on the file before the run; null: a zero-byte file
  } cases[] = {
      {"zero-byte file", nullptr},
      {"another program's table", "CREATE TABLE other (x TEXT); INSERT INTO other VALUES ('kept');"},
  };
  for (const Case& c : cases) {
    SandboxCase box;
    box.writeEnigmaConfig(enigmaConfigText());
    box.writeFeedConfig(configXml("1", feedXml("SVT1", kServiceAlone,
                                               site.url("/guide/alone/svt1/(yyyy)(mm)(dd)"))));
    writeFile(box.databaseFile(), "");
    if (c.sql != nullptr) {
      ASSERT_EQ("", execSql(box.databaseFile(), c.sql)) << c.label;
    }
    RunResult run = runOrvaneInSandbox(box, {});
    EXPECT_EQ(0, run.status) << c.label << "\n" << run.out;
    EXPECT_EQ("", run.err) << c.label;
    std::vector<std::string> dates = fetchDates(run.out, "SVT1");
    ASSERT_EQ(1u, dates.size()) << run.out;
    std::vector<ExpectedEvent> events = expectedEvents("alone", "svt1", dates);
    ASSERT_FALSE(events.empty());
    const long count = static_cast<long>(events.size());
    EXPECT_EQ(std::string(kBanner) + kPaths + kNewSchema + "Fetch SVT1 Date:" + dates[0] + "\n" +
                  "Adding data to the database\n" + summaryHeader() +
                  summaryLine("SVT1", 4, "1/1", count, count, 0, 0, 0),
              run.out)
        << c.label;
    expectStored(readRows(box.databaseFile()), kServiceAlone, events, 60, 60);
    if (c.sql != nullptr) {
      EXPECT_EQ(std::vector<std::string>({"kept"}),
                queryPairs(box.databaseFile(), "SELECT x, '' FROM other", ""))
          << c.label;
    }
  }
}

// Bytes that may not stand in a request line, written plainly in a feed's
// url (the file is ISO 8859-1: "\xE5" is a), reach the site encoded, the
// same with either wget: BusyBox's would send them raw, which a server
// refuses. What may stand there, an escape already written included, is
// sent as written; the "Webpage: " line shows the address as the feed has it.
TEST_F(EndToEndWithSite, UnsafeAddressBytesReachTheSiteEncoded) {
  struct Case {
    const char* path;        // in the feed's url
    const char* request;     // as the site receives it
    const char* gnuRequest;  // as it receives it from GNU wget, where that differs
  } cases[] = {
      {"/echo/sm\xE5land dag?kanal=\"ett\"", "/echo/sm%E5land%20dag?kanal=%22ett%22", nullptr},
      {"/echo/a{b}|c^d\\e", "/echo/a%7Bb%7D%7Cc%5Ed%5Ce", nullptr},
      {"/echo/%2F%20x?a=$(b)&c=(d)", "/echo/%2F%20x?a=$(b)&c=(d)", nullptr},
      // GNU wget itself turns the escape of a letter back into the letter;
      // BusyBox's sends it as given. A server reads both as the same path.
      {"/echo/%41%e5", "/echo/%41%e5", "/echo/A%E5"},
  };
  for (const Case& c : cases) {
    SandboxCase feedCase;
    feedCase.writeEnigmaConfig(enigmaConfigText());
    feedCase.writeFeedConfig(configXml("1", feedXml("Adress", kServiceAlone, site.url(c.path))));
    size_t before = site.requests().size();
    RunResult run = runOrvaneInSandbox(feedCase, {"-pretend", "-debug", "1"});
    // The echo page holds no programme: a run with failures.
    EXPECT_EQ(3, run.status) << c.path << "\n" << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("Webpage: " + site.url(c.path) + "\n"))
        << c.path << "\n" << run.out;
    std::vector<std::string> requests = site.requests();
    ASSERT_EQ(before + 1, requests.size()) << c.path << "\n" << run.out << run.err;
    const char* request = c.gnuRequest != nullptr && !wgetIsBusyBox() ? c.gnuRequest : c.request;
    EXPECT_EQ(request, requests.back()) << c.path;
    EXPECT_EQ(0u, countOf(run.out, "Try one more time...")) << c.path;
  }
}

}  // namespace
