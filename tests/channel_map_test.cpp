/*
 * Tests readChannelMap on a receiver-style channel map in plain, gzip and xz form, on hostile or
 * broken documents, and on over-long references. readMap writes the bytes to a file in a fresh
 * temporary directory and reads that file back. It collects whether the read was whole, its
 * problem, the map and the per-line notices. referencesOf flattens an id's services into one
 * string, so each case compares a single value.
 */
#include "guide/channel_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// A map with the oddities of the widely used one: comments everywhere, one
// id on several lines, an id in two letter cases, a reference shared by two
// ids, the same service written with and without leading zeros, a
// reference ending in a blank, malformed lines, a stream, a non-ASCII id.
const char kMap[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<channels>\n"
    "<!-- DE --><!-- 19.2E --><channel id=\"123.tv.de\">1:0:1:296:5:85:C00000:0:0:0:</channel><!-- 1-2-3.tv -->\n"
    "<!-- DE --><!-- 19.2E --><channel id=\"123.tv.de\">1:0:19:157E:41F:1:C00000:0:0:0:</channel><!-- 1-2-3.tv -->\n"
    "<!-- DK YouSee --><!-- Cable --><channel id=\"SVT1.se\">1:0:1:0D52:053C:FE00:FFFF0000:0:0:0:</channel><!-- SVT1 -->\n"
    "<!-- NO RiksTV --><!-- DVB-T --><channel id=\"SVT1.se\">1:0:16:200:96:2242:EEEE0000:0:0:0: </channel>\n"
    "<channel id=\"SVT1.se\">1:0:1:D52:53C:FE00:FFFF0000:0:0:0:</channel><!-- the first, without zeros -->\n"
    "<channel id=\"svt1.se\">1:0:1:d52:53c:fe00:ffff0000:0:0:0:</channel><!-- and in lower case -->\n"
    "<channel id=\"SVT1.SE\">1:0:19:2B66:3F3:1:C00000:0:0:0:</channel>\n"
    "<!-- <channel id=\"SVT2.se\">1:0:1:0D53:053C:FE00:FFFF0000:0:0:0:</channel> -->\n"
    "<channel id=\"DAZN1.de\">1:0:19:1B1F:C4A:1:C00000:0:0:0:</channel>\n"
    "<channel id=\"dazn1.de\">1:0:19:1B20:C4A:1:C00000:0:0:0:</channel>\n"
    "<channel id=\"SkySport1.de\">1:0:19:1B1F:C4A:1:C00000:0:0:0:</channel><!-- shared -->\n"
    "<channel id=\"Broken.de\">1:0:19:1B1F:C4A:1:C00000:0:</channel>\n"
    "<channel id=\"Broken.de\">1:0:19:1B1G:C4A:1:C00000:0:0:0:</channel>\n"
    "<channel>1:0:19:1B21:C4A:1:C00000:0:0:0:</channel>\n"
    "<channel id=\"Empty.de\"></channel>\n"
    "<channel id=\"SVT1.se\">4097:0:1:1:0:0:0:0:0:0:http%3a//tv.example/svt1.m3u8:SVT 1</channel>\n"
    "<channel id=\"SVT1.se\">4097:0:1:1:0:0:0:0:0:0:http%3a//tv.example/svt1-hd.m3u8:SVT 1 HD</channel>\n"
    "<channel id=\"\xC3\x96" "1.at\">1:0:19:132F:3EF:1:C00000:0:0:0:</channel>\n"
    "</channels>\n";

// The outputs of one readChannelMap call, kept together so a case can assert on any of them.
struct MapRead {
  bool whole = false;
  std::string problem;
  ChannelMap map;
  std::vector<std::string> notices;
};

MapRead readMap(const std::string& bytes, const ChannelMapOptions& options = ChannelMapOptions()) {
  TempDir dir;
  writeFile(dir.file("rytec.channels.xml"), bytes);
  MapRead read;
  // The file is read within this call, while dir still exists.
  read.whole = readChannelMap(dir.file("rytec.channels.xml"), DocumentFile::kNamed, options,
                              &read.map, &read.notices, &read.problem);
  return read;
}

// An id's references, one string, "|" between them; "-" for an unknown id.
std::string referencesOf(const ChannelMap& map, const std::string& id) {
  // find gives null for an unknown id, which becomes "-". An id whose every line was passed over
  // is unknown too, as Broken.de and Empty.de show.
  const std::vector<uint32_t>* services = map.find(id);
  if (services == nullptr) return "-";
  std::string out;
  // References come in the map's stored order, with "|" only between them, so "a|b" is two
  // services.
  for (uint32_t service : *services) out += (out.empty() ? "" : "|") + map.reference(service);
  return out;
}

TEST(ChannelMap, TheReceiversFormatPlainGzipXz) {
  // All three compressions must give the same map, counts and notices, so the expectations below
  // are shared.
  for (Compression compression : {Compression::kPlain, Compression::kGzip, Compression::kXz}) {
    MapRead read = readMap(compressed(kMap, compression));
    const char* label = compressionName(compression);
    // ASSERT ends this compression's checks, since a failed read leaves no map worth comparing.
    ASSERT_TRUE(read.whole) << label << ": " << read.problem;
    const ChannelMap& map = read.map;
    struct Case {
      const char* id;
      const char* references;
    } cases[] = {
        {"123.tv.de", "1:0:1:296:5:85:C00000:0:0:0:|1:0:19:157E:41F:1:C00000:0:0:0:"},
        // Any letter case finds the id; every spelling's lines are one id's.
        {"SVT1.se",
         "1:0:1:0D52:053C:FE00:FFFF0000:0:0:0:|1:0:16:200:96:2242:EEEE0000:0:0:0:|"
         "1:0:19:2B66:3F3:1:C00000:0:0:0:|"
         "4097:0:1:1:0:0:0:0:0:0:http%3a//tv.example/svt1.m3u8:SVT 1|"
         "4097:0:1:1:0:0:0:0:0:0:http%3a//tv.example/svt1-hd.m3u8:SVT 1 HD"},
        {"DAZN1.DE", "1:0:19:1B1F:C4A:1:C00000:0:0:0:|1:0:19:1B20:C4A:1:C00000:0:0:0:"},
        {"dazn1.de", "1:0:19:1B1F:C4A:1:C00000:0:0:0:|1:0:19:1B20:C4A:1:C00000:0:0:0:"},
        {"SkySport1.de", "1:0:19:1B1F:C4A:1:C00000:0:0:0:"},
        // ASCII letters fold; other letters are compared as written.
        {"\xC3\x96" "1.AT", "1:0:19:132F:3EF:1:C00000:0:0:0:"},
        {"\xC3\xB6" "1.at", "-"},
        {"SVT2.se", "-"},  // commented out
        {"Broken.de", "-"},
        {"Empty.de", "-"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.references, referencesOf(map, c.id)) << label << " " << c.id;
    // The reference DAZN1.de and SkySport1.de share is one service.
    EXPECT_EQ(map.find("DAZN1.de")->front(), map.find("SkySport1.de")->front()) << label;
    const ChannelMapCounts& counts = map.counts();
    // 17 is every <channel> element outside comments: 13 accepted and 4 passed over (Broken.de
    // twice, the id-less one, Empty.de).
    EXPECT_EQ(17, counts.lines) << label;
    EXPECT_EQ(5, counts.ids) << label;
    // There are 10 distinct references: SkySport1.de reuses DAZN1.de's, and the two duplicates add
    // none, so serviceCount below matches.
    EXPECT_EQ(10, counts.references) << label;
    // 11 mappings are the 13 accepted lines less the 2 duplicates: the SVT1.se lines that repeat
    // 0D52 without leading zeros and in lower case.
    EXPECT_EQ(11, counts.mappings) << label;
    EXPECT_EQ(2, counts.duplicates) << label;
    EXPECT_EQ(4, counts.passedOver) << label;
    EXPECT_EQ(10u, map.serviceCount()) << label;
    EXPECT_EQ((std::vector<std::string>{
                  "channel map line 14: the reference \"1:0:19:1B1F:C4A:1:C00000:0:\" of Broken.de "
                  "has fewer than ten fields: passed over",
                  "channel map line 15: the reference \"1:0:19:1B1G:C4A:1:C00000:0:0:0:\" of "
                  "Broken.de is not ten hex fields: passed over",
                  "channel map line 16: a <channel> without an id: passed over",
                  "channel map line 17: the reference \"\" of Empty.de has fewer than ten fields: "
                  "passed over",
              }),
              read.notices)
        << label;
  }
}

TEST(ChannelMap, HostileAndBrokenMaps) {
  const std::string map = kMap;
  // Dropping the last 20 bytes must be caught as a truncated xz stream, not read as a shorter map.
  const std::string xz = compressed(map, Compression::kXz);
  ChannelMapOptions shortMaps;
  // The limit is below kMap's size, and the problem prints it in whole MiB, hence "0 MiB".
  shortMaps.limits.document.maxDocumentBytes = 1024;
  struct Case {
    const char* label;
    std::string bytes;
    const char* problem;
    ChannelMapOptions options;
  } cases[] = {
      {"entity declaration",
       "<?xml version=\"1.0\"?><!DOCTYPE channels [<!ENTITY a \"1:0:1:3EB:3:46:E010000:0:0:0:\">]>"
       "<channels><channel id=\"a\">&a;</channel></channels>",
       "the document declares entities (refused: nothing is expanded)", ChannelMapOptions()},
      {"external entity",
       "<?xml version=\"1.0\"?><!DOCTYPE channels [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
       "<channels>&x;</channels>",
       "the document declares entities (refused: nothing is expanded)", ChannelMapOptions()},
      {"a source list instead", "<sources><sourcecat/></sources>",
       "the root element is <sources>, not <channels>: not a channel map", ChannelMapOptions()},
      {"xz cut short", xz.substr(0, xz.size() - 20), "the xz stream ends early (truncated download?)",
       ChannelMapOptions()},
      {"cut in a line", map.substr(0, map.size() / 2), "not well-formed XML at line ",
       ChannelMapOptions()},
      {"empty", "", "the document is empty", ChannelMapOptions()},
      {"longer than the limit", map, "the document is longer than 0 MiB", shortMaps},
  };
  for (const Case& c : cases) {
    MapRead read = readMap(c.bytes, c.options);
    EXPECT_FALSE(read.whole) << c.label;
    // Position 0 means the problem starts with the expected text, so the cut-in-a-line case need
    // not pin which line the cut falls on.
    EXPECT_EQ(0u, read.problem.find(c.problem)) << c.label << ": " << read.problem;
  }
  MapRead missing;
  EXPECT_FALSE(readChannelMap("/nonexistent/rytec.channels.xml", DocumentFile::kNamed,
                              ChannelMapOptions(), &missing.map, &missing.notices,
                              &missing.problem));
  // A path that does not exist is its own problem naming the path, not an empty document.
  EXPECT_EQ("no document (/nonexistent/rytec.channels.xml missing or not a plain file)",
            missing.problem);
}

TEST(ChannelMap, LongReferencesAndShownTexts) {
  // A reference longer than the limit is passed over whole; a notice shows
  // at most 64 bytes of a text, control characters as '?'.
  const std::string longStream = "4097:0:1:1:0:0:0:0:0:0:http%3a//tv.example/" + std::string(5000, 'x');
  // XML attribute normalization turns the tab in the id into a space. The &#10; in the content
  // stays a newline, which the notice shows as '?'.
  MapRead read = readMap("<channels>\n<channel id=\"Long.se\">" + longStream +
                         "</channel>\n<channel id=\"Tab\tbed\">1:0:1&#10;:3EB</channel>\n"
                         "<channel id=\"Fine.se\">1:0:1:3EB:3:46:E010000:0:0:0:</channel>\n"
                         "</channels>\n");
  ASSERT_TRUE(read.whole) << read.problem;
  // A lower-case query still finds Fine.se, as ASCII letters fold.
  EXPECT_EQ("1:0:1:3EB:3:46:E010000:0:0:0:", referencesOf(read.map, "fine.se"));
  // Long.se lost its only line, so it is unknown, yet the read as a whole still succeeds.
  EXPECT_EQ("-", referencesOf(read.map, "Long.se"));
  EXPECT_EQ((std::vector<std::string>{
                "channel map line 2: the reference of Long.se is longer than 4096 bytes: passed over",
                "channel map line 3: the reference \"1:0:1?:3EB\" of Tab bed is not ten hex fields: "
                "passed over",
            }),
            read.notices);
}

}  // namespace
