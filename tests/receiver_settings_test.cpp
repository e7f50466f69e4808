#include "run/receiver_settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string kDir = "s:/enigma/epgSQLiteDir=";
const std::string kZone = "s:/elitedvb/timezone=";
const std::string kBerlin = kZone + "(GMT+01:00) Amsterdam, Berlin, Bern, Rom, Stockholm, Wien\n";

struct Outcome {
  bool found;
  ReceiverSettings settings;
  std::string output;
};

Outcome readSettings(const std::string& configText) {
  TempDir dir;
  CapturedStream out;
  Platform platform = testPlatform(dir, out.stream(), out.stream());
  writeFile(platform.paths.enigmaConfigPath, configText);
  Outcome outcome;
  outcome.found = readReceiverSettings(platform, &outcome.settings);
  outcome.output = out.text();
  return outcome;
}

TEST(ReadReceiverSettings, ConfigurationTable) {
  const std::string kLong = kDir + "/" + std::string(250, 'd') + "\n";
  struct Case {
    std::string config;
    bool found;
    std::string databasePath;
    std::string receiverOffset;
    std::string output;
  } cases[] = {
      {"s:/enigma/language=sv\n" + kDir + "/media/hdd\n" + kBerlin, true, "/media/hdd/epg.db",
       "+01:00", ""},
      // Reading stops at the database line once the time zone is known.
      {kBerlin + kDir + "/media/hdd\n" + kZone + "(GMT-03:30) Newfoundland\n", true,
       "/media/hdd/epg.db", "+01:00", ""},
      {kDir + "/hdd\n" + kZone + "(GMT-03:30) Newfoundland\n", true, "/hdd/epg.db", "-03:30", ""},
      {kDir + "/hdd\n" + kZone + "(GMT) Greenwich Mean Time : Dublin, London\n", true,
       "/hdd/epg.db", "00:00", ""},
      {kDir + "/hdd\n" + kZone + "Europe/London (GMT)\n", true, "/hdd/epg.db", "00:00", ""},
      // Digits in place but no sign: the whole value is the offset.
      {kDir + "/hdd\n" + kZone + "(GMT 01:00) Berlin\n", true, "/hdd/epg.db",
       "(GMT 01:00) Berlin", ""},
      // A one-digit hour does not say an offset.
      {kDir + "/hdd\n" + kZone + "(GMT+1:00) Berlin\n", false, "/hdd/epg.db", "",
       "\nTimezone not found\n"},
      {kDir + "/hdd\n" + kZone + "(GMT+1:00) Berlin\n" + kZone + "(GMT+02:00) Athens\n", true,
       "/hdd/epg.db", "+02:00", ""},
      {kZone + "(GMT+01:00) Berlin\n" + kZone + "Berlin\n" + kDir + "/hdd\n", true, "/hdd/epg.db",
       "+01:00", ""},
      {kZone + "(GMT+01:00) Berlin\n" + kZone + "(GMT+02:00) Athens\n" + kDir + "/hdd\n", true,
       "/hdd/epg.db", "+02:00", ""},
      {kDir + "/media/usb\n" + kDir + "/media/hdd\n" + kBerlin, true, "/media/hdd/epg.db",
       "+01:00", ""},
      {kDir + "/media/hdd/\n" + kBerlin, true, "/media/hdd/epg.db", "+01:00", ""},
      {kDir + "//media///hdd//\n" + kBerlin, true, "/media/hdd/epg.db", "+01:00", ""},
      {kDir + "\n" + kBerlin, true, "/epg.db", "+01:00", ""},
      // A last line without its newline keeps its last character.
      {kBerlin + kDir + "/media/hdd", true, "/media/hdd/epg.db", "+01:00", ""},
      {kDir + "/hdd\n" + kZone + "(GMT 01:00)", true, "/hdd/epg.db", "(GMT 01:00)", ""},
      // The value is taken at the key's length from the line's start.
      {"# " + kDir + "/hdd\n" + kBerlin, true, "r=/hdd/epg.db", "+01:00", ""},
      // A line with both keys is a database line.
      {kDir + "/hdd " + kZone + "(GMT+02:00) Athens\n" + kBerlin, true,
       "/hdd s:/elitedvb/timezone=(GMT+02:00) Athens/epg.db", "+01:00", ""},
      {"s:/enigma/language=sv\n", false, "", "", "\nepg.db path not found\n"},
      {"", false, "", "", "\nepg.db path not found\n"},
      {kBerlin, false, "", "+01:00", "\nepg.db path not found\n"},
      {kDir + "/hdd\n", false, "/hdd/epg.db", "", "\nTimezone not found\n"},
      // Lines are read in pieces of 199 bytes: the rest of a long line is a
      // line of its own, and a long value is cut at the piece's end.
      {std::string(199, 'x') + kZone + "(GMT+01:00) Berlin" + std::string(62, ' ') + "\n" + kDir +
           "/hdd\n",
       true, "/hdd/epg.db", "+01:00", ""},
      {kLong + kBerlin, true, "/" + std::string(175, 'd') + "/epg.db", "+01:00", ""},
  };
  for (const Case& c : cases) {
    Outcome got = readSettings(c.config);
    EXPECT_EQ(c.found, got.found) << c.config;
    EXPECT_EQ(c.databasePath, got.settings.databasePath) << c.config;
    EXPECT_EQ(c.receiverOffset, got.settings.receiverOffset) << c.config;
    EXPECT_EQ(c.output, got.output) << c.config;
  }
}

TEST(ReadReceiverSettings, MissingFile) {
  TempDir dir;
  CapturedStream out;
  Platform platform = testPlatform(dir, out.stream(), out.stream());
  ReceiverSettings settings;
  EXPECT_FALSE(readReceiverSettings(platform, &settings));
  EXPECT_EQ("enigma config file not found\n", out.text());
}

// Another process (a database writer), forked so that its fcntl locks are
// visible to this one. `start` runs first and says whether it succeeded; the
// process then holds on until finish(), runs `end` and exits. The kernel
// drops its locks when it ends, however it ends.
class OtherProcess {
 public:
  explicit OtherProcess(const std::function<bool()>& start,
                        const std::function<void()>& end = nullptr) {
    int ready[2];
    int hold[2];
    if (pipe(ready) != 0 || pipe(hold) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(hold[1]);
      char ok = start() ? 1 : 0;
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      char byte;
      while (read(hold[0], &byte, 1) > 0) {
      }
      if (end) end();
      _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    hold_ = hold[1];
    char ok = 0;
    started_ = pid_ > 0 && read(ready[0], &ok, 1) == 1 && ok == 1;
    close(ready[0]);
  }
  ~OtherProcess() { finish(); }
  bool started() const { return started_; }
  // Lets the process run `end` and waits until it has exited.
  void finish() { stop(0); }
  // Ends the process at once, as a crash or a power cut would.
  void kill() { stop(SIGKILL); }

 private:
  void stop(int signal) {
    if (pid_ <= 0) return;
    if (signal != 0) ::kill(pid_, signal);
    close(hold_);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  pid_t pid_ = -1;
  int hold_ = -1;
  bool started_ = false;
};

// SQLite's lock bytes in a database file.
const off_t kPendingByte = 0x40000000;
const off_t kReservedByte = kPendingByte + 1;
const off_t kSharedFirst = kPendingByte + 2;
const off_t kSharedSize = 510;

struct LockRange {
  short type;  // F_WRLCK or F_RDLCK; F_UNLCK: no lock held
  off_t start;
  off_t length;
};
const LockRange kNoLock = {F_UNLCK, 0, 0};
const LockRange kWriter = {F_WRLCK, kReservedByte, 1};
const LockRange kRollingBack = {F_WRLCK, kPendingByte, 1};
const LockRange kExclusive = {F_WRLCK, kSharedFirst, kSharedSize};
const LockRange kReader = {F_RDLCK, kSharedFirst, kSharedSize};

bool takeLock(const std::string& path, LockRange range) {
  int file = open(path.c_str(), O_RDWR);
  struct flock lock = {};
  lock.l_type = range.type;
  lock.l_whence = SEEK_SET;
  lock.l_start = range.start;
  lock.l_len = range.length;
  return file >= 0 && fcntl(file, F_SETLKW, &lock) == 0;
}

const std::string kFound = "journal file found, checking every 10sec\n";
const std::string kStill = "Still exist...\n";
const std::string kLeft = "journal file left by an ended write, going on\n";

TEST(WaitForDatabaseWriter, WaitsWhileJournalIsWritten) {
  struct Case {
    const char* label;
    bool journal;         // epg.db-journal present at the start
    bool database;        // epg.db present
    LockRange lock;       // held by another process on epg.db
    int goneAfter;        // the journal is removed after this many pauses (0: never)
    int releasedAfter;    // the lock is released after this many pauses (0: never)
    std::string output;
    int pauses;
  } cases[] = {
      {"no journal", false, true, kWriter, 0, 0, "", 0},
      {"writer for 25 s", true, true, kWriter, 3, 0, kFound + kStill + kStill, 3},
      {"writer for 65 s", true, true, kWriter, 7, 0,
       kFound + kStill + kStill + kStill + kStill + kStill + kFound, 7},
      {"journal rolled back by another process", true, true, kRollingBack, 1, 0, kFound, 1},
      {"shared range locked exclusively", true, true, kExclusive, 2, 0, kFound + kStill, 2},
      {"journal of a dead writer", true, true, kNoLock, 0, 0, kLeft, 0},
      {"journal of a dead writer, a reader open", true, true, kReader, 0, 0, kLeft, 0},
      {"journal without a database", true, false, kNoLock, 0, 0, kLeft, 0},
      {"writer dies after 20 s", true, true, kWriter, 0, 2, kFound + kStill + kLeft, 2},
  };
  for (const Case& c : cases) {
    TempDir dir;
    CapturedStream out;
    Platform platform = testPlatform(dir, out.stream(), out.stream());
    writeFile(platform.paths.enigmaConfigPath, kDir + dir.path() + "\n" + kBerlin);
    std::string database = dir.file("epg.db");
    std::string journal = dir.file("epg.db-journal");
    if (c.database) writeFile(database, "");
    if (c.journal) writeFile(journal, "");
    OtherProcess holder([&] { return c.lock.type == F_UNLCK || takeLock(database, c.lock); });
    ASSERT_TRUE(holder.started()) << c.label;
    std::vector<unsigned> sleeps;
    platform.sleepSeconds = [&](unsigned seconds) {
      sleeps.push_back(seconds);
      int pauses = static_cast<int>(sleeps.size());
      if (pauses == c.goneAfter) remove(journal.c_str());
      if (pauses == c.releasedAfter) holder.finish();
      if (pauses == 10) {  // a wait that would never end
        ADD_FAILURE() << c.label << ": still waiting";
        remove(journal.c_str());
      }
    };
    ReceiverSettings settings;
    EXPECT_TRUE(readReceiverSettings(platform, &settings)) << c.label;
    waitForDatabaseWriter(settings.databasePath, platform);
    EXPECT_EQ(database, settings.databasePath) << c.label;
    EXPECT_EQ(c.output, out.text()) << c.label;
    EXPECT_EQ(std::vector<unsigned>(c.pauses, 10u), sleeps) << c.label;
  }
}

// Runs `sql` on an open database; true when every statement succeeded.
bool execute(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string queryText(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  std::string text = "(cannot open)";
  if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    text = "(no row)";
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return text;
}

off_t fileSize(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

// SQLite itself as the other writer: one that commits while the run waits,
// and one killed in the middle of a transaction large enough that its
// changes already reached epg.db.
TEST(WaitForDatabaseWriter, JournalOfRealSqliteWriters) {
  TempDir dir;
  std::string database = dir.file("epg.db");
  std::string journal = dir.file("epg.db-journal");
  sqlite3* setup = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(database.c_str(), &setup));
  ASSERT_TRUE(execute(setup, "CREATE TABLE t(v); INSERT INTO t VALUES('kept');"));
  sqlite3_close(setup);

  auto readSettingsWhile = [&](OtherProcess* writer, std::vector<unsigned>* sleeps) {
    CapturedStream out;
    Platform platform = testPlatform(dir, out.stream(), out.stream());
    writeFile(platform.paths.enigmaConfigPath, kDir + dir.path() + "\n" + kBerlin);
    platform.sleepSeconds = [&](unsigned seconds) {
      sleeps->push_back(seconds);
      if (sleeps->size() == 1) writer->finish();
      if (sleeps->size() == 10) {  // a wait that would never end
        ADD_FAILURE() << "still waiting";
        remove(journal.c_str());
      }
    };
    ReceiverSettings settings;
    EXPECT_TRUE(readReceiverSettings(platform, &settings));
    waitForDatabaseWriter(settings.databasePath, platform);
    return out.text();
  };

  {
    sqlite3* db = nullptr;
    OtherProcess writer(
        [&] {
          return sqlite3_open(database.c_str(), &db) == SQLITE_OK &&
                 execute(db, "BEGIN IMMEDIATE; INSERT INTO t VALUES('committed');");
        },
        [&] {
          execute(db, "COMMIT;");
          sqlite3_close(db);
        });
    ASSERT_TRUE(writer.started());
    ASSERT_TRUE(fileExists(journal));
    std::vector<unsigned> sleeps;
    EXPECT_EQ(kFound, readSettingsWhile(&writer, &sleeps)) << "writer that commits";
    EXPECT_EQ(std::vector<unsigned>{10}, sleeps) << "writer that commits";
    EXPECT_EQ("1", queryText(database, "SELECT count(*) FROM t WHERE v = 'committed'"));
  }

  {
    off_t sizeBefore = fileSize(database);
    OtherProcess writer([&] {
      sqlite3* db = nullptr;
      // A small page cache makes SQLite write changed pages into epg.db
      // before the commit, so the journal is needed to undo them.
      return sqlite3_open(database.c_str(), &db) == SQLITE_OK &&
             execute(db,
                     "PRAGMA cache_size = 10; BEGIN;"
                     "INSERT INTO t VALUES('uncommitted');"
                     "INSERT INTO t SELECT randomblob(400000);");
    });
    ASSERT_TRUE(writer.started());
    writer.kill();
    ASSERT_TRUE(fileExists(journal));
    ASSERT_LT(sizeBefore, fileSize(database)) << "the write did not reach epg.db";
    std::vector<unsigned> sleeps;
    EXPECT_EQ(kLeft, readSettingsWhile(&writer, &sleeps)) << "killed writer";
    EXPECT_TRUE(sleeps.empty()) << "killed writer";
    EXPECT_EQ("ok", queryText(database, "PRAGMA integrity_check"));
    EXPECT_EQ("0", queryText(database, "SELECT count(*) FROM t WHERE v = 'uncommitted'"));
    EXPECT_EQ("2", queryText(database, "SELECT count(*) FROM t"));
  }
}

}  // namespace
