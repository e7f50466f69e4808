#include "run/run_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Plans of configurations written to a temporary file, the run starting on
// 2024-03-31 in UTC.
class RunPlanTest : public ::testing::Test {
 protected:
  void SetUp() override { pinTimeZone("UTC"); }

  RunPlan plan(const std::string& elements, RunOptions options = RunOptions()) {
    writeFile(dir_.file("orvane.xml"),
              "<orvane><global><group>1</group><days>2</days><timezone>+01:00</timezone>"
              "</global>" + elements + "</orvane>");
    std::string reason;
    EXPECT_EQ(ConfigurationLoad::kLoaded,
              readFeedConfiguration(dir_.file("orvane.xml"), &configuration_, &reason))
        << reason;
    return planRun(configuration_, options, kRunStart);
  }

  // Each step as "page NAME" or "pass P NAME".
  static std::vector<std::string> stepsOf(const RunPlan& plan) {
    std::vector<std::string> steps;
    for (const RunStep& step : plan.steps) {
      steps.push_back(step.pageFeed != nullptr
                          ? "page " + step.pageFeed->name
                          : "pass " + std::to_string(step.pass) + " " +
                                plan.members[step.member].name);
    }
    return steps;
  }

  // Each download as "STEP ADDRESS [| FALLBACK...]".
  static std::vector<std::string> downloadsOf(const RunPlan& plan) {
    std::vector<std::string> downloads;
    for (const PlannedDownload& download : plannedDownloads(plan)) {
      std::string line = std::to_string(download.step) + " " + download.address;
      for (const std::string& fallback : download.fallbacks) line += " | " + fallback;
      downloads.push_back(line);
    }
    return downloads;
  }

  static constexpr time_t kRunStart = 1711893600;  // 2024-03-31 14:00:00 UTC
  TempDir dir_;
  FeedConfiguration configuration_;
};

std::string feed(const std::string& name, const std::string& url, const std::string& more = "") {
  return "<feed><name>" + name + "</name><skey>1:0:1:" + name + "</skey><url>" + url + "</url>" +
         more + "</feed>";
}

std::string source(const std::string& name, const std::string& more) {
  return "<source><name>" + name + "</name>" + more + "</source>";
}

TEST_F(RunPlanTest, StepsInTheConfigurationsOrderAndWhoSharesAPass) {
  const RunPlan plan = this->plan(
      feed("Pages", "http://p/(yyyy)(mm)(dd)") +
      feed("Xa", "http://x/all.xml", "<channel>a</channel>") +
      source("S", "<url>http://x/all.xml</url><url>http://y/all.xml</url>"
                  "<channels>/etc/map.xml</channels>") +
      feed("Daily", "http://d/(yyyy)(mm)(dd).xml", "<channel>a</channel>") +
      feed("Xb", "http://x/all.xml", "<channel>b</channel>") +
      feed("Zone", "http://x/all.xml", "<channel>a</channel><timezone>-02:00</timezone>") +
      feed("Lang", "http://x/all.xml", "<channel>a</channel><lang>de</lang>") +
      "<feed><name>No key</name><url>http://x/all.xml</url><channel>a</channel></feed>" +
      source("Nowhere", "<channels>/etc/map.xml</channels>"));
  // An incomplete feed is not in the plan; a source without a mirror is, to
  // report it.
  EXPECT_EQ((std::vector<std::string>{"page Pages", "pass 0 Xa", "pass 0 S", "pass 1 Daily",
                                      "pass 0 Xb", "pass 2 Zone", "pass 3 Lang", "pass 4 Nowhere"}),
            stepsOf(plan));
  ASSERT_EQ(5u, plan.passes.size());
  // One document for the feeds and the source that name its address, the
  // source's further mirror serving them all.
  const PlannedPass& shared = plan.passes[0];
  EXPECT_FALSE(shared.perDay);
  ASSERT_EQ(1u, shared.documents.size());
  EXPECT_EQ((std::vector<std::string>{"http://x/all.xml", "http://y/all.xml"}),
            shared.documents[0].mirrors);
  EXPECT_EQ((std::vector<DateText>{"20240331", "20240401"}), shared.documents[0].dates);
  // A document a day, each standing for its day.
  const PlannedPass& daily = plan.passes[1];
  EXPECT_TRUE(daily.perDay);
  ASSERT_EQ(2u, daily.documents.size());
  EXPECT_EQ(std::vector<std::string>{"http://d/20240331.xml"}, daily.documents[0].mirrors);
  EXPECT_EQ(std::vector<DateText>{"20240401"}, daily.documents[1].dates);
  // A feed's own zone or language reads the document in a pass of its own.
  EXPECT_EQ("-02:00", plan.members[plan.passes[2].members[0]].zone);
  EXPECT_EQ("de", plan.members[plan.passes[3].members[0]].lang);
  EXPECT_TRUE(plan.passes[4].documents.empty());
  EXPECT_EQ("no <url>", plan.members[plan.steps.back().member].setupProblem);
  // Every feed of the shared address is a reader of its download.
  EXPECT_EQ((std::vector<std::pair<std::string, int>>{{"http://x/all.xml", 4}}),
            plan.sharedReaders);
}

// With -group, only the feeds and sources of that group.
TEST_F(RunPlanTest, GroupSelectionAndDays) {
  RunOptions options;
  options.groupGiven = true;
  options.groupNumber = 2;
  const RunPlan plan = this->plan(
      feed("One", "http://p/(nr)") + feed("Two", "http://p/(nr)", "<group>2</group>") +
          source("S", "<group>2</group><days>3</days><url>http://x/s.xml</url>"
                      "<channels>/etc/map.xml</channels>") +
          source("T", "<url>http://x/t.xml</url><channels>/etc/map.xml</channels>"),
      options);
  EXPECT_EQ((std::vector<std::string>{"page Two", "pass 0 S"}), stepsOf(plan));
  EXPECT_EQ(3, plan.members[0].days);
  EXPECT_EQ(3u, plan.passes[0].documents[0].dates.size());
}

// The downloads in the run's order: pages a day at a time, a channel map
// before the documents of its pass, a document that later feeds still read
// made once, one that nobody holds made again by a later pass.
TEST_F(RunPlanTest, DownloadsInTheRunsOrder) {
  const RunPlan plan = this->plan(
      source("S", "<url>http://x/all.xml</url><url>http://y/all.xml</url>"
                  "<channels>http://m/map.xml</channels>") +
      feed("Pages", "http://p/(nr)") +
      feed("Zone", "http://x/all.xml", "<channel>a</channel><timezone>-02:00</timezone>") +
      feed("Daily", "http://d/(dd)", "<channel>a</channel>") +
      feed("Utc", "http://x/all.xml", "<channel>a</channel>") +
      source("T", "<url>http://x/all.xml</url><timezone>+03:00</timezone>"
                  "<channels>http://m/map.xml</channels>"));
  EXPECT_EQ((std::vector<std::string>{
                "0 http://m/map.xml",
                "0 http://x/all.xml | http://y/all.xml",
                "1 http://p/0",
                "1 http://p/1",
                "3 http://d/31",
                "3 http://d/01",
                "5 http://x/all.xml",
            }),
            downloadsOf(plan));
}

}  // namespace
