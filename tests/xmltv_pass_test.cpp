#include "run/xmltv_pass.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "epg_rows.h"
#include "run/run_driver.h"
#include "test_support.h"

namespace {

const char kA1[] = "1:0:1:A1:1:1:C00000:0:0:0:";
const char kA2[] = "1:0:19:A2:1:1:C00000:0:0:0:";
const char kB[] = "1:0:1:B:1:1:C00000:0:0:0:";
const char kFeed[] = "1:0:1:F:1:1:C00000:0:0:0:";
const char kAddress[] = "http://guide.example/week.xml";

std::string programme(const char* channel, const char* start, const char* stop, const char* title) {
  return "<programme start=\"" + std::string(start) + " +0000\" stop=\"" + stop + " +0000\" channel=\"" +
         channel + "\"><title>" + title + "</title></programme>\n";
}

// Whole runs of sources through the run driver, with a stand-in for wget that
// serves documents from memory by address and counts every download.
class XmltvPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pinTimeZone("UTC");
    platform_ = testPlatform(dir_, out_.stream(), err_.stream(), &sleeps_);
    platform_.runProgram = [this](const std::vector<std::string>& argv, unsigned, std::string*) {
      ++downloads_[argv.back()];
      for (size_t i = 0; i + 1 < argv.size(); ++i) {
        if (argv[i] == "-O") writeFile(argv[i + 1], documents_[argv.back()]);
      }
      return ChildResult::exited(documents_.count(argv.back()) != 0 ? 0 : 8);
    };
    writeFile(platform_.paths.enigmaConfigPath, "s:/enigma/epgSQLiteDir=" + dir_.path() +
                                              "//\ns:/elitedvb/timezone=(GMT+01:00) Berlin\n");
    writeFile(dir_.file("map.xml"),
              "<channels><channel id=\"a.test\">1:0:1:A1:1:1:C00000:0:0:0:</channel>\n"
              "<channel id=\"A.test\">1:0:19:A2:1:1:C00000:0:0:0:</channel>\n"
              "<channel id=\"b.test\">1:0:1:B:1:1:C00000:0:0:0:</channel></channels>\n");
  }

  int runAt(time_t now, const std::string& elements, std::vector<const char*> args = {}) {
    platform_.currentTime = [now] { return now; };
    writeFile(platform_.paths.feedConfigPath,
              "<orvane><global><group>1</group><days>1</days><timezone>+01:00</timezone>"
              "<keephours>24</keephours></global>" + elements + "</orvane>");
    mark_ = out_.text().size();
    args.insert(args.begin(), "orvane");
    return runOrvane(static_cast<int>(args.size()), args.data(), platform_);
  }

  // This run's output.
  std::string output() { return out_.text().substr(mark_); }

  std::string source(const std::string& more = "", const std::string& name = "S") const {
    return "<source><name>" + name + "</name><url>" + std::string(kAddress) + "</url><channels>" +
           dir_.file("map.xml") + "</channels>" + more + "</source>";
  }

  // The start columns stored for a service, in order.
  std::vector<long> startsOf(const std::string& service) {
    std::vector<long> starts;
    for (const StoredRow& row : readRows(dir_.file("epg.db"))) {
      if (row.serviceKey == service) starts.push_back(row.startTime);
    }
    return starts;
  }

  TempDir dir_;
  CapturedStream out_;
  CapturedStream err_;
  std::vector<unsigned> sleeps_;
  std::map<std::string, std::string> documents_;
  std::map<std::string, int> downloads_;
  size_t mark_ = 0;
  Platform platform_;
};

TEST_F(XmltvPassTest, KeephoursClearsTheServicesTheDocumentFillsBeforeTheirFirstProgramme) {
  // Day one stores a.test on both its services and b.test on its one. Three
  // days later b.test has nothing in the days: its service keeps its old
  // event (the document does not feed it this run), while a.test's services
  // lose theirs before the new ones go in.
  documents_[kAddress] =
      "<tv>" + programme("a.test", "20240331100000", "20240331110000", "A1") +
      programme("b.test", "20240331100000", "20240331110000", "B1") + "</tv>";
  ASSERT_EQ(0, runAt(1711893600, source()));  // 2024-03-31 14:00 UTC
  EXPECT_EQ(1u, startsOf(kA1).size());
  EXPECT_EQ(1u, startsOf(kA2).size());
  ASSERT_EQ(1u, startsOf(kB).size());
  const long oldB = startsOf(kB)[0];

  documents_[kAddress] =
      "<tv><channel id=\"a.test\"/><channel id=\"b.test\"/>" +
      programme("a.test", "20240403100000", "20240403110000", "A3") +
      programme("b.test", "20240410100000", "20240410110000", "B later") + "</tv>";
  EXPECT_EQ(0, runAt(1711893600 + 3 * 86400, source(), {"-debug", "1"}));
  const long newA = 1712138400 + 3600;  // 2024-04-03 10:00 UTC on the receiver's +01:00 clock
  EXPECT_EQ(std::vector<long>{newA}, startsOf(kA1));
  EXPECT_EQ(std::vector<long>{newA}, startsOf(kA2));
  EXPECT_EQ(std::vector<long>{oldB}, startsOf(kB));
  const std::string out = output();
  EXPECT_NE(std::string::npos, out.find("XMLTV S: b.test mapped, no programme in the days\n")) << out;
  EXPECT_NE(std::string::npos,
            out.find("XMLTV S: 2 channels in the document, 2 ids mapped, 2 services filled, "
                     "2 programmes stored, from " + std::string(kAddress) + "\n"))
      << out;
}

// A keephours delete that fails at the start of a pass (here a trigger
// refuses the first feed's) loses the document's transaction for every feed
// of the pass, and no later delete runs outside it: the second feed keeps
// its ended event as well.
TEST_F(XmltvPassTest, AFailedKeephoursDeleteLosesThePassAndDeletesNothingMore) {
  const char kFeed2[] = "1:0:1:F2:1:1:C00000:0:0:0:";
  documents_[kAddress] = "<tv>" + programme("a.test", "20240331100000", "20240331110000", "A1") +
                         "</tv>";
  auto feed = [](const char* name, const char* key) {
    return "<feed><name>" + std::string(name) + "</name><skey>" + key + "</skey><url>" + kAddress +
           "</url><channel>a.test</channel></feed>";
  };
  const std::string feeds = feed("F1", kFeed) + feed("F2", kFeed2);
  ASSERT_EQ(0, runAt(1711893600, feeds));  // 2024-03-31 14:00 UTC
  ASSERT_EQ("", execSql(dir_.file("epg.db"),
                        "INSERT INTO epgcache VALUES ('" + std::string(kFeed) + "', 1, 1000, 2000, 0, x'00');"
                        "INSERT INTO epgcache VALUES ('" + kFeed2 + "', 1, 1000, 2000, 0, x'00');"
                        "CREATE TRIGGER refuse BEFORE DELETE ON epgcache WHEN old.serviceKey = '" +
                            kFeed + "' BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
  const std::vector<long> before1 = startsOf(kFeed);
  const std::vector<long> before2 = startsOf(kFeed2);
  EXPECT_EQ(3, runAt(1711893600, feeds));
  const std::string out = output();
  EXPECT_EQ(1u, countOf(out, "Feed not stored: F1 (refused)\n")) << out;
  EXPECT_EQ(1u, countOf(out, "Feed not stored: F2 (refused)\n")) << out;
  EXPECT_EQ(before1, startsOf(kFeed));
  EXPECT_EQ(before2, startsOf(kFeed2));
  EXPECT_EQ(2u, before2.size());
}

TEST_F(XmltvPassTest, PassesShareDownloadsAndSkipWhatCannotBeServed) {
  // A feed of the source's address in another language reads it in a pass
  // of its own, from the same download. A source without a map, and one
  // whose box services cannot be found, are skipped and fail the run; a
  // source of group 0 is not run at all.
  documents_[kAddress] = "<tv>" + programme("a.test", "20240331100000", "20240331110000", "A1") +
                         programme("c.test", "20240331100000", "20240331110000", "C1") + "</tv>";
  const std::string feed = "<feed><name>F</name><skey>" + std::string(kFeed) + "</skey><url>" +
                           kAddress + "</url><channel>c.test</channel><lang>sv</lang></feed>";
  const int status = runAt(
      1711893600,
      source() + feed + "<source><name>No map</name><url>" + kAddress + "</url></source>" +
          source("<onlyservices>" + dir_.file("none.*.tv") + "</onlyservices>", "No box") +
          "<source><name>Other group</name><group>0</group><url>http://other.example/x</url>"
          "<channels>/m</channels></source>",
      {"-debug", "1"});
  EXPECT_EQ(3, status);
  const std::string out = output();
  EXPECT_EQ(1, downloads_[kAddress]) << out;
  EXPECT_EQ(0, downloads_["http://other.example/x"]);
  EXPECT_EQ(2u, countOf(out, "XMLTV pass: ")) << out;
  EXPECT_EQ(1u, countOf(out, "XMLTV pass: " + std::string(kAddress) + " read once for S\n"));
  EXPECT_EQ(1u, countOf(out, "Source No map skipped: no <channels>\n")) << out;
  EXPECT_EQ(1u, countOf(out, "Source No box skipped: onlyservices: ")) << out;
  EXPECT_EQ(1u, countOf(out, "XMLTV F: 1 programmes of c.test in the days\n")) << out;
  EXPECT_EQ(1u, startsOf(kFeed).size());
  EXPECT_EQ(std::string::npos, out.find("Other group"));
}

}  // namespace

namespace {

// The short texts stored for a service, in order.
std::vector<std::string> shortTextsOf(const std::string& database, const std::string& service) {
  std::vector<std::string> texts;
  for (const StoredRow& row : readRows(database)) {
    if (row.serviceKey == service) texts.push_back(checkRecord(row.eitData).shortText);
  }
  return texts;
}

// Members of one pass each show episode numbers or leave them out as they
// say; the ids the map lacks are counted without -debug, named with it.
TEST_F(XmltvPassTest, EpisodesPerMemberAndTheIdsTheMapLacks) {
  documents_[kAddress] =
      "<tv><channel id=\"x.test\"><display-name>X -- TV-</display-name></channel>"
      "<programme start=\"20240331100000 +0000\" stop=\"20240331110000 +0000\" channel=\"a.test\">"
      "<title>A1</title><sub-title>Pilot</sub-title>"
      "<episode-num system=\"xmltv_ns\">0.0.</episode-num></programme>"
      "<programme start=\"20240331110000 +0000\" stop=\"20240331120000 +0000\" channel=\"a.test\">"
      "<title>A2</title><episode-num system=\"onscreen\">S01E02</episode-num></programme>" +
      programme("x.test", "20240331100000", "20240331110000", "X") +
      programme("y.test", "20240101100000", "20240101110000", "Y long ago") + "</tv>";
  const std::string feed = "<feed><name>F</name><skey>" + std::string(kFeed) + "</skey><url>" +
                           kAddress + "</url><channel>a.test</channel><episodes>no</episodes></feed>";
  ASSERT_EQ(0, runAt(1711893600, source() + feed));
  EXPECT_EQ((std::vector<std::string>{"Pilot S1 E1", "S1 E2"}),
            shortTextsOf(dir_.file("epg.db"), kA1));
  EXPECT_EQ((std::vector<std::string>{"Pilot", ""}), shortTextsOf(dir_.file("epg.db"), kFeed));
  std::string out = output();
  EXPECT_NE(std::string::npos,
            out.find("XMLTV S: 1 channels in the document, 1 ids mapped, 2 services filled, "
                     "4 programmes stored, 1 ids with programmes in the days not in the map, "
                     "from " + std::string(kAddress) + "\n"))
      << out;
  EXPECT_EQ(std::string::npos, out.find("<channel id=")) << out;

  ASSERT_EQ(0, runAt(1711893600, source() + feed, {"-debug", "1"}));
  out = output();
  EXPECT_NE(std::string::npos, out.find("\n<channel id=\"x.test\"></channel> <!-- X - - TV- -->\n"))
      << out;
  EXPECT_EQ(std::string::npos, out.find("y.test")) << out;
}

}  // namespace
