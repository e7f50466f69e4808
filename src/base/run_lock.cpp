#include "base/run_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

// Never follow a link, never block on a pipe, never pass the file to wget.
const int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
// A file found in the way is removed and the path tried again; a path that
// is refilled every time is given up.
const int kAttempts = 4;

struct flock wholeFile(short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however long the file grows
  return lock;
}

// Whether the open file can be this run's lock file: a regular file with one
// name, owned by the run's own user. Another user's file may carry a lock
// that someone else controls, and a second name leads to some other file.
bool isOwnLockFile(int descriptor, struct stat* status) {
  return fstat(descriptor, status) == 0 && S_ISREG(status->st_mode) && status->st_nlink == 1 &&
         status->st_uid == geteuid();
}

// Whether some other process holds a lock on the open file that keeps ours
// out; *holder is then its pid, 0 when the kernel does not tell it (another
// pid namespace).
bool isHeldElsewhere(int descriptor, pid_t* holder) {
  struct flock lock = wholeFile(F_WRLCK);
  if (fcntl(descriptor, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) return false;
  *holder = lock.l_pid > 0 ? lock.l_pid : 0;
  return true;
}

// Why open failed for something that is in the way and may be removed: a
// link (O_NOFOLLOW), a pipe without a reader (O_NONBLOCK), a file the run may
// not open (another user's, in a directory with the sticky bit).
bool isInTheWay(int error) { return error == ELOOP || error == ENXIO || error == EACCES; }

}  // namespace

RunLockTake RunLock::take(const std::string& path, pid_t* holder, std::string* problem) {
  release();
  *holder = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    int descriptor = open(path.c_str(), O_RDWR | O_CREAT | kOpenFlags, 0600);
    if (descriptor < 0 && !isInTheWay(errno)) {
      *problem = strerror(errno);
      return RunLockTake::kUnusable;
    }
    struct stat opened;
    if (descriptor >= 0 && isOwnLockFile(descriptor, &opened)) {
      // Whoever may open the file may hold a read lock on it and keep every
      // run out: only the run's own user may.
      if ((opened.st_mode & 07777) != 0600) fchmod(descriptor, 0600);
      struct flock lock = wholeFile(F_WRLCK);
      if (fcntl(descriptor, F_SETLK, &lock) == 0) {
        // The lock counts only on the file the path still names: the file
        // may have been replaced between the open and the lock.
        struct stat named;
        if (lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino) {
          descriptor_ = descriptor;
          return RunLockTake::kTaken;
        }
        close(descriptor);
        continue;
      }
      const bool held = isHeldElsewhere(descriptor, holder);
      close(descriptor);
      if (held) return RunLockTake::kHeld;
      continue;  // released meanwhile
    }
    // Not a lock file of this run's: a lock held on it is honoured, anything
    // else goes. The sticky bit of /tmp lets the run remove only what it may.
    if (descriptor < 0) descriptor = open(path.c_str(), O_RDONLY | kOpenFlags);
    if (descriptor >= 0) {
      const bool held = isHeldElsewhere(descriptor, holder);
      close(descriptor);
      if (held) return RunLockTake::kHeld;
    }
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      *problem = strerror(errno);
      return RunLockTake::kUnusable;
    }
  }
  *problem = "replaced at every attempt";
  return RunLockTake::kUnusable;
}

void RunLock::release() {
  if (descriptor_ < 0) return;
  close(descriptor_);
  descriptor_ = -1;
}
