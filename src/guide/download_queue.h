// The downloads of a run, made ahead of the run's use of them: up to N wget
// children at once, each writing its own file in a private directory of the
// run, while the run scrapes and stores the pages already there. The run
// takes each download where it reaches it and sees exactly what
// downloadPage gives: the same lines, the same page, the same outcome, so
// that only the time a run takes depends on N.
//
// No threads: the children run beside the run and are looked after whenever
// the run calls into the queue (take, poll). A site is never asked for more
// than N pages at once, and at most N files are being written or wait for
// the run besides the one the run waits for. A page is fetched ahead only
// while the page file's file system has ample room for it; on a nearly full
// one the run fetches one page at a time.
#ifndef ORVANE_GUIDE_DOWNLOAD_QUEUE_H_
#define ORVANE_GUIDE_DOWNLOAD_QUEUE_H_

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/platform.h"

// How many downloads a run makes at once unless <downloads> says otherwise,
// and the most it may say: enough to wait on the network rather than on a
// slow site, few enough to stay polite to one site and to the box's /tmp.
constexpr int kDefaultDownloads = 4;
constexpr int kMostDownloads = 16;

// Reads a <downloads> text: a whole number from 1 to kMostDownloads, blanks
// around it allowed. Returns true with *count set; false, *count untouched,
// for any other text.
bool readDownloadCount(const std::string& text, int* count);

class DownloadQueue {
 public:
  // `downloads` is N, at least 1 (a smaller number counts as 1). With 1, or
  // on a platform without startProgram, the queue makes no download ahead:
  // take() makes each one then, with downloadPage, one after another.
  // The private directory is made beside platform.paths.pageFilePath, named
  // "orvane." and six characters, at the first download made ahead.
  DownloadQueue(const Platform& platform, int downloads);
  // Ends the run's downloads: see cancel().
  ~DownloadQueue();
  DownloadQueue(const DownloadQueue&) = delete;
  DownloadQueue& operator=(const DownloadQueue&) = delete;

  // Appends a download of pageAddress to the run's order. Returns its
  // number: 0 for the first added, then 1, 2, ...
  size_t add(const std::string& pageAddress);

  // The run reaches download `number`: waits until it is done (starting it
  // first if it has not started), then prints its lines as downloadPage
  // does ("Webpage: ", each "Download failed: ", "Try one more time...") and
  // puts its page, if any, at `destination` (removed first). Returns what
  // downloadPage returns, *failure as it gives it. Each number is taken
  // once; a number never added, or one taken or dropped before, returns
  // false with the reason "no such download".
  bool take(size_t number, const std::string& destination, int debugLevel,
            std::string* failure = nullptr);

  // The run reaches a download of pageAddress: takes the first download of
  // that address added and not yet taken, as take() does; downloads added
  // before it and not taken are dropped, as the run has passed them. When
  // there is none (an address the run did not say it would fetch, or
  // fetches once more), one is added and taken. Returns what take()
  // returns.
  bool fetch(const std::string& pageAddress, const std::string& destination, int debugLevel,
             std::string* failure = nullptr);

  // The run will not take download `number` after all: a running child of
  // it is ended and its file removed, and its place goes to the next.
  void drop(size_t number);

  // Starts what may start and hands back what has ended, without waiting:
  // for a run that is busy a long time between two takes.
  void poll();

  // Ends every child (SIGKILL), waits until each has ended, and removes
  // every file and the private directory: for a run that ends early. Takes
  // nothing more afterwards. The destructor calls it.
  void cancel();

  // Called while take() waits; when it returns true, take() stops waiting:
  // the queue is cancelled and take() returns false with the reason "the
  // run was stopped". Null (the default): nothing stops a wait.
  std::function<bool()> stopRequested;

  // How many children have been running at once at most, for tests and the
  // bench's report.
  int mostRunning() const { return mostRunning_; }

 private:
  enum class State {
    kWaiting,   // not started yet
    kRunning,   // an attempt's child is running
    kRetryDue,  // the first attempt failed; the second starts at retryAt
    kDone,      // its last attempt has ended; the file (if any) waits
    kTaken,     // handed to the run, or dropped
  };
  struct Download {
    std::string address;
    State state = State::kWaiting;
    int attempts = 0;          // attempts started
    pid_t child = 0;           // the running attempt's child
    long long deadline = 0;    // when the running attempt is stopped
    bool killedAtLimit = false;
    long long retryAt = 0;     // when the second attempt may start
    std::vector<std::string> failedAttempts;  // the reason of each failed attempt
    bool succeeded = false;    // the last attempt's wget succeeded and left a page
    std::string file;          // where its page is written in the private directory
  };

  // A platform that cannot start children beside the run (no startProgram)
  // has each download made when the run reaches it, whatever N.
  bool ahead() const { return downloads_ > 1 && platform_.startProgram != nullptr; }
  // Moves a download to `state`, keeping the counts below.
  void setState(Download* download, State state);
  // Starts downloads, first or second attempts, in the run's order while
  // fewer than N children run: the download the run waits for (`wanted`, or
  // kNone) always, others while fewer than N files are being written or wait
  // for the run.
  void startWhatMay(size_t wanted);
  // Whether the page file's file system has room for one more page fetched
  // ahead of the one the run waits for.
  bool roomAhead() const;
  void startAttempt(size_t number);
  // One attempt of `number` ended with `result` and its standard error.
  void attemptEnded(size_t number, const ChildResult& result, const std::string& errors);
  // What an attempt came to: done, or its second attempt due.
  void settle(size_t number, bool succeeded, const std::string& reason, bool arrived);
  // Stops the children past their time limit.
  void stopLateChildren();
  // Waits for children up to `milliseconds` and hands back what ended.
  void waitForChildren(int milliseconds);
  // Milliseconds until the next deadline or due retry, capped at `most`.
  int nextWait(int most) const;
  // Makes the private directory at the first download made ahead. Returns
  // false with *reason when it cannot be made.
  bool makeDirectory(std::string* reason);

  const Platform& platform_;
  int downloads_;
  std::vector<Download> queue_;
  std::map<pid_t, size_t> children_;  // each running child's download
  size_t firstOpen_ = 0;   // every download before it is taken
  int running_ = 0;        // downloads whose child runs
  int retrying_ = 0;       // downloads waiting for their second attempt
  int holding_ = 0;        // downloads holding a file: running, or done and not taken
  std::string directory_;  // "" until made
  int mostRunning_ = 0;
};

#endif  // ORVANE_GUIDE_DOWNLOAD_QUEUE_H_
