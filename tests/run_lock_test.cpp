#include "base/run_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "test_support.h"

namespace {

// The lock file as a run leaves it: a regular file of one name, the run
// user's own, empty, that no one else may open.
void expectOwnLockFile(const std::string& path, const std::string& label) {
  struct stat status;
  ASSERT_EQ(0, lstat(path.c_str(), &status)) << label;
  EXPECT_TRUE(S_ISREG(status.st_mode)) << label;
  EXPECT_EQ(1u, status.st_nlink) << label;
  EXPECT_EQ(geteuid(), status.st_uid) << label;
  EXPECT_EQ(0600u, status.st_mode & 07777) << label;
  EXPECT_EQ(0, status.st_size) << label;
}

// Whatever is found at the path: the lock is taken on a file of the run's
// own, nothing that something planted there leads to is written or
// removed, and a path that can hold no file is reported.
TEST(RunLock, TakesItsOwnFileWhateverIsFoundAtThePath) {
  struct Case {
    const char* label;
    std::function<void(const TempDir& dir, const std::string& path)> plant;
    RunLockTake take;
    const char* problem;
  } cases[] = {
      {"nothing", [](const TempDir&, const std::string&) {}, RunLockTake::kTaken, ""},
      {"the file a killed run left",
       [](const TempDir&, const std::string& path) { writeFile(path, ""); }, RunLockTake::kTaken,
       ""},
      {"a symbolic link",
       [](const TempDir& dir, const std::string& path) {
         ASSERT_EQ(0, symlink(dir.file("victim").c_str(), path.c_str()));
       },
       RunLockTake::kTaken, ""},
      {"a dangling symbolic link",
       [](const TempDir& dir, const std::string& path) {
         ASSERT_EQ(0, symlink(dir.file("nowhere").c_str(), path.c_str()));
       },
       RunLockTake::kTaken, ""},
      {"a second name of another file",
       [](const TempDir& dir, const std::string& path) {
         ASSERT_EQ(0, link(dir.file("victim").c_str(), path.c_str()));
       },
       RunLockTake::kTaken, ""},
      {"a pipe",
       [](const TempDir&, const std::string& path) { ASSERT_EQ(0, mkfifo(path.c_str(), 0666)); },
       RunLockTake::kTaken, ""},
      {"a directory",
       [](const TempDir&, const std::string& path) { ASSERT_EQ(0, mkdir(path.c_str(), 0700)); },
       RunLockTake::kUnusable, "Is a directory"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writeFile(dir.file("victim"), "precious\n");
    const std::string path = dir.file("orvane.lock");
    c.plant(dir, path);
    RunLock lock;
    pid_t holder = -1;
    std::string problem;
    EXPECT_EQ(c.take, lock.take(path, &holder, &problem)) << c.label << ": " << problem;
    EXPECT_EQ(c.problem, problem) << c.label;
    EXPECT_EQ(0, holder) << c.label;
    EXPECT_EQ("precious\n", readFile(dir.file("victim"))) << c.label;
    EXPECT_FALSE(fileExists(dir.file("nowhere"))) << c.label;
    if (c.take == RunLockTake::kTaken) {
      expectOwnLockFile(path, c.label);
      // Taken for real: another process cannot have it now.
      LockHoldingProcess other(path);
      EXPECT_FALSE(other.holds()) << c.label;
    }
  }
}

TEST(RunLock, NoDirectoryNoLock) {
  TempDir dir;
  RunLock lock;
  pid_t holder = -1;
  std::string problem;
  EXPECT_EQ(RunLockTake::kUnusable, lock.take(dir.file("missing/orvane.lock"), &holder, &problem));
  EXPECT_EQ("No such file or directory", problem);
}

// Another run's lock keeps this one out and names that run; the lock dies
// with its holder, however it ends, and a released lock is free at once.
TEST(RunLock, HeldByAnotherRunUntilItEnds) {
  TempDir dir;
  const std::string path = dir.file("orvane.lock");
  LockHoldingProcess first(path);
  ASSERT_TRUE(first.holds());
  RunLock lock;
  pid_t holder = 0;
  std::string problem;
  EXPECT_EQ(RunLockTake::kHeld, lock.take(path, &holder, &problem));
  EXPECT_EQ(first.pid(), holder);
  first.kill();  // SIGKILL: no chance to release anything itself
  EXPECT_EQ(RunLockTake::kTaken, lock.take(path, &holder, &problem)) << problem;

  lock.release();
  LockHoldingProcess next(path);
  EXPECT_TRUE(next.holds());
}

// Another user's file at the path (only root can make one here): a lock
// held on it is honoured as a run in progress, since it may be that user's
// run; without one it is replaced by a file of the run's own.
TEST(RunLock, AnotherUsersFileIsReplacedUnlessHeld) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  const uid_t nobody = 65534;
  TempDir dir;
  const std::string path = dir.file("orvane.lock");
  {
    LockHoldingProcess other(path);
    ASSERT_TRUE(other.holds());
    ASSERT_EQ(0, chown(path.c_str(), nobody, nobody));
    RunLock lock;
    pid_t holder = 0;
    std::string problem;
    EXPECT_EQ(RunLockTake::kHeld, lock.take(path, &holder, &problem)) << problem;
    EXPECT_EQ(other.pid(), holder);
  }
  RunLock lock;
  pid_t holder = 0;
  std::string problem;
  EXPECT_EQ(RunLockTake::kTaken, lock.take(path, &holder, &problem)) << problem;
  expectOwnLockFile(path, "after another user's file");
}

}  // namespace
