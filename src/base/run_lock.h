// One run at a time. Two runs at once share the page and listing files and
// the database, and garble each other's guide; so a run holds a lock for its
// whole length, and a second run finds it and ends before it touches
// anything. The lock is the kernel's record lock on a lock file: it dies
// with the process that holds it, however that process ends, so a run that
// was killed never blocks the next, and the other run's pid can be told.
#ifndef ORVANE_BASE_RUN_LOCK_H_
#define ORVANE_BASE_RUN_LOCK_H_

#include <sys/types.h>

#include <string>

// What became of taking the lock.
enum class RunLockTake {
  kTaken,     // this run holds the lock
  kHeld,      // another process holds it
  kUnusable,  // the lock file cannot be had (a directory in its place, no such directory)
};

class RunLock {
 public:
  RunLock() = default;
  ~RunLock() { release(); }
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the lock on `path` without waiting: an exclusive record lock
  // (fcntl) over the file, created empty when missing, kept at mode 0600 and
  // never written, truncated or removed. The file lies in a directory that
  // every user may write to, so only a regular file of one name that
  // belongs to the run's own user is taken as the lock file; anything else
  // at the path (a symbolic link, a pipe, a second name of another file,
  // another user's file) is removed and the file made afresh, unless some
  // process holds a lock on it: that one may be another user's run, and is
  // honoured as a run in progress. Returns kTaken; kHeld when another
  // process holds the lock, *holder then its pid (0 when it cannot be told);
  // kUnusable when there can be no lock file at `path`, *problem then the
  // system's reason.
  RunLockTake take(const std::string& path, pid_t* holder, std::string* problem);

  // Releases the lock; harmless when none is held.
  void release();

 private:
  int descriptor_ = -1;  // the open lock file while the lock is held
};

#endif  // ORVANE_BASE_RUN_LOCK_H_
