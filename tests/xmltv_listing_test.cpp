#include "guide/xmltv_listing.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "epg_rows.h"
#include "epgdb/feed_store.h"
#include "epgdb/text_coding.h"
#include "test_support.h"

namespace {

TEST(EncodeXmltvText, UnicodeFoldedAsPageTextsThenTheRecordsCoding) {
  // The Programme's text is UTF-8 folded as a page's text is; the record's
  // one-byte coding is the writer's (encodeText), as for page texts.
  struct Case {
    const char* utf8;
    const char* text;
    const char* singleByte;
  } cases[] = {
      {"Fr\xC3\xA5n G\xC3\xB6teborg", "Fr\xC3\xA5n G\xC3\xB6teborg", "Fr\xE5n G\xF6teborg"},
      {"  Rad ett\n   rad\ttv\xC3\xA5  ", "Rad ett rad tv\xC3\xA5", "Rad ett rad tv\xE5"},
      {"a\xC2\xA0" "b", "a b", "a b"},                                     // NBSP
      {"Let\xE2\x80\x99s", "Let\xE2\x80\x99s", "Let's"},                  // outside ISO 8859-1
      {"\xCE\x9A\xCE\xB1", "\xCE\x9A\xCE\xB1", "??"},                    // Greek
      {"\xF0\x9F\x93\xBA tv", "\xF0\x9F\x93\xBA tv", "? tv"},             // four bytes, one character
      {"x\x01y\x7F" "z\xC2\x85", "xyz", "xyz"},                           // control characters
      {"a \xE2\x80\x83\n b", "a b", "a b"},                               // em space among blanks
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const std::string text = encodeXmltvText(c.utf8);
    EXPECT_EQ(c.text, text) << c.utf8;
    EXPECT_EQ(c.singleByte, encodeText(text, TextCoding::kSingleByte)) << c.utf8;
    EXPECT_EQ(c.text, encodeText(text, TextCoding::kUtf8)) << c.utf8;
  }
}

TEST(ToProgramme, InstantsShownAsUtcTextsAndTexts) {
  XmltvProgramme xmltv;
  xmltv.start = 1710219600;  // 2024-03-12 05:00:00 UTC
  xmltv.stop = 1710221430;
  xmltv.title = "Nyheter";
  xmltv.subTitle = "Morgon";
  xmltv.desc = "Fr\xC3\xA5n Sverige.";
  Programme p = toProgramme(xmltv, "1:0:1:");
  EXPECT_EQ(1710219600, p.start);
  EXPECT_EQ(1710221430, p.stop);
  EXPECT_EQ("20240312050000", p.startText);
  EXPECT_EQ("20240312053030", p.stopText);
  EXPECT_EQ("Nyheter", p.name);
  EXPECT_EQ("Morgon", p.shortText);
  EXPECT_EQ("Fr\xC3\xA5n Sverige.", p.longText);
  EXPECT_EQ("1:0:1:", p.serviceKey);
  xmltv.title = " \n";
  EXPECT_EQ("No name", toProgramme(xmltv, "k").name);
}

// A document of channel a.se stored into an epg.db in a temporary directory
// through the event writer.
class AddXmltvToDatabase : public ::testing::Test {
 protected:
  AddXmltvToDatabase() : platform_(testPlatform(dir_, out_.stream(), err_.stream())) {
    platform_.drawRandom = [this] { return ++draws_; };
    EXPECT_TRUE(database_.open(dir_.file("epg.db"), false, 0, platform_));
  }

  // Reads `document` with `settings`; returns whether it was read whole and
  // the feed's line.
  XmltvDocumentResult store(const std::string& document, const EventSettings& settings,
                            EventTally* tally) {
    writeFile(dir_.file("guide.xml"), document);
    XmltvReadOptions read;
    read.channel = "a.se";
    const XmltvDocumentResult result = addXmltvToDatabase(
        dir_.file("guide.xml"), "A", "1:0:1:", read, true, settings, &database_, platform_, tally);
    database_.close();
    return result;
  }

  std::vector<StoredRow> rows() { return readRows(dir_.file("epg.db")); }

  TempDir dir_;
  CapturedStream out_, err_;
  Platform platform_;
  int draws_ = 0;
  EpgDatabase database_;
};

TEST_F(AddXmltvToDatabase, StoresThroughTheEventWriter) {
  EventSettings settings;
  settings.receiverClock = fixedOffsetZone("+01:00");
  EventTally tally;
  const XmltvDocumentResult result =
      store("<tv><programme start=\"20240312060000 +0100\" stop=\"20240312063000 +0100\" "
            "channel=\"a.se\"><title>Nyheter</title><desc>Dagens.</desc></programme>"
            "<programme start=\"20240312063000 +0100\" stop=\"20240312070000 +0100\" "
            "channel=\"a.se\"><title>Sport</title></programme></tv>",
            settings, &tally);
  EXPECT_TRUE(result.whole);
  EXPECT_EQ(2, tally.read);
  EXPECT_EQ(0, tally.notStored);
  EXPECT_EQ(2, tally.stored);
  // The feed's line comes back for the run to print.
  EXPECT_EQ("XMLTV A: 2 programmes of a.se in the days\n", result.line);
  EXPECT_EQ(std::string::npos, out_.text().find("XMLTV")) << out_.text();
  std::vector<StoredRow> rows = this->rows();
  ASSERT_EQ(2u, rows.size());
  // eitData in UTC (05:00), the integer columns in the receiver's zone.
  EXPECT_EQ(1710219600L + 3600, rows[0].startTime);
  EXPECT_EQ(1710221400L + 3600, rows[0].stopTime);
  CheckedRecord record = checkRecord(rows[0].eitData);
  EXPECT_EQ("", record.problem);
  EXPECT_EQ("05 00 00", hexBytes(reinterpret_cast<const unsigned char*>(record.startTime.data()) + 2, 3));
  EXPECT_EQ("00 30 00", hexBytes(reinterpret_cast<const unsigned char*>(record.duration.data()), 3));
  EXPECT_EQ("Nyheter", record.name);
  EXPECT_EQ("Dagens.", record.longText);
}

// XMLTV times keep their seconds: a programme of one second is its own
// event and does not take the start of the one after it, one of no length
// is never stored, and the debug summary of each event keeps its lines.
TEST_F(AddXmltvToDatabase, SecondsAreKeptAndEmptyProgrammesLeftOut) {
  EventSettings settings;
  settings.debugLevel = 3;
  EventTally tally;
  EXPECT_TRUE(store("<tv><programme start=\"20240312113100 +0000\" stop=\"20240312113101 +0000\" "
                    "channel=\"a.se\"><title>Jingle</title></programme>"
                    "<programme start=\"20240312113101 +0000\" stop=\"20240312120000 +0000\" "
                    "channel=\"a.se\"><title>Nyheter</title></programme>"
                    "<programme start=\"20240312120000 +0000\" stop=\"20240312120000 +0000\" "
                    "channel=\"a.se\"><title>Tomt</title></programme></tv>",
                    settings, &tally).whole);
  EXPECT_EQ(3, tally.read);
  EXPECT_EQ(2, tally.stored);
  EXPECT_EQ(1, tally.notStored);
  const std::string text = out_.text();
  EXPECT_NE(std::string::npos, text.find("Date: 20240312113101\nName: Nyheter\n")) << text;
  EXPECT_NE(std::string::npos,
            text.find("Stop time equal to start time, event not stored.\n")) << text;
  std::vector<StoredRow> rows = this->rows();
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ(1710243060, rows[0].startTime);
  EXPECT_EQ(1710243061, rows[0].stopTime);
  EXPECT_EQ(1710243061, rows[1].startTime);
  CheckedRecord jingle = checkRecord(rows[0].eitData);
  CheckedRecord news = checkRecord(rows[1].eitData);
  EXPECT_EQ("EB DD 11 31 00", hexBytes(jingle.startTime));
  EXPECT_EQ("00 00 01", hexBytes(jingle.duration));
  EXPECT_EQ("EB DD 11 31 01", hexBytes(news.startTime));
  EXPECT_EQ("00 28 59", hexBytes(news.duration));
}

// A full disk loses the feed at its first failed insert: the programmes
// after it are counted, not tried, and nothing of the feed stays.
TEST_F(AddXmltvToDatabase, AFullDiskLosesTheFeedAtItsFirstFailure) {
  std::string guide = "<tv>";
  for (int hour = 10; hour < 16; ++hour) {
    const std::string at = "20240312" + std::to_string(hour);
    guide += "<programme start=\"" + at + "0000 +0000\" stop=\"" + at + "3000 +0000\" " +
             "channel=\"a.se\"><title>Nyheter</title><desc>" + std::string(2000, 'x') +
             "</desc></programme>";
  }
  writeFile(dir_.file("guide.xml"), guide + "</tv>");
  XmltvReadOptions read;
  read.channel = "a.se";
  std::string message;
  ASSERT_TRUE(beginFeedTransaction(database_, 0, &message));
  // No page more than the file has now: a disk that is full.
  ASSERT_EQ(SQLITE_OK, database_.runQuery("PRAGMA max_page_count = 1", nullptr, nullptr));
  EventTally tally;
  EXPECT_TRUE(addXmltvToDatabase(dir_.file("guide.xml"), "A", "1:0:1:", read, true, EventSettings(),
                                 &database_, platform_, &tally)
                  .whole);
  EXPECT_EQ(6, tally.read);
  EXPECT_EQ(1, tally.notStored);
  EXPECT_LT(tally.stored, 5);
  const std::string text = out_.text();
  const size_t report = text.find("database or disk is full\nA\n");
  EXPECT_NE(std::string::npos, report) << text;
  EXPECT_EQ(std::string::npos, text.find("database or disk is full", report + 1)) << text;
  EXPECT_FALSE(commitFeedTransaction(database_, 0, &message));
  EXPECT_EQ("database or disk is full", message);
  database_.close();
  EXPECT_TRUE(rows().empty());
}

}  // namespace
