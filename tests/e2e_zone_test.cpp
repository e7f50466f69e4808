// Whole runs with named time zones and POSIX rules: the guide site's Swedish
// pages over the night the clocks go forward, run with the clock set to the
// day before (faketime), with and without the zone database; and the zone
// errors that end a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.h"
#include "epgdb/epg_database.h"
#include "test_support.h"

namespace {

const char kServiceAlone[] = "1:0:1:3F1:3F4:1:C00000:0:0:0";
const char kServiceJoined[] = "1:0:1:7E5:7E6:1:C00000:0:0:0";
const char kStockholmRule[] = "CET-1CEST,M3.5.0,M10.5.0/3";
// 2024-03-30 in UTC, the runs' zone: the three days fetched are 30 and 31
// March and 1 April, and the clocks in Sweden go forward on the 31st at
// 02:00 (01:00 UTC).
const char kRunStart[] = "2024-03-30 12:00:00";
const std::vector<std::string> kDates = {"20240330", "20240331", "20240401"};

// Stockholm's offset at a page time of those days: winter time before
// 03:00 on the 31st (02:00-03:00 does not exist and reads as winter time),
// summer time from then on.
long stockholmMinutes(const std::string& pageTime) {
  return pageTime.compare(0, 14, "20240331030000") < 0 ? 60 : 120;
}

class EndToEndZones : public SiteRunTest {
 protected:
  void SetUp() override {
    SiteRunTest::SetUp();
    if (IsSkipped()) return;
  }

  // orvane with its clock started at `runStart`.
  RunResult runAtRunStart(const std::string& runStart = kRunStart) {
    return runOrvaneAt(&sandbox, runStart);
  }

  std::string feeds(const std::string& svt1Zone, const std::string& tv4Zone) const {
    std::string svt1 = svt1Zone.empty() ? "" : "    <timezone>" + svt1Zone + "</timezone>\n";
    std::string tv4 = tv4Zone.empty() ? "" : "    <timezone>" + tv4Zone + "</timezone>\n";
    return feedXml("SVT1", kServiceAlone, site.url("/guide/alone/svt1/(yyyy)-(mm)-(dd)"), svt1) +
           feedXml("TV4", kServiceJoined, site.url("/guide/joined/tv4/(yyyy)/(mm)/(dd)"), tv4);
  }
};

// The Swedish feed in Europe/Stockholm stores every programme at its true
// UTC time, the one across the change with its true length; the same run
// with +01:00 stores the rows an offset has always stored. A feed with a
// misspelt zone is reported and skipped, and the run goes on.
TEST_F(EndToEndZones, SwedishFeedFollowsTheSpringChange) {
  std::string why;
  if (!canSetTheRunsClock(&why)) GTEST_SKIP() << why;
  sandbox.writeFeedConfig(configXml("3", feeds("Europe/Stockholm", "Europe/Stokholm")));
  RunResult named = runAtRunStart();
  // The skipped feed is missing from the guide: a run with failures.
  EXPECT_EQ(3, named.status) << named.out << named.err;
  EXPECT_EQ(kDates, fetchDates(named.out, "SVT1")) << named.out;
  EXPECT_TRUE(fetchDates(named.out, "TV4").empty()) << named.out;
  EXPECT_EQ(1u, countOf(named.out,
                        "Unknown time zone 'Europe/Stokholm' for feed TV4, feed skipped\n"))
      << named.out;
  std::vector<StoredRow> rows = readRows(sandbox.databaseFile());
  std::vector<ExpectedEvent> expected = expectedEvents("alone", "svt1", kDates);
  expectStoredInZone(rows, kServiceAlone, expected, stockholmMinutes, 60);
  EXPECT_EQ(expected.size(), rows.size());
  // 01:40 to 06:30 on the night of the change lasts 3 h 50 min.
  bool acrossChange = false;
  for (const StoredRow& row : rows) {
    CheckedRecord event = checkRecord(row.eitData);
    if (hexBytes(event.startTime) == "EB F0 00 40 00") {
      acrossChange = true;
      EXPECT_EQ("03 50 00", hexBytes(event.duration));
    }
  }
  EXPECT_TRUE(acrossChange);

  remove(sandbox.databaseFile().c_str());
  sandbox.writeFeedConfig(configXml("3", feeds("", "+02:00")));
  RunResult offset = runAtRunStart();
  EXPECT_EQ(0, offset.status) << offset.out << offset.err;
  EXPECT_EQ(0u, countOf(offset.out, "Unknown time zone"));
  rows = readRows(sandbox.databaseFile());
  expectStored(rows, kServiceAlone, expected, 60, 60);
  expectStored(rows, kServiceJoined, expectedEvents("joined", "tv4", kDates), 120, 60);
}

// Without a zone database a name cannot be read: the feed is skipped with
// the message of an unknown zone, and a POSIX rule still works.
TEST_F(EndToEndZones, PosixRulesWorkWithoutTheZoneDatabase) {
  std::string why;
  if (!canSetTheRunsClock(&why)) GTEST_SKIP() << why;
  sandbox.hideZoneDatabase = true;
  sandbox.writeFeedConfig(configXml("3", feeds("Europe/Stockholm", kStockholmRule)));
  RunResult run = runAtRunStart();
  EXPECT_EQ(3, run.status) << run.out << run.err;  // SVT1 is missing from the guide
  EXPECT_EQ(1u, countOf(run.out,
                        "Unknown time zone 'Europe/Stockholm' for feed SVT1, feed skipped\n"))
      << run.out;
  EXPECT_TRUE(fetchDates(run.out, "SVT1").empty()) << run.out;
  EXPECT_EQ(kDates, fetchDates(run.out, "TV4")) << run.out;
  std::vector<StoredRow> rows = readRows(sandbox.databaseFile());
  std::vector<ExpectedEvent> expected = expectedEvents("joined", "tv4", kDates);
  expectStoredInZone(rows, kServiceJoined, expected, stockholmMinutes, 60);
  EXPECT_EQ(expected.size(), rows.size());
}

// The binary finds the zone database where it is (static builds too, which
// carry the zone code themselves), and reads rules without it.
TEST_F(EndToEndZones, BinaryReadsNamesFromTheSystemAndRulesWithout) {
  struct Case {
    const char* zone;
    bool hideDatabase;
  } cases[] = {{"Europe/Stockholm", false}, {"America/New_York", false}, {kStockholmRule, true}};
  for (const Case& c : cases) {
    sandbox.hideZoneDatabase = c.hideDatabase;
    std::string config = configXml("1", feeds("", ""));
    config.replace(config.find("+01:00"), 6, c.zone);
    sandbox.writeFeedConfig(config);
    RunResult run = runOrvaneInSandbox(sandbox, {"-pretend"});
    EXPECT_EQ(0, run.status) << c.zone;
    EXPECT_EQ(0u, countOf(run.out, "Unknown time zone")) << c.zone << "\n" << run.out;
    EXPECT_EQ(1u, fetchDates(run.out, "SVT1").size()) << c.zone << "\n" << run.out;
  }
}

// A global zone that cannot be read ends the run before any feed, like a
// missing global value; a missing zone database says the same.
TEST_F(EndToEndZones, UnreadableGlobalZoneEndsTheRun) {
  struct Case {
    const char* zone;
    bool hideDatabase;
  } cases[] = {{"Europe/Stokholm", false}, {"Europe/Stockholm", true}};
  for (const Case& c : cases) {
    sandbox.hideZoneDatabase = c.hideDatabase;
    std::string config = configXml("1", feeds("", ""));
    config.replace(config.find("+01:00"), 6, c.zone);
    sandbox.writeFeedConfig(config);
    RunResult run = runAtRunStart();
    EXPECT_EQ(1, run.status) << c.zone;
    std::string message =
        std::string("Config error: Unknown time zone '") + c.zone + "' in global timezone\n";
    ASSERT_GE(run.out.size(), message.size()) << run.out;
    EXPECT_EQ(message, run.out.substr(run.out.size() - message.size())) << c.zone;
    EXPECT_EQ(0u, countOf(run.out, "Fetch ")) << c.zone;
    EXPECT_TRUE(site.requests().empty()) << c.zone;
  }
}

// The box's own zone: the same configuration and guide, run under five
// process zones, store the same guide byte for byte. The nights chosen are
// those on which a clock skips or repeats time: the process zone's own
// (Stockholm, New York, Lord Howe's half hour), the feed's zone and the
// receiver's zone, in spring (run A, 22 days from 14 March 2027) and in
// autumn (run B, 30 October 2027, with keephours). Each run's "today" is the
// same date in all five zones, as the runs start at 12:00 UTC.
class EndToEndProcessZones : public EndToEndZones {
 protected:
  // A page feed of the night page (clocks 00:30 to 06:30) and an XMLTV feed
  // of a document with "+0000" programmes every half hour through the
  // change nights.
  std::string nightFeeds(const std::string& pageZone) const {
    return feedXml("Natt", kNightPages, site.url("/fixture/night.html?d=(yyyy)(mm)(dd)"),
                   "    <timezone>" + pageZone + "</timezone>\n") +
           feedXml("Natt XMLTV", kNightXmltv, site.url("/fixture/night-xmltv.xml"),
                   "    <channel>natt.test</channel>\n");
  }

  // A run's rows (less the event ids, which are drawn at random) and its
  // summary, as one text to compare.
  std::string storedGuide(const RunResult& run) const {
    std::string text = summaryOf(run.out);
    for (const StoredRow& row : readRows(sandbox.databaseFile())) {
      text += row.serviceKey + " " + std::to_string(row.startTime) + " " +
              std::to_string(row.stopTime) + " " +
              hexBytes(row.eitData.size() > 2 ? row.eitData.substr(2) : row.eitData) + "\n";
    }
    return text;
  }

  static constexpr const char* kNightPages = "1:0:1:A:B:1:C00000:0:0:0:";
  static constexpr const char* kNightXmltv = "1:0:1:A:B:2:C00000:0:0:0:";
};

// The rows of one service, with their start as the record holds it (UTC).
std::vector<std::pair<std::string, const StoredRow*>> startsOf(const std::vector<StoredRow>& rows,
                                                               const std::string& service) {
  std::vector<std::pair<std::string, const StoredRow*>> starts;
  for (const StoredRow& row : rows) {
    if (row.serviceKey != service) continue;
    starts.emplace_back(hexBytes(checkRecord(row.eitData).startTime), &row);
  }
  return starts;
}

bool storesStart(const std::vector<StoredRow>& rows, const std::string& service,
                 const std::string& dvbStart) {
  for (const auto& start : startsOf(rows, service)) {
    if (start.first == dvbStart) return true;
  }
  return false;
}

TEST_F(EndToEndProcessZones, TheSameGuideWhateverTheBoxsZone) {
  std::string why;
  if (!canSetTheRunsClock(&why)) GTEST_SKIP() << why;
  const char* const kProcessZones[] = {"UTC", "Europe/Stockholm", "America/New_York",
                                       "Australia/Lord_Howe", "Asia/Kathmandu"};
  std::string firstSpring;
  std::string firstAutumn;
  for (const char* processZone : kProcessZones) {
    sandbox.processZone = processZone;

    // Spring: pages at +01:00, whose 02:30 and 03:30 on 28 March are 01:30
    // and 02:30 UTC; "+0000" programmes at the digits of New York's,
    // Stockholm's and Lord Howe's odd hours; the columns on Stockholm's clock.
    remove(sandbox.databaseFile().c_str());
    std::string spring = configXml("22", nightFeeds("+01:00"));
    spring.replace(spring.find("</global>"), 9,
                   "<receiverzone>Europe/Stockholm</receiverzone></global>");
    sandbox.writeFeedConfig(spring);
    RunResult springRun = runAtRunStart("2027-03-14 12:00:00 UTC");
    EXPECT_EQ(0, springRun.status) << processZone << "\n" << springRun.out;
    EXPECT_EQ(summaryHeader(10) + summaryLine("Natt", 10, "22/22", 153, 153, 0, 0, 0) +
                  summaryLine("Natt XMLTV", 10, "22/22", 30, 30, 0, 0, 0),
              summaryOf(springRun.out))
        << processZone;
    std::vector<StoredRow> rows = readRows(sandbox.databaseFile());
    // 2027-03-28 (MJD 61492 = F0 34): 02:30 and 03:30 at +01:00.
    EXPECT_TRUE(storesStart(rows, kNightPages, "F0 34 01 30 00")) << processZone;
    EXPECT_TRUE(storesStart(rows, kNightPages, "F0 34 02 30 00")) << processZone;
    // 2027-03-14 02:30 UTC: New York's skipped hour read as its wall clock.
    EXPECT_TRUE(storesStart(rows, kNightXmltv, "F0 26 02 30 00")) << processZone;
    const std::string springGuide = storedGuide(springRun);
    if (firstSpring.empty()) firstSpring = springGuide;
    EXPECT_EQ(firstSpring, springGuide) << processZone;

    // Autumn: pages in Stockholm's zone, the receiver's clock repeating
    // 02:00-03:00 on 31 October; keephours 24 takes out what ended before
    // 14:00 of the 29th on the receiver's clock, summer time.
    remove(sandbox.databaseFile().c_str());
    std::string schema;
    for (const char* statement : kEpgSchemaStatements) schema += std::string(statement) + ";";
    ASSERT_EQ("", execSql(sandbox.databaseFile(),
                          schema + "INSERT INTO epgcache VALUES ('" + kNightPages +
                              "', 1, 1824814800, 1824816600, 0, x'00');"
                              "INSERT INTO epgcache VALUES ('" + kNightPages +
                              "', 2, 1824818400, 1824820200, 0, x'00');"));
    std::string autumn = configXml("2", nightFeeds("Europe/Stockholm"));
    autumn.replace(autumn.find("</global>"), 9,
                   "<receiverzone>Europe/Stockholm</receiverzone><keephours>24</keephours>"
                   "</global>");
    sandbox.writeFeedConfig(autumn);
    RunResult autumnRun = runAtRunStart("2027-10-30 12:00:00 UTC");
    EXPECT_EQ(0, autumnRun.status) << processZone << "\n" << autumnRun.out;
    EXPECT_EQ(summaryHeader(10) + summaryLine("Natt", 10, "2/2", 13, 13, 0, 0, 0) +
                  summaryLine("Natt XMLTV", 10, "2/2", 10, 10, 0, 0, 0),
              summaryOf(autumnRun.out))
        << processZone;
    rows = readRows(sandbox.databaseFile());
    std::vector<long> ids;
    for (const StoredRow& row : rows) {
      if (row.source == 0 && row.eventId <= 2) ids.push_back(row.eventId);
    }
    // The event that ended half an hour before the limit is gone, the one
    // ending half an hour after it stays.
    EXPECT_EQ(std::vector<long>({2}), ids) << processZone;
    // No two programmes share a column, through the repeated hour too.
    std::vector<long> starts;
    for (const auto& start : startsOf(rows, kNightXmltv)) starts.push_back(start.second->startTime);
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(10u, starts.size()) << processZone;
    EXPECT_TRUE(std::adjacent_find(starts.begin(), starts.end()) == starts.end()) << processZone;
    const std::string autumnGuide = storedGuide(autumnRun);
    if (firstAutumn.empty()) firstAutumn = autumnGuide;
    EXPECT_EQ(firstAutumn, autumnGuide) << processZone;
  }
}

}  // namespace
