// Whole runs with XMLTV feeds and sources against the local guide site: the
// document served plain, gzip- and xz-compressed, one download and one read
// shared by several feeds and sources, a source list and a channel map in
// the receivers' format, mirrors, the box's own services, times without
// offset, the stored guide read back with orvane-dump -xmltv, and the same
// channel fed as guide pages and as XMLTV.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "epgdb/event_codec.h"
#include "epgdb/record_faults.h"
#include "epgdb/xmltv_dump.h"
#include "guide/xmltv_reader.h"
#include "test_support.h"

namespace {

const char kSvt1[] = "1:0:1:3F1:3F4:1:C00000:0:0:0:";
const char kTv4[] = "1:0:1:7E5:7E6:1:C00000:0:0:0:";
const char kSvt1Pages[] = "1:0:1:3F1:3F4:1:C00000:0:0:1:";

// Today's date in UTC, the sandbox's zone, as YYYYMMDD; *midnight its start.
std::string todayUtc(int64_t* midnight) {
  time_t now = time(nullptr);
  *midnight = static_cast<int64_t>(now - now % 86400);
  struct tm broken;
  gmtime_r(&now, &broken);
  char text[16];
  strftime(text, sizeof(text), "%Y%m%d", &broken);
  return text;
}

// The programmes of `channel` in an XMLTV document, one line each.
std::vector<std::string> programmesOf(const std::string& document, const std::string& channel,
                                      int64_t windowStart, int64_t windowEnd) {
  TempDir dir;
  writeFile(dir.file("doc.xml"), document);
  XmltvReadOptions options;
  options.channel = channel;
  options.windowStart = windowStart;
  options.windowEnd = windowEnd;
  std::vector<std::string> lines;
  XmltvReadStats stats;
  std::string problem;
  EXPECT_TRUE(readXmltvFile(dir.file("doc.xml"), options,
                            [&](const XmltvProgramme& p) {
                              lines.push_back(utcMinuteText(p.start) + "-" + utcMinuteText(p.stop) + " " +
                                              p.title + "|" + p.subTitle + "|" + p.desc);
                            },
                            &stats, &problem))
      << channel << ": " << problem;
  return lines;
}

std::string served(const std::string& channels, const std::string& date, int days) {
  RunResult result = runProgram({"python3", std::string(ORVANE_SOURCE_DIR) + "/tests/e2e/guide_site.py",
                                 "xmltv", channels, date, std::to_string(days)});
  EXPECT_EQ(0, result.status) << result.err;
  return result.out;
}

RunResult dumpXmltvOf(const SandboxCase& sandbox, const std::string& config = "") {
  std::vector<std::string> argv = {ORVANE_DUMP_BINARY, "-xmltv"};
  if (!config.empty()) {
    argv.push_back("-config");
    argv.push_back(config);
  }
  argv.push_back(sandbox.databaseFile());
  return runProgram(argv);
}

class EndToEndXmltv : public SiteRunTest {};

TEST_F(EndToEndXmltv, RoundTripPlainAndGzipWithOneSharedDownload) {
  int64_t midnight = 0;
  std::string today = todayUtc(&midnight);
  const int kDays = 3;
  std::string shared = site.url("/xmltv/svt1,tv4,dr1/" + today + "/" + std::to_string(kDays));
  std::string packed = site.url("/xmltvgz/kanal5/" + today + "/" + std::to_string(kDays));
  sandbox.writeFeedConfig(configXml(
      std::to_string(kDays),
      feedXml("SVT1", kSvt1, shared, "    <channel>svt1.test</channel>\n") +
          feedXml("TV4", kTv4, shared, "    <channel>tv4.test</channel>\n    <lang>sv</lang>\n") +
          feedXml("Kanal5", "1:0:1:1:1:1:C00000:0:0:0:", packed,
                  "    <channel>kanal5.test</channel>\n")));
  RunResult run = runOrvaneInSandbox(sandbox, {});
  EXPECT_EQ(0, run.status) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("Fetch SVT1 XMLTV channel svt1.test\n")) << run.out;

  // One download for the two feeds of the shared address, one for the other.
  std::vector<std::string> requests = site.requests();
  EXPECT_EQ(2u, requests.size());
  EXPECT_EQ(1, static_cast<int>(std::count(requests.begin(), requests.end(),
                                           "/xmltv/svt1,tv4,dr1/" + today + "/3")));
  // Nothing of the documents is left behind; the run lock's empty file stays.
  RunResult left = runProgram({"find", sandbox.dir("tmp"), "-mindepth", "1"});
  EXPECT_EQ(sandbox.dir("tmp/orvane.lock") + "\n", left.out);

  RunResult dumped = dumpXmltvOf(sandbox, sandbox.dir("etc") + "/orvane.xml");
  ASSERT_EQ(0, dumped.status) << dumped.err;
  EXPECT_NE(std::string::npos, dumped.out.find("<display-name>TV4</display-name>")) << dumped.out;
  const int64_t end = midnight + kDays * 86400;
  struct Case {
    const char* channel;
    const char* key;
  } cases[] = {{"svt1", kSvt1}, {"tv4", kTv4}, {"kanal5", "1:0:1:1:1:1:C00000:0:0:0:"}};
  for (const Case& c : cases) {
    std::vector<std::string> expected =
        programmesOf(served(c.channel, today, kDays), std::string(c.channel) + ".test", midnight, end);
    EXPECT_GT(expected.size(), 30u) << c.channel;
    EXPECT_EQ(expected, programmesOf(dumped.out, xmltvChannelId(c.key), INT64_MIN, INT64_MAX))
        << c.channel;
  }
  EXPECT_EQ(std::string::npos, dumped.out.find("dr1")) << "a channel no feed names";
  // Each XMLTV feed in the summary: all its days from the one document, every
  // programme of its channel in the days read and stored.
  std::string expectedSummary = summaryHeader(6);
  for (const Case& c : cases) {
    const long count = static_cast<long>(
        programmesOf(served(c.channel, today, kDays), std::string(c.channel) + ".test", midnight, end)
            .size());
    const std::string name = c.key == std::string(kSvt1) ? "SVT1" : c.key == std::string(kTv4) ? "TV4" : "Kanal5";
    expectedSummary += summaryLine(name, 6, "3/3", count, count, 0, 0, 0);
  }
  EXPECT_EQ(expectedSummary, summaryOf(run.out));
  EXPECT_EQ("ok", integrityCheck(sandbox.databaseFile()));
}

TEST_F(EndToEndXmltv, SameChannelAsPagesAndAsXmltvStoresTheSameEvents) {
  int64_t midnight = 0;
  std::string today = todayUtc(&midnight);
  sandbox.writeFeedConfig(configXml(
      "2", feedXml("SVT1 pages", kSvt1Pages, site.url("/guide/alone/svt1/(yyyy)(mm)(dd)")) +
               feedXml("SVT1 XMLTV", kSvt1, site.url("/xmltvgz/svt1/" + today + "/2"),
                       "    <channel>svt1.test</channel>\n")));
  RunResult run = runOrvaneInSandbox(sandbox, {});
  EXPECT_EQ(0, run.status) << run.out;
  RunResult dumped = dumpXmltvOf(sandbox);
  ASSERT_EQ(0, dumped.status) << dumped.err;
  std::vector<std::string> fromPages =
      programmesOf(dumped.out, xmltvChannelId(kSvt1Pages), INT64_MIN, INT64_MAX);
  std::vector<std::string> fromXmltv =
      programmesOf(dumped.out, xmltvChannelId(kSvt1), INT64_MIN, INT64_MAX);
  EXPECT_EQ(27u, fromPages.size()) << "two days of 14 programmes, the last without a stop";
  EXPECT_EQ(fromPages, fromXmltv);
}

TEST_F(EndToEndXmltv, BrokenDocumentsAreReportedAndTheRunGoesOn) {
  int64_t midnight = 0;
  std::string today = todayUtc(&midnight);
  sandbox.writeFeedConfig(configXml(
      "1", feedXml("Missing", kTv4, site.url("/fault/404"), "    <channel>tv4.test</channel>\n") +
               feedXml("Not XMLTV", kTv4, site.url("/guide/alone/tv4/" + today),
                       "    <channel>tv4.test</channel>\n") +
               feedXml("Daily", kSvt1, site.url("/xmltv/svt1/(yyyy)(mm)(dd)/1"),
                       "    <channel>svt1.test</channel>\n")));
  RunResult run = runOrvaneInSandbox(sandbox, {});
  // A document not downloaded or not readable is a failure of the run.
  EXPECT_EQ(3, run.status) << run.out;
  // GNU wget leaves an empty file after the 404, which is read and found
  // empty; BusyBox's leaves none. Either way the day is not downloaded.
  const std::string missing = wgetIsBusyBox()
                                  ? "XMLTV Missing: no document downloaded\n"
                                  : "XMLTV Missing: the document is empty, 0 programmes before it\n";
  EXPECT_NE(std::string::npos, run.out.find(missing)) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("XMLTV Not XMLTV: the root element is <html>, not <tv>")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("Fetch Daily Date:" + today + "\n")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("XMLTV Daily: 13 programmes of svt1.test in the days"))
      << run.out;
  EXPECT_EQ(13u, readRows(sandbox.databaseFile()).size());
  EXPECT_EQ(summaryHeader(9) + summaryLine("Missing", 9, "0/1", 0, 0, 0, 0, 0) +
                summaryLine("Not XMLTV", 9, "1/1", 0, 0, 0, 0, 0) +
                summaryLine("Daily", 9, "1/1", 13, 13, 0, 0, 0) + "Missing: not downloaded " + today +
                "\nMissing: download failed: " + serverErrorReason("404 Not Found") +
                "\nNot XMLTV: not readable " + today + "\n",
            summaryOf(run.out));
}

// The services of the channel map below.
const char kSvtSat[] = "1:0:1:A1:1:1:C00000:0:0:0:";
const char kSvtCable[] = "1:0:19:a2:1:1:C00000:0:0:0:";
const char kTv4Sat[] = "1:0:1:B1:1:1:C00000:0:0:0:";
const char kKanal5Sat[] = "1:0:1:C1:1:1:C00000:0:0:0:";
const char kDr1Sat[] = "1:0:1:D1:1:1:C00000:0:0:0:";

// The site's channel map (tests/e2e/pages/test.channels.xml), as receivers
// have them: comments beside the lines, one id on two lines and in two
// spellings, a reference with a blank after it, one that two ids share
// (tv4.test comes first in the documents and feeds it), one with fewer than
// ten fields, one the box does not have.
std::string channelMapText() {
  return readFile(std::string(ORVANE_SOURCE_DIR) + "/tests/e2e/pages/test.channels.xml");
}

// The stored programmes of a service, as the dump writes them.
std::vector<std::string> storedOf(const RunResult& dumped, const std::string& service) {
  return programmesOf(dumped.out, xmltvChannelId(service), INT64_MIN, INT64_MAX);
}

TEST_F(EndToEndXmltv, SourceListMapMirrorsAndTheBoxsServices) {
  int64_t midnight = 0;
  std::string today = todayUtc(&midnight);
  const std::string document = "/xmltvxz/svt1,tv4,kanal5,dr1/" + today + "/2";
  // The map compressed, beside the list that names it by its bare name; the
  // box's bouquet writes one service with leading zeros.
  writeFile(sandbox.dir("etc") + "/test.channels.xml", compressed(channelMapText(), Compression::kGzip));
  writeFile(sandbox.dir("etc") + "/userbouquet.test.tv",
            "#NAME Test\n#SERVICE 1:0:1:A1:1:1:C00000:0:0:0:\n#SERVICE 1:0:19:00A2:1:1:C00000:0:0:0:\n"
            "#DESCRIPTION SVT1\n#SERVICE 1:0:1:b1:1:1:c00000:0:0:0:\n#SERVICE 1:0:1:C1:1:1:C00000:0:0:0:\n");
  // The first mirror answers 404, the second is no XMLTV document, the third serves.
  writeFile(sandbox.dir("etc") + "/test.sources.xml",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<sources>\n"
            "<sourcecat sourcecatname=\"Test XMLTV\">\n"
            "  <source type=\"epg.dat\" channels=\"test.channels.xml\">\n"
            "    <description>Test (xz)</description><url>" + site.url("/fault/500") + "</url>\n"
            "  </source>\n"
            "  <source type=\"gen_xmltv\" nocheck=\"1\" channels=\"test.channels.xml\">\n"
            "    <description>Test (xz)</description>\n"
            "    <url>" + site.url("/fault/404") + "</url>\n"
            "    <url>" + site.url("/guide/alone/tv4/" + today) + "</url>\n"
            "    <url>" + site.url(document) + "</url>\n"
            "  </source>\n</sourcecat>\n</sources>\n");
  sandbox.writeFeedConfig(configXml(
      "2", "  <source>\n    <sourcesfile>/var/etc/test.sources.xml</sourcesfile>\n"
           "    <description>Test (xz)</description>\n"
           "    <onlyservices>/var/etc/userbouquet.*.tv /var/etc/none.tv</onlyservices>\n"
           "  </source>\n"));
  RunResult run = runOrvaneInSandbox(sandbox, {"-debug", "1"});
  // A later mirror saved the run: it is complete.
  EXPECT_EQ(0, run.status) << run.out;
  // The mirrors in order, each once (BusyBox's wget asks a missing page twice).
  std::vector<std::string> requests = site.requests();
  requests.erase(std::unique(requests.begin(), requests.end()), requests.end());
  EXPECT_EQ((std::vector<std::string>{"/fault/404", "/guide/alone/tv4/" + today, document}), requests);
  for (const std::string& line : std::vector<std::string>{
           "Fetch Test (xz) XMLTV source\n",
           "XMLTV Test (xz): mirror " + site.url("/fault/404") + " not used: ",
           "XMLTV Test (xz): mirror " + site.url("/guide/alone/tv4/" + today) +
               " not used: the root element is <html>, not <tv>: not an XMLTV document\n",
           "onlyservices: no file matches /var/etc/none.tv\n",
           "XMLTV Test (xz): kanal5.test maps to 1:0:1:B1:1:1:C00000:0:0:0:, which tv4.test "
           "feeds: passed over\n",
           "channel map line 9: ",
       }) {
    EXPECT_EQ(1u, countOf(run.out, line)) << line << "\n" << run.out;
  }

  RunResult dumped = dumpXmltvOf(sandbox);
  ASSERT_EQ(0, dumped.status) << dumped.err;
  const int64_t end = midnight + 2 * 86400;
  auto expected = [&](const char* channel) {
    return programmesOf(served(channel, today, 2), std::string(channel) + ".test", midnight, end);
  };
  // One id to two services, in both spellings of the map; a service two ids
  // share filled by the first; the box's services only.
  EXPECT_EQ(expected("svt1"), storedOf(dumped, kSvtSat));
  EXPECT_EQ(expected("svt1"), storedOf(dumped, kSvtCable));
  EXPECT_EQ(expected("tv4"), storedOf(dumped, kTv4Sat));
  EXPECT_EQ(expected("kanal5"), storedOf(dumped, kKanal5Sat));
  EXPECT_TRUE(storedOf(dumped, kDr1Sat).empty());
  const long count =
      static_cast<long>(2 * expected("svt1").size() + expected("tv4").size() + expected("kanal5").size());
  EXPECT_GT(count, 50);
  EXPECT_EQ(static_cast<size_t>(count), readRows(sandbox.databaseFile()).size());
  EXPECT_EQ(1u, countOf(run.out, "XMLTV Test (xz): 4 channels in the document, 3 ids mapped, "
                                 "4 services filled, " + std::to_string(count) +
                                 " programmes stored, from " + site.url(document) + "\n"))
      << run.out;
  EXPECT_EQ(summaryHeader(9) + summaryLine("Test (xz)", 9, "2/2", count, count, 0, 0, 0),
            summaryOf(run.out));
  EXPECT_EQ("ok", integrityCheck(sandbox.databaseFile()));
}

TEST_F(EndToEndXmltv, EveryFeedAndSourceOfADocumentInOnePass) {
  int64_t midnight = 0;
  std::string today = todayUtc(&midnight);
  const std::string shared = site.url("/xmltvgz/svt1,tv4,kanal5/" + today + "/2");
  writeFile(sandbox.dir("etc") + "/test.channels.xml", channelMapText());
  sandbox.writeFeedConfig(configXml(
      "2", feedXml("SVT1", kSvt1, shared, "    <channel>svt1.test</channel>\n") +
               feedXml("Pages", kSvt1Pages, site.url("/guide/alone/svt1/(yyyy)(mm)(dd)")) +
               "  <source>\n    <name>Map</name>\n    <url>" + shared + "</url>\n"
               "    <channels>/var/etc/test.channels.xml</channels>\n  </source>\n" +
               feedXml("TV4", kTv4, shared, "    <channel>tv4.test</channel>\n")));
  RunResult run = runOrvaneInSandbox(sandbox, {"-debug", "1"});
  EXPECT_EQ(0, run.status) << run.out;
  std::vector<std::string> requests = site.requests();
  EXPECT_EQ(1, static_cast<int>(std::count(requests.begin(), requests.end(),
                                           "/xmltvgz/svt1,tv4,kanal5/" + today + "/2")));
  // One read of the document for the two feeds and the source.
  EXPECT_EQ(1u, countOf(run.out, "XMLTV pass: "));
  EXPECT_EQ(1u, countOf(run.out, "XMLTV pass: " + shared + " read once for SVT1, Map, TV4\n"))
      << run.out;
  const int64_t end = midnight + 2 * 86400;
  auto count = [&](const char* channel) {
    return static_cast<long>(
        programmesOf(served(channel, today, 2), std::string(channel) + ".test", midnight, end).size());
  };
  // The feeds' lines as a feed read alone prints them; the summary in the
  // configuration's order.
  EXPECT_EQ(1u, countOf(run.out, "XMLTV SVT1: " + std::to_string(count("svt1")) +
                                     " programmes of svt1.test in the days\n"));
  EXPECT_EQ(1u, countOf(run.out, "XMLTV TV4: " + std::to_string(count("tv4")) +
                                     " programmes of tv4.test in the days\n"));
  const long mapped = 2 * count("svt1") + count("tv4") + count("kanal5");
  EXPECT_EQ(summaryHeader(5) + summaryLine("SVT1", 5, "2/2", count("svt1"), count("svt1"), 0, 0, 0) +
                summaryLine("Pages", 5, "2/2", 27, 27, 0, 0, 0) +
                summaryLine("Map", 5, "2/2", mapped, mapped, 0, 0, 0) +
                summaryLine("TV4", 5, "2/2", count("tv4"), count("tv4"), 0, 0, 0),
            summaryOf(run.out));
}

TEST_F(EndToEndXmltv, AMirrorCutShortIsRolledBackAndASourceNoneServedFails) {
  // The first mirror of "Saved" breaks off after programmes were stored:
  // they are taken back and the second serves the whole document, nothing
  // stored twice. No mirror of "Lost" serves: its days are not downloaded
  // and the run has failures. Both name the map by the site's address,
  // downloaded once.
  int64_t midnight = 0;
  std::string today = todayUtc(&midnight);
  const std::string map = site.url("/fixture/test.channels.xml");
  sandbox.writeFeedConfig(configXml(
      "1", "  <source>\n    <name>Saved</name>\n"
           "    <url>" + site.url("/xmltvcut/svt1,tv4/" + today + "/1") + "</url>\n"
           "    <url>" + site.url("/xmltvgz/svt1,tv4/" + today + "/1") + "</url>\n"
           "    <channels>" + map + "</channels>\n  </source>\n"
           "  <source>\n    <name>Lost</name>\n    <url>" + site.url("/fault/404") + "</url>\n"
           "    <url>" + site.url("/fault/500") + "</url>\n"
           "    <channels>" + map + "</channels>\n  </source>\n"));
  RunResult run = runOrvaneInSandbox(sandbox, {});
  EXPECT_EQ(3, run.status) << run.out;
  std::vector<std::string> requests = site.requests();
  EXPECT_EQ(1, static_cast<int>(std::count(requests.begin(), requests.end(),
                                           "/fixture/test.channels.xml")));
  EXPECT_EQ(1u, countOf(run.out, "XMLTV Saved: mirror " +
                                     site.url("/xmltvcut/svt1,tv4/" + today + "/1") +
                                     " not used: the gzip stream ends early (truncated download?)\n"))
      << run.out;
  const int64_t end = midnight + 86400;
  const std::vector<std::string> svt1 =
      programmesOf(served("svt1", today, 1), "svt1.test", midnight, end);
  const std::vector<std::string> tv4 = programmesOf(served("tv4", today, 1), "tv4.test", midnight, end);
  RunResult dumped = dumpXmltvOf(sandbox);
  ASSERT_EQ(0, dumped.status) << dumped.err;
  EXPECT_EQ(svt1, storedOf(dumped, kSvtSat));
  EXPECT_EQ(svt1, storedOf(dumped, kSvtCable));
  EXPECT_EQ(tv4, storedOf(dumped, kTv4Sat));
  const long count = static_cast<long>(2 * svt1.size() + tv4.size());
  EXPECT_EQ(static_cast<size_t>(count), readRows(sandbox.databaseFile()).size());
  EXPECT_EQ(1u, countOf(run.out, "XMLTV Lost: mirror " + site.url("/fault/500") + " not used: " +
                                     serverErrorReason("500 Internal Server Error") +
                                     "\nXMLTV Lost: no mirror served\n"))
      << run.out;
  EXPECT_EQ(summaryHeader(5) + summaryLine("Saved", 5, "1/1", count, count, 0, 0, 0) +
                summaryLine("Lost", 5, "0/1", 0, 0, 0, 0, 0) + "Lost: not downloaded " + today +
                "\nLost: download failed: " + serverErrorReason("500 Internal Server Error") + "\n",
            summaryOf(run.out));
}

TEST_F(EndToEndXmltv, APassWhoseTransactionCannotBeginStoresNothing) {
  // Another process holds the write lock for the whole run: every member of
  // the pass is reported, its programmes read and counted as not stored,
  // and nothing is written outside a transaction.
  int64_t midnight = 0;
  std::string today = todayUtc(&midnight);
  const std::string shared = site.url("/xmltv/svt1,tv4/" + today + "/1");
  writeFile(sandbox.dir("etc") + "/test.channels.xml", channelMapText());
  sandbox.writeFeedConfig(configXml(
      "1", feedXml("SVT1", kSvt1, shared, "    <channel>svt1.test</channel>\n") +
               "  <source>\n    <name>Map</name>\n    <url>" + shared + "</url>\n"
               "    <channels>/var/etc/test.channels.xml</channels>\n  </source>\n"));
  const std::string path = sandbox.databaseFile();
  ASSERT_EQ("", execSql(path, "CREATE TABLE epgcache (serviceKey TEXT, eventId INTEGER, startTime INTEGER, "
                "stopTime INTEGER, source INTEGER, eitData BLOB);"
                "CREATE UNIQUE INDEX unTime on epgcache ( serviceKey, startTime );"
                "CREATE UNIQUE INDEX unEvent on epgcache ( serviceKey, eventId );"));
  sqlite3* writer = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &writer));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
  RunResult run = runOrvaneInSandbox(sandbox, {});
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
  EXPECT_EQ(3, run.status) << run.out;
  EXPECT_EQ(1u, countOf(run.out, "Feed not stored: SVT1 (database is locked)\n")) << run.out;
  EXPECT_EQ(1u, countOf(run.out, "Feed not stored: Map (database is locked)\n")) << run.out;
  const int64_t end = midnight + 86400;
  const long svt1 = static_cast<long>(
      programmesOf(served("svt1", today, 1), "svt1.test", midnight, end).size());
  const long tv4 = static_cast<long>(
      programmesOf(served("tv4", today, 1), "tv4.test", midnight, end).size());
  EXPECT_EQ(summaryHeader(4) + summaryLine("SVT1", 4, "1/1", svt1, 0, 0, 0, svt1) +
                summaryLine("Map", 4, "1/1", 2 * svt1 + tv4, 0, 0, 0, 2 * svt1 + tv4),
            summaryOf(run.out));
  EXPECT_EQ(0u, readRows(path).size());
  EXPECT_EQ("ok", integrityCheck(path));
}

TEST_F(EndToEndXmltv, TimesWithoutOffsetAreUtcUnlessTheFeedNamesAZone) {
  // The global zone (+01:00) is the pages' and does not reach XMLTV: the
  // document written in UTC without offsets stores what the one with
  // offsets does. A feed that names its own zone reads such times in it.
  int64_t midnight = 0;
  std::string today = todayUtc(&midnight);
  const char kOwnZone[] = "1:0:1:1:1:1:C00000:0:0:0:";
  const char kPerDay[] = "1:0:1:2:1:1:C00000:0:0:0:";
  sandbox.writeFeedConfig(configXml(
      "1", feedXml("Offsets", kSvt1, site.url("/xmltv/svt1/" + today + "/1"),
                   "    <channel>svt1.test</channel>\n") +
               feedXml("UTC", kTv4, site.url("/xmltvutc/svt1/" + today + "/1"),
                       "    <channel>svt1.test</channel>\n") +
               feedXml("Own zone", kOwnZone, site.url("/xmltvutc/svt1/" + today + "/1"),
                       "    <channel>svt1.test</channel>\n    <timezone>-02:00</timezone>\n") +
               feedXml("Per day", kPerDay, site.url("/xmltvutc/svt1/(yyyy)(mm)(dd)/1"),
                       "    <channel>svt1.test</channel>\n")));
  RunResult run = runOrvaneInSandbox(sandbox, {});
  EXPECT_EQ(0, run.status) << run.out;
  RunResult dumped = dumpXmltvOf(sandbox);
  ASSERT_EQ(0, dumped.status) << dumped.err;
  const std::vector<std::string> withOffsets = storedOf(dumped, kSvt1);
  EXPECT_GT(withOffsets.size(), 10u);
  EXPECT_EQ(withOffsets, storedOf(dumped, kTv4));
  EXPECT_EQ(withOffsets, storedOf(dumped, kPerDay)) << "a document a day reads them so too";
  // Read in -02:00, two hours late: the first programme starts two hours
  // after it does with offsets, titles and texts the same.
  const std::vector<std::string> ownZone = storedOf(dumped, kOwnZone);
  ASSERT_FALSE(ownZone.empty());
  auto startOf = [](const std::string& line) {
    struct tm broken = {};
    sscanf(line.c_str(), "%4d%2d%2d%2d%2d", &broken.tm_year, &broken.tm_mon, &broken.tm_mday,
           &broken.tm_hour, &broken.tm_min);
    broken.tm_year -= 1900;
    broken.tm_mon -= 1;
    return static_cast<long>(timegm(&broken));
  };
  EXPECT_EQ(startOf(withOffsets[0]) + 7200, startOf(ownZone[0])) << ownZone[0];
  EXPECT_EQ(withOffsets[0].substr(25), ownZone[0].substr(25));
}

}  // namespace

namespace {

const char kKrimiSat[] = "1:0:1:E1:1:1:C00000:0:0:0:";
const char kSportSat[] = "1:0:1:E2:1:1:C00000:0:0:0:";
const char kKrimiFeed[] = "1:0:1:E3:1:1:C00000:0:0:0:";

// What one stored event of the details document should say besides its
// times: by its name.
struct ExpectedEvent {
  const char* name;
  const char* shortText;
  const char* longText;
  unsigned genre;
  unsigned age;  // 0: no rating
};

// Categories in several languages and spellings, ratings of several
// systems, both episode systems and an id the map lacks: each record holds
// exactly what the codec builds of them, byte for byte, and the dump gives
// the genres and ratings back as XMLTV.
TEST_F(EndToEndXmltv, GenresRatingsLanguageEpisodesAndTheIdsTheMapLacks) {
  int64_t midnight = 0;
  std::string today = todayUtc(&midnight);
  writeFile(sandbox.dir("etc") + "/details.channels.xml",
            "<channels>\n<channel id=\"krimi.test\">" + std::string(kKrimiSat) + "</channel>\n"
            "<channel id=\"sport.test\">" + kSportSat + "</channel>\n</channels>\n");
  writeFile(sandbox.dir("etc") + "/genres.txt", "# mine\n0x17 = Tatort-Reihe\nnot a genre line\n");
  const std::string url = site.url("/dated/details.xmltv/" + today);
  sandbox.writeFeedConfig(configXml(
      "2", "  <global><genres>/var/etc/genres.txt</genres><country>SE</country></global>\n"
           "  <source>\n    <name>Details</name>\n    <url>" + url + "</url>\n"
           "    <channels>/var/etc/details.channels.xml</channels>\n"
           "    <lang>de</lang>\n    <country>DEU</country>\n  </source>\n" +
               feedXml("Plain", kKrimiFeed, url,
                       "    <channel>krimi.test</channel>\n    <language>fre</language>\n"
                       "    <episodes>no</episodes>\n")));
  RunResult run = runOrvaneInSandbox(sandbox, {"-debug", "1"});
  ASSERT_EQ(0, run.status) << run.out;
  for (const std::string& line : std::vector<std::string>{
           "Genres file /var/etc/genres.txt line 3: 'not a genre line' is not a genre and its "
           "words (such as 0x11 = Krimi | Thriller), passed over\n",
           "XMLTV Details: 4 channels in the document, 2 ids mapped, 2 services filled, "
           "7 programmes stored, 1 ids with programmes in the days not in the map, from " +
               url + "\n",
           "\n<channel id=\"kanal9.test\"></channel> <!-- Kanal 9 -->\n",
       }) {
    EXPECT_EQ(1u, countOf(run.out, line)) << line << "\n" << run.out;
  }
  EXPECT_EQ(0u, countOf(run.out, "old.test")) << run.out;

  const std::vector<ExpectedEvent> krimi = {
      {"Tatort", "Der Fall S2 E5", "Kommissare ermitteln.", 0x17, 12},
      {"Le Film", "S3 E7", "", 0x14, 16},
      {"Telegiornale", "", "", 0x20, 13},
      {"Bajki", "", "", 0x50, 0},
  };
  const std::vector<ExpectedEvent> sport = {
      {"Bundesliga", "34. Spieltag S1 E12", "", 0x43, 14},
      {"IJshockey", "E4", "", 0x45, 0},
      {"Naturaleza", "", "", 0x23, 17},
  };
  // The feed of the same channel: its own language and country, no episodes.
  const std::vector<ExpectedEvent> plain = {
      {"Tatort", "Der Fall", "Kommissare ermitteln.", 0x17, 12},
      {"Le Film", "", "", 0x14, 16},
      {"Telegiornale", "", "", 0x20, 13},
      {"Bajki", "", "", 0x50, 0},
  };
  struct Service {
    const char* key;
    const std::vector<ExpectedEvent>* events;
    const char* language;
    const char* country;
  } services[] = {
      {kKrimiSat, &krimi, "ger", "DEU"},
      {kSportSat, &sport, "ger", "DEU"},
      {kKrimiFeed, &plain, "fre", "SWE"},
  };
  const std::vector<StoredRow> rows = readRows(sandbox.databaseFile());
  EXPECT_EQ(11u, rows.size());
  for (const Service& service : services) {
    size_t found = 0;
    for (const StoredRow& row : rows) {
      if (row.serviceKey != service.key) continue;
      DecodedEvent event;
      std::string problem;
      const auto* bytes = reinterpret_cast<const unsigned char*>(row.eitData.data());
      ASSERT_TRUE(decodeEventRecord(bytes, row.eitData.size(), &event, &problem)) << problem;
      EXPECT_EQ("", findRecordFault(bytes, row.eitData.size())) << event.name;
      const ExpectedEvent* expected = nullptr;
      for (const ExpectedEvent& e : *service.events) {
        if (event.name == e.name) expected = &e;
      }
      ASSERT_NE(nullptr, expected) << service.key << " " << event.name;
      ++found;
      EventFacts facts;
      facts.language = service.language;
      facts.genre = expected->genre;
      facts.ratingCountry = service.country;
      facts.minimumAge = expected->age;
      unsigned char record[kEventRecordCapacity];
      const size_t length =
          buildEventRecord(static_cast<uint16_t>(event.eventId), event.startTime, event.duration,
                           expected->name, expected->shortText, expected->longText, record,
                           TextCoding::kSingleByte, facts);
      EXPECT_EQ(hexBytes(record, length), hexBytes(row.eitData)) << service.key << " " << event.name;
    }
    EXPECT_EQ(service.events->size(), found) << service.key;
  }

  // Written back as XMLTV: valid, with each genre's English name and each age.
  RunResult dumped = dumpXmltvOf(sandbox);
  ASSERT_EQ(0, dumped.status) << dumped.err;
  EXPECT_EQ(2u, countOf(dumped.out, "<category lang=\"en\">detective/thriller</category>") +
                    countOf(dumped.out, "<category lang=\"en\">serious/classical/religious/"
                                        "historical movie/drama</category>"))
      << dumped.out;
  EXPECT_EQ(3u, countOf(dumped.out, "<category lang=\"en\">football/soccer</category>") +
                    countOf(dumped.out, "<category lang=\"en\">comedy</category>"))
      << dumped.out;
  EXPECT_EQ(2u, countOf(dumped.out, "<value>12</value>")) << dumped.out;
  EXPECT_EQ(1u, countOf(dumped.out, "<value>17</value>")) << dumped.out;
  const std::string checker = findOnPath("tv_validate_file");
  if (!checker.empty()) {
    writeFile(sandbox.dir("etc") + "/dumped.xml", dumped.out);
    setenv("XMLTV_SUPPLEMENT", "/usr/share/xmltv", 1);
    RunResult valid = runProgram({checker, sandbox.dir("etc") + "/dumped.xml"});
    EXPECT_EQ(0, valid.status) << valid.out << valid.err;
    EXPECT_EQ("Validated ok.\n", valid.out);
  }
}

}  // namespace
