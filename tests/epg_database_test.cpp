#include "epgdb/epg_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "epg_rows.h"
#include "test_support.h"

namespace {

const char kSchemaText[] =
    "CREATE TABLE epgcache (serviceKey TEXT, eventId INTEGER, startTime INTEGER, stopTime "
    "INTEGER, source INTEGER, eitData BLOB)\n"
    "CREATE TABLE services (serviceKey TEXT, name TEXT, provider TEXT)\n"
    "CREATE TABLE settings (property TEXT, value TEXT)\n"
    "CREATE UNIQUE INDEX property ON settings ( property )\n"
    "CREATE INDEX serviceKey ON epgcache ( serviceKey )\n"
    "CREATE UNIQUE INDEX servicesKey ON services ( serviceKey )\n"
    "CREATE INDEX source ON epgcache ( source )\n"
    "CREATE INDEX stopTime ON epgcache ( stopTime )\n"
    "CREATE UNIQUE INDEX unEvent on epgcache ( serviceKey, eventId )\n"
    "CREATE UNIQUE INDEX unTime on epgcache ( serviceKey, startTime )\n"
    "insert into settings values('dbVersion',2)\n";

std::string schemaOf(const std::string& path) {
  return query(path, "SELECT type, name FROM sqlite_master ORDER BY name");
}

const char kFullSchema[] =
    "table|epgcache\nindex|property\nindex|serviceKey\ntable|services\nindex|servicesKey\n"
    "table|settings\nindex|source\nindex|stopTime\nindex|unEvent\nindex|unTime\n";

class EpgDatabaseTest : public ::testing::Test {
 protected:
  EpgDatabaseTest() : platform_(testPlatform(dir_, out_.stream(), err_.stream())) {}

  // Opens and closes the database at path() with these options.
  bool openOnce(bool clean, int debugLevel = 0) {
    EpgDatabase database;
    bool opened = database.open(path(), clean, debugLevel);
    printLines(&database);
    database.close();
    return opened;
  }

  // An existing database holding one event and an extra setting.
  void makeUsedDatabase() {
    ASSERT_TRUE(openOnce(false));
    ASSERT_EQ("", execSql(path(),
                          "insert into epgcache values ('1:0:1', 7, 100, 200, 0, x'00');"
                          "insert into settings values ('other', 'x')"));
    seen_ = out_.text().size();
  }

  std::string output() { return out_.text().substr(seen_); }
  // Prints what the database's calls gave back, as the run does.
  void printLines(EpgDatabase* database) {
    printOutputLines(&database->lines(), platform_.out, platform_.err);
  }
  std::string path() const { return dir_.file("epg.db"); }

  TempDir dir_;
  CapturedStream out_;
  CapturedStream err_;
  Platform platform_;
  size_t seen_ = 0;
};

TEST_F(EpgDatabaseTest, CreatesTheTablesInANewFile) {
  ASSERT_TRUE(openOnce(false));
  EXPECT_EQ("Adding table structure to the database.\n", output());
  EXPECT_EQ("", err_.text());
  EXPECT_EQ(kFullSchema, schemaOf(path()));
  EXPECT_EQ("dbVersion|2\n", query(path(), "SELECT property, value FROM settings"));
}

TEST_F(EpgDatabaseTest, LeavesAnExistingFileAsItIs) {
  makeUsedDatabase();
  ASSERT_TRUE(openOnce(false));
  EXPECT_EQ("", output());
  EXPECT_EQ("", err_.text());
  EXPECT_EQ("1:0:1|7\n", query(path(), "SELECT serviceKey, eventId FROM epgcache"));
  EXPECT_EQ("dbVersion|2\nother|x\n", query(path(), "SELECT * FROM settings ORDER BY property"));
}

TEST_F(EpgDatabaseTest, CleansAndRecreatesTheTables) {
  struct Case {
    bool existing;
  } cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    remove(path().c_str());
    if (c.existing) makeUsedDatabase();
    ASSERT_TRUE(openOnce(true)) << c.existing;
    EXPECT_EQ("Cleaning the database.\nAdding table structure to the database.\n", output())
        << c.existing;
    EXPECT_EQ("", err_.text()) << c.existing;
    EXPECT_EQ(kFullSchema, schemaOf(path())) << c.existing;
    EXPECT_EQ("", query(path(), "SELECT * FROM epgcache")) << c.existing;
    EXPECT_EQ("dbVersion|2\n", query(path(), "SELECT * FROM settings")) << c.existing;
    seen_ = out_.text().size();
  }
}

// A clean that another program keeps from its work (a writer that holds
// the lock, a reader that holds the database past the busy timeout) is
// refused as a whole: every table and row stays, the connection is closed,
// and the caller learns that it was the clean that failed.
TEST_F(EpgDatabaseTest, CleanThatCannotBeDoneChangesNothing) {
  struct Case {
    const char* label;
    const char* otherHolds;  // what another connection runs first
  } cases[] = {
      {"writer", "BEGIN IMMEDIATE;"},
      {"reader", "BEGIN; SELECT count(*) FROM epgcache;"},
  };
  makeUsedDatabase();
  sqlite3* other = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path().c_str(), &other));
  for (const Case& c : cases) {
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, c.otherHolds, nullptr, nullptr, nullptr)) << c.label;
    EpgDatabase database;
    std::string problem;
    bool notCleaned = false;
    EXPECT_FALSE(database.open(path(), true, 0, &problem, &notCleaned)) << c.label;
    printLines(&database);
    EXPECT_TRUE(notCleaned) << c.label;
    EXPECT_EQ("database is locked", problem) << c.label;
    EXPECT_FALSE(database.isOpen()) << c.label;
    EXPECT_EQ("Cleaning the database.\n", output()) << c.label;
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr)) << c.label;
    EXPECT_EQ(kFullSchema, schemaOf(path())) << c.label;
    EXPECT_EQ("1:0:1|7\n", query(path(), "SELECT serviceKey, eventId FROM epgcache")) << c.label;
    EXPECT_EQ("dbVersion|2\nother|x\n", query(path(), "SELECT * FROM settings ORDER BY property"))
        << c.label;
    seen_ = out_.text().size();
  }
  sqlite3_close(other);
  EXPECT_EQ("", err_.text());
}

// A file that exists but has no table epgcache (left empty by a run killed
// between the open and the schema, or made by another program) gets the
// schema as a new file does, and what it held stays.
TEST_F(EpgDatabaseTest, FileWithoutTheEventTableGetsTheSchema) {
  struct Case {
    const char* label;
    const char* sql;  // run on the file before the open; null: a zero-byte file
    const char* schema;
  } cases[] = {
      {"zero-byte file", nullptr, kFullSchema},
      {"another program's table", "CREATE TABLE other (x TEXT); INSERT INTO other VALUES ('kept');",
       "table|epgcache\ntable|other\nindex|property\nindex|serviceKey\ntable|services\n"
       "index|servicesKey\ntable|settings\nindex|source\nindex|stopTime\nindex|unEvent\n"
       "index|unTime\n"},
  };
  for (const Case& c : cases) {
    remove(path().c_str());
    writeFile(path(), "");
    if (c.sql != nullptr) {
      ASSERT_EQ("", execSql(path(), c.sql)) << c.label;
    }
    ASSERT_TRUE(openOnce(false)) << c.label;
    EXPECT_EQ("Adding table structure to the database.\n", output()) << c.label;
    EXPECT_EQ("", err_.text()) << c.label;
    EXPECT_EQ(c.schema, schemaOf(path())) << c.label;
    EXPECT_EQ("dbVersion|2\n", query(path(), "SELECT property, value FROM settings")) << c.label;
    if (c.sql != nullptr) {
      EXPECT_EQ("kept\n", query(path(), "SELECT x FROM other")) << c.label;
    }
    seen_ = out_.text().size();
  }
}

TEST_F(EpgDatabaseTest, PrintsEveryStatementAboveDebugLevelThree) {
  ASSERT_TRUE(openOnce(false, 3));
  EXPECT_EQ("Adding table structure to the database.\n", output());
  remove(path().c_str());
  seen_ = out_.text().size();
  ASSERT_TRUE(openOnce(true, 4));
  EXPECT_EQ(std::string("PRAGMA synchronous = FULL\n"
                        "Cleaning the database.\n"
                        "DROP TABLE IF EXISTS epgcache\n"
                        "DROP TABLE IF EXISTS services\n"
                        "DROP TABLE IF EXISTS settings\n"
                        "VACUUM\n"
                        "Adding table structure to the database.\n") +
                kSchemaText,
            output());
}

// The connection writes nowhere itself: what its calls have to say comes
// back in lines(), in the order it was said, each text with the stream it
// belongs on, until the caller prints it.
TEST_F(EpgDatabaseTest, GivesBackWhatItHasToSayInOrderInsteadOfPrinting) {
  EpgDatabase database;
  ASSERT_TRUE(database.open(path(), false, 4));
  database.lines().clear();
  EXPECT_EQ(SQLITE_ERROR, database.runStatement("CREATE TABLE settings (x)", 4));
  EXPECT_EQ(SQLITE_OK, database.runStatement("SELECT 1 AS one, NULL AS none", 4));
  std::vector<std::string> said;
  for (const OutputLines::Line& line : database.lines().lines()) {
    said.push_back((line.stream == OutputStream::kErr ? "err|" : "out|") + line.text);
  }
  EXPECT_EQ(std::vector<std::string>({"out|CREATE TABLE settings (x)\n",
                                      "err|SQL error: table settings already exists\n",
                                      "out|SELECT 1 AS one, NULL AS none\n",
                                      "out|one = 1\nnone = NULL\n\n"}),
            said);
  EXPECT_EQ("", out_.text());
  EXPECT_EQ("", err_.text());
  printLines(&database);
  EXPECT_TRUE(database.lines().empty());
  EXPECT_EQ("CREATE TABLE settings (x)\nSELECT 1 AS one, NULL AS none\none = 1\nnone = NULL\n\n",
            out_.text());
  EXPECT_EQ("SQL error: table settings already exists\n", err_.text());
}

TEST_F(EpgDatabaseTest, ReportsADatabaseThatCannotBeOpened) {
  EpgDatabase database;
  std::string problem;
  EXPECT_FALSE(database.open(dir_.file("missing/epg.db"), false, 0, &problem));
  printLines(&database);
  EXPECT_EQ("unable to open database file", problem);
  EXPECT_EQ("", output());
  EXPECT_FALSE(database.isOpen());
  EXPECT_EQ(nullptr, database.connection());
}

TEST_F(EpgDatabaseTest, RunsStatementsAndReportsTheirFailures) {
  EpgDatabase database;
  ASSERT_TRUE(database.open(path(), false, 0));
  printLines(&database);
  seen_ = out_.text().size();

  EXPECT_EQ(0, database.runStatement("SELECT 1 AS one, NULL AS none", 0));
  printLines(&database);
  EXPECT_EQ("one = 1\nnone = NULL\n\n", output());

  seen_ = out_.text().size();
  int result = database.runStatement("CREATE TABLE settings (x)", 4);
  printLines(&database);
  EXPECT_EQ(SQLITE_ERROR, result);
  EXPECT_EQ("CREATE TABLE settings (x)\n", output());
  EXPECT_EQ("SQL error: table settings already exists\n", err_.text());
  database.close();
  EXPECT_FALSE(database.isOpen());
  EXPECT_EQ(nullptr, database.connection());
  database.close();
}

TEST_F(EpgDatabaseTest, KeepsPreparedStatementsForTheConnection) {
  EpgDatabase database;
  ASSERT_TRUE(database.open(path(), false, 0));
  printLines(&database);
  const char sql[] = "SELECT count(*) FROM epgcache WHERE serviceKey=?1";
  sqlite3_stmt* first = database.preparedStatement(sql);
  ASSERT_NE(nullptr, first);
  ASSERT_EQ(SQLITE_OK, sqlite3_bind_text(first, 1, "1:0:1", -1, SQLITE_STATIC));
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(first));
  // The same text, even from another buffer, gives the same statement back:
  // reset mid-read and without the value bound before.
  const std::string copy = sql;
  sqlite3_stmt* again = database.preparedStatement(copy.c_str());
  EXPECT_EQ(first, again);
  char* expanded = sqlite3_expanded_sql(again);
  EXPECT_STREQ("SELECT count(*) FROM epgcache WHERE serviceKey=NULL", expanded);
  sqlite3_free(expanded);
  // Its read has ended: another connection may write.
  EXPECT_EQ("", execSql(path(), "insert into settings values ('other', 'x')"));

  // A statement that cannot be prepared is not kept: once the table is
  // there, the next call prepares it.
  const char later[] = "SELECT count(*) FROM later";
  EXPECT_EQ(nullptr, database.preparedStatement(later));
  EXPECT_EQ(SQLITE_OK, database.runQuery("CREATE TABLE later (x)", nullptr, nullptr));
  sqlite3_stmt* made = database.preparedStatement(later);
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(SQLITE_ROW, sqlite3_step(made));

  // Kept statements, one of them still mid-read, do not keep the connection
  // from closing: the file is free for a writer at once.
  database.close();
  EXPECT_FALSE(database.isOpen());
  EXPECT_EQ("", execSql(path(), "DROP TABLE later"));
}

}  // namespace
