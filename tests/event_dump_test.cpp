#include "epgdb/event_dump.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "epgdb/event_record.h"
#include "test_support.h"

namespace {

std::string fromHex(const char* hex) {
  std::string bytes;
  for (const char* p = hex; p[0] && p[1];) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    bytes += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
    p += 2;
  }
  return bytes;
}

// Event 0x1234 at 1993-10-13 12:45:00 UTC for 1:45:00, named News, short text
// "Hi.", long text "Abc": header, short event, content, one extended event
// descriptor, trailer.
const char kRecordHex[] =
    "12 34 C0 79 12 45 00 01 45 00 00 20 "
    "4D 0E 73 77 65 05 05 4E 65 77 73 04 05 48 69 2E "
    "54 02 00 00 "
    "4E 0A 00 73 77 65 00 04 05 41 62 63 "
    "FF FF FF FF";

// Decodes from a heap copy of exactly `length` bytes, so that a read past
// the end shows under the address sanitizer.
bool decode(const std::string& record, size_t length, DecodedEvent* event, std::string* problem) {
  std::vector<unsigned char> copy(record.begin(), record.begin() + length);
  return decodeEventRecord(copy.data(), copy.size(), event, problem);
}

TEST(DecodeEventRecord, ReadsEveryField) {
  std::string record = fromHex(kRecordHex);
  ASSERT_EQ(48u, record.size());
  DecodedEvent event;
  std::string problem;
  ASSERT_TRUE(decode(record, record.size(), &event, &problem)) << problem;
  EXPECT_EQ(0x1234u, event.eventId);
  EXPECT_EQ("C0 79 12 45 00", hexBytes(event.startTime, 5));
  EXPECT_EQ("01 45 00", hexBytes(event.duration, 3));
  EXPECT_EQ(32u, event.descriptorsLength);
  EXPECT_EQ("swe", event.language);
  EXPECT_EQ("News", event.name);
  EXPECT_EQ("Hi.", event.shortText);
  EXPECT_EQ("Abc", event.longText);
  EXPECT_EQ(1, event.extendedCount);
  EXPECT_EQ("1993-10-13 12:45:00 UTC", formatDvbStart(event.startTime));
  EXPECT_EQ("1:45:00", formatDuration(event.duration));
}

TEST(DecodeEventRecord, CutRecordsAreRefusedWithoutOverreading) {
  std::string record = fromHex(kRecordHex);
  // Every descriptor ends by byte 44; only the trailer may be missing.
  for (size_t length = 0; length <= record.size(); ++length) {
    DecodedEvent event;
    std::string problem;
    bool complete = decode(record, length, &event, &problem);
    EXPECT_EQ(length >= 44, complete) << "length " << length << ": " << problem;
    if (!complete) {
      EXPECT_FALSE(problem.empty()) << "length " << length;
    }
  }
}

TEST(DecodeEventRecord, LengthsPointingOutsideAreRefused) {
  struct Case {
    size_t offset;
    unsigned char value;
    const char* problem;
  } cases[] = {
      {10, 0x0F, "descriptors_loop_length"},    // 0xF20: far past the record
      {11, 0x30, "descriptors_loop_length"},    // 48 bytes of descriptors in 48
      {13, 0x40, "descriptor 0x4D at byte 12"}, // short event longer than the loop
      {17, 0x20, "descriptor 0x4D at byte 12"}, // event name longer than its descriptor
      {23, 0x09, "descriptor 0x4D at byte 12"}, // short text longer than its descriptor
      {33, 0x0F, "descriptor 0x4E at byte 32"}, // extended event past the loop
      {38, 0x07, "descriptor 0x4E at byte 32"}, // items longer than the descriptor
      {39, 0x09, "descriptor 0x4E at byte 32"}, // text longer than the descriptor
  };
  for (const Case& c : cases) {
    std::string record = fromHex(kRecordHex);
    record[c.offset] = static_cast<char>(c.value);
    DecodedEvent event;
    std::string problem;
    EXPECT_FALSE(decode(record, record.size(), &event, &problem)) << "byte " << c.offset;
    EXPECT_NE(std::string::npos, problem.find(c.problem)) << "byte " << c.offset << ": " << problem;
  }
}

TEST(DecodeEventRecord, ReadsBackWhatTheWriterBuilds) {
  const unsigned char start[5] = {0xD3, 0x55, 0x20, 0x30, 0x00};
  const unsigned char duration[3] = {0x01, 0x45, 0x00};
  struct Case {
    size_t longLength;
    int descriptors;
  } cases[] = {{0, 0}, {3, 1}, {248, 1}, {249, 2}, {497, 3}};
  for (const Case& c : cases) {
    std::string longText;
    for (size_t i = 0; i < c.longLength; ++i) longText += static_cast<char>('a' + i % 26);
    std::string name = "Alls\xe5ng p\xe5 Skansen\n";
    unsigned char record[kEventRecordCapacity];
    size_t length = buildEventRecord(0xBEEF, start, duration, name, "Sommar.", longText, record);
    DecodedEvent event;
    std::string problem;
    ASSERT_TRUE(decodeEventRecord(record, length, &event, &problem))
        << "long text " << c.longLength << ": " << problem;
    EXPECT_EQ(0xBEEFu, event.eventId) << c.longLength;
    EXPECT_EQ(name, event.name) << c.longLength;
    EXPECT_EQ("Sommar.", event.shortText) << c.longLength;
    EXPECT_EQ(longText, event.longText) << c.longLength;
    EXPECT_EQ(c.descriptors, event.extendedCount) << c.longLength;
  }
}

// A record in the UTF-8 coding: every text under table 0x15, cut and split
// into descriptors only between characters, and read back whole.
TEST(DecodeEventRecord, ReadsBackUtf8TextsSplitBetweenCharacters) {
  const unsigned char start[5] = {0xD3, 0x55, 0x20, 0x30, 0x00};
  const unsigned char duration[3] = {0x01, 0x45, 0x00};
  std::string greek;
  for (int i = 0; i < 300; ++i) greek += "\xCE\xB1";  // 600 bytes of two-byte letters
  std::string longText = "x" + greek;                 // so that 248 falls inside a letter
  struct Case {
    std::string name;
    std::string longText;
    size_t keptLong;  // bytes of the long text kept
    int descriptors;
  } cases[] = {
      {"\xCE\x95\xCE\xB9", longText, longText.size(), 3},
      {std::string(200, 'n'), longText, longText.size(), 3},
      // More than a record holds: cut where the last whole letter ends.
      {"N", longText + greek + greek + greek + greek + greek + greek + greek, 0, 16},
  };
  for (const Case& c : cases) {
    unsigned char record[kEventRecordCapacity];
    size_t length = buildEventRecord(0xBEEF, start, duration, c.name, "\xCE\xB1.", c.longText,
                                     record, TextCoding::kUtf8);
    EXPECT_EQ("", findRecordFault(record, length)) << c.longText.size();
    DecodedEvent event;
    std::string problem;
    ASSERT_TRUE(decodeEventRecord(record, length, &event, &problem)) << problem;
    EXPECT_EQ(0x15, event.nameTable);
    EXPECT_EQ(0x15, event.shortTable);
    EXPECT_EQ(0x15, event.longTable);
    EXPECT_EQ(c.name, event.name);
    // No descriptor's text starts inside a letter (a UTF-8 continuation byte).
    size_t at = kRecordHeaderSize + 2 + record[kRecordHeaderSize + 1] + kContentDescriptorSize;
    while (at + kRecordTrailerSize < length) {
      EXPECT_EQ(kExtendedEventTag, record[at]) << at;
      if (record[at + 7] > 1) {
        EXPECT_NE(0x80, record[at + 9] & 0xC0) << at;
      }
      at += 2 + record[at + 1];
    }
    size_t kept = c.keptLong != 0 ? c.keptLong : event.longText.size();
    EXPECT_EQ(kept, event.longText.size()) << c.longText.size();
    EXPECT_EQ(c.longText.substr(0, kept), event.longText) << c.longText.size();
    if (c.keptLong == 0) {
      EXPECT_GT(kept, 3800u);
      EXPECT_NE(0x80, static_cast<unsigned char>(c.longText[kept]) & 0xC0) << kept;
    }
    EXPECT_EQ(c.descriptors, event.extendedCount) << c.longText.size();
  }
}

TEST(EventDumpText, TextsShownByTheirTableByte) {
  struct Case {
    const char* text;
    int table;
    const char* shown;
  } cases[] = {
      {"Caf\xE9\n", 0x05, "Caf\xC3\xA9\\n"},
      {"Caf\xE9", -1, "Caf\xC3\xA9"},
      {"Caf\xC3\xA9 \xCE\x95\\", 0x15, "Caf\xC3\xA9 \xCE\x95\\\\"},
      {"a\x01\xFF\xCEz\n", 0x15, "a\\x01\\xFF\\xCEz\\n"},
      {"\xB1\xE1", 0x01, "[table 0x01] B1 E1"},
      {"ab", 0x10, "[table 0x10] 61 62"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.shown, textToDisplay(c.text, c.table)) << c.text << " " << c.table;
  }
}

TEST(EventDumpText, DatesBcdAndTexts) {
  struct DateCase {
    unsigned mjd;
    const char* date;
  } dates[] = {{49273, "1993-10-13"}, {54101, "2007-01-01"}, {54465, "2007-12-31"},
               {54525, "2008-02-29"}, {60381, "2024-03-12"}};
  for (const DateCase& c : dates) {
    int year, month, day;
    mjdToDate(c.mjd, &year, &month, &day);
    char text[16];
    snprintf(text, sizeof(text), "%04d-%02d-%02d", year, month, day);
    EXPECT_EQ(c.date, std::string(text)) << "MJD " << c.mjd;
  }

  const unsigned char badStart[5] = {0xD3, 0x55, 0x2A, 0x00, 0x00};
  EXPECT_EQ("start D3 55 2A 00 00", formatDvbStart(badStart));
  const unsigned char negative[3] = {0x00, 0x95, 0x66};  // a stop before the start
  EXPECT_EQ("duration 00 95 66", formatDuration(negative));
  EXPECT_EQ(-1, fromBcd(0xA0));
  EXPECT_EQ(59, fromBcd(0x59));

  struct TextCase {
    std::string stored;
    const char* selectorDropped;
    const char* shown;
  } texts[] = {
      {"\x05" "Alls\xe5ng p\xe5 Skansen", "Alls\xe5ng p\xe5 Skansen", "Allsång på Skansen"},
      {"\x05" "\x85sa och \x96rjan\n", "\x85sa och \x96rjan\n", "\\x85sa och \\x96rjan\\n"},
      {"Caf\xa9 \\ bar", "Caf\xa9 \\ bar", "Caf© \\\\ bar"},
      {std::string("\x10\x00\x01x", 4), "x", "x"},
      {"\x1F\x01y", "y", "y"},
      {"\x05", "", ""},
      {"", "", ""},
  };
  for (const TextCase& c : texts) {
    std::string dropped = dropSelector(c.stored);
    EXPECT_EQ(c.selectorDropped, dropped) << hexBytes(c.stored);
    EXPECT_EQ(c.shown, latin1ToDisplay(dropped)) << hexBytes(c.stored);
  }
}

TEST(ParseDumpArguments, CommandLines) {
  struct Case {
    std::vector<const char*> args;
    bool goesOn;
    int exitStatus;
    const char* path;
    const char* service;
    size_t shown;
  } cases[] = {
      {{"epg.db"}, true, 0, "epg.db", "", 160},
      {{"-service", "1:0:1", "-full", "epg.db"}, true, 0, "epg.db", "1:0:1", 0},
      {{"-help"}, false, 0, "", "", 160},
      {{}, false, 2, "", "", 160},
      {{"-service"}, false, 2, "", "", 160},
      {{"-bogus", "epg.db"}, false, 2, "", "", 160},
      {{"a.db", "b.db"}, false, 2, "a.db", "", 160},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = c.args;
    argv.insert(argv.begin(), "orvane-dump");
    std::string label = std::to_string(c.args.size()) + " args" +
                        (c.args.empty() ? "" : std::string(", first ") + c.args[0]);
    CapturedStream out, err;
    DumpOptions options;
    int status = -1;
    EXPECT_EQ(c.goesOn, parseDumpArguments(static_cast<int>(argv.size()), argv.data(), &options,
                                           out.stream(), err.stream(), &status))
        << label;
    EXPECT_EQ(c.exitStatus, status) << label;
    if (c.goesOn) {
      EXPECT_EQ(c.path, options.databasePath) << label;
      EXPECT_EQ(c.service, options.service) << label;
      EXPECT_EQ(c.shown, options.longTextShown) << label;
    }
    EXPECT_EQ(c.exitStatus == 2, !err.text().empty()) << label;
    EXPECT_EQ(c.args.size() == 1 && std::string(c.args[0]) == "-help",
              out.text().find("Usage: orvane-dump") == 0)
        << label;
  }
}

struct Dumped {
  int status;
  std::string out;
  std::string err;
};

Dumped dump(const std::string& path, const std::string& service = "", size_t shown = 160) {
  DumpOptions options;
  options.databasePath = path;
  options.service = service;
  options.longTextShown = shown;
  CapturedStream out, err;
  Dumped result;
  result.status = dumpDatabase(options, out.stream(), err.stream());
  result.out = out.text();
  result.err = err.text();
  return result;
}

const char kEpgcache[] =
    "CREATE TABLE epgcache (serviceKey TEXT, eventId INTEGER, startTime INTEGER,"
    " stopTime INTEGER, source INTEGER, eitData BLOB);";

TEST(DumpDatabase, FilesThatAreNoEpgDatabase) {
  TempDir dir;
  writeFile(dir.file("text.db"), "These are not the pages of an SQLite database, just a text.\n");
  writeFile(dir.file("empty.db"), "");
  ASSERT_EQ("", execSql(dir.file("other.db"), "CREATE TABLE settings (property TEXT, value TEXT);"));
  ASSERT_EQ("", execSql(dir.file("wrong.db"), "CREATE TABLE epgcache (serviceKey TEXT);"));
  struct Case {
    const char* file;
    const char* message;
  } cases[] = {
      {"missing.db", "cannot open"},
      {"text.db", "is not an SQLite database"},
      {"empty.db", "has no epgcache table"},
      {"other.db", "has no epgcache table"},
      {"wrong.db", "cannot read the events"},
  };
  for (const Case& c : cases) {
    Dumped result = dump(dir.file(c.file));
    EXPECT_EQ(1, result.status) << c.file;
    EXPECT_EQ("", result.out) << c.file;
    EXPECT_EQ(0u, result.err.find("orvane-dump: ")) << c.file << ": " << result.err;
    EXPECT_NE(std::string::npos, result.err.find(c.message)) << c.file << ": " << result.err;
  }
  // Read-only: a missing database is reported, not created.
  EXPECT_FALSE(fileExists(dir.file("missing.db")));
}

TEST(DumpDatabase, ListsEventsPerServiceInStartOrder) {
  TempDir dir;
  std::string path = dir.file("epg.db");
  // Built from readable parts instead of one long literal.
  std::string good = fromHex(kRecordHex);  // 1993-10-13 12:45 UTC, News / Hi. / Abc
  std::string cut = good.substr(0, 20);    // its short event descriptor cut off
  std::string swedish = good;
  swedish[0] = 0x00;
  swedish[1] = 0x2A;
  ASSERT_EQ("", execSql(path, kEpgcache));
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
  struct Row {
    const char* service;
    int eventId;
    long startTime;
    const std::string* record;
  } rows[] = {
      {"2:0:1", 42, 750516300, &swedish},
      {"1:0:1", 4660, 750519900, &good},
      {"1:0:1", 99, 750512700, &cut},
  };
  for (const Row& row : rows) {
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "INSERT INTO epgcache VALUES (?,?,?,?,0,?)", -1,
                                            &insert, nullptr));
    sqlite3_bind_text(insert, 1, row.service, -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 2, row.eventId);
    sqlite3_bind_int64(insert, 3, row.startTime);
    sqlite3_bind_int64(insert, 4, row.startTime + 6300);
    sqlite3_bind_blob(insert, 5, row.record->data(), static_cast<int>(row.record->size()),
                      SQLITE_STATIC);
    EXPECT_EQ(SQLITE_DONE, sqlite3_step(insert));
    sqlite3_finalize(insert);
  }
  sqlite3_close(db);

  const std::string header =
      "Events of " + path +
      "\n"
      "Each event: its start in UTC (event record) | the startTime column, the\n"
      "receiver's clock |\n"
      "duration | event id; then the name, short text and long text.\n";
  Dumped all = dump(path);
  EXPECT_EQ(0, all.status) << all.err;
  EXPECT_EQ("", all.err);
  EXPECT_EQ(header +
                "\nService 1:0:1\n"
                "  1993-10-13 12:45:00 UTC  | receiver 1993-10-13 11:45:00 | 1:45:00 | id 99 "
                "(record says 4660)\n"
                "    !! eitData: descriptors_loop_length 32 reaches past the record's 20 bytes\n"
                "    name:  \n"
                "    short: \n"
                "    long:  \n"
                "  1993-10-13 12:45:00 UTC  | receiver 1993-10-13 13:45:00 | 1:45:00 | id 4660\n"
                "    name:  News\n"
                "    short: Hi.\n"
                "    long:  Abc\n"
                "\nService 2:0:1\n"
                "  1993-10-13 12:45:00 UTC  | receiver 1993-10-13 12:45:00 | 1:45:00 | id 42\n"
                "    name:  News\n"
                "    short: Hi.\n"
                "    long:  Abc\n"
                "\n3 events in 2 services.\n",
            all.out);

  Dumped one = dump(path, "2:0:1", 2);
  EXPECT_EQ(0, one.status);
  EXPECT_EQ(header +
                "\nService 2:0:1\n"
                "  1993-10-13 12:45:00 UTC  | receiver 1993-10-13 12:45:00 | 1:45:00 | id 42\n"
                "    name:  News\n"
                "    short: Hi.\n"
                "    long:  Ab [...]\n"
                "\n1 event in 1 service.\n",
            one.out);

  Dumped none = dump(path, "9:9:9");
  EXPECT_EQ(0, none.status);
  EXPECT_EQ(header + "\nNo events for service 9:9:9.\n", none.out);
}

}  // namespace
