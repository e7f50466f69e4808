// End-to-end: downloads made while the run works (<downloads>N</downloads>):
// the same run for any N, never more than N requests at the site at once,
// and a run stopped by a signal that leaves no wget and no file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "epg_rows.h"

namespace {

class EndToEndDownloads : public SiteRunTest {};

const char kAlone[] = "1:0:1:A01:1:1:C00000:0:0:0:";
const char kSlow[] = "1:0:1:A02:1:1:C00000:0:0:0:";
const char kLate[] = "1:0:1:A03:1:1:C00000:0:0:0:";

// The global settings with <downloads>, and the elements after them.
std::string configWithDownloads(int downloads, const std::string& elements) {
  return "<orvane>\n  <global>\n    <group>1</group>\n    <days>4</days>\n"
         "    <timezone>+01:00</timezone>\n    <downloads>" +
         std::to_string(downloads) + "</downloads>\n  </global>\n" + elements + "</orvane>\n";
}

// The largest number of requests the site served at once from request
// `from` on.
int mostAtOnceFrom(const GuideSite& site, size_t from) {
  const std::vector<int> counts = site.requestsAtOnce();
  int most = 0;
  for (size_t i = from; i < counts.size(); ++i) most = std::max(most, counts[i]);
  return most;
}

// Every row as text, the event id left out when the runs' clocks could not
// be the same (the ids are drawn from a generator seeded with the clock).
std::vector<std::string> rowTexts(const std::string& database, bool withIds) {
  std::vector<std::string> texts;
  for (const StoredRow& row : readRows(database)) {
    texts.push_back(row.serviceKey + " " + (withIds ? std::to_string(row.eventId) : "-") + " " +
                    std::to_string(row.startTime) + " " + std::to_string(row.stopTime) + " " +
                    std::to_string(row.source) + " " + hexBytes(row.eitData));
  }
  return texts;
}

// One configuration over a site that mixes slow pages, error answers, a
// page that arrives only at its second request, a page feed a document
// source shares the run with, and a source whose first mirror is dead: run
// with N = 1 and N = 4, the output is the same line for line and the rows
// byte for byte; the site never serves more than N requests at once.
TEST_F(EndToEndDownloads, SameRunForAnyN) {
  std::string why;
  const bool sameClock = canSetTheRunsClock(&why);
  writeFile(sandbox.dir("etc") + "/test.channels.xml",
            readFile(std::string(ORVANE_SOURCE_DIR) + "/tests/e2e/pages/test.channels.xml"));
  const std::string today = "20240312";
  auto elements = [&](const std::string& tag) {
    // Each run has addresses of its own (a query string the site does not
    // read), so that a page that arrives only at its second request does so
    // in both runs.
    const auto plan = [&](const char* name, const char* service, const char* kinds,
                          const char* channel) {
      return feedXml(name, service,
                     site.url(std::string("/plan/") + kinds + "/(nr)/" + channel +
                              "/(yyyy)(mm)(dd)?" + tag));
    };
    return plan("Alone", kAlone, "ok,second,404,slow", "alone") +
           plan("Slow", kSlow, "slow,ok,500,second", "slow") +
           "  <source>\n    <name>Source</name>\n"
           "    <url>" + site.url("/fault/404/" + tag) + "</url>\n"
           "    <url>" + site.url("/delay/300/xmltvgz/svt1,tv4/" + today + "/2?" + tag) + "</url>\n"
           "    <channels>/var/etc/test.channels.xml</channels>\n  </source>\n" +
           feedXml("Late", kLate, site.url("/delay/200/guide/joined/late/(yyyy)(mm)(dd)?" + tag));
  };
  struct Run {
    RunResult result;
    std::vector<std::string> rows;
    int mostAtOnce;
  };
  std::vector<Run> runs;
  for (int downloads : {1, 4}) {
    remove(sandbox.databaseFile().c_str());
    // The output is compared with the tag taken out.
    const std::string tag = "n" + std::to_string(downloads);
    sandbox.writeFeedConfig(configWithDownloads(downloads, elements(tag)));
    const size_t before = site.requestsAtOnce().size();
    RunResult result = sameClock ? runOrvaneAt(&sandbox, "2024-03-12 08:00:00")
                                 : runOrvaneInSandbox(sandbox, {});
    EXPECT_EQ(3, result.status) << result.out;  // the days answered 404 and 500
    std::string out = result.out;
    for (size_t at = out.find(tag); at != std::string::npos; at = out.find(tag, at)) {
      out.replace(at, tag.size(), "N");
    }
    result.out = out;
    runs.push_back({result, rowTexts(sandbox.databaseFile(), sameClock),
                    mostAtOnceFrom(site, before)});
  }
  EXPECT_EQ(runs[0].result.out, runs[1].result.out);
  EXPECT_EQ(runs[0].rows, runs[1].rows);
  EXPECT_FALSE(runs[0].rows.empty());
  EXPECT_EQ(1, runs[0].mostAtOnce);
  EXPECT_LE(runs[1].mostAtOnce, 4);
  EXPECT_GE(runs[1].mostAtOnce, 2);  // it did download ahead
  EXPECT_EQ("ok", integrityCheck(sandbox.databaseFile()));
}

// SIGTERM in the middle of a run with downloads under way: the run ends its
// wget children and removes their files, stores no part of the feed it was
// in, and ends as SIGTERM ends a program. The feeds stored before it are
// whole.
TEST_F(EndToEndDownloads, StopSignalLeavesNoWgetAndNoFile) {
  std::string feeds;
  const char* services[] = {"1:0:1:B01:1:1:C00000:0:0:0:", "1:0:1:B02:1:1:C00000:0:0:0:",
                            "1:0:1:B03:1:1:C00000:0:0:0:", "1:0:1:B04:1:1:C00000:0:0:0:"};
  for (int i = 0; i < 4; ++i) {
    feeds += feedXml("Feed" + std::to_string(i), services[i],
                     site.url("/delay/400/guide/alone/stop" + std::to_string(i) + "/(yyyy)(mm)(dd)"));
  }
  sandbox.writeFeedConfig(configWithDownloads(4, feeds));
  std::string command;
  for (const std::string& word : orvaneBinaryCommand()) command += "'" + word + "' ";
  // Started in the background, SIGTERM after 1.5 s; then every process of
  // this mount namespace (the run's own) named wget is listed, and /tmp.
  const std::string script =
      command + "-debug 1 & run=$!; sleep 1.5; kill -TERM $run; wait $run; echo \"ended $?\"; "
      "sleep 0.3; here=$(readlink /proc/self/ns/mnt); "
      "for p in /proc/[0-9]*; do "
      "  [ \"$(readlink $p/ns/mnt 2>/dev/null)\" = \"$here\" ] || continue; "
      "  case \"$(cat $p/comm 2>/dev/null)\" in *wget*) echo \"left: $(cat $p/cmdline | tr '\\0' ' ')\";; esac; "
      "done; ls -A /tmp | sed 's/^/tmp: /'";
  RunResult run = runInSandbox(sandbox, {"sh", "-c", script});
  EXPECT_NE(std::string::npos, run.out.find("ended 143\n")) << run.out;
  EXPECT_EQ(0u, countOf(run.out, "left: ")) << run.out;
  // Only the lock file stays, as after every run.
  size_t tmpLines = countOf(run.out, "tmp: ");
  EXPECT_EQ(1u, tmpLines) << run.out;
  EXPECT_EQ(1u, countOf(run.out, "tmp: orvane.lock\n")) << run.out;
  // Whole feeds only: each service has all its programmes or none.
  const std::vector<StoredRow> rows = readRows(sandbox.databaseFile());
  size_t whole = 0;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "Feed" + std::to_string(i);
    size_t stored = 0;
    for (const StoredRow& row : rows) stored += row.serviceKey == services[i] ? 1 : 0;
    if (stored > 0) {
      ++whole;
      const std::vector<std::string> dates = fetchDates(run.out, name);
      ASSERT_EQ(4u, dates.size()) << name << " stored " << stored << "\n" << run.out;
      EXPECT_EQ(expectedEvents("alone", "stop" + std::to_string(i), dates).size(), stored)
          << name;
    }
  }
  EXPECT_LT(whole, 4u) << run.out;  // stopped before the end
  EXPECT_EQ("ok", integrityCheck(sandbox.databaseFile()));
}

}  // namespace
