// Whole runs with XMLTV feeds against the local guide site: the document
// served plain and gzip-compressed, one download shared by several feeds,
// the stored guide read back with orvane-dump -xmltv, and the same channel
// fed as guide pages and as XMLTV.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "e2e_support.h"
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

}  // namespace
