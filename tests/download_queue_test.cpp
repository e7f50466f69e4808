#include "guide/download_queue.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "guide/page_download.h"
#include "test_support.h"

namespace {

// What the site makes of one attempt at a page: how long wget takes, how it
// ends, and the page it leaves (null: none).
struct Answer {
  long long milliseconds;
  ChildResult result;
  const char* page;
};

// wget children on a clock of the test's own: each ends when its answer's
// time has passed on that clock, leaving its page then. The same site
// answers downloads made ahead (startProgram) and those made one after
// another (runProgram), so that both ways can be compared.
class FakeChildren {
 public:
  // The answer to attempt `attempt` (1 or 2) at `address`.
  std::function<Answer(const std::string& address, int attempt)> answer;

  struct Started {
    std::string address;
    long long at;  // on the test's clock
  };
  std::vector<Started> started;  // every attempt, in the order started
  std::vector<pid_t> killed;
  int mostAtOnce = 0;
  long long now = 0;
  long long freeBytes = 1LL << 40;  // what the page file's file system has free

  void install(Platform* platform) {
    platform->steadyMilliseconds = [this] { return now; };
    platform->freeBytes = [this](const std::string&) { return freeBytes; };
    platform->sleepSeconds = [this](unsigned seconds) { now += 1000LL * seconds; };
    platform->startProgram = [this](const std::vector<std::string>& argv) { return start(argv); };
    platform->waitForProgram = [this](int milliseconds, ChildResult* result, std::string* errors) {
      return wait(milliseconds, result, errors);
    };
    platform->killProgram = [this](pid_t child) {
      killed.push_back(child);
      for (Child& each : running_) {
        if (each.pid == child) {
          each.endsAt = now;
          each.answer = {0, ChildResult::signalled(SIGKILL), nullptr};
        }
      }
    };
    platform->runProgram = [this](const std::vector<std::string>& argv, unsigned timeoutSeconds,
                                  std::string* errors) {
      const pid_t pid = start(argv);
      Child child = running_.back();
      running_.pop_back();
      if (child.answer.milliseconds > 1000LL * timeoutSeconds) {
        now += 1000LL * timeoutSeconds;
        return ChildResult::timedOut();
      }
      now += child.answer.milliseconds;
      ChildResult result;
      end(child, &result, errors);
      (void)pid;
      return result;
    };
  }

  int runningNow() const { return static_cast<int>(running_.size()); }

 private:
  struct Child {
    pid_t pid;
    std::string file;
    std::string address;
    long long endsAt;
    Answer answer;
  };

  pid_t start(const std::vector<std::string>& argv) {
    // wget -q -O FILE -- ADDRESS
    Child child;
    child.pid = nextPid_++;
    child.file = argv[3];
    child.address = argv[5];
    const int attempt = ++attempts_[child.address];
    child.answer = answer(child.address, attempt);
    child.endsAt = now + child.answer.milliseconds;
    started.push_back({child.address, now});
    running_.push_back(child);
    mostAtOnce = std::max(mostAtOnce, runningNow());
    return child.pid;
  }

  void end(const Child& child, ChildResult* result, std::string* errors) {
    if (child.answer.page != nullptr) writeFile(child.file, child.answer.page);
    *result = child.answer.result;
    if (errors != nullptr) errors->clear();
  }

  pid_t wait(int milliseconds, ChildResult* result, std::string* errors) {
    auto first = std::min_element(running_.begin(), running_.end(),
                                  [](const Child& a, const Child& b) { return a.endsAt < b.endsAt; });
    if (first == running_.end() || first->endsAt > now + milliseconds) {
      now += milliseconds;
      return 0;
    }
    now = std::max(now, first->endsAt);
    const Child child = *first;
    running_.erase(first);
    end(child, result, errors);
    return child.pid;
  }

  std::vector<Child> running_;
  std::map<std::string, int> attempts_;
  pid_t nextPid_ = 1000;
};

// The files in a directory, "." and ".." left out; -1 when it is not there.
int filesIn(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return -1;
  int count = 0;
  while (struct dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") ++count;
  }
  closedir(dir);
  return count;
}

// The private directories that the queue made beside the page file.
std::vector<std::string> workDirectories(const TempDir& dir) {
  std::vector<std::string> found;
  DIR* listing = opendir(dir.path().c_str());
  while (struct dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.compare(0, 7, "orvane.") == 0 && name != "orvane.lock") found.push_back(dir.file(name));
  }
  closedir(listing);
  return found;
}

// Addresses whose last path part says what the site does: "ok" a page
// after 150 ms, "slow" after 900 ms, "404" an error page, "none" nothing at
// all (a reset), "second" nothing at the first attempt and a page at the
// second, "hang" never an answer.
Answer siteAnswer(const std::string& address, int attempt) {
  const std::string kind = address.substr(address.rfind('/') + 1);
  if (kind == "ok") return {150, ChildResult::exited(0), "<html>ok</html>"};
  if (kind == "slow") return {900, ChildResult::exited(0), "<html>slow</html>"};
  if (kind == "404") return {50, ChildResult::exited(8), "<html>Not found</html>"};
  if (kind == "none") return {30, ChildResult::exited(4), nullptr};
  if (kind == "second") {
    return attempt == 1 ? Answer{40, ChildResult::exited(4), nullptr}
                        : Answer{150, ChildResult::exited(0), "<html>second</html>"};
  }
  return {10LL * 60 * 60 * 1000, ChildResult::exited(0), "<html>late</html>"};  // "hang"
}

// A queue's world: the fixed files in a temporary directory, the site of
// siteAnswer and its children on the test's clock.
struct QueueWorld {
  QueueWorld() : platform(testPlatform(dir, out.stream(), err.stream())) {
    children.answer = siteAnswer;
    children.install(&platform);
  }
  TempDir dir;
  CapturedStream out;
  CapturedStream err;
  Platform platform;
  FakeChildren children;
};

// What the run sees of one download it takes.
struct Taken {
  bool downloaded;
  std::string failure;
  std::string page;  // the destination's bytes, "(none)" when there is none
};

bool operator==(const Taken& a, const Taken& b) {
  return a.downloaded == b.downloaded && a.failure == b.failure && a.page == b.page;
}

struct QueueRun {
  std::vector<Taken> taken;
  std::string output;
  int mostAtOnce = 0;
  int mostFilesWaiting = 0;
  long long milliseconds = 0;
  std::vector<FakeChildren::Started> started;
};

// Adds every address, then takes them in order, as a run does, each after
// `workMilliseconds` of the run's own work on the one before.
QueueRun runQueue(const std::vector<std::string>& addresses, int downloads, int debugLevel,
                  long long workMilliseconds = 0, long long freeBytes = 1LL << 40) {
  QueueWorld world;
  world.children.freeBytes = freeBytes;
  const Platform& platform = world.platform;
  FakeChildren& children = world.children;
  const TempDir& dir = world.dir;
  QueueRun run;
  {
    DownloadQueue queue(platform, downloads);
    for (const std::string& address : addresses) queue.add(address);
    for (size_t number = 0; number < addresses.size(); ++number) {
      Taken taken;
      taken.downloaded =
          queue.take(number, platform.paths.pageFilePath, debugLevel, &taken.failure);
      taken.page = fileExists(platform.paths.pageFilePath) ? readFile(platform.paths.pageFilePath)
                                                          : "(none)";
      run.taken.push_back(taken);
      for (const std::string& work : workDirectories(dir)) {
        run.mostFilesWaiting = std::max(run.mostFilesWaiting, filesIn(work));
      }
      children.now += workMilliseconds;
    }
  }
  // The queue leaves nothing behind it.
  EXPECT_TRUE(workDirectories(dir).empty());
  EXPECT_EQ(0, children.runningNow());
  run.output = world.out.text();
  run.mostAtOnce = children.mostAtOnce;
  run.milliseconds = children.now;
  run.started = children.started;
  return run;
}

const std::vector<std::string> kMixedSite = {
    "http://tv.test/1/ok",   "http://tv.test/2/404",  "http://tv.test/3/second",
    "http://tv.test/4/slow", "http://tv.test/5/none", "http://tv.test/6/ok",
    "http://tv.test/7/ok",   "http://tv.test/8/slow", "http://tv.test/9/second",
    "http://tv.test/10/ok",  "http://tv.test/11/ok",  "http://tv.test/12/404",
};

// Whatever N, the run sees each download as downloadPage gives it: the
// same lines in the same order, the same pages, outcomes and reasons. Only
// the time differs, and N = 1 makes them one after another.
TEST(DownloadQueue, SameAsOneAfterAnotherForAnyN) {
  for (int debugLevel : {0, 1}) {
    const QueueRun one = runQueue(kMixedSite, 1, debugLevel);
    EXPECT_EQ(1, one.mostAtOnce);
    for (int downloads : {2, 4, 16}) {
      const QueueRun ahead = runQueue(kMixedSite, downloads, debugLevel);
      EXPECT_EQ(one.output, ahead.output) << downloads << " at debug " << debugLevel;
      ASSERT_EQ(one.taken.size(), ahead.taken.size());
      for (size_t i = 0; i < one.taken.size(); ++i) {
        EXPECT_TRUE(one.taken[i] == ahead.taken[i])
            << kMixedSite[i] << " with " << downloads << ": " << ahead.taken[i].failure << " / "
            << ahead.taken[i].page;
      }
      EXPECT_LT(ahead.milliseconds, one.milliseconds) << downloads;
    }
  }
  // The lines themselves, as downloadPage prints them.
  const QueueRun lines = runQueue({"http://tv.test/a/second", "http://tv.test/b/none"}, 4, 1);
  EXPECT_EQ(
      "Webpage: http://tv.test/a/second\n"
      "Download failed: wget exit status 4: network failure: no such host, no connection, or no "
      "TLS handshake\n"
      "Try one more time...\n"
      "Webpage: http://tv.test/b/none\n"
      "Download failed: wget exit status 4: network failure: no such host, no connection, or no "
      "TLS handshake\n"
      "Try one more time...\n"
      "Download failed: wget exit status 4: network failure: no such host, no connection, or no "
      "TLS handshake\n",
      lines.output);
}

// A site is never asked for more than N pages at once, and at most N pages
// wait for the run, also when the run is slower than the site; N children
// run whenever there is that much to fetch.
TEST(DownloadQueue, NeverMoreThanNAtOnce) {
  std::vector<std::string> many;
  for (int i = 0; i < 40; ++i) many.push_back("http://tv.test/" + std::to_string(i) + "/ok");
  for (int downloads : {1, 2, 3, 4, 8}) {
    for (long long work : {0LL, 20LL, 1000LL}) {
      const QueueRun run = runQueue(many, downloads, 0, work);
      EXPECT_EQ(downloads, run.mostAtOnce) << downloads << " with work " << work;
      EXPECT_LE(run.mostFilesWaiting, downloads) << downloads << " with work " << work;
    }
  }
  // Forty pages of 150 ms, four at a time: ten rounds, not forty.
  EXPECT_EQ(1500, runQueue(many, 4, 0).milliseconds);
}

// Pages are fetched ahead only while the page file's file system has room
// for several of the largest pages besides the run's own files: on a nearly
// full /tmp, or one whose room cannot be told, the run fetches one page at a
// time, exactly as N = 1 does, so that a page fetched early never takes the
// room of the run's listing.
TEST(DownloadQueue, NearlyFullTmpFetchesOneAtATime) {
  const long long mb = 1024 * 1024;
  const QueueRun one = runQueue(kMixedSite, 1, 1);
  struct Case {
    long long freeBytes;
    int mostAtOnce;
  } cases[] = {
      {-1, 1},        // cannot be told
      {0, 1},         // full
      {5 * mb, 1},    // less than the room of the run's files and one page
      {8 * mb, 2},    // room for one page ahead of the one the run waits for
      {100 * mb, 4},  // ample
  };
  for (const Case& c : cases) {
    const QueueRun run = runQueue(kMixedSite, 4, 1, 0, c.freeBytes);
    EXPECT_EQ(c.mostAtOnce, run.mostAtOnce) << c.freeBytes;
    EXPECT_EQ(one.output, run.output) << c.freeBytes;
    ASSERT_EQ(one.taken.size(), run.taken.size());
    for (size_t i = 0; i < one.taken.size(); ++i) {
      EXPECT_TRUE(one.taken[i] == run.taken[i]) << kMixedSite[i] << " with " << c.freeBytes;
    }
    if (c.mostAtOnce == 1) {
      EXPECT_EQ(one.milliseconds, run.milliseconds) << c.freeBytes;
    }
  }
}

// A first attempt that left no page is tried again at least 2 s after it
// ended, and the downloads behind it go on meanwhile: N of them, as many
// as may be fetched ahead of the page the run waits for.
TEST(DownloadQueue, RetryLaterWithoutHoldingUpTheOthers) {
  const std::vector<std::string> site = {"http://tv.test/1/second", "http://tv.test/2/ok",
                                         "http://tv.test/3/ok", "http://tv.test/4/ok",
                                         "http://tv.test/5/ok"};
  const QueueRun run = runQueue(site, 3, 0);
  ASSERT_EQ(6u, run.started.size());
  // The first attempt ends at 40 ms; its second attempt starts at 2040 ms
  // at the earliest, after three others have been fetched.
  long long retryAt = -1;
  for (size_t i = 1; i < run.started.size(); ++i) {
    if (run.started[i].address == site[0]) retryAt = run.started[i].at;
  }
  EXPECT_GE(retryAt, 2040);
  for (size_t i = 1; i < site.size(); ++i) {
    long long startedAt = -1;
    for (const FakeChildren::Started& s : run.started) {
      if (s.address == site[i]) startedAt = s.at;
    }
    if (i <= 3) {
      EXPECT_LT(startedAt, 200) << site[i];
    } else {
      EXPECT_GE(startedAt, 2040) << site[i];
    }
  }
  EXPECT_EQ("<html>second</html>", run.taken[0].page);
  EXPECT_TRUE(run.taken[0].downloaded);
}

// wget that neither ends nor sends is stopped at the attempt's limit, and
// the day reads as downloadPage reads it.
TEST(DownloadQueue, ChildPastItsLimitIsStopped) {
  const QueueRun one = runQueue({"http://tv.test/1/hang", "http://tv.test/2/ok"}, 1, 1);
  const QueueRun ahead = runQueue({"http://tv.test/1/hang", "http://tv.test/2/ok"}, 4, 1);
  EXPECT_EQ(one.output, ahead.output);
  EXPECT_NE(std::string::npos,
            ahead.output.find("Download failed: no complete page within 60 s: wget was stopped\n"))
      << ahead.output;
  EXPECT_FALSE(ahead.taken[0].downloaded);
  EXPECT_TRUE(ahead.taken[1].downloaded);
  // Two attempts of the limit each, and the 2 s between them.
  EXPECT_GE(ahead.milliseconds, 122000);
  EXPECT_LT(ahead.milliseconds, 123000);
}

// A run that ends early ends every child, waits for each, and removes the
// pages that were waiting and the private directory.
TEST(DownloadQueue, EndedEarlyLeavesNothing) {
  struct Case {
    const char* label;
    bool stop;  // stopped from within a take, else cancelled between takes
    size_t taken;
  } cases[] = {
      {"cancelled before any take", false, 0},
      {"cancelled after two takes", false, 2},
      {"stopped while waiting", true, 1},
  };
  for (const Case& c : cases) {
    QueueWorld world;
    const Platform& platform = world.platform;
    FakeChildren& children = world.children;
    DownloadQueue queue(platform, 3);
    const char* kinds[] = {"ok", "slow", "hang", "ok", "hang", "ok"};
    for (const char* kind : kinds) queue.add(std::string("http://tv.test/x/") + kind);
    for (size_t i = 0; i < c.taken; ++i) {
      EXPECT_TRUE(queue.take(i, platform.paths.pageFilePath, 0)) << c.label;
    }
    queue.poll();
    children.now += 1000;  // the slow page has arrived and waits
    queue.poll();
    if (c.stop) {
      queue.stopRequested = [&children] { return children.now > 5000; };
      std::string failure;
      EXPECT_FALSE(queue.take(2, platform.paths.pageFilePath, 0, &failure)) << c.label;
      EXPECT_EQ("the run was stopped", failure) << c.label;
      EXPECT_FALSE(queue.take(3, platform.paths.pageFilePath, 0)) << c.label;
    } else {
      EXPECT_EQ(1u, workDirectories(world.dir).size()) << c.label;
      queue.cancel();
    }
    EXPECT_EQ(0, children.runningNow()) << c.label;
    EXPECT_FALSE(children.killed.empty()) << c.label;
    EXPECT_TRUE(workDirectories(world.dir).empty()) << c.label;
  }
}

// A download the run will not take after all gives its place to the next.
TEST(DownloadQueue, DroppedDownloadGivesItsPlace) {
  QueueWorld world;
  const Platform& platform = world.platform;
  FakeChildren& children = world.children;
  DownloadQueue queue(platform, 2);
  queue.add("http://tv.test/1/hang");
  queue.add("http://tv.test/2/hang");
  queue.add("http://tv.test/3/ok");
  queue.poll();
  EXPECT_EQ(2, children.runningNow());
  queue.drop(0);
  queue.drop(1);
  EXPECT_EQ(2u, children.killed.size());
  EXPECT_TRUE(queue.take(2, platform.paths.pageFilePath, 0));
  EXPECT_EQ("<html>ok</html>", readFile(platform.paths.pageFilePath));
  std::string failure;
  EXPECT_FALSE(queue.take(0, platform.paths.pageFilePath, 0, &failure));
  EXPECT_EQ("no such download", failure);
  EXPECT_FALSE(queue.take(7, platform.paths.pageFilePath, 0, &failure));
}

// A download added late (another mirror of a document) that the run waits
// for starts although N pages made ahead wait already.
TEST(DownloadQueue, WantedDownloadStartsPastTheWaitingPages) {
  QueueWorld world;
  const Platform& platform = world.platform;
  FakeChildren& children = world.children;
  DownloadQueue queue(platform, 2);
  queue.add("http://tv.test/1/ok");
  queue.add("http://tv.test/2/ok");
  queue.poll();
  children.now += 1000;
  queue.poll();
  const size_t mirror = queue.add("http://tv.test/mirror/ok");
  EXPECT_TRUE(queue.take(mirror, platform.paths.pageFilePath, 0));
  EXPECT_TRUE(queue.take(0, platform.paths.pageFilePath, 0));
  EXPECT_TRUE(queue.take(1, platform.paths.pageFilePath, 0));
  EXPECT_EQ(3u, children.started.size());
}

// The run fetches by address in the order it said it would: each address
// is taken from the queue; one it passes over is dropped, one it did not
// announce (or fetches a second time) is downloaded then.
TEST(DownloadQueue, FetchByAddress) {
  for (int downloads : {1, 3}) {
    QueueWorld world;
    const Platform& platform = world.platform;
    FakeChildren& children = world.children;
    DownloadQueue queue(platform, downloads);
    for (const char* kind : {"a/ok", "b/hang", "c/ok", "d/ok"}) {
      queue.add(std::string("http://tv.test/") + kind);
    }
    EXPECT_TRUE(queue.fetch("http://tv.test/a/ok", platform.paths.pageFilePath, 0));
    // b is passed over: never taken, its child ended.
    EXPECT_TRUE(queue.fetch("http://tv.test/c/ok", platform.paths.pageFilePath, 0));
    EXPECT_TRUE(queue.fetch("http://tv.test/e/ok", platform.paths.pageFilePath, 0));
    EXPECT_TRUE(queue.fetch("http://tv.test/a/ok", platform.paths.pageFilePath, 0));
    EXPECT_TRUE(queue.fetch("http://tv.test/d/ok", platform.paths.pageFilePath, 0));
    EXPECT_EQ("<html>ok</html>", readFile(platform.paths.pageFilePath));
    EXPECT_EQ(0, children.runningNow()) << downloads;
    std::vector<std::string> started;
    for (const FakeChildren::Started& s : children.started) started.push_back(s.address);
    // Made one after another, only what the run fetched is asked for.
    const std::vector<std::string> expected =
        downloads == 1 ? std::vector<std::string>{"http://tv.test/a/ok", "http://tv.test/c/ok",
                                                  "http://tv.test/e/ok", "http://tv.test/a/ok",
                                                  "http://tv.test/d/ok"}
                       : std::vector<std::string>{"http://tv.test/a/ok", "http://tv.test/b/hang",
                                                  "http://tv.test/c/ok", "http://tv.test/d/ok",
                                                  "http://tv.test/e/ok", "http://tv.test/a/ok"};
    EXPECT_EQ(expected, started) << downloads;
  }
}

TEST(ReadDownloadCount, Texts) {
  struct Case {
    const char* text;
    bool read;
    int count;
  } cases[] = {
      {"1", true, 1},   {"4", true, 4},     {" 16\n", true, 16}, {"0", false, 0},
      {"17", false, 0}, {"-2", false, 0},   {"", false, 0},      {"four", false, 0},
      {"4x", false, 0}, {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    int count = -1;
    EXPECT_EQ(c.read, readDownloadCount(c.text, &count)) << c.text;
    EXPECT_EQ(c.read ? c.count : -1, count) << c.text;
  }
}

}  // namespace
