#include "run/feed_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string kGlobal =
    "<global><group>1</group><days>3</days><timezone>+01:00</timezone></global>";

struct Loaded {
  bool ok = false;
  int exitStatus = -1;
  std::string output;
  FeedConfiguration configuration;
};

// Loads a configuration text the way a run does; the tree lives in the result.
void load(const std::string& text, Loaded* loaded) {
  TempDir dir;
  CapturedStream out;
  Platform platform = testPlatform(dir, out.stream(), out.stream());
  writeFile(platform.feedConfigPath, text);
  loaded->ok = loadFeedConfiguration(platform, &loaded->configuration, &loaded->exitStatus);
  loaded->output = out.text();
}

std::string describe(const GlobalSettings& g) {
  return "group=" + g.group + " days=" + g.days + " timezone=" + g.timezone;
}

std::string describe(const FeedSettings& f) {
  std::string text = "name=" + f.name + " group=" + f.group + " days=" + f.days +
                     " timezone=" + f.timezone + " skey=" + f.skey + " url=" + f.url +
                     " locklen=" + std::to_string(f.locklen);
  if (f.pageAddress != f.url) text += " pageAddress=" + f.pageAddress;
  return text;
}

TEST(LoadFeedConfiguration, ChecksAndGlobals) {
  struct Case {
    std::string text;
    bool ok;
    int exitStatus;
    std::string output;
    std::string globals;  // when loaded
  } cases[] = {
      {"<orvane>" + kGlobal + "</orvane>", true, 0, "", "group=1 days=3 timezone=+01:00"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<orvane>\n  <global>\n    <group>1</group>"
       "\n    <days>\n      3\n    </days>\n    <timezone>+01:00</timezone>\n  "
       "</global>\n</orvane>\n",
       true, 0, "", "group=1 days=3 timezone=+01:00"},
      // Later globals replace values; a value only the first one gives remains.
      {"<orvane>" + kGlobal +
           "<feed/><global><group>2</group><days>5</days><x>9</x></global></orvane>",
       true, 0, "", "group=2 days=5 timezone=+01:00"},
      {"<orvane>" + kGlobal + "<global><group/></global></orvane>", false, 1,
       "Config error: Missing global group\n", ""},
      {"<orvane><feed><name>a</name></feed></orvane>", false, 1,
       "Config error: Missing global group\n", ""},
      // A global nested anywhere but directly under the root does not count.
      {"<orvane><feed>" + kGlobal + "</feed></orvane>", false, 1,
       "Config error: Missing global group\n", ""},
      {"<orvane><global><group>1</group><timezone>+01:00</timezone></global></orvane>", false, 1,
       "Config error: Missing global days\n", ""},
      {"<orvane><global><group>1</group><days>3</days><timezone></timezone></global></orvane>",
       false, 1, "Config error: Missing global timezone\n", ""},
      {"<Orvane>" + kGlobal + "</Orvane>", false, 0, "Invalid configfile\n", ""},
      {"<feeds>" + kGlobal + "</feeds>", false, 0, "Invalid configfile\n", ""},
      // Expat refuses a text without any element.
      {"", false, 0, "Configfile parse error 1\n", ""},
      {"<!-- <orvane/> -->\n", false, 0, "Configfile parse error 1\n", ""},
      {"<orvane>" + kGlobal, false, 0, "Configfile parse error 1\n", ""},
      {"<orvane><feed></orvane>", false, 0, "Configfile parse error 1\n", ""},
      {"<!DOCTYPE orvane [<!ENTITY x SYSTEM \"/etc/passwd\">]><orvane>" + kGlobal + "</orvane>",
       false, 0, "Configfile parse error 1\n", ""},
  };
  for (const Case& c : cases) {
    Loaded loaded;
    load(c.text, &loaded);
    EXPECT_EQ(c.ok, loaded.ok) << c.text;
    EXPECT_EQ(c.exitStatus, loaded.exitStatus) << c.text;
    EXPECT_EQ(c.output, loaded.output) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.globals, describe(loaded.configuration.globals)) << c.text;
      ASSERT_NE(nullptr, loaded.configuration.root) << c.text;
      EXPECT_EQ("orvane", loaded.configuration.root->tagName()) << c.text;
    }
  }
}

TEST(LoadFeedConfiguration, MissingFile) {
  TempDir dir;
  CapturedStream out;
  Platform platform = testPlatform(dir, out.stream(), out.stream());
  FeedConfiguration configuration;
  int exitStatus = -1;
  EXPECT_FALSE(loadFeedConfiguration(platform, &configuration, &exitStatus));
  EXPECT_EQ(0, exitStatus);
  EXPECT_EQ("Missing /var/etc/orvane.xml\n", out.text());
}

TEST(ReadFeedSettings, FeedElements) {
  const std::string kDefaults = "name= group=1 days=3 timezone=+01:00 skey= url= locklen=0";
  struct Case {
    std::string element;  // the root's child after the global
    std::string feed;
  } cases[] = {
      {"<feed><name>SVT1</name><skey>1:0:1:3EF:1:46:E080000:0:0:0:</skey>"
       "<url>http://tv.example/svt1/(yyyy)-(mm)-(dd)</url></feed>",
       "name=SVT1 group=1 days=3 timezone=+01:00 skey=1:0:1:3EF:1:46:E080000:0:0:0: "
       "url=http://tv.example/svt1/(yyyy)-(mm)-(dd) locklen=0"},
      // Every "&" of the file is a plain character, references stay as written.
      {"<feed><url>http://x/?a=1&b=2&c</url></feed>",
       "name= group=1 days=3 timezone=+01:00 skey= url=http://x/?a=1&b=2&c locklen=0"},
      {"<feed><url>http://x/?a=1&amp;b=2</url></feed>",
       "name= group=1 days=3 timezone=+01:00 skey= url=http://x/?a=1&amp;b=2 locklen=0"},
      {"<feed><name>Kan&#229;l &lt;1&gt;</name></feed>",
       "name=Kan&#229;l &lt;1&gt; group=1 days=3 timezone=+01:00 skey= url= locklen=0"},
      {"<feed><name>Kan\xE5l</name></feed>",
       "name=Kan\xE5l group=1 days=3 timezone=+01:00 skey= url= locklen=0"},
      {"<feed>\n  <url>\n    http://x/(nr)\n  </url>\n</feed>",
       "name= group=1 days=3 timezone=+01:00 skey= url=http://x/(nr) locklen=0"},
      // A feed's own values, an empty one included, replace the defaults.
      {"<feed><group/><days>7</days><timezone>-05:00</timezone></feed>",
       "name= group= days=7 timezone=-05:00 skey= url= locklen=0"},
      {"<feed><name>a</name><name>b</name><days>2</days><days></days></feed>",
       "name=b group=1 days= timezone=+01:00 skey= url= locklen=0"},
      {"<feed><locklen>5</locklen></feed>",
       "name= group=1 days=3 timezone=+01:00 skey= url= locklen=5"},
      {"<feed><locklen> 4x</locklen></feed>",
       "name= group=1 days=3 timezone=+01:00 skey= url= locklen=4"},
      {"<feed><locklen>x</locklen></feed>", kDefaults},
      // Names are compared whole and with case; unknown children pass over.
      {"<feed><Name>a</Name><names>b</names><skey a=\"1\">k</skey><link>l</link></feed>",
       "name= group=1 days=3 timezone=+01:00 skey=k url= locklen=0"},
      {"<Feed><name>a</name><url>u</url></Feed>", kDefaults},
      {"<channel><name>a</name><skey>k</skey><url>u</url></channel>", kDefaults},
      {"<global><group>9</group></global>", kDefaults},
  };
  for (const Case& c : cases) {
    Loaded loaded;
    load("<orvane>" + kGlobal + c.element + "</orvane>", &loaded);
    ASSERT_TRUE(loaded.ok) << c.element;
    const XMLTreeElement* element = loaded.configuration.root->firstChild()->nextSibling();
    ASSERT_NE(nullptr, element) << c.element;
    // Fixed defaults: a <global> handed over here is not read as one.
    GlobalSettings globals = {"1", "3", "+01:00"};
    FeedSettings feed;
    readFeedSettings(*element, globals, &feed);
    EXPECT_EQ(c.feed, describe(feed)) << c.element;
  }
}

TEST(ReadFeedSettings, NothingCarriesOverToTheNextElement) {
  Loaded loaded;
  load("<orvane>" + kGlobal +
           "<feed><name>a</name><skey>k</skey><url>u</url><group>2</group><locklen>5</locklen>"
           "</feed><feed><name>b</name></feed></orvane>",
       &loaded);
  ASSERT_TRUE(loaded.ok);
  const XMLTreeElement* first = loaded.configuration.root->firstChild()->nextSibling();
  FeedSettings feed;
  readFeedSettings(*first, loaded.configuration.globals, &feed);
  feed.pageAddress = "http://used/for/a/day";
  readFeedSettings(*first->nextSibling(), loaded.configuration.globals, &feed);
  EXPECT_EQ("name=b group=1 days=3 timezone=+01:00 skey= url= locklen=0", describe(feed));
}

TEST(LoadFeedConfiguration, ReadsALargeConfigurationWhole) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<orvane>\n  " + kGlobal + "\n";
  const int kFeeds = 500;
  for (int i = 0; i < kFeeds; ++i) {
    std::string n = std::to_string(i);
    text += "  <feed>\n    <name>Kanal " + n + "</name>\n    <skey>1:0:1:" + n +
            ":1:46:E080000:0:0:0:</skey>\n    <url>http://tv.example/kanal?id=" + n +
            "&date=(yyyy)-(mm)-(dd)&page=(nr)</url>\n    <days>2</days>\n    <locklen>5</locklen>\n"
            "  </feed>\n";
  }
  text += "</orvane>\n";
  ASSERT_GT(text.size(), 100000u);

  Loaded loaded;
  load(text, &loaded);
  ASSERT_TRUE(loaded.ok) << loaded.output;
  int feeds = 0;
  FeedSettings feed;
  for (const XMLTreeElement* element = loaded.configuration.root->firstChild(); element != nullptr;
       element = element->nextSibling()) {
    if (element->tagName() == "feed") ++feeds;
    readFeedSettings(*element, loaded.configuration.globals, &feed);
  }
  EXPECT_EQ(kFeeds, feeds);
  EXPECT_EQ(
      "name=Kanal 499 group=1 days=2 timezone=+01:00 skey=1:0:1:499:1:46:E080000:0:0:0: "
      "url=http://tv.example/kanal?id=499&date=(yyyy)-(mm)-(dd)&page=(nr) locklen=5",
      describe(feed));
}

}  // namespace
