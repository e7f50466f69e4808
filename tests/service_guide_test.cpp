#include "epgdb/service_guide.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "epgdb/epg_database.h"
#include "test_support.h"

namespace {

// A database with Enigma's schema (or another table of the same name), one
// connection whose guides are tested, and the same questions asked of the
// database, which the guides must answer alike.
class ServiceGuidesTest : public ::testing::Test {
 protected:
  void SetUp() override { open(); }
  void TearDown() override { close(); }

  void open(size_t keptValues = ServiceGuides::kKeptValues,
            const char* table = kEpgSchemaStatements[0]) {
    close();
    ASSERT_EQ("", execSql(path(), std::string("DROP TABLE IF EXISTS epgcache; ") + table));
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path().c_str(), &db_));
    sqlite3_busy_timeout(db_, 100);
    guides_.reset(new ServiceGuides(keptValues));
    guides_->attach(db_);
  }

  void close() {
    if (guides_) guides_->detach();
    guides_.reset();
    sqlite3_close(db_);
    db_ = nullptr;
  }

  int exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }

  // Whether the database finds a row of `key` whose `column` equals `value`,
  // asked as the checks ask it, with the value bound as an integer.
  bool databaseFinds(const std::string& key, const char* column, long value) {
    const std::string sql =
        std::string("SELECT ROWID FROM epgcache WHERE serviceKey=?1 AND ") + column + "=?2 LIMIT 1";
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr));
    sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(statement, 2, static_cast<int>(value));
    const bool found = sqlite3_step(statement) == SQLITE_ROW;
    sqlite3_finalize(statement);
    return found;
  }

  // Every probe answered by the guide as by the database, for the three
  // columns the checks ask about.
  void expectSameAnswers(const std::string& key, const std::vector<long>& probes,
                         const std::string& label) {
    const ServiceGuide* guide = guides_->guideOf(key);
    ASSERT_NE(nullptr, guide) << label;
    for (long probe : probes) {
      EXPECT_EQ(databaseFinds(key, "startTime", probe), guide->hasStart(probe))
          << label << " start " << probe;
      EXPECT_EQ(databaseFinds(key, "stopTime", probe), guide->hasStop(probe))
          << label << " stop " << probe;
      // An event id is drawn from 0 to 65535: only those are asked about.
      if (probe >= 0 && probe <= 0xFFFF) {
        EXPECT_EQ(databaseFinds(key, "eventId", probe), guide->hasEventId(probe))
            << label << " id " << probe;
      }
    }
  }

  std::string path() const { return dir_.file("epg.db"); }

  TempDir dir_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<ServiceGuides> guides_;
};

// What a check compares: a column against a bound integer. Only integers and
// whole reals in the integer's range can be equal to it; texts, nulls,
// blobs and fractions never are, whether the table has Enigma's column types
// or none (a table another program made, where no value is converted).
TEST_F(ServiceGuidesTest, KeepsWhatTheChecksWouldFind) {
  const char* const tables[] = {
      kEpgSchemaStatements[0],
      "CREATE TABLE epgcache (serviceKey, eventId, startTime, stopTime, source, eitData)",
  };
  const char* const rows =
      "INSERT INTO epgcache VALUES ('k', 7, 100, 200, 0, x'00');"
      "INSERT INTO epgcache VALUES ('k', 8.0, 300.0, 400.5, 0, x'00');"
      "INSERT INTO epgcache VALUES ('k', '9', '500', '600', 0, x'00');"
      "INSERT INTO epgcache VALUES ('k', 'ten', 'x700', NULL, 0, x'00');"
      "INSERT INTO epgcache VALUES ('k', 65536, 4294967396, -5, 0, x'00');"
      "INSERT INTO epgcache VALUES ('k', -1, -2147483648, 2147483647, 0, x'00');"
      "INSERT INTO epgcache VALUES ('k', x'0B', 800, 900, 0, x'00');"
      "INSERT INTO epgcache VALUES ('K', 12, 1000, 1100, 0, x'00');"
      "INSERT INTO epgcache VALUES ('k ', 13, 1200, 1300, 0, x'00');";
  const std::vector<long> probes = {-2147483648L, -5, -1, 0, 7, 8, 9, 10, 11, 12, 13, 100, 200,
                                    300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300,
                                    65535, 2147483647L};
  for (const char* table : tables) {
    open(ServiceGuides::kKeptValues, table);
    ASSERT_EQ(SQLITE_OK, exec(rows)) << table;
    expectSameAnswers("k", probes, table);
    expectSameAnswers("nothing", probes, table);
  }
}

TEST_F(ServiceGuidesTest, FindsTheLowestFreeEventId) {
  struct Case {
    std::vector<int> used;
    long lowest;
  } cases[] = {
      {{}, 0},
      {{1}, 0},
      {{0, 1, 2}, 3},
      {{0, 2, 3}, 1},
      {{65535, 0}, 1},
  };
  for (const Case& c : cases) {
    exec("DELETE FROM epgcache");
    std::string label;
    for (int id : c.used) {
      exec("INSERT INTO epgcache VALUES ('k', " + std::to_string(id) + ", " + std::to_string(id) +
           ", 0, 0, x'00')");
      label += std::to_string(id) + " ";
    }
    guides_->startProgramme();
    const ServiceGuide* guide = guides_->guideOf("k");
    ASSERT_NE(nullptr, guide) << label;
    EXPECT_EQ(c.lowest, guide->lowestFreeEventId()) << label;
  }
  exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 65535) "
       "INSERT INTO epgcache SELECT 'all', i, i, i + 1, 0, x'00' FROM n");
  EXPECT_EQ(-1, guides_->guideOf("all")->lowestFreeEventId());
}

// Inside a transaction a service is read once; the writer's own inserts and
// deletes keep its guide true. Whatever ends the transaction, and any
// change of rows nobody told of, makes the next question read it again.
TEST_F(ServiceGuidesTest, KeepsAServiceForTheTransactionAndNoLonger) {
  struct Case {
    const char* label;
    const char* sql;     // run after the guide was read, or null
    bool told;           // the guides were told of its change
    long readsAfter;     // reads of "k" by then
  } cases[] = {
      {"nothing happens", nullptr, false, 1},
      {"a row inserted and told", "INSERT INTO epgcache VALUES ('k', 5, 500, 530, 0, x'00')",
       true, 1},
      {"a row deleted and told", "DELETE FROM epgcache WHERE serviceKey='k' AND startTime=100",
       true, 1},
      {"another service's rows deleted, told", "DELETE FROM epgcache WHERE serviceKey='j'", true, 1},
      {"a row deleted, not told", "DELETE FROM epgcache WHERE startTime=100", false, 2},
      {"another table changed", "CREATE TABLE other (x); INSERT INTO other VALUES (1)", false, 2},
      {"the transaction committed", "COMMIT; BEGIN IMMEDIATE", false, 2},
      {"the transaction rolled back", "ROLLBACK; BEGIN IMMEDIATE", false, 2},
  };
  for (const Case& c : cases) {
    open();
    exec("INSERT INTO epgcache VALUES ('k', 1, 100, 130, 0, x'00');"
         "INSERT INTO epgcache VALUES ('j', 1, 100, 130, 0, x'00')");
    ASSERT_EQ(SQLITE_OK, exec("BEGIN IMMEDIATE")) << c.label;
    guides_->startProgramme();
    ASSERT_NE(nullptr, guides_->guideOf("k")) << c.label;
    ASSERT_NE(nullptr, guides_->guideOf("j")) << c.label;
    const long readsBefore = guides_->reads();
    if (c.sql != nullptr) {
      ASSERT_EQ(SQLITE_OK, exec(c.sql)) << c.label;
      if (c.told && std::string(c.sql).find("INSERT") == 0) {
        guides_->noteInserted("k", 500, 530, 5);
      } else if (c.told && std::string(c.sql).find("'j'") != std::string::npos) {
        guides_->noteServiceChanged("j");
      } else if (c.told) {
        GuideRow row;
        row.hasStart = row.hasStop = row.hasEventId = true;
        row.start = 100;
        row.stop = 130;
        row.eventId = 1;
        guides_->noteDeleted("k", row);
      }
    }
    guides_->startProgramme();
    expectSameAnswers("k", {1, 5, 100, 130, 500, 530}, c.label);
    EXPECT_EQ(readsBefore - 1 + c.readsAfter, guides_->reads()) << c.label;
    exec("ROLLBACK");
  }
}

// A rollback takes back what the transaction stored: its rows must not stay
// in the guides, or the next read of the document would skip them as stored.
TEST_F(ServiceGuidesTest, ForgetsRowsThatARollbackTookBack) {
  ASSERT_EQ(SQLITE_OK, exec("BEGIN IMMEDIATE"));
  ASSERT_NE(nullptr, guides_->guideOf("k"));
  ASSERT_EQ(SQLITE_OK, exec("INSERT INTO epgcache VALUES ('k', 5, 500, 530, 0, x'00')"));
  guides_->noteInserted("k", 500, 530, 5);
  EXPECT_TRUE(guides_->guideOf("k")->hasStart(500));
  ASSERT_EQ(SQLITE_OK, exec("ROLLBACK"));
  ASSERT_EQ(SQLITE_OK, exec("BEGIN IMMEDIATE"));
  guides_->startProgramme();
  EXPECT_FALSE(guides_->guideOf("k")->hasStart(500));
  EXPECT_FALSE(guides_->guideOf("k")->hasEventId(5));
  exec("ROLLBACK");
}

// Outside a transaction another program may write between two programmes:
// each programme reads its service anew, and a guide read before a
// transaction began is not trusted in it.
TEST_F(ServiceGuidesTest, ReadsAnewOutsideATransaction) {
  sqlite3* other = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path().c_str(), &other));
  struct Case {
    const char* otherWrites;
    bool inTransaction;  // the second programme's checks run in one
  } cases[] = {
      {"INSERT INTO epgcache VALUES ('k', 2, 200, 230, 0, x'00')", false},
      {"INSERT INTO epgcache VALUES ('k', 3, 300, 330, 0, x'00')", true},
  };
  for (const Case& c : cases) {
    guides_->startProgramme();
    ASSERT_NE(nullptr, guides_->guideOf("k")) << c.otherWrites;
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, c.otherWrites, nullptr, nullptr, nullptr));
    if (c.inTransaction) {
      ASSERT_EQ(SQLITE_OK, exec("BEGIN IMMEDIATE"));
    }
    guides_->startProgramme();
    expectSameAnswers("k", {2, 3, 200, 230, 300, 330}, c.otherWrites);
    if (c.inTransaction) exec("ROLLBACK");
  }
  sqlite3_close(other);
}

// Past the bound, the services reached longest ago are dropped and read
// again when they come back; the answers stay the database's.
TEST_F(ServiceGuidesTest, DropsTheServicesReachedLongestAgoPastItsBound) {
  open(12);  // the values of four rows beyond the service in hand
  for (const char* key : {"a", "b", "c"}) {
    for (int row = 0; row < 4; ++row) {
      exec(std::string("INSERT INTO epgcache VALUES ('") + key + "', " + std::to_string(row) +
           ", " + std::to_string(100 * row) + ", " + std::to_string(100 * row + 50) +
           ", 0, x'00')");
    }
  }
  ASSERT_EQ(SQLITE_OK, exec("BEGIN IMMEDIATE"));
  struct Case {
    const char* key;
    long reads;  // in all, after it
  } cases[] = {{"a", 1}, {"b", 2}, {"a", 2}, {"c", 3}, {"a", 3}, {"b", 4}, {"c", 5}};
  for (const Case& c : cases) {
    expectSameAnswers(c.key, {0, 1, 3, 4, 100, 150, 300, 350}, c.key);
    EXPECT_EQ(c.reads, guides_->reads()) << c.key;
  }
  exec("ROLLBACK");
}

// A service whose rows cannot be read is no answer: the checks report it.
TEST_F(ServiceGuidesTest, SaysWhenTheRowsCannotBeRead) {
  ASSERT_EQ(SQLITE_OK, exec("DROP TABLE epgcache"));
  int result = SQLITE_OK;
  EXPECT_EQ(nullptr, guides_->guideOf("k", &result));
  EXPECT_EQ(SQLITE_ERROR, result);
  ASSERT_EQ(SQLITE_OK, exec(kEpgSchemaStatements[0]));
  EXPECT_NE(nullptr, guides_->guideOf("k"));
}

}  // namespace
