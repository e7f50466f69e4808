/*
 * Tests findListedSource, which reads a source list file, plain or compressed, and picks the
 * gen_xmltv source with a given description. For that source it returns the category, the trimmed
 * mirror addresses, the resolved channel map and the start line. It adds notices for entries
 * passed over and a problem text when the list is refused. findIn writes the bytes to a file,
 * calls the lookup and gathers every output in a Found. The tests cover a list shaped like real
 * ones, sources skipped or absent, and documents refused whole.
 */
#include "guide/source_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// A list with the shapes of the ones receivers have: a <mappings> entry
// with three mirrors, sources in categories with three mirrors each, a
// commented-out source, an epg.dat source, a map named by its address, by a
// bare file name, by a path, and not at all; the attributes some lists
// write; a second <mappings> after the sources.
const char kList[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<sources>\n"
    "<!--\nVersion: 2025-04-07\n-->\n"
    "\t<mappings>\n"
    "\t\t<channel name=\"rytec.channels.xml.xz\">\n"
    "\t\t\t<url>http://one.example/rytec.channels.xml.xz</url>\n"
    "\t\t\t<url>http://two.example/rytec.channels.xml.xz</url>\n"
    "\t\t\t<url>http://three.example/rytec.channels.xml.xz</url>\n"
    "\t\t</channel>\n"
    "\t</mappings>\n"
    "\t<sourcecat sourcecatname=\"Rytec General XMLTV\">\n"
    "\t\t<source type=\"gen_xmltv\" channels=\"rytec.channels.xml.xz\">\n"
    "\t\t\t<description>News Channels (xz)</description>\n"
    "\t\t\t<url>http://one.example/rytecNWS.xz</url>\n"
    "\t\t\t<url>  http://two.example/rytecNWS.xz\n</url>\n"
    "\t\t\t<url></url>\n"
    "\t\t\t<url>http://three.example/rytecNWS.xz</url>\n"
    "\t\t</source>\n"
    "<!--\n"
    "\t\t<source type=\"gen_xmltv\" channels=\"rytec.channels.xml.xz\">\n"
    "\t\t\t<description>AFN (xz)</description>\n"
    "\t\t\t<url>http://one.example/rytecAFN.xz</url>\n"
    "\t\t</source>\n"
    "-->\n"
    "\t\t<source type=\"epg.dat\" channels=\"rytec.channels.xml.xz\">\n"
    "\t\t\t<description>Sweden (xz)</description>\n"
    "\t\t\t<url>http://one.example/epg.dat.gz</url>\n"
    "\t\t</source>\n"
    "\t\t<source type=\"gen_xmltv\" channels=\"rytec.channels.xml.xz\">\n"
    "\t\t\t<description> Sweden (xz) </description>\n"
    "\t\t\t<url>http://one.example/rytecSE_Basic.xz</url>\n"
    "\t\t\t<url>http://two.example/rytecSE_Basic.xz</url>\n"
    "\t\t</source>\n"
    "\t\t<source type=\"gen_xmltv\" channels=\"other.channels.xml\">\n"
    "\t\t\t<description>Sweden (xz)</description>\n"
    "\t\t\t<url>http://four.example/se.xz</url>\n"
    "\t\t</source>\n"
    "\t</sourcecat>\n"
    "<sourcecat sourcecatname=\"Koala EPG XMLTV\">\n"
    "        <source type=\"gen_xmltv\" nocheck=\"1\" offset=\"+1\" format=\"xml\" "
    "channels=\"http://four.example/epg/koala7.channels.xml.gz\">\n"
    "            <description>Koala 7 dias - Classic XMLTV</description>\n"
    "            <url>http://four.example/epg/koala7.xml.gz</url>\n"
    "        </source>\n"
    "        <source type=\"gen_xmltv\" channels=\"maps/local.channels.xml\">\n"
    "            <description>Local beside</description>\n"
    "            <url>file:///media/hdd/local.xml</url>\n"
    "        </source>\n"
    "        <source type=\"gen_xmltv\" channels=\"/etc/epgimport/custom.channels.xml\">\n"
    "            <description>Local absolute</description>\n"
    "            <url>http://five.example/custom.xml</url>\n"
    "        </source>\n"
    "        <source type=\"gen_xmltv\">\n"
    "            <description>No map</description>\n"
    "            <url>http://five.example/nomap.xml</url>\n"
    "        </source>\n"
    "        <source type=\"gen_xmltv\" channels=\"late.channels.xml\">\n"
    "            <description>Mapped later</description>\n"
    "            <url>http://six.example/late.xml</url>\n"
    "        </source>\n"
    "</sourcecat>\n"
    "<source type=\"gen_xmltv\" channels=\"/etc/epgimport/bare.channels.xml\">\n"
    "  <description>Outside a category</description>\n"
    "  <url>http://seven.example/bare.xml</url>\n"
    "</source>\n"
    "\t<mappings>\n"
    "\t\t<channel name=\"late.channels.xml\"><url>http://six.example/late.channels.xml</url></channel>\n"
    "\t</mappings>\n"
    "</sources>\n";

// whole is the call's result and is false only when the list itself is refused. found tells
// whether a matching source exists, so a readable list lacking the description gives whole true
// and found false.
struct Found {
  bool whole = false;
  bool found = false;
  ListedSource source;
  std::vector<std::string> notices;
  std::string problem;
};

// With a directory given, the file is written there and removed after the call, so the caller
// knows where relative maps resolve. Otherwise a fresh TempDir holds it.
Found findIn(const std::string& bytes, const std::string& description,
             const std::string& directory = "") {
  TempDir dir;
  const std::string at = directory.empty() ? dir.path() : directory;
  const std::string path = at + "/rytec.sources.xml";
  writeFile(path, bytes);
  Found result;
  result.whole = findListedSource(path, DocumentFile::kNamed, description, SourceListOptions(),
                                  &result.source, &result.found, &result.notices, &result.problem);
  if (!directory.empty()) remove(path.c_str());
  return result;
}

// The items are joined with single spaces, so an empty vector gives "" and matches a case that
// expects no map.
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : " ") + item;
  return out;
}

TEST(SourceList, FindsASourceByItsDescription) {
  TempDir dir;
  struct Case {
    const char* description;
    const char* category;
    const char* urls;
    const char* channelMap;  // "DIR" stands for the list's directory
  } cases[] = {
      {"News Channels (xz)", "Rytec General XMLTV",
       "http://one.example/rytecNWS.xz http://two.example/rytecNWS.xz "
       "http://three.example/rytecNWS.xz",
       "http://one.example/rytec.channels.xml.xz http://two.example/rytec.channels.xml.xz "
       "http://three.example/rytec.channels.xml.xz"},
      {"Sweden (xz)", "Rytec General XMLTV",
       "http://one.example/rytecSE_Basic.xz http://two.example/rytecSE_Basic.xz",
       "http://one.example/rytec.channels.xml.xz http://two.example/rytec.channels.xml.xz "
       "http://three.example/rytec.channels.xml.xz"},
      {"  Koala 7 dias - Classic XMLTV ", "Koala EPG XMLTV", "http://four.example/epg/koala7.xml.gz",
       "http://four.example/epg/koala7.channels.xml.gz"},
      {"Local beside", "Koala EPG XMLTV", "file:///media/hdd/local.xml", "DIR/maps/local.channels.xml"},
      {"Local absolute", "Koala EPG XMLTV", "http://five.example/custom.xml",
       "/etc/epgimport/custom.channels.xml"},
      {"No map", "Koala EPG XMLTV", "http://five.example/nomap.xml", ""},
      {"Mapped later", "Koala EPG XMLTV", "http://six.example/late.xml",
       "http://six.example/late.channels.xml"},
      {"Outside a category", "", "http://seven.example/bare.xml", "/etc/epgimport/bare.channels.xml"},
  };
  // Descriptions match after trimming blanks on both sides. A channels name listed in <mappings>
  // gives that entry's mirrors, even when the <mappings> comes after the source. A full address or
  // absolute path is kept, a relative path is joined to the list's directory, and no attribute
  // gives no map.
  for (const Case& c : cases) {
    Found result = findIn(kList, c.description, dir.path());
    ASSERT_TRUE(result.whole) << c.description << ": " << result.problem;
    ASSERT_TRUE(result.found) << c.description;
    EXPECT_EQ(c.category, result.source.category) << c.description;
    EXPECT_EQ(c.urls, joined(result.source.urls)) << c.description;
    std::string map = c.channelMap;
    // "DIR/maps/local.channels.xml" becomes the temporary directory's path followed by
    // "/maps/local.channels.xml".
    if (map.compare(0, 3, "DIR") == 0) map = dir.path() + map.substr(3);
    EXPECT_EQ(map, joined(result.source.channelMap)) << c.description;
  }
  // The attributes nocheck, offset and format are passed through as written, and channels keeps
  // the raw attribute beside the resolved map.
  Found koala = findIn(kList, "Koala 7 dias - Classic XMLTV");
  EXPECT_EQ("Koala 7 dias - Classic XMLTV", koala.source.description);
  EXPECT_EQ("1", koala.source.nocheck);
  EXPECT_EQ("+1", koala.source.offset);
  EXPECT_EQ("xml", koala.source.format);
  EXPECT_EQ("http://four.example/epg/koala7.channels.xml.gz", koala.source.channels);
  // line is where the source's start tag stands: the Koala <source> is the 43rd line of kList.
  EXPECT_EQ(43, koala.source.line);
}

TEST(SourceList, SourcesPassedOverOrMissing) {
  // The epg.dat source of the same description comes first and the second
  // gen_xmltv one last: the first gen_xmltv one is taken, each other named.
  Found sweden = findIn(compressed(kList, Compression::kXz), "Sweden (xz)");
  // The xz-compressed copy yields the same line numbers as the plain text would.
  ASSERT_TRUE(sweden.whole) << sweden.problem;
  EXPECT_TRUE(sweden.found);
  EXPECT_EQ(32, sweden.source.line);
  EXPECT_EQ((std::vector<std::string>{
                "source list line 28: the source \"Sweden (xz)\" is of type \"epg.dat\", not "
                "gen_xmltv: passed over",
                "source list line 37: the source \"Sweden (xz)\" is listed again (the one of line "
                "32 is taken): passed over",
            }),
            sweden.notices);
  // The AFN source sits inside an XML comment and is not seen. Matching is whole and
  // case-sensitive, so "sweden (xz)" and "Sweden" find nothing, and neither does the empty
  // description. The list still reads whole each time.
  for (const char* description : {"AFN (xz)", "sweden (xz)", "Sweden", ""}) {
    Found missing = findIn(kList, description);
    EXPECT_TRUE(missing.whole) << description << ": " << missing.problem;
    EXPECT_FALSE(missing.found) << description;
  }
  // The 5019-byte address is over the 4096-byte limit and is passed over with a notice. The
  // source's second mirror remains.
  const std::string longUrl = "http://one.example/" + std::string(5000, 'x');
  Found longOne = findIn("<sources><source type=\"gen_xmltv\" channels=\"/m.xml\"><description>A"
                         "</description><url>" + longUrl + "</url><url>http://two.example/a.xml"
                         "</url></source></sources>",
                         "A");
  EXPECT_EQ("http://two.example/a.xml", joined(longOne.source.urls));
  EXPECT_EQ((std::vector<std::string>{
                "source list line 1: an address longer than 4096 bytes: passed over"}),
            longOne.notices);
}

// Each document is refused whole: a DOCTYPE declaring an entity, a root other than <sources>, XML
// cut in half, a gzip stream cut at 200 bytes, and no bytes at all.
TEST(SourceList, HostileAndBrokenLists) {
  const std::string list = kList;
  struct Case {
    const char* label;
    std::string bytes;
    const char* problem;
  } cases[] = {
      {"entity declaration",
       "<?xml version=\"1.0\"?><!DOCTYPE sources [<!ENTITY a \"x\">]><sources>&a;</sources>",
       "the document declares entities (refused: nothing is expanded)"},
      {"a channel map instead", "<channels><channel id=\"a\">1:0:1</channel></channels>",
       "the root element is <channels>, not <sources>: not a source list"},
      {"cut short", list.substr(0, list.size() / 2), "not well-formed XML at line "},
      {"gzip cut short", compressed(list, Compression::kGzip).substr(0, 200),
       "the gzip stream ends early (truncated download?)"},
      {"empty", "", "the document is empty"},
  };
  for (const Case& c : cases) {
    Found result = findIn(c.bytes, "News Channels (xz)");
    EXPECT_FALSE(result.whole) << c.label;
    // The prefix check leaves the line number after "at line " unchecked.
    EXPECT_EQ(0u, result.problem.find(c.problem)) << c.label << ": " << result.problem;
  }
}

}  // namespace
