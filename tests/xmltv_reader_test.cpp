#include "guide/xmltv_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <ctime>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// One programme as one line: "start-stop title|sub-title|desc" in UTC.
std::string describe(const XmltvProgramme& p) {
  return utcMinuteText(p.start) + "-" + utcMinuteText(p.stop) + " " + p.title + "|" + p.subTitle + "|" +
         p.desc;
}

void writeGzip(const std::string& path, const std::string& bytes) {
  gzFile file = gzopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, file);
  for (size_t at = 0; at < bytes.size(); at += 1 << 20) {
    size_t piece = bytes.size() - at < (1u << 20) ? bytes.size() - at : 1u << 20;
    gzwrite(file, bytes.data() + at, static_cast<unsigned>(piece));
  }
  gzclose(file);
}

struct ReadResult {
  bool ok = false;
  std::string problem;
  std::vector<std::string> programmes;
  XmltvReadStats stats;
};

ReadResult readGuide(const std::string& path, const XmltvReadOptions& options) {
  ReadResult result;
  result.ok = readXmltvFile(
      path, options, [&](const XmltvProgramme& p) { result.programmes.push_back(describe(p)); },
      &result.stats, &result.problem);
  return result;
}

ReadResult readDocument(const std::string& document, const XmltvReadOptions& options,
                        bool gzip = false) {
  TempDir dir;
  if (gzip) {
    writeGzip(dir.file("guide"), document);
  } else {
    writeFile(dir.file("guide"), document);
  }
  return readGuide(dir.file("guide"), options);
}

XmltvReadOptions optionsFor(const char* channel, const char* lang = "") {
  XmltvReadOptions options;
  options.channel = channel;
  options.lang = lang;
  options.defaultZone.offset = "+01:00";
  return options;
}

std::string tv(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
         "<tv generator-info-name=\"test\">\n"
         "<channel id=\"SVT1.se\"><display-name>SVT1</display-name></channel>\n" +
         body + "</tv>\n";
}

// Two channels interleaved, several languages, one programme without stop.
const std::string kGuide = tv(
    "<programme start=\"20240312060000 +0100\" stop=\"20240312063000 +0100\" channel=\"SVT1.se\">"
    "<title lang=\"en\">News</title><title lang=\"sv\">Nyheter</title>"
    "<sub-title lang=\"sv\">Morgon</sub-title><desc lang=\"sv\">Dagens nyheter fr\xC3\xA5n "
    "Sverige.</desc></programme>\n"
    "<programme start=\"20240312060000 +0000\" stop=\"20240312070000 +0000\" channel=\"TV4.se\">"
    "<title>Nyhetsmorgon</title></programme>\n"
    "<programme start=\"20240312063000 +0100\" channel=\"SVT1.se\"><title>Sport</title></programme>\n"
    "<programme start=\"20240312080000 +0100\" stop=\"20240312090000 +0100\" channel=\"SVT1.se\">"
    "<title>  Film\n </title><desc>A &amp; B &lt;3</desc></programme>\n"
    "<programme start=\"20240312090000 +0100\" channel=\"SVT1.se\"><title>Last</title></programme>\n");

TEST(XmltvReader, ChannelsLanguagesAndMissingStops) {
  struct Case {
    const char* channel;
    const char* lang;
    bool gzip;
    std::vector<std::string> programmes;
  } cases[] = {
      {"SVT1.se", "", false,
       {"202403120500-202403120530 News|Morgon|Dagens nyheter fr\xC3\xA5n Sverige.",
        "202403120530-202403120700 Sport||", "202403120700-202403120800 Film||A & B <3"}},
      {"SVT1.se", "sv", false,
       {"202403120500-202403120530 Nyheter|Morgon|Dagens nyheter fr\xC3\xA5n Sverige.",
        "202403120530-202403120700 Sport||", "202403120700-202403120800 Film||A & B <3"}},
      {"SVT1.se", "sv", true,
       {"202403120500-202403120530 Nyheter|Morgon|Dagens nyheter fr\xC3\xA5n Sverige.",
        "202403120530-202403120700 Sport||", "202403120700-202403120800 Film||A & B <3"}},
      {"TV4.se", "sv", true, {"202403120600-202403120700 Nyhetsmorgon||"}},
      {"DR1.dk", "", false, {}},
  };
  for (const Case& c : cases) {
    std::string label = std::string(c.channel) + " lang '" + c.lang + "'" + (c.gzip ? " gzip" : "");
    ReadResult result = readDocument(kGuide, optionsFor(c.channel, c.lang), c.gzip);
    EXPECT_TRUE(result.ok) << label << ": " << result.problem;
    EXPECT_EQ(c.programmes, result.programmes) << label;
  }
  ReadResult svt = readDocument(kGuide, optionsFor("SVT1.se"));
  EXPECT_EQ(4, svt.stats.programmes);
  EXPECT_EQ(1, svt.stats.noStop) << "the last programme has no stop";
}

TEST(XmltvReader, OnlyProgrammesOverlappingTheWindow) {
  // Window 2024-03-12 06:00 to 08:00 UTC.
  XmltvReadOptions options = optionsFor("SVT1.se");
  ASSERT_TRUE(parseXmltvTime("20240312060000 +0000", TimeZone(), &options.windowStart));
  ASSERT_TRUE(parseXmltvTime("20240312080000 +0000", TimeZone(), &options.windowEnd));
  ReadResult result = readDocument(kGuide, options);
  EXPECT_TRUE(result.ok) << result.problem;
  // News ends at 05:30 UTC: outside; Sport (05:30-07:00) and Film (07:00-08:00) overlap.
  EXPECT_EQ((std::vector<std::string>{"202403120530-202403120700 Sport||",
                                      "202403120700-202403120800 Film||A & B <3"}),
            result.programmes);
  EXPECT_EQ(1, result.stats.outsideWindow);
}

TEST(XmltvReader, Times) {
  struct Case {
    const char* text;
    bool ok;
    const char* utc;  // YYYYMMDDhhmm
  } cases[] = {
      {"20240312060000 +0100", true, "202403120500"},
      {"20240312060000 -0530", true, "202403121130"},
      {"202403120600 +0100", true, "202403120500"},
      {"20240312060000", true, "202403120500"},  // the feed's offset, +01:00
      {"202403120600", true, "202403120500"},
      {"20240312003000 +0200", true, "202403112230"},
      {"20240312060000 UTC", true, "202403120600"},
      {"20240101000000  +0000", true, "202401010000"},
      {"2024031206", false, ""},
      {"20241312060000 +0000", false, ""},
      {"20240312060000 +01", false, ""},
      {"20240312060000 CET", false, ""},
      {"", false, ""},
  };
  TimeZone plusOne;
  plusOne.offset = "+01:00";
  for (const Case& c : cases) {
    int64_t seconds = 0;
    bool ok = parseXmltvTime(c.text, plusOne, &seconds);
    EXPECT_EQ(c.ok, ok) << c.text;
    if (ok && c.ok) {
      EXPECT_EQ(c.utc, utcMinuteText(seconds)) << c.text;
    }
  }
}

TEST(XmltvReader, TimesWithoutOffsetInTheFeedsNamedZone) {
  TimeZone stockholm;
  ASSERT_TRUE(parseTimeZone("Europe/Stockholm", &stockholm));
  struct Case {
    const char* text;
    const char* utc;  // YYYYMMDDhhmm
  } cases[] = {
      {"20240312060000", "202403120500"},        // winter time, +01:00
      {"20240701060000", "202407010400"},        // summer time, +02:00
      {"202407010600", "202407010400"},          // without seconds
      {"20240701060000 +0000", "202407010600"},  // its own offset counts over the zone
      {"20240331023000", "202403310130"},        // skipped by the spring change: winter offset
  };
  for (const Case& c : cases) {
    int64_t seconds = 0;
    ASSERT_TRUE(parseXmltvTime(c.text, stockholm, &seconds)) << c.text;
    EXPECT_EQ(c.utc, utcMinuteText(seconds)) << c.text;
  }
}

TEST(XmltvReader, HostileAndBrokenDocuments) {
  std::string deep = tv("");
  std::string nest;
  for (int i = 0; i < 100; ++i) nest += "<a>";
  deep.insert(deep.find("</tv>"), nest);
  std::string longTag = tv("<programme channel=\"" + std::string(8 << 20, 'x') + "\"/>");
  struct Case {
    const char* label;
    std::string document;
    bool gzip;
    const char* problem;  // a part of the message
    bool partial = false;  // the programmes before the fault are handed out
  } cases[] = {
      {"entity declaration",
       "<?xml version=\"1.0\"?><!DOCTYPE tv [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;\">]>"
       "<tv><programme channel=\"SVT1.se\" start=\"20240312060000\"><title>&b;</title>"
       "</programme></tv>",
       false, "declares entities"},
      {"external entity",
       "<?xml version=\"1.0\"?><!DOCTYPE tv [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
       "<tv>&x;</tv>",
       false, "declares entities"},
      {"100 levels deep", deep, false, "nested deeper than 32"},
      {"an 8 MB attribute", longTag, false, "longer than 4 MiB"},
      {"not XMLTV", "<html><body>Not found</body></html>", false, "not <tv>"},
      {"cut off", kGuide.substr(0, kGuide.size() / 2), false, "not well-formed XML", true},
      {"cut off, gzip", kGuide.substr(0, kGuide.size() / 2), true, "not well-formed XML", true},
      {"empty file", "", false, "the document is empty"},
      {"empty gzip stream", "", true, "the document is empty"},
  };
  for (const Case& c : cases) {
    ReadResult result = readDocument(c.document, optionsFor("SVT1.se"), c.gzip);
    EXPECT_FALSE(result.ok) << c.label;
    EXPECT_NE(std::string::npos, result.problem.find(c.problem)) << c.label << ": " << result.problem;
    if (c.partial) {
      EXPECT_EQ((std::vector<std::string>{"202403120500-202403120530 News|Morgon|Dagens nyheter "
                                          "fr\xC3\xA5n Sverige."}),
                result.programmes)
          << c.label;
    } else {
      EXPECT_TRUE(result.programmes.empty()) << c.label;
    }
  }
}

TEST(XmltvReader, BrokenGzipStreams) {
  TempDir dir;
  writeGzip(dir.file("whole"), kGuide);
  std::string whole = readFile(dir.file("whole"));
  ASSERT_GT(whole.size(), 40u);
  std::string corrupt = whole;
  for (size_t i = 12; i < 30; ++i) corrupt[i] = static_cast<char>(0xFF);
  struct Case {
    const char* label;
    std::string bytes;
    const char* problem;
  } cases[] = {
      {"gzip cut in half", whole.substr(0, whole.size() / 2), "ends early"},
      {"gzip with damaged data", corrupt, "gzip stream is broken"},
  };
  for (const Case& c : cases) {
    writeFile(dir.file("guide"), c.bytes);
    ReadResult result = readGuide(dir.file("guide"), optionsFor("SVT1.se"));
    EXPECT_FALSE(result.ok) << c.label;
    EXPECT_NE(std::string::npos, result.problem.find(c.problem)) << c.label << ": " << result.problem;
  }
  ReadResult missing = readGuide(dir.file("nothing"), optionsFor("SVT1.se"));
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(std::string::npos, missing.problem.find("no document")) << missing.problem;
}

TEST(XmltvReader, GzipBombIsRefusedEarly) {
  // 200 MB of blanks inside <tv> compress to about 200 KB: 1000-fold.
  TempDir dir;
  gzFile file = gzopen(dir.file("bomb").c_str(), "wb9");
  ASSERT_NE(nullptr, file);
  std::string head = tv("");
  head.resize(head.find("</tv>"));
  gzwrite(file, head.data(), static_cast<unsigned>(head.size()));
  std::string blanks(1 << 20, ' ');
  for (int i = 0; i < 200; ++i) gzwrite(file, blanks.data(), static_cast<unsigned>(blanks.size()));
  gzwrite(file, "</tv>", 5);
  gzclose(file);
  ReadResult result = readGuide(dir.file("bomb"), optionsFor("SVT1.se"));
  EXPECT_FALSE(result.ok);
  EXPECT_NE(std::string::npos, result.problem.find("expands more than 100-fold")) << result.problem;
}

TEST(XmltvReader, HugeTextIsCutAtACharacter) {
  // One description of 3,000,000 two-byte characters on one line, longer
  // than any tag may be: text streams past in pieces, cut at the limit; the
  // programme after it is read as usual.
  std::string huge;
  for (int i = 0; i < 3000000; ++i) huge += "\xC3\xA5";
  std::string document =
      tv("<programme start=\"20240312060000 +0000\" stop=\"20240312070000 +0000\" channel=\"SVT1.se\">"
         "<title>Long</title><desc>" + huge + "</desc></programme>\n"
         "<programme start=\"20240312070000 +0000\" stop=\"20240312080000 +0000\" channel=\"SVT1.se\">"
         "<title>After</title></programme>\n");
  std::vector<XmltvProgramme> got;
  XmltvReadStats stats;
  std::string problem;
  TempDir dir;
  writeFile(dir.file("guide"), document);
  ASSERT_TRUE(readXmltvFile(dir.file("guide"), optionsFor("SVT1.se"),
                            [&](const XmltvProgramme& p) { got.push_back(p); }, &stats, &problem))
      << problem;
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(65536u, got[0].desc.size());
  EXPECT_EQ(huge.substr(0, 65536), got[0].desc);
  EXPECT_EQ("After", got[1].title);
  EXPECT_EQ(1, stats.textsCut);
}

}  // namespace
