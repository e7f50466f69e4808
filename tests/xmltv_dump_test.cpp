/*
 * Tests turning a SQLite event cache into an XMLTV document. It first checks the pieces: stored
 * texts converted to UTF-8, XML escaping, channel ids and times. makeDatabase then builds a small
 * cache from records written by buildEventRecord, with one row that does not decode. The
 * end-to-end tests dump that cache and check the exact document and the error count, filtering by
 * one service, and a missing file. They also read the document back through the XMLTV reader, and
 * run the external XMLTV checker on it.
 */
#include "epgdb/xmltv_dump.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "epgdb/event_codec.h"
#include "epgdb/time_coding.h"
#include "guide/genre_table.h"
#include "guide/xmltv_reader.h"
#include "test_support.h"

namespace {

// The second field selects how the bytes are read. With 0x05 and 0x10 each byte is one character
// and becomes its UTF-8 form (0xE5 gives C3 A5). With 0x15 the bytes are kept as UTF-8, and each
// malformed byte becomes U+FFFD: "\xED\xA0\x80" gives three replacements and "\xC0\xAF" gives two.
// Control characters are dropped and outer white space is trimmed. Inner tabs and line breaks
// become one space each, so "a\tb\r\nc" gives "a b  c".
TEST(XmltvDump, StoredTextsAsXmlTexts) {
  struct Case {
    const char* bytes;
    unsigned char table;
    const char* utf8;
  } cases[] = {
      {"Nyheter\n", 0x05, "Nyheter"},
      {"Fr\xE5n G\xF6teborg", 0x05, "Fr\xC3\xA5n G\xC3\xB6teborg"},
      {"Let\x19s\x13go\x01\x7F\x85!", 0x05, "Letsgo!"},
      {"  a\tb\r\nc  ", 0x05, "a b  c"},
      {"\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1", 0x15,
       "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1"},
      {"\xE2\x80\x99 \xF0\x9F\x93\xBA", 0x15, "\xE2\x80\x99 \xF0\x9F\x93\xBA"},
      {"bad \xC3 \xE5 \xED\xA0\x80 \xC0\xAF.", 0x15,
       "bad \xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD."},
      {"\xC2\x85x\x07", 0x15, "x"},
      {"\xE5", 0x10, "\xC3\xA5"},
      {"\n", 0x05, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.utf8, storedTextToUtf8(c.bytes, c.table)) << hexBytes(c.bytes);
  }
  EXPECT_EQ("A &amp; B &lt;c&gt; &quot;d&quot; 'e'", escapeXml("A & B <c> \"d\" 'e'"));
}

// A key of colon-separated hex fields becomes the same fields joined by dots, without a trailing
// colon. Any other key, including one with empty fields, becomes "key-" plus the hex of its bytes
// and a fixed suffix: "svt1" gives 73767431.
TEST(XmltvDump, ChannelIds) {
  struct Case {
    const char* key;
    const char* id;
  } cases[] = {
      {"1:0:1:3EB:3:46:E010000:0:0:0:", "1.0.1.3EB.3.46.E010000.0.0.0"},
      {"1:0:1:3F1:3F4:1:C00000:0:0:0", "1.0.1.3F1.3F4.1.C00000.0.0.0"},
      {"svt1", "key-73767431.orvane"},
      {"1::2:", "key-313A3A323A.orvane"},
      {"a'b:c", "key-6127623A63.orvane"},
      {"", "key-.orvane"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.id, xmltvChannelId(c.key)) << c.key;
}

// Seconds are printed as UTC. The second DvbTime is refused because its hour byte, 0x25, is no
// valid hour.
TEST(XmltvDump, Times) {
  EXPECT_EQ("20240312050000 +0000", formatXmltvTime(1710219600));
  DvbTime start = {0xC0, 0x79, 0x12, 0x45, 0x00};  // 1993-10-13 12:45:00 UTC
  int64_t seconds = 0;
  ASSERT_TRUE(dvbTimeToSeconds(start, &seconds));
  EXPECT_EQ("19931013124500 +0000", formatXmltvTime(seconds));
  DvbTime bad = {0xC0, 0x79, 0x25, 0x00, 0x00};
  EXPECT_FALSE(dvbTimeToSeconds(bad, &seconds));
}

// A record as the writer builds it, its selector bytes then set to `table`.
std::string recordWithTable(int64_t start, int minutes, const std::string& name,
                            const std::string& shortText, const std::string& longText,
                            unsigned char table) {
  DvbTime dvb;
  toDvbTime(start, dvb);
  BcdDuration duration = {toBcd(minutes / 60), toBcd(minutes % 60), 0};
  unsigned char record[kEventRecordCapacity];
  size_t length = buildEventRecord(7, dvb, duration, name, shortText, longText, record);
  // record[17] is read as the length of the text starting at byte 18, so q is the byte just after
  // it, read as the length of the next text. The first byte of each text is its table selector, so
  // it is overwritten only when that text is longer than one byte.
  size_t q = 12 + 6 + record[17];
  record[18] = table;
  if (record[q] > 1) record[q + 1] = table;
  // Steps over the descriptors after the content descriptor, each being 2 bytes plus the length at
  // p + 1, and stops before the last 4 bytes of the record.
  for (size_t p = q + 1 + record[q] + kContentDescriptorSize; p + 8 < length - 4;
       p += 2 + record[p + 1]) {
    record[p + 8] = table;
  }
  return std::string(reinterpret_cast<char*>(record), length);
}

// A record with a genre and an age rating, in German.
std::string recordWithFacts(int64_t start, int minutes, const std::string& name,
                            const std::string& shortText, const std::string& longText) {
  DvbTime dvb;
  toDvbTime(start, dvb);
  BcdDuration duration = {toBcd(minutes / 60), toBcd(minutes % 60), 0};
  // The dump shows genre 0x11 as category "detective/thriller", and the reader reads it back as
  // 17. A minimum age of 12 is written as rating value 12.
  EventFacts facts;
  facts.language = "ger";
  facts.genre = 0x11;
  facts.ratingCountry = "DEU";
  facts.minimumAge = 12;
  unsigned char record[kEventRecordCapacity];
  size_t length = buildEventRecord(8, dvb, duration, name, shortText, longText, record,
                                   TextCoding::kSingleByte, facts);
  return std::string(reinterpret_cast<char*>(record), length);
}

// Builds five rows with ids 1 to 5 across two services. The startTime and stopTime columns are off
// by id seconds from the records' own times. Since the expected document has the record times, the
// dump must take them from the record. The "broken" row is the one event counted as left out.
std::string makeDatabase(const TempDir& dir) {
  std::string path = dir.file("epg.db");
  EXPECT_EQ("", execSql(path,
                        "CREATE TABLE epgcache (serviceKey TEXT, eventId INTEGER, startTime INTEGER,"
                        " stopTime INTEGER, source INTEGER, eitData BLOB);"));
  struct Row {
    const char* service;
    std::string record;
  } rows[] = {
      {"1:0:1:3EB:3:46:E010000:0:0:0:",
       recordWithTable(1710219600, 30, "Nyheter\n", "Fr\xE5n Sverige.", "A & B <3\n", 0x05)},
      {"1:0:1:3EB:3:46:E010000:0:0:0:",
       recordWithTable(1710221400, 90, "Let\x19s go", "", "", 0x05)},
      {"1:0:1:3EC:3:46:E010000:0:0:0:",
       recordWithTable(1710219600, 60, "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7", "", "Desc", 0x15)},
      {"1:0:1:3EC:3:46:E010000:0:0:0:", "broken"},
      {"1:0:1:3EC:3:46:E010000:0:0:0:",
       recordWithFacts(1710223200, 45, "Tatort", "Der Fall S2 E5", "Krimi.")},
  };
  sqlite3* db = nullptr;
  EXPECT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
  int id = 0;
  for (const Row& row : rows) {
    sqlite3_stmt* insert = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "INSERT INTO epgcache VALUES (?,?,?,?,0,?)", -1,
                                            &insert, nullptr));
    // SQLITE_STATIC is enough because row.service and row.record outlive the step and the
    // finalize.
    sqlite3_bind_text(insert, 1, row.service, -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 2, ++id);
    sqlite3_bind_int64(insert, 3, 1710219600 + id);
    sqlite3_bind_int64(insert, 4, 1710223200 + id);
    sqlite3_bind_blob(insert, 5, row.record.data(), static_cast<int>(row.record.size()),
                      SQLITE_STATIC);
    EXPECT_EQ(SQLITE_DONE, sqlite3_step(insert));
    sqlite3_finalize(insert);
  }
  sqlite3_close(db);
  return path;
}

// Channels come first and programmes follow in row order. A channel with a given name lists it
// before its key, and the broken row writes nothing. "Let\x19s go" becomes "Lets go" with the
// control byte dropped, and the trailing newline of "Nyheter\n" is trimmed. Empty sub-title and
// desc texts get no element.
const char kDocument[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
    "<tv generator-info-name=\"orvane-dump\">\n"
    "  <channel id=\"1.0.1.3EB.3.46.E010000.0.0.0\">\n"
    "    <display-name>SVT1 \xC3\xA5</display-name>\n"
    "    <display-name>1:0:1:3EB:3:46:E010000:0:0:0:</display-name>\n"
    "  </channel>\n"
    "  <channel id=\"1.0.1.3EC.3.46.E010000.0.0.0\">\n"
    "    <display-name>1:0:1:3EC:3:46:E010000:0:0:0:</display-name>\n"
    "  </channel>\n"
    "  <programme start=\"20240312050000 +0000\" stop=\"20240312053000 +0000\" "
    "channel=\"1.0.1.3EB.3.46.E010000.0.0.0\">\n"
    "    <title>Nyheter</title>\n"
    "    <sub-title>Fr\xC3\xA5n Sverige.</sub-title>\n"
    "    <desc>A &amp; B &lt;3</desc>\n"
    "  </programme>\n"
    "  <programme start=\"20240312053000 +0000\" stop=\"20240312070000 +0000\" "
    "channel=\"1.0.1.3EB.3.46.E010000.0.0.0\">\n"
    "    <title>Lets go</title>\n"
    "  </programme>\n"
    "  <programme start=\"20240312050000 +0000\" stop=\"20240312060000 +0000\" "
    "channel=\"1.0.1.3EC.3.46.E010000.0.0.0\">\n"
    "    <title>\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7</title>\n"
    "    <desc>Desc</desc>\n"
    "  </programme>\n"
    "  <programme start=\"20240312060000 +0000\" stop=\"20240312064500 +0000\" "
    "channel=\"1.0.1.3EC.3.46.E010000.0.0.0\">\n"
    "    <title>Tatort</title>\n"
    "    <sub-title>Der Fall S2 E5</sub-title>\n"
    "    <desc>Krimi.</desc>\n"
    "    <category lang=\"en\">detective/thriller</category>\n"
    "    <rating>\n"
    "      <value>12</value>\n"
    "    </rating>\n"
    "  </programme>\n"
    "</tv>\n";

TEST(XmltvDump, WritesChannelsThenProgrammes) {
  TempDir dir;
  std::string path = makeDatabase(dir);
  std::map<std::string, std::string> names = {{"1:0:1:3EB:3:46:E010000:0:0:0:", "SVT1 \xE5"}};
  CapturedStream out, err;
  // The empty service key means all services. The return value is 0 even though one event was left
  // out, and that count goes to err only.
  EXPECT_EQ(0, dumpXmltv(path, "", names, out.stream(), err.stream()));
  EXPECT_EQ(kDocument, out.text());
  EXPECT_EQ("orvane-dump: 1 events left out: their record or times do not decode\n", err.text());

  CapturedStream one, oneErr;
  // Filtering by one service key must leave out the other channel, both its channel element and
  // its programmes.
  EXPECT_EQ(0, dumpXmltv(path, "1:0:1:3EC:3:46:E010000:0:0:0:", names, one.stream(),
                         oneErr.stream()));
  EXPECT_EQ(std::string::npos, one.text().find("3EB")) << one.text();
  EXPECT_NE(std::string::npos, one.text().find("<title>\xCE\x9A")) << one.text();

  CapturedStream none, noneErr;
  // A database that cannot be opened gives 1 and writes nothing to out.
  EXPECT_EQ(1, dumpXmltv(dir.file("missing.db"), "", names, none.stream(), noneErr.stream()));
  EXPECT_EQ("", none.text());
  EXPECT_NE(std::string::npos, noneErr.text().find("cannot open")) << noneErr.text();
}

// What the dump writes of genres and ratings reads back as the same genre
// and age: a guide read in and dumped out keeps them.
TEST(XmltvDump, GenresAndRatingsReadBack) {
  TempDir dir;
  std::string path = makeDatabase(dir);
  CapturedStream out, err;
  // Dumped with no channel names, so each channel has only its key as display name.
  ASSERT_EQ(0, dumpXmltv(path, "", {}, out.stream(), err.stream()));
  writeFile(dir.file("guide.xml"), out.text());
  GenreTable genres;
  XmltvReadOptions options;
  options.channel = "1.0.1.3EC.3.46.E010000.0.0.0";
  options.genres = &genres;
  std::vector<std::string> read;
  XmltvReadStats stats;
  std::string problem;
  ASSERT_TRUE(readXmltvFile(
      dir.file("guide.xml"), options,
      [&](const XmltvProgramme& p) {
        // Programmes without facts read back as genre 0 and age -1.
        read.push_back(p.title + " " + std::to_string(p.genre) + " " + std::to_string(p.minimumAge));
      },
      &stats, &problem))
      << problem;
  EXPECT_EQ((std::vector<std::string>{"\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7 0 -1", "Tatort 17 12"}),
            read);
}

// The XMLTV project's own checker: DTD validity and its conventions (channel
// ids, times, empty texts). Its exit status is not enough: it also reports
// problems it does not count, so its whole output is compared.
TEST(XmltvDump, TheXmltvCheckerAcceptsTheDocument) {
  std::string checker = findOnPath("tv_validate_file");
  // Skipped, not failed, when the checker is not on the PATH.
  if (checker.empty()) GTEST_SKIP() << "tv_validate_file not installed (Debian package xmltv-util)";
  TempDir dir;
  std::string path = makeDatabase(dir);
  CapturedStream out, err;
  ASSERT_EQ(0, dumpXmltv(path, "", {}, out.stream(), err.stream()));
  writeFile(dir.file("guide.xml"), out.text());
  // Overwrite is 1, so any value already in this process's environment is replaced for the runs
  // below.
  setenv("XMLTV_SUPPLEMENT", "/usr/share/xmltv", 1);
  RunResult result = runProgram({checker, dir.file("guide.xml")});
  EXPECT_EQ(0, result.status) << result.out << result.err;
  EXPECT_EQ("Validated ok.\n", result.out);
  EXPECT_EQ("", result.err);

  // The checker does catch what it is here for.
  std::string invalid = out.text();
  // 28 is the length of the dotted id. Only the first match, the id attribute of the first channel
  // element, gets the colon form, which the checker must refuse.
  invalid.replace(invalid.find("1.0.1.3EB.3.46.E010000.0.0.0"), 28, "1:0:1:3EB:3:46:E010000:0:0:0:");
  writeFile(dir.file("invalid.xml"), invalid);
  RunResult refused = runProgram({checker, dir.file("invalid.xml")});
  EXPECT_NE(0, refused.status);
  EXPECT_NE(std::string::npos, (refused.out + refused.err).find("Invalid channel-id"))
      << refused.out << refused.err;
}

}  // namespace
