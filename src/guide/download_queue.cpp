#include "guide/download_queue.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/private_file.h"
#include "guide/download_failure.h"
#include "guide/page_download.h"

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// How long one look at the children waits at most when nothing else is
// due, and at most while the run may be stopped: a stop that arrives just
// before a wait is seen this late.
constexpr int kLongestWait = 60000;
constexpr int kStoppableWait = 200;

// The room one page may take: above the largest guide pages seen (about
// 1.2 MB), as a page is written whole before anyone can tell its size. A
// download starts ahead only while the file system of the page file has
// this much free for each page being written or waiting, the one to start,
// and the run's own day page and listing. Below that, on a nearly full
// /tmp (on the boxes it is RAM), a page fetched early would take the room
// the run's listing needs and another day would fail than with one
// download at a time; so the run then fetches one at a time and fails the
// same days as N = 1 does.
constexpr long long kPageRoomBytes = 2LL * 1024 * 1024;
constexpr int kRunFiles = 2;

}  // namespace

bool readDownloadCount(const std::string& text, int* count) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  size_t end = text.find_last_not_of(" \t\r\n");
  if (begin == std::string::npos) return false;
  long value = 0;
  for (size_t i = begin; i <= end; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
    if (value > kMostDownloads) return false;
  }
  if (value < 1) return false;
  *count = static_cast<int>(value);
  return true;
}

DownloadQueue::DownloadQueue(const Platform& platform, int downloads)
    : platform_(platform), downloads_(downloads < 1 ? 1 : downloads) {}

DownloadQueue::~DownloadQueue() { cancel(); }

size_t DownloadQueue::add(const std::string& pageAddress) {
  Download download;
  download.address = pageAddress;
  queue_.push_back(download);
  return queue_.size() - 1;
}

void DownloadQueue::setState(Download* download, State state) {
  // A download holds a file from its child's start until the run takes it;
  // one waiting for its second attempt holds none.
  const auto holdsAFile = [](State s) { return s == State::kRunning || s == State::kDone; };
  if (download->state == State::kRunning) --running_;
  if (download->state == State::kRetryDue) --retrying_;
  if (holdsAFile(download->state)) --holding_;
  download->state = state;
  if (state == State::kRunning) {
    ++running_;
    if (running_ > mostRunning_) mostRunning_ = running_;
  }
  if (state == State::kRetryDue) ++retrying_;
  if (holdsAFile(state)) ++holding_;
}

bool DownloadQueue::makeDirectory(std::string* reason) {
  if (!directory_.empty()) return true;
  const std::string base = directoryOf(platform_.paths.pageFilePath);
  std::string directory = base + "/orvane.XXXXXX";
  if (mkdtemp(&directory[0]) == nullptr) {
    *reason = "cannot make a download directory in " + base + ": " + strerror(errno);
    return false;
  }
  directory_ = directory;
  return true;
}

void DownloadQueue::startAttempt(size_t number) {
  Download& download = queue_[number];
  ++download.attempts;
  std::string reason;
  if (!makeDirectory(&reason)) {
    settle(number, false, reason, false);
    return;
  }
  // Each download has a file of its own in the private directory, which no
  // one else may enter: nothing can be planted where wget writes.
  download.file = directory_ + "/" + std::to_string(number);
  remove(download.file.c_str());
  const pid_t child = platform_.startProgram(wgetCommand(download.file, download.address));
  if (child <= 0) {
    attemptEnded(number, ChildResult::notStarted(), std::string());
    return;
  }
  download.child = child;
  download.deadline = platform_.steadyMilliseconds() + 1000LL * kDownloadAttemptSeconds;
  download.killedAtLimit = false;
  children_[child] = number;
  setState(&download, State::kRunning);
}

void DownloadQueue::attemptEnded(size_t number, const ChildResult& ended,
                                 const std::string& errors) {
  Download& download = queue_[number];
  // A child that exited just before the kill reached it ended by itself;
  // one that the kill ended was stopped at the limit.
  const ChildResult result = download.killedAtLimit && ended.ending != ChildResult::kExited
                                 ? ChildResult::timedOut()
                                 : ended;
  bool succeeded = result.succeeded();
  std::string reason;
  if (!succeeded) reason = describeWgetFailure(errors, result, kDownloadAttemptSeconds);
  const bool arrived = !download.file.empty() && pageFileReadable(download.file);
  if (succeeded && !arrived) {
    reason = "wget reported success but left no readable page";
    succeeded = false;
  }
  settle(number, succeeded, reason, arrived);
}

void DownloadQueue::settle(size_t number, bool succeeded, const std::string& reason,
                           bool arrived) {
  Download& download = queue_[number];
  download.child = 0;
  download.succeeded = succeeded;
  if (succeeded) {
    setState(&download, State::kDone);
    return;
  }
  download.failedAttempts.push_back(reason);
  // wget leaves a file also after an error answer or a reset; such a page
  // is the day's page, as downloadPage keeps it: only a download that left
  // none is tried again.
  if (arrived || download.attempts >= 2) {
    setState(&download, State::kDone);
    return;
  }
  download.retryAt = platform_.steadyMilliseconds() + 1000LL * kRetryPauseSeconds;
  setState(&download, State::kRetryDue);
}

void DownloadQueue::startWhatMay(size_t wanted) {
  while (running_ < downloads_) {
    while (firstOpen_ < queue_.size() && queue_[firstOpen_].state == State::kTaken) ++firstOpen_;
    const long long now = platform_.steadyMilliseconds();
    size_t next = kNone;
    // The earliest in the run's order goes first, a first attempt or a due
    // second one: the download the run waits for always, any other while
    // fewer than N files are being written or wait for the run.
    for (size_t number = firstOpen_; number < queue_.size(); ++number) {
      const Download& download = queue_[number];
      const bool startable = download.state == State::kWaiting ||
                             (download.state == State::kRetryDue && download.retryAt <= now);
      if (!startable) continue;
      if (number == wanted || (holding_ < downloads_ && roomAhead())) {
        next = number;
        break;
      }
      if (wanted == kNone || number > wanted) break;  // nothing later may start either
    }
    if (next == kNone) return;
    startAttempt(next);
  }
}

bool DownloadQueue::roomAhead() const {
  if (!platform_.freeBytes) return true;
  const long long free = platform_.freeBytes(directoryOf(platform_.paths.pageFilePath));
  return free >= kPageRoomBytes * (holding_ + 1 + kRunFiles);
}

void DownloadQueue::stopLateChildren() {
  const long long now = platform_.steadyMilliseconds();
  for (const auto& child : children_) {
    Download& download = queue_[child.second];
    if (!download.killedAtLimit && download.deadline <= now) {
      platform_.killProgram(child.first);
      download.killedAtLimit = true;
    }
  }
}

int DownloadQueue::nextWait(int most) const {
  const long long now = platform_.steadyMilliseconds();
  long long wait = most;
  for (const auto& child : children_) {
    const Download& download = queue_[child.second];
    if (!download.killedAtLimit && download.deadline - now < wait) wait = download.deadline - now;
  }
  // A retry not yet due; one that is due waits for a child or a file to
  // end, which the wait sees.
  if (retrying_ > 0) {
    for (size_t number = firstOpen_; number < queue_.size(); ++number) {
      const Download& download = queue_[number];
      if (download.state == State::kRetryDue && download.retryAt > now &&
          download.retryAt - now < wait) {
        wait = download.retryAt - now;
      }
    }
  }
  return wait < 0 ? 0 : static_cast<int>(wait);
}

void DownloadQueue::waitForChildren(int milliseconds) {
  ChildResult result;
  std::string errors;
  pid_t child = platform_.waitForProgram(milliseconds, &result, &errors);
  while (child > 0) {
    const auto ended = children_.find(child);
    if (ended != children_.end()) {
      const size_t number = ended->second;
      children_.erase(ended);
      attemptEnded(number, result, errors);
    }
    // Whatever else has ended meanwhile, without waiting.
    errors.clear();
    child = platform_.waitForProgram(0, &result, &errors);
  }
}

bool DownloadQueue::take(size_t number, const std::string& destination, int debugLevel,
                         std::string* failure) {
  if (number >= queue_.size() || queue_[number].state == State::kTaken) {
    if (failure != nullptr) *failure = "no such download";
    return false;
  }
  Download& download = queue_[number];
  if (!ahead()) {
    setState(&download, State::kTaken);
    return downloadPage(download.address, destination, debugLevel, platform_, failure);
  }
  // The run is done with the page there: its room goes to the download the
  // run waits for, as when downloads are made one after another.
  remove(destination.c_str());
  while (download.state != State::kDone) {
    if (stopRequested && stopRequested()) {
      cancel();
      if (failure != nullptr) *failure = "the run was stopped";
      return false;
    }
    startWhatMay(number);
    stopLateChildren();
    if (download.state == State::kDone) break;
    waitForChildren(nextWait(stopRequested ? kStoppableWait : kLongestWait));
  }

  // The lines downloadPage prints, in its order.
  FILE* out = platform_.out;
  printAddressLine(download.address, debugLevel, out);
  for (int attempt = 0; attempt < download.attempts; ++attempt) {
    if (attempt > 0) printRetryLine(out);
    if (static_cast<size_t>(attempt) < download.failedAttempts.size()) {
      printFailedAttempt(download.failedAttempts[attempt], debugLevel, out);
    }
  }
  bool succeeded = download.succeeded;
  std::string reason = download.failedAttempts.empty() ? std::string()
                                                       : download.failedAttempts.back();
  remove(destination.c_str());
  // Renamed, not copied: a link planted at the fixed path is replaced, not
  // followed.
  if (!download.file.empty() && access(download.file.c_str(), F_OK) == 0 &&
      rename(download.file.c_str(), destination.c_str()) != 0 && succeeded) {
    reason = "cannot put the page at " + destination + ": " + strerror(errno);
    printFailedAttempt(reason, debugLevel, out);
    succeeded = false;
  }
  if (!download.file.empty()) remove(download.file.c_str());
  setState(&download, State::kTaken);
  if (!succeeded && failure != nullptr) *failure = reason;
  // Its place goes to the next download at once, while the run works on
  // this page.
  startWhatMay(kNone);
  return succeeded;
}

bool DownloadQueue::fetch(const std::string& pageAddress, const std::string& destination,
                          int debugLevel, std::string* failure) {
  size_t number = firstOpen_;
  while (number < queue_.size() &&
         (queue_[number].state == State::kTaken || queue_[number].address != pageAddress)) {
    ++number;
  }
  if (number == queue_.size()) {
    number = add(pageAddress);
  } else {
    for (size_t passed = firstOpen_; passed < number; ++passed) drop(passed);
  }
  return take(number, destination, debugLevel, failure);
}

void DownloadQueue::drop(size_t number) {
  if (number >= queue_.size() || queue_[number].state == State::kTaken) return;
  Download& download = queue_[number];
  if (download.state == State::kRunning) {
    platform_.killProgram(download.child);
    // A killed child ends at once; wait until it is handed back.
    while (download.state == State::kRunning) waitForChildren(kStoppableWait);
  }
  if (!download.file.empty()) remove(download.file.c_str());
  setState(&download, State::kTaken);
  if (ahead()) startWhatMay(kNone);
}

void DownloadQueue::poll() {
  if (!ahead()) return;
  startWhatMay(kNone);
  stopLateChildren();
  waitForChildren(0);
  startWhatMay(kNone);
}

void DownloadQueue::cancel() {
  for (const auto& child : children_) platform_.killProgram(child.first);
  // Every child is handed back before its file is removed, so that no wget
  // writes on after the run has ended. SIGKILL ends a child at once; the
  // bound only keeps a broken wait from holding the run forever.
  for (int look = 0; !children_.empty() && look < 100; ++look) {
    ChildResult result;
    std::string errors;
    const pid_t child = platform_.waitForProgram(kStoppableWait, &result, &errors);
    if (child > 0) children_.erase(child);
  }
  for (Download& download : queue_) {
    if (!download.file.empty()) remove(download.file.c_str());
    if (download.state != State::kTaken) setState(&download, State::kTaken);
  }
  if (!directory_.empty()) {
    rmdir(directory_.c_str());
    directory_.clear();
  }
}
