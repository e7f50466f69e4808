#include "epgdb/event_record.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "epg_rows.h"
#include "epgdb/statement_text.h"
#include "epgdb/time_zone.h"
#include "test_support.h"

namespace {

const unsigned char kStart[5] = {0xC0, 0x79, 0x12, 0x45, 0x00};
const unsigned char kDuration[3] = {0x01, 0x45, 0x00};

std::string buildRecord(const std::string& name, const std::string& shortText,
                        const std::string& longText, uint16_t eventId = 0x1234) {
  unsigned char record[kEventRecordCapacity];
  size_t length = buildEventRecord(eventId, kStart, kDuration, name, shortText, longText, record);
  EXPECT_LE(length, kEventRecordCapacity);
  return std::string(reinterpret_cast<const char*>(record), length);
}

TEST(EventRecordTest, BuildsTheDescriptorsByteForByte) {
  struct Case {
    const char* name;
    const char* shortText;
    const char* longText;
    const char* hex;
  } cases[] = {
      {"News", "", "",
       "12 34 C0 79 12 45 00 01 45 00 00 10 "
       "4D 0A 73 77 65 05 05 4E 65 77 73 00 "
       "54 02 00 00 FF FF FF FF"},
      {"News", "Hi.", "Abc",
       "12 34 C0 79 12 45 00 01 45 00 00 20 "
       "4D 0E 73 77 65 05 05 4E 65 77 73 04 05 48 69 2E "
       "54 02 00 00 "
       "4E 0A 00 73 77 65 00 04 05 41 62 63 "
       "FF FF FF FF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.hex, hexBytes(buildRecord(c.name, c.shortText, c.longText)))
        << c.name << " / " << c.shortText << " / " << c.longText;
  }
}

TEST(EventRecordTest, CutsTheLongTextIntoNumberedPieces) {
  struct Case {
    size_t longLength;
    std::vector<unsigned> numberBytes;
    size_t recordLength;
  } cases[] = {
      {248, {0x00}, 32 + 9 + 248},
      {249, {0x01, 0x11}, 32 + 18 + 249},
      {497, {0x02, 0x12, 0x22}, 32 + 27 + 497},
  };
  for (const Case& c : cases) {
    std::string longText;
    for (size_t i = 0; i < c.longLength; ++i) longText += static_cast<char>('a' + i % 26);
    std::string record = buildRecord("News", "", longText);
    CheckedRecord event = checkRecord(record);
    EXPECT_EQ("", event.problem) << c.longLength;
    EXPECT_EQ(c.numberBytes, event.numberBytes) << c.longLength;
    EXPECT_EQ(longText, event.longText) << c.longLength;
    EXPECT_EQ(c.recordLength, record.size()) << c.longLength;
  }
  // Pieces are 248 bytes but the last: the second descriptor of 249 bytes
  // holds the one byte left over.
  std::string record = buildRecord("News", "", std::string(249, 'x'));
  EXPECT_EQ("4E 08 11 73 77 65 00 02 05 78 FF FF FF FF",
            hexBytes(record.substr(record.size() - 14)));
}

TEST(EventRecordTest, CutsTextsThatDoNotFitInsteadOfOverflowing) {
  // Name and short text share 249 bytes, the short text giving way first;
  // the long text takes what the 4096-byte record leaves.
  struct Case {
    size_t name, shortText, longText;      // given lengths
    size_t keptName, keptShort, keptLong;  // stored lengths
    size_t recordLength;
  } cases[] = {
      {100, 148, 0, 100, 148, 0, 100 + 149 + 28},
      {100, 149, 0, 100, 148, 0, 100 + 149 + 28},
      {247, 5, 0, 247, 1, 0, 247 + 2 + 28},
      {248, 5, 0, 248, 0, 0, 248 + 28},
      {249, 0, 0, 249, 0, 0, 249 + 28},
      {2047, 150, 2047, 249, 0, 2047, 249 + 28 + 9 * 9 + 2047},
      {4, 0, 3920, 4, 0, 3920, 4096},
      {4, 0, 3924, 4, 0, 3920, 4096},
      {0, 0, 3924, 0, 0, 3924, 4096},
      {0, 0, 3925, 0, 0, 3924, 4096},
      {0, 0, 100000, 0, 0, 3924, 4096},
      {249, 0, 100000, 249, 0, 3684, 4096},
      {204, 0, 5000, 204, 0, 3720, 4087},  // no room for a 16th piece
      {2047, 2047, 2047, 249, 0, 2047, 249 + 28 + 9 * 9 + 2047},
  };
  for (const Case& c : cases) {
    std::string label = std::to_string(c.name) + "/" + std::to_string(c.shortText) + "/" +
                        std::to_string(c.longText);
    std::string name(c.name, 'N');
    std::string shortText(c.shortText, 'S');
    std::string longText(c.longText, 'L');
    // A byte just past each kept length shows if a cut was off by one.
    if (c.keptName < c.name) name[c.keptName] = '-';
    if (c.keptShort < c.shortText) shortText[c.keptShort] = '-';
    if (c.keptLong < c.longText) longText[c.keptLong] = '-';
    std::string record = buildRecord(name, shortText, longText);
    CheckedRecord event = checkRecord(record);
    EXPECT_EQ("", event.problem) << label;
    // Each text is a run of one letter: its length tells what was kept.
    EXPECT_EQ(name.substr(0, c.keptName).size(), event.name.size()) << label;
    EXPECT_EQ(shortText.substr(0, c.keptShort).size(), event.shortText.size()) << label;
    EXPECT_EQ(longText.substr(0, c.keptLong).size(), event.longText.size()) << label;
    EXPECT_EQ(std::string::npos, (event.name + event.shortText + event.longText).find('-'))
        << label;
    EXPECT_EQ(c.recordLength, record.size()) << label;
  }
}

TEST(EventRecordTest, FindsTheFirstFieldThatDisagrees) {
  const std::string good = buildRecord("News", "Hi.", "Abc");
  auto fault = [](const std::string& record) {
    // An exact-size copy, so that a read past the end would be caught.
    std::vector<unsigned char> bytes(record.begin(), record.end());
    return findRecordFault(bytes.data(), bytes.size());
  };
  EXPECT_EQ("", fault(good));
  EXPECT_EQ("", fault(buildRecord("", "", "")));
  EXPECT_EQ("", fault(buildRecord("", "", std::string(100000, 'L'))));
  struct Case {
    size_t offset;
    unsigned char byte;
    const char* fault;
  } cases[] = {
      {4, 0x24, "start time"},       {5, 0x5A, "start time"},
      {7, 0xA0, "duration"},         {8, 0x60, "duration"},
      {9, 0x0A, "duration"},         {10, 0x10, "running status"},
      {11, 0x21, "descriptors_loop_length"}, {12, 0x4E, "short event tag"},
      {14, 'e', "short event language"},     {18, 0x16, "event name"},
      {17, 0x20, "event name length"},       {23, 0x01, "short text"},
      {13, 0x0F, "short descriptor length"}, {28, 0x55, "content"},
      {32, 0x4D, "extended event tag"},      {38, 0x01, "extended header"},
      {33, 0x0B, "extended text"},           {34, 0x01, "descriptor numbers"},
      {44, 0xFE, "trailer"},
      // Table 0x15 is a coding of its own, but all texts share one table.
      {18, 0x15, "short text"},              {40, 0x15, "extended text"},
  };
  for (const Case& c : cases) {
    std::string record = good;
    record[c.offset] = static_cast<char>(c.byte);
    EXPECT_EQ(c.fault, fault(record)) << c.offset << " " << hexBytes(&c.byte, 1);
  }
  // A record cut anywhere is never well-formed.
  for (size_t length = 0; length < good.size(); ++length) {
    EXPECT_NE("", fault(good.substr(0, length))) << length;
  }
}

// An epg.db in a temporary directory with the schema, and the calls needed
// to store programmes in it.
class InsertEventTest : public ::testing::Test {
 protected:
  InsertEventTest() : platform_(testPlatform(dir_, out_.stream(), err_.stream())) {
    platform_.drawRandom = [this] {
      if (draws_.empty()) return next_++;
      int value = draws_.front();
      draws_.pop_front();
      return value;
    };
  }

  void openDatabase(bool withSchema = true) {
    ASSERT_TRUE(database_.open(path(), false, 0, platform_));
    // Without table epgcache every statement on it fails.
    if (!withSchema) {
      ASSERT_EQ(SQLITE_OK, database_.runQuery("DROP TABLE epgcache", nullptr, nullptr));
    }
    output();  // the schema message
  }

  int insert(const std::string& key, const std::string& start, const std::string& stop,
             const std::string& name = "News", const std::string& shortText = "Hi.",
             const std::string& longText = "Abc") {
    Programme programme;
    setGuideTimes(&programme, start, stop, feedZone_);
    programme.name = name;
    programme.shortText = shortText;
    programme.longText = longText;
    programme.serviceKey = key;
    return insertEvent(database_, settings_, platform_, programme);
  }

  // Output written since the last call.
  std::string output() {
    std::string all = out_.text();
    std::string fresh = all.substr(seen_);
    seen_ = all.size();
    return fresh;
  }

  std::string path() const { return dir_.file("epg.db"); }

  TempDir dir_;
  CapturedStream out_;
  CapturedStream err_;
  Platform platform_;
  EpgDatabase database_;
  EventSettings settings_;
  TimeZone feedZone_;  // of the guide times `insert` is given: UTC
  std::deque<int> draws_;
  int next_ = 0x0101;
  size_t seen_ = 0;
};

TEST_F(InsertEventTest, StoresTheRowWithUtcBroadcastTimesAndReceiverColumns) {
  struct Case {
    const char* feed;
    const char* receiver;
    const char* start;
    const char* stop;
    const char* dvbStart;
    long startTime, stopTime;
  } cases[] = {
      // The seconds of a time reach the record and the columns.
      {"+01:00", "+01:00", "20240312200045", "20240312213045", "EB DD 19 00 45", 1710273645,
       1710279045},
      {"-05:00", "00:00", "20240312200000", "20240312213000", "EB DE 01 00 00", 1710291600,
       1710297000},
      {"00:00", "", "20240312200000", "20240312213000", "EB DD 20 00 00", 1710273600, 1710279000},
      {"", "-05:00", "20240312200000", "20240312213000", "EB DD 20 00 00", 1710255600,
       1710261000},
      {"+0530", "+01:30", "20240312200000", "20240312213000", "EB DD 14 30 00", 1710259200,
       1710264600},
  };
  openDatabase();
  int key = 0;
  for (const Case& c : cases) {
    std::string label = std::string(c.feed) + " / " + c.receiver;
    feedZone_ = fixedOffsetZone(c.feed);
    settings_.receiverClock = fixedOffsetZone(c.receiver);
    std::string service = "1:0:1:" + std::to_string(++key);
    draws_ = {0x112, 0x34};
    EXPECT_EQ(0, insert(service, c.start, c.stop)) << label;
    std::vector<StoredRow> rows = readRows(path());
    ASSERT_EQ(static_cast<size_t>(key), rows.size()) << label;
    const StoredRow* row = nullptr;
    for (const StoredRow& r : rows) {
      if (r.serviceKey == service) row = &r;
    }
    ASSERT_NE(nullptr, row) << label;
    EXPECT_EQ(0x1234, row->eventId) << label;
    EXPECT_EQ(c.startTime, row->startTime) << label;
    EXPECT_EQ(c.stopTime, row->stopTime) << label;
    EXPECT_EQ(0, row->source) << label;
    CheckedRecord event = checkRecord(row->eitData);
    EXPECT_EQ("", event.problem) << label;
    EXPECT_EQ(0x1234u, event.eventId) << label;
    EXPECT_EQ(c.dvbStart, hexBytes(event.startTime)) << label;
    EXPECT_EQ("01 30 00", hexBytes(event.duration)) << label;
    EXPECT_EQ("News", event.name) << label;
    EXPECT_EQ("Hi.", event.shortText) << label;
    EXPECT_EQ("Abc", event.longText) << label;
  }
  EXPECT_EQ("", output());
}

// A check's shown text (the statement with the key and the time written in)
// must fit its area of kStatementArea bytes: one that is cut is reported with
// what fits and not run, as the echo could never show it, even when nothing
// is echoed. The key goes in as a literal, its quotes doubled, so a key with
// quotes is cut sooner.
TEST_F(InsertEventTest, ACheckWhoseShownTextIsCutIsReported) {
  const std::string before = "SELECT ROWID FROM epgcache WHERE serviceKey='";
  const std::string after = "' AND startTime='1710273600' LIMIT 1";
  const size_t keyRoom = kStatementArea - 1 - before.size() - after.size();  // the longest key that fits
  struct Case {
    std::string key;
    std::string literal;
    bool cut;
  } cases[] = {
      {std::string(keyRoom, 'k'), std::string(keyRoom, 'k'), false},
      {std::string(keyRoom + 1, 'k'), std::string(keyRoom + 1, 'k'), true},
      // Short of the room by two bytes, beyond it by eight once its quotes are doubled.
      {std::string(keyRoom - 12, 'k') + std::string(10, '\''),
       std::string(keyRoom - 12, 'k') + std::string(20, '\''), true},
      {std::string(keyRoom - 2, 'k') + "'", std::string(keyRoom - 2, 'k') + "''", false},
  };
  openDatabase();
  for (const Case& c : cases) {
    EXPECT_EQ(0, insert(c.key, "20240312200000", "20240312213000")) << c.key.size();
    const std::string shown = (before + c.literal + after).substr(0, kStatementArea - 1);
    const std::string text = output();
    EXPECT_EQ(c.cut, text.find("SQL ERROR\n" + shown + "\n") != std::string::npos)
        << c.key.size() << "\n" << text.substr(0, 200);
    if (!c.cut) {
      EXPECT_EQ("", text) << c.key.size();
    }
  }
}

TEST_F(InsertEventTest, SkipsAProgrammeStartingOrEndingWithAStoredOne) {
  struct Case {
    const char* start;
    const char* stop;
    const char* check;  // the statement that finds the stored row
  } cases[] = {
      {"20240312200000", "20240312203000",
       "SELECT ROWID FROM epgcache WHERE serviceKey='1:0:1' AND startTime='1710273600' LIMIT 1"},
      {"20240312190000", "20240312213000",
       "SELECT ROWID FROM epgcache WHERE serviceKey='1:0:1' AND startTime='1710270000' LIMIT 1\n"
       "SELECT ROWID FROM epgcache WHERE serviceKey='1:0:1' AND stopTime='1710279000' LIMIT 1"},
  };
  openDatabase();
  ASSERT_EQ(0, insert("1:0:1", "20240312200000", "20240312213000"));
  // Another service may have a programme at the same time.
  ASSERT_EQ(0, insert("1:0:2", "20240312200000", "20240312213000"));
  output();
  settings_.debugLevel = 4;
  for (const Case& c : cases) {
    EXPECT_EQ(0, insert("1:0:1", c.start, c.stop)) << c.start;
    EXPECT_EQ(std::string(c.check) + "\n--the data allready exist in the database--\n", output())
        << c.start;
  }
  settings_.debugLevel = 1;
  EXPECT_EQ(0, insert("1:0:1", "20240312200000", "20240312203000"));
  EXPECT_EQ("", output());
  EXPECT_EQ(2u, readRows(path()).size());
}

TEST_F(InsertEventTest, DrawsAnotherIdWhenTheServiceUsesTheCandidate) {
  openDatabase();
  draws_ = {0x112, 0x34};
  ASSERT_EQ(0, insert("1:0:1", "20240312200000", "20240312213000"));
  settings_.debugLevel = 2;
  // High byte first; only the low 8 bits of each draw count.
  draws_ = {0x12, 0x34, 0x312, 0x234, 0x00, 0x07};
  ASSERT_EQ(0, insert("1:0:1", "20240312213000", "20240312220000"));
  EXPECT_EQ("--Not unique eventId--\n--Not unique eventId--\n", output());
  std::vector<StoredRow> rows = readRows(path());
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ(0x1234, rows[0].eventId);
  EXPECT_EQ(0x0007, rows[1].eventId);
  EXPECT_EQ(0x0007u, checkRecord(rows[1].eitData).eventId);
}

TEST_F(InsertEventTest, PrintsMoreWithEachDebugLevel) {
  const std::string block =
      "-----------------------------------------\n"
      "Date: 20240312200000\n"
      "Name: News\n"
      "Short: Hi.\n"
      "-----------------------------------------\n";
  const std::string statements =
      "SELECT ROWID FROM epgcache WHERE serviceKey='1:0:1' AND startTime='1710273600' LIMIT 1\n"
      "SELECT ROWID FROM epgcache WHERE serviceKey='1:0:1' AND stopTime='1710279000' LIMIT 1\n"
      "SELECT ROWID FROM epgcache WHERE eventId='4660' AND serviceKey='1:0:1' LIMIT 1\n";
  struct Case {
    int debugLevel;
    std::string output;
  } cases[] = {{0, ""}, {2, ""}, {3, block}, {4, statements + block}};
  openDatabase();
  for (const Case& c : cases) {
    execSql(path(), "DELETE FROM epgcache");
    settings_.debugLevel = c.debugLevel;
    draws_ = {0x12, 0x34};
    EXPECT_EQ(0, insert("1:0:1", "20240312200000", "20240312213000")) << c.debugLevel;
    EXPECT_EQ(c.output, output()) << c.debugLevel;
  }
}

TEST_F(InsertEventTest, QuotesTheServiceKeyInItsChecks) {
  openDatabase();
  ASSERT_EQ(0, insert("1:0:1", "20240312200000", "20240312213000"));
  settings_.debugLevel = 4;
  // Unquoted, this key would make the start check find the row of 1:0:1.
  const std::string key = "x' OR '1'='1";
  ASSERT_EQ(0, insert(key, "20240312200000", "20240312213000"));
  std::string printed = output();
  EXPECT_NE(std::string::npos,
            printed.find("WHERE serviceKey='x'' OR ''1''=''1' AND startTime='1710273600'"))
      << printed;
  EXPECT_EQ(std::string::npos, printed.find("SQL ERROR")) << printed;
  // A second programme at the same time is now found through the quoted key.
  ASSERT_EQ(0, insert(key, "20240312200000", "20240312203000"));
  EXPECT_NE(std::string::npos, output().find("--the data allready exist in the database--"));
  std::vector<StoredRow> rows = readRows(path());
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ(key, rows[1].serviceKey);
}

TEST_F(InsertEventTest, ReportsFailingStatementsAndReturnsOne) {
  const std::string checks =
      "SQL ERROR\n"
      "SELECT ROWID FROM epgcache WHERE serviceKey='1:0:1' AND startTime='1710273600' LIMIT 1\n"
      "SQL ERROR\n"
      "SELECT ROWID FROM epgcache WHERE serviceKey='1:0:1' AND stopTime='1710279000' LIMIT 1\n"
      "SQL ERROR\n"
      "SELECT ROWID FROM epgcache WHERE eventId='4660' AND serviceKey='1:0:1' LIMIT 1\n";
  // Failures are reported whatever the debug level; below level 4 no
  // statement is echoed besides the failed ones.
  struct Case {
    int debugLevel;
    std::string output;
  } cases[] = {
      {0, checks + "\nCould not prepare statement.\n"},
      {2, checks + "\nCould not prepare statement.\n"},
  };
  openDatabase(false);  // no table epgcache
  for (const Case& c : cases) {
    settings_.debugLevel = c.debugLevel;
    draws_ = {0x12, 0x34};
    EXPECT_EQ(1, insert("1:0:1", "20240312200000", "20240312213000")) << c.debugLevel;
    EXPECT_EQ(c.output, output()) << c.debugLevel;
  }
}

TEST_F(InsertEventTest, ReportsAnInsertThatTheDatabaseRefuses) {
  openDatabase();
  ASSERT_EQ("", execSql(path(),
                        "CREATE TRIGGER refuse BEFORE INSERT ON epgcache "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  EXPECT_EQ(1, insert("1:0:1", "20240312200000", "20240312213000"));
  EXPECT_EQ("Could not step (execute) stmt.\n", output());
  EXPECT_STREQ("refused", database_.errorMessage());
  EXPECT_EQ(1, insert("1:0:1", "20240312200000", "20240312213000", "N\n", "", ""));
  EXPECT_EQ("Could not step (execute) stmt.\n", output());
}

TEST_F(InsertEventTest, StoresOnlyDurationsTheRecordCanHold) {
  const char* const kWrongLength =
      "Stop time before start time or 100 hours or more after it, event not stored.\n";
  const char* const kNoLength = "Stop time equal to start time, event not stored.\n";
  struct Case {
    const char* start;
    const char* stop;
    const char* duration;  // nullptr: not stored
    const char* notice;    // at debug level 2 when not stored
  } cases[] = {
      {"20240312200000", "20240312200001", "00 00 01", ""},
      {"20240312200000", "20240316235900", "99 59 00", ""},
      {"20240312200000", "20240316235959", "99 59 59", ""},
      // An event of no length is never stored: it would take the start of
      // the programme that really begins then.
      {"20240312200000", "20240312200000", nullptr, kNoLength},
      {"20240312200000", "20240317000000", nullptr, kWrongLength},  // 100 hours
      {"20240312200000", "20240412200000", nullptr, kWrongLength},
      {"20240312200000", "20240312195959", nullptr, kWrongLength},  // a second before the start
      {"20240312200000", "20240312190000", nullptr, kWrongLength},  // an hour before the start
  };
  openDatabase();
  for (int debugLevel : {0, 2}) {
    settings_.debugLevel = debugLevel;
    for (const Case& c : cases) {
      std::string label = std::string(c.stop) + " debug " + std::to_string(debugLevel);
      execSql(path(), "DELETE FROM epgcache");
      EXPECT_EQ(0, insert("1:0:1", c.start, c.stop)) << label;
      std::vector<StoredRow> rows = readRows(path());
      if (c.duration != nullptr) {
        ASSERT_EQ(1u, rows.size()) << label;
        EXPECT_EQ(c.duration, hexBytes(checkRecord(rows[0].eitData).duration)) << label;
        EXPECT_EQ("", output()) << label;
      } else {
        EXPECT_EQ(0u, rows.size()) << label;
        EXPECT_EQ(debugLevel >= 2 ? c.notice : "", output()) << label;
      }
    }
  }
}

TEST_F(InsertEventTest, SkipsTimesOutsideTheIntegerRange) {
  openDatabase();
  EXPECT_EQ(0, insert("1:0:1", "19000101000000", "20240312213000"));
  EXPECT_EQ(0, insert("1:0:1", "20240312200000", "20400101000000"));
  EXPECT_EQ("Missing stop or start time.\nMissing stop or start time.\n", output());
  EXPECT_EQ(0u, readRows(path()).size());
}

TEST_F(InsertEventTest, GivesUpOnlyWhenTheServiceHasNoFreeEventId) {
  openDatabase();
  // Every id of service 1:0:1 in use.
  std::string fill =
      "BEGIN;"
      "WITH RECURSIVE ids(id) AS (SELECT 0 UNION ALL SELECT id + 1 FROM ids WHERE id < 65535) "
      "INSERT INTO epgcache SELECT '1:0:1', id, 1000000 + id, 1000001 + id, 0, x'00' FROM ids;"
      "COMMIT;";
  ASSERT_EQ("", execSql(path(), fill));
  EXPECT_EQ(0, insert("1:0:1", "20240312200000", "20240312213000"));
  EXPECT_EQ("No free event id left for service 1:0:1, event not stored.\n", output());
  EXPECT_EQ(65536u, readRows(path()).size());

  // With one id free, draws that keep hitting used ids still find it.
  ASSERT_EQ("", execSql(path(), "DELETE FROM epgcache WHERE eventId = 40000"));
  platform_.drawRandom = [] { return 7; };
  EXPECT_EQ(0, insert("1:0:1", "20240312200000", "20240312213000"));
  EXPECT_EQ("", output());
  std::vector<StoredRow> rows = readRows(path());
  ASSERT_EQ(65536u, rows.size());
  EXPECT_EQ(40000, rows.back().eventId);
  EXPECT_EQ(1710273600, rows.back().startTime);
}

}  // namespace
