#include "run/feed_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string kGlobal =
    "<global><group>1</group><days>3</days><timezone>+01:00</timezone></global>";

struct Loaded {
  bool ok = false;  // outcome is kLoaded
  ConfigurationLoad outcome = ConfigurationLoad::kFileMissing;
  std::string output;
  FeedConfiguration configuration;
};

// The outcome's name, so that a failing case shows it.
std::string describe(ConfigurationLoad outcome) {
  switch (outcome) {
    case ConfigurationLoad::kLoaded: return "loaded";
    case ConfigurationLoad::kFileMissing: return "file missing";
    case ConfigurationLoad::kParseError: return "parse error";
    case ConfigurationLoad::kNoRootElement: return "no root element";
    case ConfigurationLoad::kForeignRoot: return "foreign root";
    case ConfigurationLoad::kGlobalValueMissing: return "global value missing";
    case ConfigurationLoad::kGlobalZoneUnknown: return "global zone unknown";
  }
  return "unknown outcome " + std::to_string(static_cast<int>(outcome));
}

// Loads a configuration text the way a run does; the tree lives in the result.
void load(const std::string& text, Loaded* loaded) {
  TempDir dir;
  CapturedStream out;
  Platform platform = testPlatform(dir, out.stream(), out.stream());
  writeFile(platform.paths.feedConfigPath, text);
  loaded->outcome = loadFeedConfiguration(platform, &loaded->configuration);
  loaded->ok = loaded->outcome == ConfigurationLoad::kLoaded;
  loaded->output = out.text();
}

std::string describe(const GlobalSettings& g) {
  return "group=" + g.group + " days=" + g.days + " timezone=" + g.timezone;
}

std::string describe(const FeedSettings& f) {
  return "name=" + f.name + " group=" + f.group + " days=" + std::to_string(f.days) +
         " timezone=" + f.timezone +
         " skey=" + f.skey + " url=" + f.url + " locklen=" + std::to_string(f.locklen);
}

TEST(LoadFeedConfiguration, ChecksAndGlobals) {
  const ConfigurationLoad kLoaded = ConfigurationLoad::kLoaded;
  const ConfigurationLoad kParseError = ConfigurationLoad::kParseError;
  const ConfigurationLoad kForeignRoot = ConfigurationLoad::kForeignRoot;
  const ConfigurationLoad kNoGlobal = ConfigurationLoad::kGlobalValueMissing;
  struct Case {
    std::string text;
    ConfigurationLoad outcome;
    std::string output;
    std::string globals;  // when loaded
  } cases[] = {
      {"<orvane>" + kGlobal + "</orvane>", kLoaded, "", "group=1 days=3 timezone=+01:00"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<orvane>\n  <global>\n    <group>1</group>"
       "\n    <days>\n      3\n    </days>\n    <timezone>+01:00</timezone>\n  "
       "</global>\n</orvane>\n",
       kLoaded, "", "group=1 days=3 timezone=+01:00"},
      // Later globals replace values; a value only the first one gives remains.
      {"<orvane>" + kGlobal +
           "<feed/><global><group>2</group><days>5</days><x>9</x></global></orvane>",
       kLoaded, "", "group=2 days=5 timezone=+01:00"},
      {"<orvane>" + kGlobal + "<global><group/></global></orvane>", kNoGlobal,
       "Config error: Missing global group\n", ""},
      {"<orvane><feed><name>a</name></feed></orvane>", kNoGlobal,
       "Config error: Missing global group\n", ""},
      // A global nested anywhere but directly under the root does not count.
      {"<orvane><feed>" + kGlobal + "</feed></orvane>", kNoGlobal,
       "Config error: Missing global group\n", ""},
      {"<orvane><global><group>1</group><timezone>+01:00</timezone></global></orvane>", kNoGlobal,
       "Config error: Missing global days\n", ""},
      {"<orvane><global><group>1</group><days>3</days><timezone></timezone></global></orvane>",
       kNoGlobal, "Config error: Missing global timezone\n", ""},
      {"<Orvane>" + kGlobal + "</Orvane>", kForeignRoot, "Invalid configfile\n", ""},
      {"<feeds>" + kGlobal + "</feeds>", kForeignRoot, "Invalid configfile\n", ""},
      // Expat refuses a text without any element.
      {"", kParseError, "Configfile parse error 1\n", ""},
      {"<!-- <orvane/> -->\n", kParseError, "Configfile parse error 1\n", ""},
      {"<orvane>" + kGlobal, kParseError, "Configfile parse error 1\n", ""},
      {"<orvane><feed></orvane>", kParseError, "Configfile parse error 1\n", ""},
      {"<!DOCTYPE orvane [<!ENTITY x SYSTEM \"/etc/passwd\">]><orvane>" + kGlobal + "</orvane>",
       kParseError, "Configfile parse error 1\n", ""},
  };
  for (const Case& c : cases) {
    Loaded loaded;
    load(c.text, &loaded);
    EXPECT_EQ(describe(c.outcome), describe(loaded.outcome)) << c.text;
    EXPECT_EQ(c.output, loaded.output) << c.text;
    if (c.outcome == kLoaded) {
      EXPECT_EQ(c.globals, describe(loaded.configuration.globals)) << c.text;
      ASSERT_NE(nullptr, loaded.configuration.root) << c.text;
      EXPECT_EQ("orvane", loaded.configuration.root->tagName()) << c.text;
    } else {
      EXPECT_EQ(nullptr, loaded.configuration.root) << c.text;
    }
  }
}

TEST(LoadFeedConfiguration, MissingFile) {
  TempDir dir;
  CapturedStream out;
  Platform platform = testPlatform(dir, out.stream(), out.stream());
  FeedConfiguration configuration;
  EXPECT_EQ(describe(ConfigurationLoad::kFileMissing),
            describe(loadFeedConfiguration(platform, &configuration)));
  EXPECT_EQ(nullptr, configuration.root);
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
      // In a CDATA section every byte is as written, an "&" too.
      {"<feed><url><![CDATA[http://x/?a=1&b=<2>]]>&c</url></feed>",
       "name= group=1 days=3 timezone=+01:00 skey= url=http://x/?a=1&b=<2>&c locklen=0"},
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
       "name=b group=1 days=0 timezone=+01:00 skey= url= locklen=0"},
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
    GlobalSettings globals = {"1", "3", "+01:00", "", false, 0, "", "", "", "", "", kDefaultDownloads, {}};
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
  readFeedSettings(*first->nextSibling(), loaded.configuration.globals, &feed);
  EXPECT_EQ("name=b group=1 days=3 timezone=+01:00 skey= url= locklen=0", describe(feed));
}

// <replace> (global, or a feed's own) is on only for "yes"; <keephours> is
// global, a number of hours, 0 (never) when missing or not a number.
// A configuration of one <feed> named A: the global values `globals` and
// the feed's elements `feed`, read into *feed. Returns false when it does not load.
bool loadOneFeed(const std::string& globals, const std::string& feedElements, Loaded* loaded,
                 FeedSettings* feed) {
  load("<orvane><global><group>1</group><days>3</days><timezone>+01:00</timezone>" + globals +
           "</global><feed><name>A</name>" + feedElements + "</feed></orvane>",
       loaded);
  if (!loaded->ok) return false;
  readFeedSettings(*loaded->configuration.root->firstChild()->nextSibling(),
                   loaded->configuration.globals, feed);
  return true;
}

TEST(FeedConfiguration, ReplaceAndKeepHours) {
  struct Case {
    std::string globals;  // added to the <global>
    std::string feed;     // added to the <feed>
    std::string settings;
  } cases[] = {
      {"", "", "replace=0 keephours=0 feed replace=0"},
      {"<replace>yes</replace>", "", "replace=1 keephours=0 feed replace=1"},
      {"<replace>yes</replace>", "<replace>no</replace>", "replace=1 keephours=0 feed replace=0"},
      {"", "<replace>yes</replace>", "replace=0 keephours=0 feed replace=1"},
      {"<replace>Yes</replace>", "", "replace=0 keephours=0 feed replace=0"},
      {"<replace>\n  yes\n</replace>", "", "replace=1 keephours=0 feed replace=1"},
      {"<keephours>48</keephours>", "", "replace=0 keephours=48 feed replace=0"},
      {"<keephours>six</keephours>", "", "replace=0 keephours=0 feed replace=0"},
      // A feed's own <keephours> is not read: removal is for the whole run.
      {"", "<keephours>5</keephours>", "replace=0 keephours=0 feed replace=0"},
  };
  for (const Case& c : cases) {
    Loaded loaded;
    FeedSettings feed;
    ASSERT_TRUE(loadOneFeed(c.globals, c.feed, &loaded, &feed)) << c.globals << c.feed;
    const GlobalSettings& g = loaded.configuration.globals;
    EXPECT_EQ(c.settings, "replace=" + std::to_string(g.replace) + " keephours=" +
                              std::to_string(g.keepHours) + " feed replace=" +
                              std::to_string(feed.replace))
        << c.globals << c.feed;
  }
}

// <downloads> is the run's: how many pages it downloads at once. A text
// that does not read is named in the run's output and a count that works is
// used, so that a typing error costs speed, never the guide.
TEST(FeedConfiguration, DownloadsAtOnce) {
  struct Case {
    std::string globals;  // added to the <global>
    std::string feed;     // added to the <feed>
    int downloads;
    std::string output;
  } cases[] = {
      {"", "", 4, ""},
      {"<downloads>1</downloads>", "", 1, ""},
      {"<downloads> 8 </downloads>", "", 8, ""},
      {"<downloads>16</downloads>", "", 16, ""},
      {"<downloads>0</downloads>", "", 4,
       "Downloads '0' is not a number from 1 to 16, 4 used\n"},
      {"<downloads>many</downloads>", "", 4,
       "Downloads 'many' is not a number from 1 to 16, 4 used\n"},
      {"<downloads>50</downloads>", "", 16,
       "Downloads '50' is not a number from 1 to 16, 16 used\n"},
      {"<downloads></downloads>", "", 4, "Downloads '' is not a number from 1 to 16, 4 used\n"},
      // A feed's own <downloads> is not read: the count is the whole run's.
      {"", "<downloads>1</downloads>", 4, ""},
  };
  for (const Case& c : cases) {
    Loaded loaded;
    FeedSettings feed;
    ASSERT_TRUE(loadOneFeed(c.globals, c.feed, &loaded, &feed)) << c.globals << c.feed;
    EXPECT_EQ(c.downloads, loaded.configuration.globals.downloads) << c.globals << c.feed;
    EXPECT_EQ(c.output, loaded.output) << c.globals << c.feed;
  }
}

// What a feed's events say of their language and age ratings: its own
// <language>, <country> and <episodes> or the global ones; an XMLTV feed's
// lang in the form Enigma matches when no <language> is given; a value that
// does not read is named and taken as not given.
TEST(FeedConfiguration, LanguageCountryAndEpisodes) {
  struct Case {
    std::string globals;  // added to the <global>
    std::string feed;     // added to the <feed>
    std::string labels;   // language country episodes
    std::string notices;
  } cases[] = {
      {"", "", "swe  1", ""},
      {"", "<lang>de</lang>", "swe  1", ""},  // a page feed's lang is not a language
      {"", "<channel>a.de</channel><lang>de</lang>", "ger  1", ""},
      {"", "<channel>a.de</channel><lang>nl_BE</lang><language>fre</language>", "fre  1", ""},
      {"<language>DAN</language><country>DK</country>", "", "dan DNK 1", ""},
      {"<language>dan</language><country>DNK</country>",
       "<language>nor</language><country>NOR</country><episodes>no</episodes>", "nor NOR 0", ""},
      {"<episodes>no</episodes>", "<episodes>yes</episodes>", "swe  1", ""},
      {"<episodes> no </episodes>", "", "swe  0", ""},
      {"", "<channel>a.de</channel><lang>de</lang><language>German</language>", "ger  1",
       "Unknown language 'German' for feed A, texts marked ger\n"},
      {"<country>Sweden</country>", "", "swe  1",
       "Unknown country 'Sweden' for feed A, no age ratings stored\n"},
  };
  for (const Case& c : cases) {
    Loaded loaded;
    FeedSettings feed;
    ASSERT_TRUE(loadOneFeed(c.globals, c.feed, &loaded, &feed)) << c.globals << c.feed;
    EXPECT_EQ(c.labels, feed.labels.language + " " + feed.labels.country + " " +
                            std::to_string(feed.labels.episodes))
        << c.globals << c.feed;
    std::string notices;
    for (const std::string& notice : feed.notices) notices += notice;
    EXPECT_EQ(c.notices, notices) << c.globals << c.feed;
  }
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
  ASSERT_EQ(static_cast<size_t>(kFeeds), loaded.configuration.feeds.size());
  EXPECT_EQ(describe(feed), describe(loaded.configuration.feeds.back()));
  EXPECT_EQ(
      "name=Kanal 499 group=1 days=2 timezone=+01:00 skey=1:0:1:499:1:46:E080000:0:0:0: "
      "url=http://tv.example/kanal?id=499&date=(yyyy)-(mm)-(dd)&page=(nr) locklen=5",
      describe(feed));
}

TEST(LoadFeedConfiguration, ReadsTheGlobalZones) {
  const std::string kHead = "<orvane><global><group>1</group><days>3</days>";
  struct Case {
    std::string zones;  // the <global>'s zone elements
    ConfigurationLoad outcome;
    std::string output;
    bool receiverRules;  // receiverZone has rules
  } cases[] = {
      {"<timezone>Europe/Stockholm</timezone>", ConfigurationLoad::kLoaded, "", false},
      {"<timezone>CET-1CEST,M3.5.0,M10.5.0/3</timezone>", ConfigurationLoad::kLoaded, "", false},
      {"<timezone>+01:00</timezone><receiverzone>Europe/Stockholm</receiverzone>",
       ConfigurationLoad::kLoaded, "", true},
      {"<timezone>+01:00</timezone><receiverzone>EST5EDT,M3.2.0,M11.1.0</receiverzone>",
       ConfigurationLoad::kLoaded, "", true},
      {"<timezone>Europe/Stokholm</timezone>", ConfigurationLoad::kGlobalZoneUnknown,
       "Config error: Unknown time zone 'Europe/Stokholm' in global timezone\n", false},
      {"<timezone>+01:00</timezone><receiverzone>Stockholm</receiverzone>",
       ConfigurationLoad::kGlobalZoneUnknown,
       "Config error: Unknown time zone 'Stockholm' in global receiverzone\n", false},
      // A missing timezone is reported as missing, whatever the receiverzone.
      {"<receiverzone>Europe/Stockholm</receiverzone>", ConfigurationLoad::kGlobalValueMissing,
       "Config error: Missing global timezone\n", false},
  };
  for (const Case& c : cases) {
    Loaded loaded;
    load(kHead + c.zones + "</global></orvane>", &loaded);
    EXPECT_EQ(describe(c.outcome), describe(loaded.outcome)) << c.zones;
    EXPECT_EQ(c.output, loaded.output) << c.zones;
    EXPECT_EQ(c.receiverRules, hasZoneRules(loaded.configuration.receiverZone)) << c.zones;
  }
}

// The pages' charset is a feed's own; how texts are stored may be set for
// all feeds and for one.
TEST(ReadFeedSettings, CharsetAndTextCoding) {
  struct Case {
    std::string globals;  // added to the <global> element
    std::string feed;     // the feed's children
    const char* charset;
    const char* textcoding;
    std::string notices;  // the feed's notices, joined
  } cases[] = {
      {"", "", "", "single byte", ""},
      {"", "<charset>ISO-8859-1</charset>", "ISO-8859-1", "single byte", ""},
      {"", "<textcoding>utf-8</textcoding>", "", "utf-8", ""},
      {"<textcoding>utf-8</textcoding>", "", "", "utf-8", ""},
      {"<textcoding>utf-8</textcoding>", "<textcoding></textcoding>", "", "single byte", ""},
      {"<charset>koi8-r</charset>", "<charset> windows-1252 </charset>", "windows-1252",
       "single byte", ""},
      // A value that is not known does what no value does, and says so.
      {"", "<charset>latin-9x</charset>", "latin-9x", "single byte",
       "Unknown charset 'latin-9x' for feed A, the pages' own charset read\n"},
      {"", "<textcoding>utf8mb4</textcoding>", "", "single byte",
       "Unknown textcoding 'utf8mb4' for feed A, texts stored one byte a character\n"},
      {"<textcoding>UTF-16</textcoding>", "<charset>utf-16</charset>", "utf-16", "single byte",
       "Unknown textcoding 'UTF-16' for feed A, texts stored one byte a character\n"
       "Unknown charset 'utf-16' for feed A, the pages' own charset read\n"},
  };
  for (const Case& c : cases) {
    Loaded loaded;
    load("<orvane><global><group>1</group><days>3</days><timezone>+01:00</timezone>" + c.globals +
             "</global><feed><name>A</name>" + c.feed + "</feed></orvane>",
         &loaded);
    ASSERT_TRUE(loaded.ok) << c.globals << c.feed;
    const XMLTreeElement* element = loaded.configuration.root->firstChild()->nextSibling();
    ASSERT_NE(nullptr, element) << c.feed;
    FeedSettings feed;
    readFeedSettings(*element, loaded.configuration.globals, &feed);
    EXPECT_EQ(c.charset, feed.charset) << c.globals << c.feed;
    EXPECT_EQ(c.textcoding,
              feed.textCoding == TextCoding::kUtf8 ? "utf-8" : "single byte")
        << c.globals << c.feed;
    std::string notices;
    for (const std::string& notice : feed.notices) notices += notice;
    EXPECT_EQ(c.notices, notices) << c.globals << c.feed;
  }
}

}  // namespace

namespace {

TEST(ReadFeedSettings, XmltvChannelAndLanguage) {
  struct Case {
    const char* element;
    const char* channel;
    const char* lang;
  } cases[] = {
      {"<feed><name>a</name><channel> SVT1.se </channel><lang>sv</lang></feed>", "SVT1.se", "sv"},
      {"<feed><name>a</name><channel>SVT1.se</channel></feed>", "SVT1.se", ""},
      {"<feed><name>a</name><url>u</url></feed>", "", ""},
  };
  for (const Case& c : cases) {
    Loaded loaded;
    load("<orvane>" + kGlobal + c.element + "</orvane>", &loaded);
    ASSERT_TRUE(loaded.ok) << c.element;
    const XMLTreeElement* element = loaded.configuration.root->firstChild()->nextSibling();
    FeedSettings feed;
    readFeedSettings(*element, loaded.configuration.globals, &feed);
    EXPECT_EQ(c.channel, feed.channel) << c.element;
    EXPECT_EQ(c.lang, feed.lang) << c.element;
    EXPECT_EQ("a", feed.name) << c.element;
  }
}

}  // namespace

namespace {

// The run's one rule of which feeds it fetches, and each feed's zone read
// once: a feed's own zone, or the global one it takes.
TEST(FeedConfiguration, FeedsARunFetchesAndTheirZones) {
  Loaded loaded;
  load("<orvane><global><group>1</group><days>3</days><timezone>Europe/Stockholm</timezone>"
       "</global>"
       "<feed><name>A</name><skey>k</skey><url>u</url></feed>"
       "<feed><name>B</name><skey>k</skey><url>u</url><timezone>-05:00</timezone></feed>"
       "<feed><name>C</name><skey>k</skey><url>u</url><timezone>Europe/Stokholm</timezone>"
       "<group>2</group></feed>"
       "<feed><name>D</name><skey>k</skey></feed>"
       "<feed><name>E</name><skey>k</skey><url>u</url><group>0</group></feed>"
       "</orvane>",
       &loaded);
  ASSERT_TRUE(loaded.ok) << loaded.output;
  RunOptions everyGroup;
  RunOptions groupTwo;
  groupTwo.groupGiven = true;
  groupTwo.groupNumber = 2;
  std::string seen;
  for (const FeedSettings& feed : loaded.configuration.feeds) {
    seen += feed.name + ":" + (isFeedRun(feed, everyGroup) ? "run" : "-") + "," +
            (isFeedRun(feed, groupTwo) ? "run" : "-") + "," +
            (feed.zoneKnown ? "zone" : "no zone") + (feed.ownTimezone ? " own" : "") +
            (hasZoneRules(feed.zone) ? " rules" : "") + " ";
  }
  EXPECT_EQ(
      "A:run,-,zone rules B:run,-,zone own C:run,run,no zone own D:-,-,zone rules "
      "E:-,-,zone rules ",
      seen);
}

}  // namespace

namespace {

// Every setting of a <feed>: what the feed has without it (the global
// default, or none), and what it reads from a value written with blanks
// and line ends around it, as an indented file has them. Each value is
// read alone, with nothing to tell of it.
TEST(ReadFeedSettings, EverySettingItsDefaultAndItsValueWithoutBlanks) {
  struct Case {
    const char* tag;
    std::string (*shown)(const FeedSettings&);
    const char* byDefault;
    const char* written;
    const char* read;
  } cases[] = {
      {"name", [](const FeedSettings& f) { return f.name; }, "A", " SVT1 ", "SVT1"},
      {"group", [](const FeedSettings& f) { return f.group; }, "1", "\n  2\n", "2"},
      {"days", [](const FeedSettings& f) { return std::to_string(f.days); }, "3", " 7 ", "7"},
      {"timezone",
       [](const FeedSettings& f) {
         return f.timezone + (f.ownTimezone ? " own" : "") + (f.zoneKnown ? " known" : "");
       },
       "+01:00 known", "\t-05:00 ", "-05:00 own known"},
      {"skey", [](const FeedSettings& f) { return f.skey; }, "", " 1:0:1:3EF:1:46:E080000:0:0:0: ",
       "1:0:1:3EF:1:46:E080000:0:0:0:"},
      {"url", [](const FeedSettings& f) { return f.url; }, "", "\n    http://x/(nr)\n  ",
       "http://x/(nr)"},
      {"locklen", [](const FeedSettings& f) { return std::to_string(f.locklen); }, "0", " 5 ", "5"},
      {"replace", [](const FeedSettings& f) { return std::string(f.replace ? "yes" : "no"); },
       "no", " yes ", "yes"},
      {"charset", [](const FeedSettings& f) { return f.charset; }, "", " utf-8 ", "utf-8"},
      {"textcoding",
       [](const FeedSettings& f) {
         return std::string(f.textCoding == TextCoding::kUtf8 ? "utf-8" : "single byte");
       },
       "single byte", " utf-8\n", "utf-8"},
      {"channel", [](const FeedSettings& f) { return f.channel; }, "", " SVT1.se ", "SVT1.se"},
      {"lang", [](const FeedSettings& f) { return f.lang; }, "", " sv ", "sv"},
      {"language", [](const FeedSettings& f) { return f.labels.language; }, "swe", " de ", "ger"},
      {"country", [](const FeedSettings& f) { return f.labels.country; }, "", " SE ", "SWE"},
      {"episodes",
       [](const FeedSettings& f) { return std::string(f.labels.episodes ? "yes" : "no"); }, "yes",
       " no ", "no"},
  };
  for (const Case& c : cases) {
    const std::string tag = c.tag;
    Loaded loaded;
    FeedSettings feed;
    ASSERT_TRUE(loadOneFeed("", "", &loaded, &feed)) << tag;
    EXPECT_EQ(c.byDefault, c.shown(feed)) << tag << " not given";
    ASSERT_TRUE(loadOneFeed("", "<" + tag + ">" + c.written + "</" + tag + ">", &loaded, &feed))
        << tag;
    EXPECT_EQ(c.read, c.shown(feed)) << tag;
    EXPECT_TRUE(feed.notices.empty()) << tag << ": " << feed.notices.front();
  }
}

}  // namespace
