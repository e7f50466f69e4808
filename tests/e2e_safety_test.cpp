// Whole runs that must not start, or must not mix with another: every input
// is checked before -clean or any other change, one run at a time, and a
// clock that is set. A run that does not start leaves the guide and another
// run's temporary files as it found them.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "test_support.h"

namespace {

const char kKeyA[] = "1:0:1:A:1:1:C00000:0:0:0";
const char kKeyB[] = "1:0:1:B:1:1:C00000:0:0:0";
const char kKeyC[] = "1:0:1:C:1:1:C00000:0:0:0";
const char kPage[] = "another run's page";
const char kListing[] = "20240312060000\nAnother run's\nlisting.\n";

class EndToEndSafety : public SiteRunTest {
 protected:
  // Files of another run at the temporary paths.
  void plantOtherRunsFiles() const {
    writeFile(sandbox.dir("tmp/1.epg"), kPage);
    writeFile(sandbox.dir("tmp/2.epg"), kListing);
  }

  // Waits (bounded) until the site has had `count` requests.
  bool waitForRequests(size_t count) const {
    for (int i = 0; i < 3000; ++i) {
      if (site.requests().size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

// A service's rows as they compare between two runs: everything but the
// event ids, which each run draws at random.
std::map<std::string, std::vector<std::string>> rowsByService(const std::string& database) {
  std::map<std::string, std::vector<std::string>> services;
  for (const StoredRow& row : readRows(database)) {
    services[row.serviceKey].push_back(std::to_string(row.startTime) + "-" +
                                       std::to_string(row.stopTime) + " " +
                                       hexBytes(row.eitData.substr(2)));
  }
  return services;
}

// Every reason for a run to end early is known before anything changes:
// with -clean, the database stays byte for byte as it was, the temporary
// files of another run stay, and nothing is fetched. Before, a cut
// orvane.xml with -clean emptied the guide and then ended the run. A clean
// that another program keeps from the database (Enigma writing the guide)
// ends the run the same way; before, its failed statements went by unseen
// and the run stored its feeds over the old guide, or lost them to the lock.
TEST_F(EndToEndSafety, EarlyEndsLeaveTheGuideAndTheFilesAsFound) {
  const std::string config = configXml("2", planFeed("Ett", kKeyA, "ok,ok", "ett"));
  sandbox.writeFeedConfig(config);
  RunResult filled = runOrvaneInSandbox(sandbox, {});
  ASSERT_EQ(0, filled.status) << filled.out;
  const std::string database = readFile(sandbox.databaseFile());
  const size_t rows = readRows(sandbox.databaseFile()).size();
  ASSERT_GT(rows, 0u);
  const size_t requests = site.requests().size();
  std::string why;
  const bool clockCanBeSet = canSetTheRunsClock(&why);

  const std::string enigma = enigmaConfigText();
  std::string noDays = config;
  noDays.erase(noDays.find("<days>"), noDays.find("</days>") + 7 - noDays.find("<days>"));
  std::string badReceiverZone = config;
  badReceiverZone.insert(badReceiverZone.find("</global>"),
                         "<receiverzone>Europe/Stokholm</receiverzone>");
  struct Case {
    const char* label;
    std::string enigma;
    std::string feeds;
    const char* how;        // "held": another run holds the lock; "clock": the box's clock
                            // stands at 1970-01-02 04:10; "read-only": a read-only mount;
                            // "writer": another program holds epg.db's write lock
    std::string lastLines;  // "PID" stands for the other run's pid
  } cases[] = {
      {"orvane.xml cut in the middle", enigma, config.substr(0, config.size() / 2), "",
       "Configfile parse error 1\n"},
      {"no global days", enigma, noDays, "", "Config error: Missing global days\n"},
      {"unknown receiverzone", enigma, badReceiverZone, "",
       "Config error: Unknown time zone 'Europe/Stokholm' in global receiverzone\n"},
      {"no time zone in Enigma's settings", "s:/enigma/epgSQLiteDir=/var/epgdb\n", config, "",
       "\nTimezone not found\n"},
      {"another run", enigma, config, "held",
       "Another orvane run is in progress (pid PID), not started\n"},
      {"read-only mount", enigma, config, "read-only",
       "Timezone: +01:00\n\nCan't open database: attempt to write a readonly database\n"},
      {"a box's clock before the network set it", enigma, config, "clock",
       "Timezone: +01:00\n\nThe clock is not set (1970-01-02 04:10), run not started\n"},
      {"Enigma writing the guide", enigma, config, "writer",
       "Timezone: +01:00\n\nCleaning the database.\nCan't clean database: database is locked\n"},
  };
  for (const Case& c : cases) {
    const std::string how = c.how;
    if (how == "clock" && !clockCanBeSet) {
      std::cout << "not tried: " << c.label << " (" << why << ")\n";
      continue;
    }
    sandbox.writeEnigmaConfig(c.enigma);
    sandbox.writeFeedConfig(c.feeds);
    sandbox.readOnlyDatabase = how == "read-only";
    plantOtherRunsFiles();
    std::unique_ptr<LockHoldingProcess> otherRun;
    std::string lastLines = c.lastLines;
    if (how == "held") {
      otherRun.reset(new LockHoldingProcess(sandbox.dir("tmp/orvane.lock")));
      ASSERT_TRUE(otherRun->holds()) << c.label;
      lastLines.replace(lastLines.find("PID"), 3, std::to_string(otherRun->pid()));
    }
    sqlite3* writer = nullptr;
    if (how == "writer") {
      ASSERT_EQ(SQLITE_OK, sqlite3_open(sandbox.databaseFile().c_str(), &writer)) << c.label;
      ASSERT_EQ(SQLITE_OK, sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr))
          << c.label;
    }
    RunResult run = how == "clock" ? runOrvaneAt(&sandbox, "1970-01-02 04:10:00", {"-clean"})
                                   : runOrvaneInSandbox(sandbox, {"-clean"});
    if (writer != nullptr) {
      sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(writer);
    }
    EXPECT_EQ(1, run.status) << c.label << "\n" << run.out;
    ASSERT_GE(run.out.size(), lastLines.size()) << c.label << "\n" << run.out;
    EXPECT_EQ(lastLines, run.out.substr(run.out.size() - lastLines.size())) << c.label;
    EXPECT_EQ("", run.err) << c.label;
    if (how != "writer") {
      EXPECT_EQ(std::string::npos, run.out.find("Cleaning")) << c.label;
    }
    EXPECT_TRUE(database == readFile(sandbox.databaseFile())) << c.label;
    EXPECT_EQ(kPage, readFile(sandbox.dir("tmp/1.epg"))) << c.label;
    EXPECT_EQ(kListing, readFile(sandbox.dir("tmp/2.epg"))) << c.label;
    EXPECT_EQ(requests, site.requests().size()) << c.label;
  }

  // With sound inputs, -clean empties the guide and the run fills it again.
  sandbox.readOnlyDatabase = false;
  sandbox.writeEnigmaConfig(enigma);
  sandbox.writeFeedConfig(config);
  RunResult clean = runOrvaneInSandbox(sandbox, {"-clean"});
  EXPECT_EQ(0, clean.status) << clean.out;
  EXPECT_NE(std::string::npos, clean.out.find("Cleaning the database.\n")) << clean.out;
  EXPECT_EQ(rows, readRows(sandbox.databaseFile()).size());
  EXPECT_FALSE(fileExists(sandbox.dir("tmp/1.epg")));
  EXPECT_FALSE(fileExists(sandbox.dir("tmp/2.epg")));
}

// A directory where epg.db should be: the run ends before any feed, and the
// directory and what it holds stay.
TEST_F(EndToEndSafety, DirectoryAtTheDatabasePathEndsTheRun) {
  sandbox.writeFeedConfig(configXml("1", planFeed("Ett", kKeyA, "ok", "ett")));
  ASSERT_EQ(0, mkdir(sandbox.databaseFile().c_str(), 0755));
  writeFile(sandbox.databaseFile() + "/keep", "kept\n");
  for (const char* option : {"", "-clean"}) {
    RunResult run = runOrvaneInSandbox(sandbox, option[0] ? std::vector<std::string>{option}
                                                          : std::vector<std::string>{});
    EXPECT_EQ(1, run.status) << option << "\n" << run.out;
    const std::string ending = "\nCan't open database: unable to open database file\n";
    EXPECT_NE(std::string::npos, run.out.find("Timezone: +01:00\n" + ending))
        << option << "\n" << run.out;
    EXPECT_EQ("kept\n", readFile(sandbox.databaseFile() + "/keep")) << option;
    EXPECT_TRUE(site.requests().empty()) << option;
  }
}

// Two runs at once, as when cron starts one while another is still going:
// the second finds the first, names it and ends before it touches anything,
// and the first stores exactly what a run alone stores. Before, both used
// the same temporary files and removed them at their start: the first read
// 13 of each feed's 41 programmes and still ended with status 0, the second
// read 69 for a feed whose pages hold 41 and stored them, other channels'
// programmes among them.
TEST_F(EndToEndSafety, TwoRunsAtOnceNeverMix) {
  auto feeds = [this](const std::string& plan) {
    return configXml("3", planFeed("Ett", kKeyA, plan, "ett") +
                              planFeed("Tva", kKeyB, plan, "tva") +
                              planFeed("Tre", kKeyC, plan, "tre"));
  };
  sandbox.writeFeedConfig(feeds("slow,slow,slow"));
  StartedRun first(sandbox, {});
  ASSERT_TRUE(waitForRequests(1)) << "the first run never fetched";
  RunResult second = runOrvaneInSandbox(sandbox, {});

  const std::string marker = "Another orvane run is in progress (pid ";
  const size_t at = second.out.find(marker);
  ASSERT_NE(std::string::npos, at) << second.out;
  const long pid = atol(second.out.c_str() + at + marker.size());
  // The pid is the first run's orvane, still running.
  EXPECT_NE(std::string::npos, readFile("/proc/" + std::to_string(pid) + "/cmdline").find("orvane"))
      << pid;
  RunResult firstResult = first.wait();
  EXPECT_EQ(1, second.status) << second.out;
  EXPECT_EQ(std::to_string(pid) + "), not started\n", second.out.substr(at + marker.size()));
  EXPECT_EQ(std::string::npos, second.out.find("EPG path")) << second.out;
  EXPECT_EQ("", second.err);
  EXPECT_EQ(0, firstResult.status) << firstResult.out;
  EXPECT_EQ(9u, site.requests().size());

  // A run alone on the same pages, sent at once.
  SandboxCase alone;
  alone.writeEnigmaConfig(enigmaConfigText());
  alone.writeFeedConfig(feeds("ok,ok,ok"));
  RunResult single = runOrvaneInSandbox(alone, {});
  ASSERT_EQ(0, single.status) << single.out;
  EXPECT_EQ(summaryOf(single.out), summaryOf(firstResult.out));
  auto together = rowsByService(sandbox.databaseFile());
  auto apart = rowsByService(alone.databaseFile());
  ASSERT_EQ(3u, apart.size());
  for (const auto& service : apart) {
    EXPECT_EQ(service.second, together[service.first]) << service.first;
  }
  EXPECT_EQ(apart.size(), together.size());
}

// What is in the case's /tmp, one name a line.
std::string tmpEntries(const SandboxCase& sandbox) {
  return runProgram({"ls", "-A", sandbox.dir("tmp")}).out;
}

// A run killed in the middle of a download leaves its lock file, but no
// lock, and the private directory its download was writing into: the next
// run starts, clears away what was left (an XMLTV document of an earlier
// killed run too) and stores everything.
TEST_F(EndToEndSafety, AKilledRunNeverBlocksTheNext) {
  sandbox.writeFeedConfig(configXml("2", planFeed("Ett", kKeyA, "slow,slow", "ett")));
  StartedRun killed(sandbox, {});
  ASSERT_TRUE(waitForRequests(1)) << "the run never fetched";
  EXPECT_EQ(ChildResult::timedOut(), killed.wait(0).ended);
  std::string left = tmpEntries(sandbox);
  const size_t lock = left.find("orvane.lock\n");
  ASSERT_NE(std::string::npos, lock) << left;
  left.erase(lock, 12);
  EXPECT_EQ(0u, left.find("orvane.")) << left;  // the download's directory
  ASSERT_EQ(0, mkdir(sandbox.dir("tmp/orvane-xmltv.Ab12Cd").c_str(), 0700));
  writeFile(sandbox.dir("tmp/orvane-xmltv.Ab12Cd/1.xmltv"), "<tv>");

  sandbox.writeFeedConfig(configXml("2", planFeed("Ett", kKeyA, "ok,ok", "ett")));
  RunResult next = runOrvaneInSandbox(sandbox, {});
  EXPECT_EQ(0, next.status) << next.out;
  std::vector<std::string> dates = fetchDates(next.out, "Ett");
  ASSERT_EQ(2u, dates.size()) << next.out;
  expectStored(readRows(sandbox.databaseFile()), kKeyA, expectedEvents("alone", "ett", dates), 60,
               60);
  EXPECT_EQ("orvane.lock\n", tmpEntries(sandbox));
}

}  // namespace
