// Whole runs of the orvane binary against pages and configurations written to
// hurt it: each must end with a clear message or a normal run, keep its
// memory flat whatever the input's size, and store exactly the bytes it read.
// Suites whose names end in "Slow" move hundreds of megabytes and run only in
// the normal build (scripts/test.sh leaves them out under the sanitizers).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "epgdb/event_codec.h"
#include "epgdb/text_coding.h"
#include "guide/page_text.h"
#include "test_support.h"

namespace {

// Far below what a byte kept per byte read would need for any input here.
constexpr long kMemoryLimitKilobytes = 16 * 1024;

class HostileRun : public SiteRunTest {
 protected:
  // A run that ended as a run ends (0 when every selected feed is whole, 3
  // when a day, a programme or a feed is missing), with nothing on standard
  // error and its memory under the limit.
  void expectNormalRun(const RunResult& run, const std::string& label, int status) const {
    EXPECT_EQ(status, run.status) << label << "\n" << run.out.substr(0, 2000) << "\n"
                                  << summaryOf(run.out).substr(0, 2000);
    EXPECT_EQ("", run.err) << label;
    expectFlatMemory(run, label);
  }

  static void expectFlatMemory(const RunResult& run, const std::string& label) {
    if (peakMemoryMeaningful()) {
      EXPECT_GT(run.peakKilobytes, 0) << label;
      EXPECT_LT(run.peakKilobytes, kMemoryLimitKilobytes) << label;
    }
    RecordProperty(label + " peak KiB", static_cast<int>(run.peakKilobytes));
  }

};

class HostileInput : public HostileRun {};

// The last line of a complete run without a selected feed: the summary's
// column heading.
const char kSummaryHeading[] = "feed   days    read  stored  already  replaced  not stored";
class HostileInputSlow : public HostileRun {};

// Every row decodes with lengths that add up.
void expectWellFormed(const std::vector<StoredRow>& rows, const std::string& label) {
  for (const StoredRow& row : rows) {
    DecodedEvent event;
    std::string problem;
    EXPECT_TRUE(decodeEventRecord(reinterpret_cast<const unsigned char*>(row.eitData.data()),
                                  row.eitData.size(), &event, &problem))
        << label << " " << row.serviceKey << " " << row.startTime << ": " << problem;
    EXPECT_LE(row.eitData.size(), 4096u) << label;
  }
}

std::vector<StoredRow> rowsOf(const std::vector<StoredRow>& rows, const std::string& service) {
  std::vector<StoredRow> result;
  for (const StoredRow& row : rows) {
    if (row.serviceKey == service) result.push_back(row);
  }
  return result;
}

DecodedEvent decoded(const StoredRow& row) {
  DecodedEvent event;
  std::string problem;
  decodeEventRecord(reinterpret_cast<const unsigned char*>(row.eitData.data()), row.eitData.size(),
                    &event, &problem);
  return event;
}

struct PageFeed {
  const char* name;
  const char* skey;
  std::string path;  // on the guide site
};

// One run, one feed a page; the last feed an ordinary page, to show that the
// run went on past all the others.
RunResult runPages(HostileRun* test, SandboxCase* sandbox, const GuideSite& site,
                   const std::vector<PageFeed>& feeds) {
  std::string xml;
  for (const PageFeed& feed : feeds) xml += feedXml(feed.name, feed.skey, site.url(feed.path));
  xml += feedXml("Vanlig", "1:0:1:FFFF:1:1:C00000:0:0:0", site.url("/guide/alone/vanlig/(yyyy)(mm)(dd)"));
  sandbox->writeFeedConfig(configXml("1", xml));
  (void)test;
  return runOrvaneInSandbox(*sandbox, {});
}

void expectOrdinaryFeedStored(const RunResult& run, const std::string& path) {
  std::vector<std::string> dates = fetchDates(run.out, "Vanlig");
  ASSERT_EQ(1u, dates.size()) << run.out.substr(0, 2000);
  expectStored(readRows(path), "1:0:1:FFFF:1:1:C00000:0:0:0", expectedEvents("alone", "vanlig", dates),
               60, 60);
}

TEST_F(HostileInput, PagesOfEveryShapeEndInANormalRun) {
  const std::vector<PageFeed> feeds = {
      {"Skrap", "1:0:1:1:1:1:C00000:0:0:0", "/hostile/garbage/4"},
      {"Utan", "1:0:1:2:1:1:C00000:0:0:0", "/hostile/notag/8"},
      {"Lang", "1:0:1:3:1:1:C00000:0:0:0", "/hostile/longrun/4/(yyyy)(mm)(dd)"},
      {"Oppen", "1:0:1:4:1:1:C00000:0:0:0", "/hostile/opentag/(yyyy)(mm)(dd)"},
      {"Byte", "1:0:1:5:1:1:C00000:0:0:0", "/hostile/bytes/(yyyy)(mm)(dd)"},
      {"Fel", "1:0:1:6:1:1:C00000:0:0:0", "/hostile/errorbody"},
  };
  RunResult run = runPages(this, &sandbox, site, feeds);
  // Three feeds whose pages hold no programme at all make it a run with
  // failures.
  expectNormalRun(run, "hostile pages", 3);
  EXPECT_NE(std::string::npos, summaryOf(run.out).find("\nSkrap     1/1       0       0"))
      << summaryOf(run.out);
  for (const PageFeed& feed : feeds) {
    EXPECT_EQ(1u, fetchDates(run.out, feed.name).size()) << feed.name;
  }
  const std::string path = sandbox.databaseFile();
  EXPECT_EQ("ok", integrityCheck(path));
  std::vector<StoredRow> rows = readRows(path);
  expectWellFormed(rows, "hostile pages");
  expectOrdinaryFeedStored(run, path);

  // Without a tag nothing is ever examined; an error page holds no clock.
  EXPECT_TRUE(rowsOf(rows, "1:0:1:2:1:1:C00000:0:0:0").empty());
  EXPECT_TRUE(rowsOf(rows, "1:0:1:6:1:1:C00000:0:0:0").empty());

  // The long run is cut at its limit; the programmes after it keep their
  // places.
  std::vector<StoredRow> lang = rowsOf(rows, "1:0:1:3:1:1:C00000:0:0:0");
  ASSERT_EQ(3u, lang.size());
  EXPECT_EQ("F\xf6re", decoded(lang[0]).name);
  EXPECT_EQ("L\xe5ng", decoded(lang[1]).name);
  EXPECT_EQ("Ett l\xe5ngt stycke.", decoded(lang[1]).shortText);
  EXPECT_EQ("Efter", decoded(lang[2]).name);
  EXPECT_EQ("Sista.", decoded(lang[2]).shortText);
  EXPECT_EQ("Mer.", decoded(lang[2]).longText);
  EXPECT_EQ(3600, lang[1].stopTime - lang[1].startTime);

  // A page that ends inside a tag: the clock before the tag still closes the
  // programme before it.
  std::vector<StoredRow> open = rowsOf(rows, "1:0:1:4:1:1:C00000:0:0:0");
  ASSERT_EQ(3u, open.size());
  const char* openNames[] = {"Ett", "Tv\xe5", "Tre"};
  for (size_t i = 0; i < open.size(); ++i) {
    EXPECT_EQ(openNames[i], decoded(open[i]).name) << i;
    EXPECT_EQ(3600, open[i].stopTime - open[i].startTime) << i;
  }

  // NUL and the other control bytes never reach the database; every other
  // byte value does, as the page's text read as UTF-8 (windows-1252 where
  // it is not) and stored in the default coding, nothing cut at a NUL.
  std::vector<StoredRow> bytes = rowsOf(rows, "1:0:1:5:1:1:C00000:0:0:0");
  ASSERT_EQ(2u, bytes.size());
  EXPECT_EQ("Nulinamnet", decoded(bytes[0]).name);
  DecodedEvent every = decoded(bytes[1]);
  EXPECT_EQ("Alla byte", every.name);
  const std::string everyText = every.shortText + every.longText;
  std::string pageBytes;  // what the page holds: every byte value but '<'
  for (int byte = 0; byte < 256; ++byte) {
    if (byte != '<') pageBytes += static_cast<char>(byte);
  }
  EXPECT_EQ(hexBytes(encodeText(decodeRunText(pageBytes), TextCoding::kSingleByte)),
            hexBytes(everyText));
  EXPECT_EQ(0u, everyText.find("!\"#$%&'()*+,-./0123456789:;=>?@ABC")) << hexBytes(everyText);
  EXPECT_NE(std::string::npos, everyText.find("\xA1\xA2\xA3\xE4\xE5\xA6")) << hexBytes(everyText);
  for (unsigned char byte : everyText) EXPECT_GE(byte, 0x20) << hexBytes(everyText);
}

TEST_F(HostileInputSlow, HugePagesKeepMemoryFlat) {
  const std::vector<PageFeed> feeds = {
      {"Utan", "1:0:1:2:1:1:C00000:0:0:0", "/hostile/notag/200"},
      {"Lang", "1:0:1:3:1:1:C00000:0:0:0", "/hostile/longrun/50/(yyyy)(mm)(dd)"},
      {"Skrap", "1:0:1:1:1:1:C00000:0:0:0", "/hostile/garbage/50"},
  };
  RunResult run = runPages(this, &sandbox, site, feeds);
  // The page without a tag gives no programme: a run with failures.
  expectNormalRun(run, "200 MB without a tag, a 50 MB run, 50 MB of garbage", 3);
  const std::string path = sandbox.databaseFile();
  EXPECT_EQ("ok", integrityCheck(path));
  std::vector<StoredRow> rows = readRows(path);
  expectWellFormed(rows, "huge pages");
  expectOrdinaryFeedStored(run, path);
  EXPECT_TRUE(rowsOf(rows, "1:0:1:2:1:1:C00000:0:0:0").empty());
  std::vector<StoredRow> lang = rowsOf(rows, "1:0:1:3:1:1:C00000:0:0:0");
  ASSERT_EQ(3u, lang.size());
  EXPECT_EQ("Efter", decoded(lang[2]).name);
  EXPECT_EQ("Sista.", decoded(lang[2]).shortText);
}

TEST_F(HostileInputSlow, HundredThousandProgrammesInOnePage) {
  // All of them scraped and read back; stored, they would run into the
  // 65,536 event ids a service has, each one after that costing a scan of
  // all of them, so the page is taken without a database.
  sandbox.writeFeedConfig(configXml(
      "1", feedXml("Manga", "1:0:1:7:1:1:C00000:0:0:0", site.url("/hostile/many/100000/(yyyy)(mm)(dd)"))));
  RunResult pretend = runOrvaneInSandbox(sandbox, {"-pretend"});
  expectNormalRun(pretend, "100,000 programmes, pretend", 0);
  EXPECT_EQ(1u, fetchDates(pretend.out, "Manga").size());

  // 20,000 of them stored: one a minute, each with its own name and id.
  const std::vector<PageFeed> feeds = {
      {"Manga", "1:0:1:7:1:1:C00000:0:0:0", "/hostile/many/20000/(yyyy)(mm)(dd)"},
  };
  RunResult run = runPages(this, &sandbox, site, feeds);
  expectNormalRun(run, "20,000 programmes stored", 0);
  const std::string path = sandbox.databaseFile();
  EXPECT_EQ("ok", integrityCheck(path));
  std::vector<StoredRow> rows = rowsOf(readRows(path), "1:0:1:7:1:1:C00000:0:0:0");
  expectWellFormed(rows, "20,000 programmes");
  ASSERT_EQ(19999u, rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(60, rows[i].stopTime - rows[i].startTime) << i;
    if (i > 0) {
      EXPECT_EQ(60, rows[i].startTime - rows[i - 1].startTime) << i;
    }
  }
  EXPECT_EQ("Program 0", decoded(rows[0]).name);
  EXPECT_EQ("Program 19998", decoded(rows.back()).name);
  expectOrdinaryFeedStored(run, path);
}

}  // namespace

namespace {

const char kGlobal[] =
    "<global><group>1</group><days>1</days><timezone>+01:00</timezone></global>";

std::string repeated(const std::string& part, size_t times) {
  std::string text;
  text.reserve(part.size() * times);
  for (size_t i = 0; i < times; ++i) text += part;
  return text;
}

std::string entityBomb() {
  std::string dtd = "<!ENTITY lol \"lol\">\n";
  for (int level = 1; level <= 9; ++level) {
    std::string inner = level == 1 ? "&lol;" : "&lol" + std::to_string(level - 1) + ";";
    dtd += "<!ENTITY lol" + std::to_string(level) + " \"" + repeated(inner, 10) + "\">\n";
  }
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE orvane [\n" + dtd + "]>\n<orvane>" + kGlobal +
         "<feed><name>&lol9;</name><skey>1</skey><url>http://127.0.0.1:9/</url></feed></orvane>";
}

TEST_F(HostileInput, ConfigurationsEndWithAMessageOrANormalRun) {
  const std::string enigma = enigmaConfigText();
  const std::string plain = std::string("<orvane>") + kGlobal + "</orvane>";
  const std::string secretEntity = "<!ENTITY s SYSTEM \"file:///var/etc/secret.txt\">";
  struct Case {
    const char* label;
    std::string enigmaText;
    std::string feedText;
    int status;
    const char* lastLine;  // the run's last line of output
  } cases[] = {
      {"200,000 nested elements", enigma,
       "<orvane>" + std::string(kGlobal) + repeated("<a>", 200000) + repeated("</a>", 200000) +
           "</orvane>",
       1, "Configfile parse error 1"},
      {"200,000 start tags", enigma, "<orvane>" + std::string(kGlobal) + repeated("<a>", 200000), 1,
       "Configfile parse error 1"},
      {"entity expansion bomb", enigma, entityBomb(), 1, "Configfile parse error 1"},
      {"external entity", enigma,
       "<?xml version=\"1.0\"?>\n<!DOCTYPE orvane [" + secretEntity + "]>\n<orvane>" + kGlobal +
           "<feed><name>&s;</name><skey>1</skey><url>http://127.0.0.1:9/&s;</url></feed></orvane>",
       1, "Configfile parse error 1"},
      {"external parameter entity", enigma,
       "<?xml version=\"1.0\"?>\n<!DOCTYPE orvane [<!ENTITY % s SYSTEM "
       "\"file:///var/etc/secret.txt\">%s;]>\n<orvane>" + std::string(kGlobal) + "</orvane>",
       1, "Configfile parse error 1"},
      // An external document type is never read: its entities stay unknown.
      {"external document type", enigma,
       "<?xml version=\"1.0\"?>\n<!DOCTYPE orvane SYSTEM \"file:///var/etc/secret.txt\">\n<orvane>" +
           std::string(kGlobal) + "</orvane>",
       0, kSummaryHeading},
      // Control bytes are no XML characters in any encoding.
      {"control bytes", enigma,
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><orvane>" + std::string(kGlobal) +
           "<feed><name>\xff\x01\x02</name><skey>1</skey><url>http://127.0.0.1:9/</url></feed></orvane>",
       1, "Configfile parse error 1"},
      {"NUL byte", enigma, "<orvane>" + std::string(kGlobal) + std::string("<x>\0</x></orvane>", 15), 1,
       "Configfile parse error 1"},
      {"UTF-16 mark", enigma, std::string("\xff\xfe<\0o\0", 6), 1, "Configfile parse error 1"},
      // Whatever the document claims, it is read as ISO 8859-1, where every
      // byte from 0x80 up is a letter.
      {"bytes invalid in UTF-8", enigma,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><orvane>" + std::string(kGlobal) +
           "<feed><name>\xff\xfe\x80\x9f</name><skey>\xc3\x28</skey><url>http://127.0.0.1:9/\xff</url>"
           "<group>0</group></feed></orvane>",
       0, kSummaryHeading},
      {"Enigma config with 1 MB lines", 
       repeated("x", 1 << 20) + "\ns:/enigma/epgSQLiteDir=/var/epgdb\n" + repeated(std::string("\0\xff", 2), 1 << 19) +
           "\ns:/elitedvb/timezone=(GMT+01:00) Stockholm\n",
       plain, 0, kSummaryHeading},
      {"Enigma config, 1 MB database line",
       "s:/enigma/epgSQLiteDir=/var/epgdb" + repeated("/x", 1 << 19) +
           "\ns:/elitedvb/timezone=(GMT+01:00) Stockholm\n",
       plain, 1, "Can't open database: unable to open database file"},
      {"Enigma config, 1 MB without a line end",
       "s:/elitedvb/timezone=(GMT+01:00) Stockholm\n" + repeated("y", 1 << 20), plain, 1,
       "epg.db path not found"},
  };
  for (const Case& c : cases) {
    SandboxCase sandbox;
    sandbox.writeEnigmaConfig(c.enigmaText);
    sandbox.writeFeedConfig(c.feedText);
    writeFile(sandbox.dir("etc/secret.txt"), "SECRET-BYTES\n");
    RunResult run = runOrvaneInSandbox(sandbox, {});
    EXPECT_EQ(c.status, run.status) << c.label << "\n" << run.out.substr(0, 1000);
    EXPECT_EQ("", run.err) << c.label;
    std::string out = run.out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    EXPECT_EQ(c.lastLine, out.substr(out.rfind('\n') + 1)) << c.label;
    EXPECT_EQ(std::string::npos, run.out.find("SECRET")) << c.label;
    EXPECT_EQ("SECRET-BYTES\n", readFile(sandbox.dir("etc/secret.txt"))) << c.label;
    expectFlatMemory(run, c.label);
  }
}

}  // namespace

namespace {

// 2,000 feeds in a configuration of 1 MB, each with a page (a local copy of
// the hand-written one, so that the site is not the test): every feed is
// fetched and stored under its own key, in memory that does not grow with
// the file.
TEST_F(HostileInputSlow, MegabyteConfigurationWithTwoThousandFeeds) {
  const std::string page = readFile(std::string(ORVANE_SOURCE_DIR) + "/tests/e2e/pages/kanal-tre.html");
  ASSERT_FALSE(page.empty());
  writeFile(sandbox.dir("etc/page.html"), page);
  // wget's arguments: -q -O FILE -- ADDRESS
  sandbox.writeStandIn("wget", "#!/bin/sh\ncat /var/etc/page.html > \"$3\"\n");
  std::string feeds;
  const std::string padding = "    <!-- " + std::string(380, '=') + " -->\n";
  for (int i = 0; i < 2000; ++i) {
    feeds += feedXml("Kanal " + std::to_string(i), "1:0:1:" + std::to_string(i) + ":1:1:C00000:0:0:0",
                     "http://127.0.0.1:9/kanal/" + std::to_string(i) + "/(yyyy)(mm)(dd)", padding);
  }
  std::string xml = configXml("1", feeds);
  ASSERT_GE(xml.size(), 1000000u);
  sandbox.writeFeedConfig(xml);
  RunResult run = runOrvaneInSandbox(sandbox, {});
  expectNormalRun(run, "1 MB configuration, 2,000 feeds", 0);
  EXPECT_EQ(2000u, countOf(run.out, "Adding data to the database\n"));
  std::vector<StoredRow> rows = readRows(sandbox.databaseFile());
  EXPECT_EQ(8000u, rows.size());
  for (int i = 0; i < 2000; i += 499) {
    EXPECT_EQ(4u, rowsOf(rows, "1:0:1:" + std::to_string(i) + ":1:1:C00000:0:0:0").size()) << i;
  }
  EXPECT_EQ("ok", integrityCheck(sandbox.databaseFile()));
}

}  // namespace

namespace {

// Keys, names and addresses written like SQL or shell: the rows hold exactly
// those keys and the page's programmes, and nothing else in the database or
// on the disk changes.
TEST_F(HostileInput, TextsThatLookLikeCodeStayText) {
  struct Feed {
    const char* name;
    const char* skey;
    const char* channel;
    const char* query;  // added to the page address
  } feeds[] = {
      {"Kod'); DELETE FROM epgcache; --", "1:0:1'; DROP TABLE epgcache; --", "kod", "?a=1"},
      {"\"x\" OR 1=1 /* */", "1:0:1\" OR ''='; --", "citat",
       "?a=$(touch /tmp/pwned)&b=`touch /tmp/pwned`;touch /tmp/pwned|c>d&e='f'"},
      {"Semi;colon", "1:0:1:1;SELECT 1;/*", "semi", "?%27;--"},
  };
  std::string xml;
  for (const Feed& f : feeds) {
    xml += feedXml(f.name, f.skey, site.url(std::string("/guide/alone/") + f.channel + "/(yyyy)(mm)(dd)" + f.query));
  }
  sandbox.writeFeedConfig(configXml("1", xml));
  const std::string path = sandbox.databaseFile();
  ASSERT_EQ("", execSql(path, "CREATE TABLE epgcache (serviceKey TEXT, eventId INTEGER, startTime INTEGER, "
                "stopTime INTEGER, source INTEGER, eitData BLOB);"
                "CREATE TABLE services (serviceKey TEXT, name TEXT, provider TEXT);"
                "CREATE TABLE settings (property TEXT, value TEXT);"
                "CREATE UNIQUE INDEX unTime on epgcache ( serviceKey, startTime );"
                "CREATE UNIQUE INDEX unEvent on epgcache ( serviceKey, eventId );"
                "INSERT INTO settings VALUES ('dbVersion', '2');"
                "INSERT INTO epgcache VALUES ('1:0:1', 7, 0, 60, 0, x'0102');"));
  const char* schemaQuery = "SELECT type, sql FROM sqlite_master ORDER BY name";
  std::vector<std::string> schema = queryPairs(path, schemaQuery, "|");

  RunResult run = runOrvaneInSandbox(sandbox, {});
  expectNormalRun(run, "texts that look like code", 0);
  std::vector<StoredRow> rows = readRows(path);
  for (const Feed& f : feeds) {
    std::vector<std::string> dates = fetchDates(run.out, f.name);
    ASSERT_EQ(1u, dates.size()) << f.name << "\n" << run.out;
    expectStored(rows, f.skey, expectedEvents("alone", f.channel, dates), 60, 60);
  }
  std::vector<StoredRow> before = rowsOf(rows, "1:0:1");
  ASSERT_EQ(1u, before.size());
  EXPECT_EQ(7, before[0].eventId);
  EXPECT_EQ("01 02", hexBytes(before[0].eitData));
  EXPECT_EQ(schema, queryPairs(path, schemaQuery, "|"));
  EXPECT_EQ(std::vector<std::string>({"dbVersion=2"}),
            queryPairs(path, "SELECT property, value FROM settings", "="));
  EXPECT_FALSE(fileExists(sandbox.dir("tmp/pwned")));
  EXPECT_EQ("ok", integrityCheck(path));
}

}  // namespace
