/*
 * Tests the dump side of the event store: text display chosen by a table byte, the MJD, BCD and
 * selector helpers, and dumpDatabase run on files built in a temporary directory. The dump helper
 * captures the exit status, standard output and error text of one run, so each test compares them
 * whole. Table cases are arrays of structs, and each expectation is tagged with its input.
 */
#include "epgdb/event_dump.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "epgdb/event_codec.h"
#include "test_support.h"

namespace {

// From these cases, tables 0x05 and -1 turn byte E9 into UTF-8 é. Table 0x15 keeps valid UTF-8 but
// escapes stray or incomplete bytes as \xNN. Newline and backslash are always escaped, and tables
// 0x01 and 0x10 give a labelled hex dump instead of text.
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
  // 54101 is 2007-01-01, and 54465 is 364 days later, so 2007-12-31. 54525 checks the leap day.
  for (const DateCase& c : dates) {
    int year, month, day;
    mjdToDate(c.mjd, &year, &month, &day);
    char text[16];
    snprintf(text, sizeof(text), "%04d-%02d-%02d", year, month, day);
    EXPECT_EQ(c.date, std::string(text)) << "MJD " << c.mjd;
  }

  // D3 55 is MJD 54101, but the hours byte 2A is not a BCD digit pair, so the whole start is
  // printed as raw bytes.
  const unsigned char badStart[5] = {0xD3, 0x55, 0x2A, 0x00, 0x00};
  EXPECT_EQ("start D3 55 2A 00 00", formatDvbStart(badStart));
  const unsigned char negative[3] = {0x00, 0x95, 0x66};  // a stop before the start
  EXPECT_EQ("duration 00 95 66", formatDuration(negative));
  // A high nibble above 9 gives -1. A valid pair such as 0x59 reads as decimal 59.
  EXPECT_EQ(-1, fromBcd(0xA0));
  EXPECT_EQ(59, fromBcd(0x59));

  // dropSelector removes one byte for 0x05, two for 0x1F and three for 0x10. A text starting with
  // a printable byte is kept whole. latin1ToDisplay maps bytes to UTF-8 but escapes 0x80–0x9F and
  // newline, and doubles backslashes.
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

struct Dumped {
  int status;
  std::string out;
  std::string err;
};

// An empty service lists every service. `shown` caps the long text, which is cut to that many
// characters plus " [...]", as the dump with 2 shows.
Dumped dump(const std::string& path, const std::string& service = "", size_t shown = 160) {
  CapturedStream out, err;
  Dumped result;
  result.status = dumpDatabase(path, service, shown, out.stream(), err.stream());
  result.out = out.text();
  result.err = err.text();
  return result;
}

// Only this column set is read. wrong.db keeps the table name but lacks the columns, so it fails
// later, at reading the events.
const char kEpgcache[] =
    "CREATE TABLE epgcache (serviceKey TEXT, eventId INTEGER, startTime INTEGER,"
    " stopTime INTEGER, source INTEGER, eitData BLOB);";

// Every file here must give status 1, nothing on standard output, and an error starting with the
// program prefix. The empty file opens as a database that simply lacks the table.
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

// 750516300 is 1993-10-13 12:45 UTC. Events are grouped per service and ordered by the startTime
// column, not by the record's start. That is why id 99 (11:45 receiver time) precedes 4660
// (13:45), while all three records say 12:45.
TEST(DumpDatabase, ListsEventsPerServiceInStartOrder) {
  TempDir dir;
  std::string path = dir.file("epg.db");
  // Built from readable parts instead of one long literal.
  std::string good = fromHex(kRecordHex);  // 1993-10-13 12:45 UTC, News / Hi. / Abc
  // The short event descriptor is lost, so the dump warns, prints empty texts and omits the facts
  // line.
  std::string cut = good.substr(0, 20);    // its short event descriptor cut off
  std::string swedish = good;
  // Bytes 0 and 1 make the record's event id 0x002A = 42, equal to the row's id, so no "(record
  // says ...)" note appears for it.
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
    // A stop 6300 seconds later is 1:45:00, the same length as the record's duration.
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
      "duration | event id; then the name, short text and long text, and its\n"
      "facts: the texts' language, the genre and the age rating.\n";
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
                "    facts: swe | no genre | no age rating\n"
                "\nService 2:0:1\n"
                "  1993-10-13 12:45:00 UTC  | receiver 1993-10-13 12:45:00 | 1:45:00 | id 42\n"
                "    name:  News\n"
                "    short: Hi.\n"
                "    long:  Abc\n"
                "    facts: swe | no genre | no age rating\n"
                "\n3 events in 2 services.\n",
            all.out);

  // Only 2:0:1 is listed, and its long text "Abc" is cut after 2 characters. The name and short
  // text stay whole.
  Dumped one = dump(path, "2:0:1", 2);
  EXPECT_EQ(0, one.status);
  EXPECT_EQ(header +
                "\nService 2:0:1\n"
                "  1993-10-13 12:45:00 UTC  | receiver 1993-10-13 12:45:00 | 1:45:00 | id 42\n"
                "    name:  News\n"
                "    short: Hi.\n"
                "    long:  Ab [...]\n"
                "    facts: swe | no genre | no age rating\n"
                "\n1 event in 1 service.\n",
            one.out);

  // An unknown service is not an error: status 0 and a one-line notice after the header.
  Dumped none = dump(path, "9:9:9");
  EXPECT_EQ(0, none.status);
  EXPECT_EQ(header + "\nNo events for service 9:9:9.\n", none.out);
}

}  // namespace
