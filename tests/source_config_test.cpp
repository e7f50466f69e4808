/*
 * Tests how a <source> element of the run configuration becomes SourceSettings, and how
 * findSourceLocations turns those settings into document mirrors and a channel map. Each case
 * parses an XML snippet through withElement and reads it with readSourceSettings against the fixed
 * globals(). The second test writes a source list into a temporary directory, so that a
 * <sourcesfile> reference can be looked up by description. The third test walks every setting
 * twice: once absent and once padded with blanks.
 */
#include "run/source_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Parses `element` (one element's XML) and hands its tree to `check`.
template <typename Check>
void withElement(const std::string& element, Check check) {
  // A failing ASSERT_TRUE here returns only from withElement, so check is skipped while the
  // calling test goes on to its next case.
  XMLTreeParser parser("ISO-8859-1");
  ASSERT_TRUE(parser.parseDocument(element.data(), element.size())) << element;
  check(*parser.rootElement());
}

// These are what a source inherits when it lacks its own element. The tests expect group, days,
// replace and textcoding to reach SourceSettings, but the timezone to stay empty.
GlobalSettings globals() {
  GlobalSettings settings;
  settings.group = "1";
  settings.days = "3";
  settings.timezone = "+01:00";
  settings.replace = true;
  settings.textcoding = "utf-8";
  return settings;
}

TEST(SourceConfig, ReadsASourceWithTheGlobalsThatReachIt) {
  withElement(
      "<source>\n  <name> Sweden </name>\n  <url>http://one.example/se.xz</url>\n"
      "  <url> http://two.example/se.xz </url>\n  <url></url>\n"
      "  <channels>/etc/epgimport/rytec.channels.xml</channels>\n"
      "  <onlyservices>/etc/enigma2/userbouquet.*.tv\n /etc/enigma2/extra.tv</onlyservices>\n"
      "  <onlyservices>/etc/box.list</onlyservices>\n  <days>7</days><lang>sv</lang>\n</source>",
      [](const XMLTreeElement& element) {
        EXPECT_TRUE(isSourceElement(element));
        SourceSettings source;
        readSourceSettings(element, globals(), &source);
        EXPECT_EQ("Sweden", source.name);
        // The empty third <url> is dropped and the blanks around the second are trimmed, so three
        // elements yield two addresses.
        EXPECT_EQ((std::vector<std::string>{"http://one.example/se.xz", "http://two.example/se.xz"}),
                  source.urls);
        EXPECT_EQ("/etc/epgimport/rytec.channels.xml", source.channels);
        // One <onlyservices> element may hold several entries split by line ends. Entries from all
        // such elements are gathered in document order, so two elements give three paths here.
        EXPECT_EQ((std::vector<std::string>{"/etc/enigma2/userbouquet.*.tv", "/etc/enigma2/extra.tv",
                                            "/etc/box.list"}),
                  source.onlyServices);
        // The source's own <days> replaces the global 3, while group, replace and textcoding still
        // come from globals().
        EXPECT_EQ("7", source.days);
        EXPECT_EQ("1", source.group);
        EXPECT_TRUE(source.replace);
        EXPECT_EQ("utf-8", source.textcoding);
        EXPECT_EQ("sv", source.lang);
        // The global zone is the pages'; XMLTV times without offset are UTC.
        EXPECT_EQ("", source.timezone);
      });
  withElement("<source><timezone>Europe/Stockholm</timezone><description>Sweden</description></source>",
              [](const XMLTreeElement& element) {
                SourceSettings source;
                readSourceSettings(element, globals(), &source);
                EXPECT_EQ("Europe/Stockholm", source.timezone);
                EXPECT_EQ("Sweden", source.name) << "the description names a source without <name>";
              });
  withElement("<feed><name>X</name></feed>", [](const XMLTreeElement& element) {
    EXPECT_FALSE(isSourceElement(element));
    EXPECT_TRUE(isFeedElement(element));
  });
}

TEST(SourceConfig, FindsMirrorsAndMapOwnOrFromTheSourceList) {
  // This list has a <mappings> entry with two mirrors and two gen_xmltv sources: one whose
  // channels name is mapped and one whose name is not.
  TempDir dir;
  writeFile(dir.file("test.sources.xml"),
            "<sources><mappings><channel name=\"test.channels.xml.xz\">"
            "<url>http://one.example/test.channels.xml.xz</url>"
            "<url>http://two.example/test.channels.xml.xz</url></channel></mappings>\n"
            "<sourcecat sourcecatname=\"Test\">\n"
            "<source type=\"gen_xmltv\" channels=\"test.channels.xml.xz\"><description>Sweden (xz)"
            "</description><url>http://one.example/se.xz</url><url>http://two.example/se.xz</url>"
            "</source>\n"
            "<source type=\"gen_xmltv\" channels=\"local.channels.xml\"><description>Local"
            "</description><url>http://one.example/local.xz</url></source>\n"
            "</sourcecat></sources>\n");
  const std::string list = dir.file("test.sources.xml");
  struct Case {
    const char* label;
    std::string element;
    std::vector<std::string> documents;
    std::vector<std::string> channelMap;
    // problem is the expected start of the error text; empty means the lookup must succeed.
    std::string problem;
  } cases[] = {
      {"own mirrors and map",
       "<source><name>S</name><url>http://a/x.xz</url><channels>/m.xml</channels></source>",
       {"http://a/x.xz"}, {"/m.xml"}, ""},
      {"the list's, the map from its mappings",
       "<source><sourcesfile>" + list + "</sourcesfile><description> Sweden (xz) </description></source>",
       {"http://one.example/se.xz", "http://two.example/se.xz"},
       {"http://one.example/test.channels.xml.xz", "http://two.example/test.channels.xml.xz"}, ""},
      {"the list's, a bare map name beside the list",
       "<source><sourcesfile>" + list + "</sourcesfile><description>Local</description></source>",
       {"http://one.example/local.xz"}, {dir.file("local.channels.xml")}, ""},
      {"the list's, own map in its place",
       "<source><sourcesfile>" + list + "</sourcesfile><description>Local</description>"
       "<channels>/own.xml</channels></source>",
       {"http://one.example/local.xz"}, {"/own.xml"}, ""},
      {"no url", "<source><name>S</name><channels>/m.xml</channels></source>", {}, {}, "no <url>"},
      {"no map", "<source><name>S</name><url>http://a/x.xz</url></source>", {}, {}, "no <channels>"},
      {"a description the list lacks",
       "<source><sourcesfile>" + list + "</sourcesfile><description>Norway</description></source>",
       {}, {}, "the source list " + list + " has no gen_xmltv source \"Norway\""},
      {"a list that is missing",
       "<source><sourcesfile>" + dir.file("none.xml") + "</sourcesfile><description>Sweden (xz)"
       "</description></source>",
       {}, {}, "source list " + dir.file("none.xml") + ": "},
  };
  // A source with its own <url> and <channels> uses them as written. With <sourcesfile>, the
  // listed source's mirrors are taken and its channels name resolves through the list's
  // <mappings>. An unmapped name resolves to a file beside the list, and the source's own
  // <channels> replaces either.
  for (const Case& c : cases) {
    withElement(c.element, [&](const XMLTreeElement& element) {
      SourceSettings source;
      readSourceSettings(element, globals(), &source);
      SourceLocations locations;
      std::vector<std::string> notices;
      std::string problem;
      const bool found = findSourceLocations(source, &locations, &notices, &problem);
      // find returning 0 tests a prefix. The missing-list case can therefore leave the text after
      // its colon unchecked, and an empty expected problem matches any text, including the empty
      // one of a success.
      EXPECT_EQ(c.problem.empty(), found) << c.label << ": " << problem;
      EXPECT_EQ(0u, problem.find(c.problem)) << c.label << ": " << problem;
      // On failure the locations are not compared, since the cases give none for them.
      if (!found) return;
      EXPECT_EQ(c.documents, locations.documents) << c.label;
      EXPECT_EQ(c.channelMap, locations.channelMap) << c.label;
    });
  }
}

// The texts, each followed by "|".
std::string joined(const std::vector<std::string>& texts) {
  std::string all;
  // Each text gets a trailing bar: an empty vector gives "" and one address gives "address|", so
  // an absent list and a list with one empty entry differ.
  for (const std::string& text : texts) all += text + "|";
  return all;
}

// Every setting of a <source>: what the source has without it (the global
// default, or none), and what it reads from a value written with blanks and
// line ends around it, as an indented file has them.
TEST(SourceConfig, EverySettingItsDefaultAndItsValueWithoutBlanks) {
  // shown turns one setting into a string, so a single table covers text, list and bool settings.
  // byDefault is what the setting holds under globals() when its element is absent.
  struct Case {
    const char* tag;
    std::string (*shown)(const SourceSettings&);
    const char* byDefault;
    const char* written;
    const char* read;
  } cases[] = {
      {"name", [](const SourceSettings& s) { return s.name; }, "", " Sweden ", "Sweden"},
      {"url", [](const SourceSettings& s) { return joined(s.urls); }, "",
       "\n  http://one.example/se.xz\n", "http://one.example/se.xz|"},
      {"channels", [](const SourceSettings& s) { return s.channels; }, "", " /etc/m.xml ",
       "/etc/m.xml"},
      {"sourcesfile", [](const SourceSettings& s) { return s.sourcesFile; }, "", " /etc/s.xml ",
       "/etc/s.xml"},
      {"description",
       [](const SourceSettings& s) { return s.description + "|" + s.name; }, "|", " Sweden ",
       "Sweden|Sweden"},
      {"group", [](const SourceSettings& s) { return s.group; }, "1", " 2 ", "2"},
      {"days", [](const SourceSettings& s) { return s.days; }, "3", " 7 ", "7"},
      {"replace", [](const SourceSettings& s) { return std::string(s.replace ? "yes" : "no"); },
       "yes", " no ", "no"},
      {"textcoding", [](const SourceSettings& s) { return s.textcoding; }, "utf-8", "\tiso\t",
       "iso"},
      {"timezone", [](const SourceSettings& s) { return s.timezone; }, "", " Europe/Stockholm ",
       "Europe/Stockholm"},
      {"lang", [](const SourceSettings& s) { return s.lang; }, "", " sv ", "sv"},
      {"onlyservices", [](const SourceSettings& s) { return joined(s.onlyServices); }, "",
       "\n /a.tv\n\t/b.tv \n", "/a.tv|/b.tv|"},
      {"language", [](const SourceSettings& s) { return s.language; }, "", " de ", "de"},
      {"country", [](const SourceSettings& s) { return s.country; }, "", " SE ", "SE"},
      {"episodes", [](const SourceSettings& s) { return s.episodes; }, "", " no ", "no"},
  };
  // Each tag is checked twice: in an empty <source/> for its default, and wrapped around a padded
  // value to see the blanks, tabs and line ends trimmed. The description row also shows the value
  // filling name when no <name> is given.
  for (const Case& c : cases) {
    const std::string tag = c.tag;
    withElement("<source/>", [&](const XMLTreeElement& element) {
      SourceSettings source;
      readSourceSettings(element, globals(), &source);
      EXPECT_EQ(c.byDefault, c.shown(source)) << tag << " not given";
    });
    withElement("<source><" + tag + ">" + c.written + "</" + tag + "></source>",
                [&](const XMLTreeElement& element) {
                  SourceSettings source;
                  readSourceSettings(element, globals(), &source);
                  EXPECT_EQ(c.read, c.shown(source)) << tag;
                });
  }
}

}  // namespace
