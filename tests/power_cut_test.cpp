// Power cuts during whole runs, made as SQLite's own crash tests make them:
// the runs write through a file system of the test (a VFS over the real
// one) that holds every write of epg.db and its journal since that file's
// last sync. At every point where SQLite waits for storage (each sync), and
// where a transaction ends (the journal's removal), the power goes: what
// the storage would then hold is the files as last synced plus none, all or
// a random part of the writes held since, a write possibly torn at a
// 512-byte boundary; a file made or removed is so at once, as in SQLite's
// own tests. Each such image is opened afterwards as the next run
// would open it (SQLite rolls a journal left behind back): it must be
// sound, and hold exactly what the run had committed before the cut, or
// what it was committing: every feed whole or absent.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "run/run_driver.h"
#include "test_support.h"

namespace {

// One write held since its file's last sync, or a truncation.
struct HeldWrite {
  sqlite3_int64 offset = 0;
  std::string bytes;
  bool truncate = false;  // to `offset` bytes
};

// What the storage holds of one file.
struct StoredFile {
  bool exists = false;
  std::string synced;            // what a cut leaves of it in any case
  std::vector<HeldWrite> held;   // since its last sync, in order
};

void applyWrite(const HeldWrite& write, size_t keptBytes, std::string* image) {
  if (write.truncate) {
    image->resize(static_cast<size_t>(write.offset));
    return;
  }
  const size_t offset = static_cast<size_t>(write.offset);
  if (image->size() < offset + keptBytes) image->resize(offset + keptBytes);
  image->replace(offset, keptBytes, write.bytes, 0, keptBytes);
}

// One image of the files after a cut, and the committed states it may show.
struct CutImage {
  std::string dir;
  std::string label;
  size_t lastCommitted;  // index of the run's last committed state at the cut
};

// The storage of the files that a cut touches, the cuts made so far and the
// states the runs committed. One at a time, reached by the VFS's functions.
class Storage {
 public:
  explicit Storage(const std::string& dir) : dir_(dir) {}

  StoredFile* track(const std::string& path, sqlite3_file* real) {
    StoredFile& file = files_[path];
    if (!file.exists) {
      // A file found on disk was synced by whoever wrote it.
      file.exists = true;
      file.held.clear();
      sqlite3_int64 size = 0;
      real->pMethods->xFileSize(real, &size);
      file.synced.assign(static_cast<size_t>(size), '\0');
      if (size > 0) real->pMethods->xRead(real, &file.synced[0], static_cast<int>(size), 0);
    }
    return &file;
  }

  bool tracks(const std::string& path) const {
    auto found = files_.find(path);
    return found != files_.end() && found->second.exists;
  }

  void sync(StoredFile* file) {
    cut("sync");
    for (const HeldWrite& write : file->held) applyWrite(write, write.bytes.size(), &file->synced);
    file->held.clear();
  }

  // The journal goes: the transaction is committed (or its rollback is
  // done), and the database file holds a state of the run.
  void removeJournal(const std::string& journal) {
    cut("before the journal goes");
    StoredFile& file = files_[journal];
    file = StoredFile();
    const std::string database = journal.substr(0, journal.size() - strlen("-journal"));
    const std::string state = dir_ + "/state-" + std::to_string(states_.size()) + ".db";
    writeFile(state, readFile(database));
    states_.push_back(state);
    cut("after the journal went");
  }

  void remove(const std::string& path) { files_[path] = StoredFile(); }

  // The state before the runs: what the database file held (none: empty).
  void addFirstState(const std::string& database) {
    const std::string state = dir_ + "/state-0.db";
    writeFile(state, readFile(database));
    states_.push_back(state);
  }

  const std::vector<CutImage>& images() const { return images_; }
  const std::vector<std::string>& states() const { return states_; }
  size_t cutsWithHeldWrites() const { return cutsWithHeldWrites_; }

 private:
  // The power goes now: images with none, all and random parts of the held
  // writes kept.
  void cut(const char* where) {
    ++cuts_;
    size_t held = 0;
    for (const auto& file : files_) held += file.second.held.size();
    if (held > 0) ++cutsWithHeldWrites_;
    const int variants = held == 0 ? 1 : 4;
    for (int variant = 0; variant < variants; ++variant) {
      const std::string image = dir_ + "/cut-" + std::to_string(cuts_) + "-" + std::to_string(variant);
      mkdir(image.c_str(), 0700);
      for (const auto& named : files_) {
        const StoredFile& file = named.second;
        if (!file.exists) continue;
        std::string bytes = file.synced;
        for (const HeldWrite& write : file.held) {
          bool kept = variant == 1;
          size_t keptBytes = write.bytes.size();
          if (variant >= 2) {
            kept = random_() % 2 == 0;
            // Now and then only the first sectors of a write reach the disk.
            if (!write.truncate && random_() % 4 == 0) {
              keptBytes = 512 * (random_() % (keptBytes / 512 + 1));
            }
          }
          if (kept) applyWrite(write, keptBytes, &bytes);
        }
        const std::string& path = named.first;
        writeFile(image + path.substr(path.rfind('/')), bytes);
      }
      images_.push_back({image,
                         std::string(where) + ", cut " + std::to_string(cuts_) + " variant " +
                             std::to_string(variant),
                         states_.size() - 1});
    }
  }

  std::string dir_;
  std::map<std::string, StoredFile> files_;  // by full path
  std::vector<std::string> states_;          // copies of the committed states, in order
  std::vector<CutImage> images_;
  std::mt19937 random_{20260101};
  int cuts_ = 0;
  size_t cutsWithHeldWrites_ = 0;
};

Storage* storage = nullptr;
sqlite3_vfs* realVfs = nullptr;

// A file of the test's VFS: the real one after it.
struct CutFile {
  sqlite3_file base;
  sqlite3_file* real;
  StoredFile* stored;  // null for files a cut leaves alone (temporary ones)
};

sqlite3_file* realOf(sqlite3_file* file) { return reinterpret_cast<CutFile*>(file)->real; }

int cutClose(sqlite3_file* file) { return realOf(file)->pMethods->xClose(realOf(file)); }
int cutRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  return realOf(file)->pMethods->xRead(realOf(file), buffer, amount, offset);
}
int cutWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  CutFile* cutFile = reinterpret_cast<CutFile*>(file);
  if (cutFile->stored != nullptr) {
    HeldWrite write;
    write.offset = offset;
    write.bytes.assign(static_cast<const char*>(buffer), static_cast<size_t>(amount));
    cutFile->stored->held.push_back(write);
  }
  return cutFile->real->pMethods->xWrite(cutFile->real, buffer, amount, offset);
}
int cutTruncate(sqlite3_file* file, sqlite3_int64 size) {
  CutFile* cutFile = reinterpret_cast<CutFile*>(file);
  if (cutFile->stored != nullptr) {
    HeldWrite write;
    write.offset = size;
    write.truncate = true;
    cutFile->stored->held.push_back(write);
  }
  return cutFile->real->pMethods->xTruncate(cutFile->real, size);
}
int cutSync(sqlite3_file* file, int flags) {
  CutFile* cutFile = reinterpret_cast<CutFile*>(file);
  if (cutFile->stored != nullptr) storage->sync(cutFile->stored);
  return cutFile->real->pMethods->xSync(cutFile->real, flags);
}
int cutFileSize(sqlite3_file* file, sqlite3_int64* size) {
  return realOf(file)->pMethods->xFileSize(realOf(file), size);
}
int cutLock(sqlite3_file* file, int lock) { return realOf(file)->pMethods->xLock(realOf(file), lock); }
int cutUnlock(sqlite3_file* file, int lock) {
  return realOf(file)->pMethods->xUnlock(realOf(file), lock);
}
int cutCheckReservedLock(sqlite3_file* file, int* out) {
  return realOf(file)->pMethods->xCheckReservedLock(realOf(file), out);
}
int cutFileControl(sqlite3_file* file, int op, void* arg) {
  return realOf(file)->pMethods->xFileControl(realOf(file), op, arg);
}
int cutSectorSize(sqlite3_file* file) { return realOf(file)->pMethods->xSectorSize(realOf(file)); }
int cutDeviceCharacteristics(sqlite3_file* file) {
  return realOf(file)->pMethods->xDeviceCharacteristics(realOf(file));
}

// Version 1: no shared memory (no WAL) and no memory-mapped reads, so that
// every byte goes through xWrite and xRead.
const sqlite3_io_methods kCutMethods = {
    1, cutClose, cutRead, cutWrite, cutTruncate, cutSync, cutFileSize, cutLock, cutUnlock,
    cutCheckReservedLock, cutFileControl, cutSectorSize, cutDeviceCharacteristics,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

int cutOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  CutFile* cutFile = reinterpret_cast<CutFile*>(file);
  cutFile->real = reinterpret_cast<sqlite3_file*>(cutFile + 1);
  cutFile->stored = nullptr;
  cutFile->base.pMethods = nullptr;
  int result = realVfs->xOpen(realVfs, name, cutFile->real, flags, outFlags);
  if (result != SQLITE_OK) return result;
  if (name != nullptr && (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL)) != 0) {
    cutFile->stored = storage->track(name, cutFile->real);
  }
  cutFile->base.pMethods = &kCutMethods;
  return SQLITE_OK;
}

int cutDelete(sqlite3_vfs*, const char* name, int syncDir) {
  const std::string path = name;
  const bool journal = storage->tracks(path) && path.size() > 8 &&
                       path.compare(path.size() - 8, 8, "-journal") == 0;
  int result = realVfs->xDelete(realVfs, name, syncDir);
  if (journal) {
    storage->removeJournal(path);
  } else if (storage->tracks(path)) {
    storage->remove(path);
  }
  return result;
}

// Installs the test's VFS as the default one for as long as it lives.
class CutVfs {
 public:
  explicit CutVfs(Storage* files) {
    storage = files;
    realVfs = sqlite3_vfs_find(nullptr);
    vfs_ = *realVfs;
    vfs_.szOsFile = static_cast<int>(sizeof(CutFile)) + realVfs->szOsFile;
    vfs_.zName = "orvane-power-cut";
    vfs_.pNext = nullptr;
    vfs_.xOpen = cutOpen;
    vfs_.xDelete = cutDelete;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~CutVfs() {
    sqlite3_vfs_unregister(&vfs_);
    storage = nullptr;
  }

 private:
  sqlite3_vfs vfs_;
};

// What an image holds once opened as the next run opens it (with the real
// file system, so that a journal left behind is rolled back): its soundness
// and every table's rows, or why it could not be read.
std::string contentOf(const std::string& path) {
  sqlite3* db = nullptr;
  std::string content;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, "unix") != SQLITE_OK) {
    content = std::string("cannot open: ") + sqlite3_errmsg(db);
  } else {
    auto collect = [](void* text, int columns, char** values, char**) {
      std::string* out = static_cast<std::string*>(text);
      for (int i = 0; i < columns; ++i) *out += std::string(values[i] ? values[i] : "NULL") + "|";
      *out += "\n";
      return 0;
    };
    const char* const queries[] = {
        "PRAGMA integrity_check",
        "SELECT type, name, sql FROM sqlite_master ORDER BY name",
        "SELECT * FROM settings",
        "SELECT serviceKey, eventId, startTime, stopTime, source, hex(eitData) FROM epgcache "
        "ORDER BY serviceKey, startTime, eventId",
    };
    for (const char* sql : queries) {
      char* error = nullptr;
      if (sqlite3_exec(db, sql, collect, &content, &error) != SQLITE_OK) {
        content += std::string("error: ") + (error != nullptr ? error : "") + "\n";
      }
      sqlite3_free(error);
    }
  }
  sqlite3_close(db);
  return content;
}

const char kMap[] =
    "<channels><channel id=\"a.test\">1:0:1:A1:1:1:C00000:0:0:0:</channel>\n"
    "<channel id=\"a.test\">1:0:19:A2:1:1:C00000:0:0:0:</channel>\n"
    "<channel id=\"b.test\">1:0:1:B:1:1:C00000:0:0:0:</channel></channels>\n";

// A day's page of `count` programmes from 06:00, every 25 minutes, named
// after the feed, with `shift` minutes added (a changed schedule).
std::string page(const std::string& feed, int count, int shift) {
  std::string text = "<html><body><table>";
  for (int n = 0; n < count; ++n) {
    const int minutes = 6 * 60 + 25 * n + shift;
    char clock[8];
    snprintf(clock, sizeof(clock), "%02d:%02d", minutes / 60 % 24, minutes % 60);
    text += std::string("<tr><td>") + clock + "</td><td>" + feed + " " + std::to_string(n) +
            "</td><td>Del " + std::to_string(n + shift) + ". Mer om det.</td></tr>\n";
  }
  return text + "</table></body></html>";
}

// A document of two channels, `count` programmes each a day for two days
// from 2024-03-31 05:00 UTC, every 30 minutes, shifted by `shift` minutes.
std::string document(int count, int shift) {
  std::string text = "<tv>";
  for (const char* channel : {"a.test", "b.test"}) {
    for (int n = 0; n < 2 * count; ++n) {
      const long start = 1711861200L + (n / count) * 86400L + (n % count) * 1800L + shift * 60L;
      text += std::string("<programme start=\"") + utcMinuteText(start) + "00 +0000\" stop=\"" +
              utcMinuteText(start + 1800) + "00 +0000\" channel=\"" + channel + "\"><title>" +
              channel + " " + std::to_string(n) + "</title><desc>Text " + std::to_string(n + shift) +
              ".</desc></programme>\n";
    }
  }
  return text + "</tv>";
}

class PowerCutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pinTimeZone("UTC");
    platform_ = testPlatform(dir_, out_.stream(), err_.stream());
    platform_.runProgram = [this](const std::vector<std::string>& argv, unsigned, std::string*) {
      const std::string& address = argv.back();
      for (size_t i = 0; i + 1 < argv.size(); ++i) {
        if (argv[i] == "-O") writeFile(argv[i + 1], served_[address]);
      }
      return ChildResult::exited(served_.count(address) != 0 ? 0 : 8);
    };
    platform_.currentTime = [] { return static_cast<time_t>(1711893600); };  // 2024-03-31 14:00 UTC
    writeFile(platform_.paths.enigmaConfigPath, "s:/enigma/epgSQLiteDir=" + dir_.path() +
                                                  "\ns:/elitedvb/timezone=(GMT+01:00) Berlin\n");
    writeFile(dir_.file("map.xml"), kMap);
  }

  // Serves the pages of three feeds and the document of a source for the
  // run's two days, their schedules shifted by `shift` minutes.
  void serve(int shift) {
    served_.clear();
    for (const char* feed : {"Ett", "Tva", "Tre"}) {
      for (const char* date : {"20240331", "20240401"}) {
        served_[std::string("http://guide.test/") + feed + "/" + date] = page(feed, 12, shift);
      }
    }
    // The first mirror's document breaks off: what it stored is rolled back.
    const std::string whole = document(10, shift);
    served_["http://cut.test/week.xml"] = whole.substr(0, whole.size() / 2);
    served_["http://guide.test/week.xml"] = whole;
  }

  int run(const std::string& global) {
    std::string feeds;
    for (const char* feed : {"Ett", "Tva", "Tre"}) {
      feeds += std::string("<feed><name>") + feed + "</name><skey>1:0:1:" + feed +
               ":1:1:C00000:0:0:0:</skey><url>http://guide.test/" + feed +
               "/(yyyy)(mm)(dd)</url></feed>";
    }
    writeFile(platform_.paths.feedConfigPath,
              "<orvane><global><group>1</group><days>2</days><timezone>+01:00</timezone>" +
                  global + "</global>" + feeds +
                  "<source><name>S</name><url>http://cut.test/week.xml</url>"
                  "<url>http://guide.test/week.xml</url><channels>" +
                  dir_.file("map.xml") + "</channels></source></orvane>");
    const char* args[] = {"orvane"};
    return runOrvane(1, args, platform_);
  }

  void checkEveryCut(sqlite3_int64 heapLimit, size_t cutsAtLeast);

  TempDir dir_;
  TempDir images_;
  CapturedStream out_;
  CapturedStream err_;
  Platform platform_;
  std::map<std::string, std::string> served_;
};

// Two runs: one into a new database (its tables, three feeds, a source whose
// first mirror breaks off), and one a day's schedule later with replace and
// keephours, which deletes and replaces events. `heapLimit` (bytes, 0 for
// none) presses SQLite's page cache, so that a transaction writes pages to
// the database before its commit, as the transaction of a large document
// does, with more points where it waits for storage.
void PowerCutTest::checkEveryCut(sqlite3_int64 heapLimit, size_t cutsAtLeast) {
  Storage files(images_.path());
  files.addFirstState(dir_.file("epg.db"));
  {
    CutVfs vfs(&files);
    const sqlite3_int64 limitBefore = sqlite3_soft_heap_limit64(heapLimit);
    serve(0);
    EXPECT_EQ(0, run(""));
    serve(10);
    EXPECT_EQ(0, run("<replace>yes</replace><keephours>1</keephours>"));
    sqlite3_soft_heap_limit64(limitBefore);
  }
  const std::string out = out_.text();
  ASSERT_EQ(std::string::npos, out.find("Feed not stored")) << out;
  ASSERT_NE(std::string::npos, out.find("mirror http://cut.test/week.xml not used")) << out;

  std::vector<std::string> states;
  for (const std::string& state : files.states()) states.push_back(contentOf(state));
  // The tables, then each feed and the source, in each of the two runs; a
  // rollback of the broken mirror leaves the state before it once more.
  ASSERT_GE(states.size(), 11u);
  EXPECT_NE(states.front(), states.back());
  // Cuts that have something to lose: the runs wait for storage that often.
  EXPECT_GE(files.cutsWithHeldWrites(), cutsAtLeast);

  for (const CutImage& image : files.images()) {
    const std::string content = contentOf(image.dir + "/epg.db");
    EXPECT_EQ(0u, content.rfind("ok|\n", 0)) << image.label << "\n" << content.substr(0, 300);
    const bool last = content == states[image.lastCommitted];
    const bool next = image.lastCommitted + 1 < states.size() &&
                      content == states[image.lastCommitted + 1];
    EXPECT_TRUE(last || next) << image.label << ": the image holds neither the state committed "
                              << "before the cut nor the one being committed\n"
                              << content.substr(0, 300);
  }
}

TEST_F(PowerCutTest, EveryCutLeavesASoundDatabaseOfWholeFeeds) { checkEveryCut(0, 25); }

class PowerCutSlow : public PowerCutTest {};

TEST_F(PowerCutSlow, EveryCutAlsoWhenPagesGoToTheDatabaseBeforeTheCommit) {
  checkEveryCut(100 * 1024, 60);
}

}  // namespace
