/*
 * Exercises readXmltvFile and parseXmltvTime on plain, gzip, xz and lzma documents written to
 * temporary files. A read hands each programme to a callback once its stop is known, either from
 * its own stop attribute or from its channel's next start; a programme never given a stop is
 * counted and not handed out. XmltvReadStats counts what was read, cut, skipped or left without
 * stop, and a false return carries a problem text. The options choose channels (one name, or a
 * wanted predicate), a title language, a time window, a default zone, a text limit and a genre
 * table. They also supply callbacks for unwanted channels, channel names and unreadable times.
 */
#include "guide/xmltv_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <ctime>
#include <string>
#include <vector>

#include "guide/genre_table.h"
#include "test_support.h"

namespace {

// One programme as one line: "start-stop title|sub-title|desc" in UTC.
std::string describe(const XmltvProgramme& p) {
  // utcMinuteText gives YYYYMMDDhhmm, so a line reads like "202403120500-202403120530
  // News|Morgon|…", with empty fields left between the bars.
  return utcMinuteText(p.start) + "-" + utcMinuteText(p.stop) + " " + p.title + "|" + p.subTitle + "|" +
         p.desc;
}

// Writes the bytes as a gzip file in pieces of at most 1 MiB, because gzwrite takes an unsigned
// length. A 2.5 MiB string goes out as 1, 1 and 0.5 MiB; the last piece is whatever remains.
void writeGzip(const std::string& path, const std::string& bytes) {
  gzFile file = gzopen(path.c_str(), "wb");
  // Being a void function, a failed gzopen ends only this helper, and the test itself goes on to
  // read whatever file exists.
  ASSERT_NE(nullptr, file);
  for (size_t at = 0; at < bytes.size(); at += 1 << 20) {
    size_t piece = bytes.size() - at < (1u << 20) ? bytes.size() - at : 1u << 20;
    gzwrite(file, bytes.data() + at, static_cast<unsigned>(piece));
  }
  gzclose(file);
}

// Collects one read: whether readXmltvFile succeeded, its problem text, each handed-out programme
// as a describe line, and its statistics.
struct ReadResult {
  bool ok = false;
  std::string problem;
  std::vector<std::string> programmes;
  XmltvReadStats stats;
};

// The programmes, stats and problem are filled through the callback and pointers. ok is
// readXmltvFile's own return value.
ReadResult readGuide(const std::string& path, const XmltvReadOptions& options) {
  ReadResult result;
  result.ok = readXmltvFile(
      path, options, [&](const XmltvProgramme& p) { result.programmes.push_back(describe(p)); },
      &result.stats, &result.problem);
  return result;
}

// The temporary directory lives until this function returns, so the file is read completely before
// it is removed.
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

// Stores the bytes that compressed() produces for the chosen format, so the reader must recognise
// xz or lzma from the file's content alone; the name "guide" has no extension.
ReadResult readCompressed(const std::string& document, const XmltvReadOptions& options,
                          Compression compression) {
  TempDir dir;
  writeFile(dir.file("guide"), compressed(document, compression));
  return readGuide(dir.file("guide"), options);
}

// Sets a default zone of +01:00, so a time without its own offset reads one hour ahead of UTC:
// "202403120600" becomes 05:00 UTC. An empty channel is used by the tests that choose channels
// through options.wanted instead.
XmltvReadOptions optionsFor(const char* channel, const char* lang = "") {
  XmltvReadOptions options;
  options.channel = channel;
  options.lang = lang;
  options.defaultZone.offset = "+01:00";
  return options;
}

// Wraps a body in an XML declaration, a DOCTYPE without internal subset and one <channel> for
// SVT1.se. Every document built this way therefore counts one channel.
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

// With no language the first title wins ("News"); with "sv" the Swedish one wins. Sport has no
// stop and ends at Film's start, 08:00 +0100, which is 07:00 UTC. Last has no stop and no later
// SVT1.se programme, so it never appears. The entities in Film's description are decoded, and its
// blanks are folded.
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
    // The label names channel, language and compression, so a failure shows which combination
    // broke.
    std::string label = std::string(c.channel) + " lang '" + c.lang + "'" + (c.gzip ? " gzip" : "");
    ReadResult result = readDocument(kGuide, optionsFor(c.channel, c.lang), c.gzip);
    EXPECT_TRUE(result.ok) << label << ": " << result.problem;
    EXPECT_EQ(c.programmes, result.programmes) << label;
  }
  ReadResult svt = readDocument(kGuide, optionsFor("SVT1.se"));
  // programmes counts SVT1.se's four, including Last, although only three are handed out. channels
  // counts the single <channel> element that tv() writes.
  EXPECT_EQ(4, svt.stats.programmes);
  EXPECT_EQ(1, svt.stats.noStop) << "the last programme has no stop";
  EXPECT_EQ(1, svt.stats.channels);
  // xz and lzma must yield exactly the plain-file result for the "sv" case.
  for (Compression compression : {Compression::kXz, Compression::kLzma}) {
    ReadResult packed = readCompressed(kGuide, optionsFor("SVT1.se", "sv"), compression);
    EXPECT_TRUE(packed.ok) << compressionName(compression) << ": " << packed.problem;
    EXPECT_EQ(cases[1].programmes, packed.programmes) << compressionName(compression);
  }
}

TEST(XmltvReader, OnlyProgrammesOverlappingTheWindow) {
  // Window 2024-03-12 06:00 to 08:00 UTC.
  XmltvReadOptions options = optionsFor("SVT1.se");
  // Both window ends carry an explicit +0000, so the empty TimeZone passed here does not affect
  // them.
  ASSERT_TRUE(parseXmltvTime("20240312060000 +0000", TimeZone(), &options.windowStart));
  ASSERT_TRUE(parseXmltvTime("20240312080000 +0000", TimeZone(), &options.windowEnd));
  ReadResult result = readDocument(kGuide, options);
  EXPECT_TRUE(result.ok) << result.problem;
  // News ends at 05:30 UTC: outside; Sport (05:30-07:00) and Film (07:00-08:00) overlap.
  EXPECT_EQ((std::vector<std::string>{"202403120530-202403120700 Sport||",
                                      "202403120700-202403120800 Film||A & B <3"}),
            result.programmes);
  // Only News counts as outside the window. Last, having no stop, is not part of this count.
  EXPECT_EQ(1, result.stats.outsideWindow);
}

// Accepted forms are 12 or 14 digits, optionally followed by one ±hhmm offset or an upper-case
// zone abbreviation. Ten digits, month 13, a two-digit offset, lower-case or unknown
// abbreviations, an offset followed by an abbreviation, and empty text are refused. Several blanks
// before the offset are accepted. "20240312003000 +0200" crosses midnight back to 22:30 UTC on the
// 11th.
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
      {"20240312060000 CET", true, "202403120500"},
      {"20240312060000 cet", false, ""},
      {"20240312060000 CETX", false, ""},
      {"20240312060000 +0100 CET", false, ""},
      {"", false, ""},
  };
  TimeZone plusOne;
  plusOne.offset = "+01:00";
  for (const Case& c : cases) {
    int64_t seconds = 0;
    // The parsed value is compared only when both the expected and the actual result succeed; a
    // refused text leaves nothing to compare.
    bool ok = parseXmltvTime(c.text, plusOne, &seconds);
    EXPECT_EQ(c.ok, ok) << c.text;
    if (ok && c.ok) {
      EXPECT_EQ(c.utc, utcMinuteText(seconds)) << c.text;
    }
  }
}

// Each abbreviation is tried with and without a blank before it. CEST at 12:00 is 10:00 UTC, and
// PDT at 12:00 is 19:00 UTC.
TEST(XmltvReader, ZoneAbbreviationsAsTheirOffsets) {
  // 12:00 on the clock of each abbreviation, as UTC: the offsets as the
  // zones define them, not as the code lists them.
  struct Case {
    const char* abbreviation;
    const char* utc;  // YYYYMMDDhhmm
  } cases[] = {
      {"UTC", "202407011200"},  {"GMT", "202407011200"},  {"Z", "202407011200"},
      {"WET", "202407011200"},  {"BST", "202407011100"},  {"WEST", "202407011100"},
      {"CET", "202407011100"},  {"CEST", "202407011000"}, {"EET", "202407011000"},
      {"EEST", "202407010900"}, {"EST", "202407011700"},  {"EDT", "202407011600"},
      {"CST", "202407011800"},  {"CDT", "202407011700"},  {"MST", "202407011900"},
      {"MDT", "202407011800"},  {"PST", "202407012000"},  {"PDT", "202407011900"},
  };
  // The abbreviation counts, not the zone a time without one would be read in.
  TimeZone stockholm;
  // A named zone is passed as the default, so any result that follows Stockholm instead of the
  // abbreviation would show up as a wrong hour.
  ASSERT_TRUE(parseTimeZone("Europe/Stockholm", &stockholm));
  for (const Case& c : cases) {
    for (const char* separator : {" ", ""}) {
      std::string text = std::string("20240701120000") + separator + c.abbreviation;
      int64_t seconds = 0;
      ASSERT_TRUE(parseXmltvTime(text, stockholm, &seconds)) << text;
      EXPECT_EQ(c.utc, utcMinuteText(seconds)) << text;
    }
  }
}

// Default-constructed options read offsetless times as UTC. Setting defaultZone to Stockholm moves
// 06:00 on 1 July to 04:00 UTC, since summer time there is +02:00.
TEST(XmltvReader, TimeWithoutOffsetIsUtcUnlessTheFeedNamesAZone) {
  // The options' zone is UTC until a feed or source sets its own.
  XmltvReadOptions options;
  options.channel = "SVT1.se";
  const std::string document =
      tv("<programme start=\"20240701060000\" stop=\"20240701070000\" channel=\"SVT1.se\">"
         "<title>Morgon</title></programme>\n");
  ReadResult utc = readDocument(document, options);
  EXPECT_EQ((std::vector<std::string>{"202407010600-202407010700 Morgon||"}), utc.programmes)
      << utc.problem;
  ASSERT_TRUE(parseTimeZone("Europe/Stockholm", &options.defaultZone));
  ReadResult stockholm = readDocument(document, options);
  EXPECT_EQ((std::vector<std::string>{"202407010400-202407010500 Morgon||"}), stockholm.programmes)
      << stockholm.problem;
}

// Offsetless times follow the named zone's rules at that date. 02:30 on 2024-03-31 falls in the
// hour skipped by the spring change and is read with the winter offset, giving 01:30 UTC.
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

// Each case must fail with a message containing the listed phrase. The limits shown are: no entity
// declarations at all, nesting no deeper than 32, no tag longer than 4 MiB, a <tv> root,
// well-formed XML, and a non-empty document. Only the cut-off cases hand out the programmes read
// before the error.
TEST(XmltvReader, HostileAndBrokenDocuments) {
  std::string deep = tv("");
  std::string nest;
  for (int i = 0; i < 100; ++i) nest += "<a>";
  // The hundred open tags are inserted just before </tv>, so the depth limit is reached inside a
  // valid root.
  deep.insert(deep.find("</tv>"), nest);
  // 8 << 20 is 8 MiB, twice the 4 MiB tag limit, placed in a single attribute value.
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
    // Half of kGuide still holds the whole first programme, which has its own stop, so News is
    // handed out before the error is met.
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

// Two broken gzip streams with different messages: one stops halfway ("ends early"), and one has
// bytes 12 to 29 overwritten inside the compressed data ("gzip stream is broken"). A path with no
// file at all gives "no document".
TEST(XmltvReader, BrokenGzipStreams) {
  TempDir dir;
  writeGzip(dir.file("whole"), kGuide);
  std::string whole = readFile(dir.file("whole"));
  // The size check guarantees that bytes 12 to 29 exist before they are overwritten.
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
  // "wb9" asks zlib for its strongest compression, so 200 MiB of identical blanks shrink far below
  // a hundredth of their size.
  gzFile file = gzopen(dir.file("bomb").c_str(), "wb9");
  ASSERT_NE(nullptr, file);
  std::string head = tv("");
  // The head is cut just before </tv>, so the blanks sit inside the root element and the document
  // stays well-formed.
  head.resize(head.find("</tv>"));
  gzwrite(file, head.data(), static_cast<unsigned>(head.size()));
  std::string blanks(1 << 20, ' ');
  for (int i = 0; i < 200; ++i) gzwrite(file, blanks.data(), static_cast<unsigned>(blanks.size()));
  gzwrite(file, "</tv>", 5);
  gzclose(file);
  ReadResult result = readGuide(dir.file("bomb"), optionsFor("SVT1.se"));
  EXPECT_FALSE(result.ok);
  // The read must stop on the expansion ratio, not on the size of any tag or text.
  EXPECT_NE(std::string::npos, result.problem.find("expands more than 100-fold")) << result.problem;
}

// The description is 6,000,000 bytes, beyond the 4 MiB tag limit, yet the read succeeds because
// text is not held as a tag. It is kept up to 65536 bytes, an even count, so the cut ends after a
// whole two-byte character. The next programme must still arrive.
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
  // 65536 bytes is 32768 complete two-byte characters, the first part of the description byte for
  // byte.
  EXPECT_EQ(65536u, got[0].desc.size());
  EXPECT_EQ(huge.substr(0, 65536), got[0].desc);
  EXPECT_EQ("After", got[1].title);
  // One programme had a text cut, so textsCut is 1.
  EXPECT_EQ(1, stats.textsCut);
}

// A programme as a test writes it: "start stop title", "-" for no stop.
std::string programme(const char* channel, const std::string& start, const std::string& stop,
                      const char* title) {
  // A stop of "-" leaves the stop attribute out entirely, which makes the programme wait for its
  // channel's next start.
  std::string tag = "<programme channel=\"" + std::string(channel) + "\" start=\"" + start + "\"";
  if (stop != "-") tag += " stop=\"" + stop + "\"";
  return tag + "><title>" + title + "</title></programme>\n";
}

// Traces of the cases. In the first, Morgon waits; Broken's start is unreadable, so both are
// dropped, giving one unreadable time and one programme without stop. In the second, Broken's
// start is read and ends Morgon at 08:00, while Broken's own unreadable stop drops only Broken. A
// missing start counts as unreadable too. TV4.se is not the chosen channel, so its unreadable
// start is not counted at all.
TEST(XmltvReader, AnUnreadableTimeEndsTheProgrammeWaitingForItsStop) {
  // A programme without stop ends where the next one starts. When that next
  // one's start cannot be read, where the first ends is not known: both are
  // passed over, instead of the first running on to a later start. A next
  // one whose start reads but whose stop does not still ends the first.
  struct Case {
    const char* label;
    std::string body;
    std::vector<std::string> programmes;
    long unreadable;
    long noStop;
  } cases[] = {
      {"unreadable start after one without stop",
       programme("SVT1.se", "20240312060000 +0000", "-", "Morgon") +
           programme("SVT1.se", "2024031208 +0000", "20240312090000 +0000", "Broken") +
           programme("SVT1.se", "20240312100000 +0000", "20240312110000 +0000", "Later"),
       {"202403121000-202403121100 Later||"}, 1, 1},
      {"unreadable stop after one without stop",
       programme("SVT1.se", "20240312060000 +0000", "-", "Morgon") +
           programme("SVT1.se", "20240312080000 +0000", "tomorrow", "Broken") +
           programme("SVT1.se", "20240312100000 +0000", "20240312110000 +0000", "Later"),
       {"202403120600-202403120800 Morgon||", "202403121000-202403121100 Later||"}, 1, 0},
      {"missing start after one without stop",
       programme("SVT1.se", "20240312060000 +0000", "-", "Morgon") +
           "<programme channel=\"SVT1.se\"><title>No start</title></programme>\n" +
           programme("SVT1.se", "20240312100000 +0000", "-", "Later") +
           programme("SVT1.se", "20240312110000 +0000", "-", "Last"),
       {"202403121000-202403121100 Later||"}, 1, 2},
      {"unreadable start, nothing waiting",
       programme("SVT1.se", "20240312060000 +0000", "20240312070000 +0000", "Morgon") +
           programme("SVT1.se", "20240312 0700", "20240312080000 +0000", "Broken") +
           programme("SVT1.se", "20240312080000 +0000", "20240312090000 +0000", "Later"),
       {"202403120600-202403120700 Morgon||", "202403120800-202403120900 Later||"}, 1, 0},
      {"another channel's unreadable start ends nothing of this one",
       programme("SVT1.se", "20240312060000 +0000", "-", "Morgon") +
           programme("TV4.se", "yesterday", "-", "Other") +
           programme("SVT1.se", "20240312080000 +0000", "20240312090000 +0000", "Later"),
       {"202403120600-202403120800 Morgon||", "202403120800-202403120900 Later||"}, 0, 0},
  };
  // Each case builds its own options and document; the counts are per read.
  for (const Case& c : cases) {
    XmltvReadOptions options = optionsFor("SVT1.se");
    ReadResult result = readDocument(tv(c.body), options);
    EXPECT_TRUE(result.ok) << c.label << ": " << result.problem;
    EXPECT_EQ(c.programmes, result.programmes) << c.label;
    EXPECT_EQ(c.unreadable, result.stats.unreadableTime) << c.label;
    EXPECT_EQ(c.noStop, result.stats.noStop) << c.label;
  }
}

// Programmes come out when their stop becomes known, not in document order: S1 only once S2
// starts, and Z1 once Z2 starts. Each spelling of DAZN1.de forms a channel of its own, so z1 ends
// at z2's 12:00 rather than at Z2's start.
TEST(XmltvReader, EveryWantedChannelInOnePass) {
  // Three channels, two of them without stops and interleaved: each one's
  // programme ends at its own channel's next start. DAZN1.de is written in
  // two spellings, which a predicate that folds case takes both of; each
  // spelling keeps its own programmes in a run of its own.
  const std::string document = tv(
      programme("SVT1.se", "20240312060000 +0000", "-", "S1") +
      programme("TV4.se", "20240312061500 +0000", "-", "T1") +
      programme("SVT1.se", "20240312070000 +0000", "-", "S2") +
      programme("DR1.dk", "20240312060000 +0000", "20240312070000 +0000", "D1") +
      programme("TV4.se", "20240312080000 +0000", "-", "T2") +
      programme("DAZN1.de", "20240312090000 +0000", "-", "Z1") +
      programme("dazn1.de", "20240312093000 +0000", "-", "z1") +
      programme("DAZN1.de", "20240312100000 +0000", "20240312110000 +0000", "Z2") +
      programme("SVT1.se", "20240312090000 +0000", "20240312100000 +0000", "S3") +
      programme("dazn1.de", "20240312120000 +0000", "20240312130000 +0000", "z2"));
  // The empty channel name leaves the choice of channels to options.wanted alone.
  XmltvReadOptions options = optionsFor("");
  std::vector<std::string> asked;
  options.wanted = [&](const std::string& channel) {
    asked.push_back(channel);
    std::string folded = channel;
    for (char& c : folded) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return folded == "svt1.se" || folded == "tv4.se" || folded == "dazn1.de";
  };
  TempDir dir;
  writeFile(dir.file("guide"), compressed(document, Compression::kXz));
  std::vector<std::string> got;
  XmltvReadStats stats;
  std::string problem;
  ASSERT_TRUE(readXmltvFile(dir.file("guide"), options,
                            [&](const XmltvProgramme& p) {
                              got.push_back(p.channel + " " + describe(p));
                            },
                            &stats, &problem))
      << problem;
  // The order follows when each stop is settled. T2 never gets one, so it is missing from the
  // list.
  EXPECT_EQ((std::vector<std::string>{
                "SVT1.se 202403120600-202403120700 S1||",
                "TV4.se 202403120615-202403120800 T1||",
                "DAZN1.de 202403120900-202403121000 Z1||",
                "DAZN1.de 202403121000-202403121100 Z2||",
                "SVT1.se 202403120700-202403120900 S2||",
                "SVT1.se 202403120900-202403121000 S3||",
                "dazn1.de 202403120930-202403121200 z1||",
                "dazn1.de 202403121200-202403121300 z2||",
            }),
            got);
  // programmes counts the nine programmes of wanted channels, leaving DR1.dk's D1 out. handedOut
  // is one fewer, because of T2.
  EXPECT_EQ(9, stats.programmes);
  EXPECT_EQ(8, stats.handedOut);
  // The predicate is called whenever a programme's channel differs from the previous programme's.
  // No two neighbours share a channel here, so all ten programmes ask, DR1.dk included.
  EXPECT_EQ(1, stats.noStop) << "TV4.se's last one";
  // Asked once per run of a channel's programmes.
  EXPECT_EQ((std::vector<std::string>{"SVT1.se", "TV4.se", "SVT1.se", "DR1.dk", "TV4.se",
                                      "DAZN1.de", "dazn1.de", "DAZN1.de", "SVT1.se", "dazn1.de"}),
            asked);
}

// With textLimit 16, the 40-character title is cut, and only its own programme reports textsCut 1.
// The unreadable start of Broken is reported through options.unreadableTime with TV4.se. Broken
// itself is not handed out, and the programmes around it still are.
TEST(XmltvReader, CutTextsAndUnreadableTimesAreToldPerChannel) {
  // A pass that serves several feeds reports each feed's own: the cut texts
  // come with their programme, the unreadable times with their channel.
  const std::string longTitle(40, 'x');
  const std::string document = tv(
      programme("SVT1.se", "20240312060000 +0000", "20240312070000 +0000", longTitle.c_str()) +
      programme("TV4.se", "20240312060000 +0000", "20240312070000 +0000", "Short") +
      programme("TV4.se", "tomorrow", "20240312080000 +0000", "Broken") +
      programme("SVT1.se", "20240312070000 +0000", "20240312080000 +0000", "Short"));
  XmltvReadOptions options = optionsFor("");
  // 16 is smaller than the 40-character title and larger than "Short", so exactly one text is cut.
  options.textLimit = 16;
  options.wanted = [](const std::string&) { return true; };
  std::vector<std::string> unreadable;
  options.unreadableTime = [&](const std::string& channel) { unreadable.push_back(channel); };
  TempDir dir;
  writeFile(dir.file("guide"), document);
  std::vector<std::string> cut;
  XmltvReadStats stats;
  std::string problem;
  ASSERT_TRUE(readXmltvFile(dir.file("guide"), options,
                            [&](const XmltvProgramme& p) {
                              cut.push_back(p.channel + " " + std::to_string(p.textsCut));
                            },
                            &stats, &problem))
      << problem;
  EXPECT_EQ((std::vector<std::string>{"SVT1.se 1", "TV4.se 0", "SVT1.se 0"}), cut);
  EXPECT_EQ(std::vector<std::string>{"TV4.se"}, unreadable);
  EXPECT_EQ(1, stats.textsCut);
  EXPECT_EQ(1, stats.unreadableTime);
}

}  // namespace

namespace {

// A programme's details: genre from its categories in order, its first
// rating that gives an age, its episode number (xmltv_ns before onscreen).
TEST(XmltvReader, GenresRatingsAndEpisodeNumbers) {
  // Genre comes from the first category the table knows: "Unknown" is passed over, and Film wins
  // over Nyheter. Blanks in a category are folded before lookup. The age comes from the first
  // rating that gives one: "Unrated" yields nothing, so TV-14 gives 14, and a bare "PG" gives 8.
  // An xmltv_ns episode counts from zero, so 1.4. becomes S2 E5 and takes precedence over
  // onscreen. An empty xmltv_ns gives way to the next episode-num. A dd_progid number yields no
  // episode.
  struct Case {
    const char* details;  // the programme's elements after its title
    unsigned genre;
    int age;
    const char* episode;
  } cases[] = {
      {"", 0, -1, ""},
      {"<category lang=\"de\">Krimi</category>", 0x11, -1, ""},
      {"<category>Unknown</category><category lang=\"sv\">Dokument\xC3\xA4r</category>", 0x23, -1,
       ""},
      {"<category>Sport</category><category>Fotboll</category>", 0x43, -1, ""},
      {"<category>Film</category><category>Nyheter</category>", 0x10, -1, ""},
      {"<category>  Science\n  Fiction </category>", 0x13, -1, ""},
      {"<rating system=\"FSK\"><value>FSK 12</value></rating>", 0, 12, ""},
      {"<rating system=\"MPAA\"><value>Unrated</value></rating>"
       "<rating system=\"VCHIP\"><value>TV-14</value><icon src=\"x\"/></rating>"
       "<rating><value>18</value></rating>",
       0, 14, ""},
      {"<rating system=\"MPAA\">PG</rating>", 0, 8, ""},
      {"<episode-num system=\"xmltv_ns\">1.4.</episode-num>"
       "<episode-num system=\"onscreen\">Folge 17</episode-num>",
       0, -1, "S2 E5"},
      {"<episode-num system=\"onscreen\">S03E07</episode-num>", 0, -1, "S3 E7"},
      {"<episode-num>E9</episode-num>", 0, -1, "E9"},
      {"<episode-num system=\"dd_progid\">EP012345.0028</episode-num>", 0, -1, ""},
      {"<episode-num system=\"xmltv_ns\">..</episode-num><episode-num>#FFEE</episode-num>", 0, -1,
       "#FFEE"},
  };
  // A fresh genre table and directory per case keep the cases from affecting each other.
  for (const Case& c : cases) {
    GenreTable genres;
    XmltvReadOptions options = optionsFor("SVT1.se");
    options.genres = &genres;
    std::vector<XmltvProgramme> taken;
    TempDir dir;
    writeFile(dir.file("guide"),
              tv(std::string("<programme start=\"20240312060000 +0100\" "
                             "stop=\"20240312063000 +0100\" channel=\"SVT1.se\"><title>T</title>") +
                 c.details + "</programme>"));
    XmltvReadStats stats;
    std::string problem;
    ASSERT_TRUE(readXmltvFile(dir.file("guide"), options,
                              [&](const XmltvProgramme& p) { taken.push_back(p); }, &stats,
                              &problem))
        << problem;
    ASSERT_EQ(1u, taken.size()) << c.details;
    EXPECT_EQ(c.genre, taken[0].genre) << c.details;
    EXPECT_EQ(c.age, taken[0].minimumAge) << c.details;
    EXPECT_EQ(c.episode, taken[0].episode) << c.details;
    // The details must not leak into the title, which stays "T".
    EXPECT_EQ("T", taken[0].title) << c.details;
  }
}

// The details of one programme never reach the next one, nor one that waits
// for its stop another's.
TEST(XmltvReader, DetailsStayWithTheirProgramme) {
  // A waits for its stop while B's elements are read. A must still carry its own genre 17 (the
  // 0x11 of Krimi), age 16 and S1 E1, and B must show no genre, -1 and no episode.
  GenreTable genres;
  XmltvReadOptions options = optionsFor("SVT1.se");
  options.genres = &genres;
  std::vector<std::string> seen;
  TempDir dir;
  writeFile(dir.file("guide"),
            tv("<programme start=\"20240312060000 +0100\" channel=\"SVT1.se\"><title>A</title>"
               "<category>Krimi</category><rating><value>16</value></rating>"
               "<episode-num system=\"xmltv_ns\">0.0.</episode-num></programme>"
               "<programme start=\"20240312070000 +0100\" stop=\"20240312080000 +0100\" "
               "channel=\"SVT1.se\"><title>B</title></programme>"));
  XmltvReadStats stats;
  std::string problem;
  ASSERT_TRUE(readXmltvFile(
      dir.file("guide"), options,
      [&](const XmltvProgramme& p) {
        seen.push_back(p.title + " " + std::to_string(p.genre) + " " +
                       std::to_string(p.minimumAge) + " " + p.episode);
      },
      &stats, &problem));
  EXPECT_EQ((std::vector<std::string>{"A 17 16 S1 E1", "B 0 -1 "}), seen);
}

// The programmes of channels that no one takes are told while the reader
// is asked to, with their times; the channels' first display-names too.
TEST(XmltvReader, TellsOfUnwantedChannelsAndChannelNames) {
  // Only SVT1.se is the chosen channel, so the programmes of TV4.se and X.se reach
  // options.unwanted.
  XmltvReadOptions options = optionsFor("SVT1.se");
  std::vector<std::string> told;
  options.unwanted = [&](const std::string& channel, int64_t start, int64_t stop) {
    told.push_back(channel + " " + utcMinuteText(start) + "-" + utcMinuteText(stop));
    // Returning false silences the rest of that channel's current run. TV4.se's b, which follows a
    // directly, is not told, but f, after other channels, is told again. A programme without stop
    // is told with its start as its stop. X.se's "bad" start is not told.
    return channel != "TV4.se";  // one of TV4's is enough
  };
  std::vector<std::string> names;
  options.channelNamed = [&](const std::string& id, const std::string& name) {
    names.push_back(id + "=" + name);
  };
  TempDir dir;
  writeFile(dir.file("guide"),
            "<tv><channel id=\"TV4.se\"><display-name lang=\"sv\"> TV4 </display-name>"
            "<display-name>Fyran</display-name></channel><channel id=\"X.se\"/>"
            "<programme start=\"20240312060000 +0000\" stop=\"20240312070000 +0000\" "
            "channel=\"TV4.se\"><title>a</title></programme>"
            "<programme start=\"20240312070000 +0000\" channel=\"TV4.se\"><title>b</title>"
            "</programme>"
            "<programme start=\"20240312060000 +0000\" channel=\"X.se\"><title>c</title>"
            "</programme>"
            "<programme start=\"bad\" channel=\"X.se\"><title>d</title></programme>"
            "<programme start=\"20240312063000 +0000\" stop=\"20240312070000 +0000\" "
            "channel=\"SVT1.se\"><title>e</title></programme>"
            "<programme start=\"20240312080000 +0000\" channel=\"TV4.se\"><title>f</title>"
            "</programme></tv>");
  XmltvReadStats stats;
  std::string problem;
  long taken = 0;
  ASSERT_TRUE(readXmltvFile(dir.file("guide"), options, [&](const XmltvProgramme&) { ++taken; },
                            &stats, &problem))
      << problem;
  EXPECT_EQ((std::vector<std::string>{"TV4.se 202403120600-202403120700",
                                      "X.se 202403120600-202403120600",
                                      "TV4.se 202403120800-202403120800"}),
            told);
  // Each channel's first display-name is given, trimmed, even when that name has a language
  // attribute. A channel without one is given with an empty name.
  EXPECT_EQ((std::vector<std::string>{"TV4.se=TV4", "X.se="}), names);
  // Only SVT1.se's e reaches the callback; every other programme belongs to an unwanted channel.
  EXPECT_EQ(1, taken);
}

}  // namespace
