#include "base/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "base/stop_signals.h"

extern char** environ;

namespace {

long long monotonicMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The read end of a child's standard error (-1: none, or its writers are
// all gone) and where its first bytes are kept (null: nowhere).
struct ChildErrors {
  int descriptor;
  std::string* kept;
};

// Reads whatever the pipe holds now, without waiting: the first
// Platform::kChildErrorBytes bytes are kept, the rest dropped. At the end of
// the stream, or on a read error, the read end is closed.
void readChildErrors(ChildErrors* errors) {
  char block[1024];
  for (;;) {
    const ssize_t got = read(errors->descriptor, block, sizeof(block));
    if (got > 0) {
      const size_t kept = errors->kept->size();
      const size_t room = kept < Platform::kChildErrorBytes ? Platform::kChildErrorBytes - kept : 0;
      const size_t taken = static_cast<size_t>(got) < room ? static_cast<size_t>(got) : room;
      errors->kept->append(block, taken);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    close(errors->descriptor);
    errors->descriptor = -1;
    return;
  }
}

// Starts argv (argv[0] looked up on PATH) with standard input from
// /dev/null. With keepErrors its standard error goes into a pipe whose read
// end, non-blocking, only this process holds (*errorReader; a later child
// inherits neither end, so each pipe ends when its own child does); when no
// pipe can be made, or without keepErrors, the child writes where the run
// does and *errorReader is -1. Returns true with *pid when the child runs.
bool spawnChild(const std::vector<std::string>& argv, bool keepErrors, pid_t* pid,
                int* errorReader) {
  *errorReader = -1;
  if (argv.empty()) return false;
  int errorPipe[2] = {-1, -1};
  if (keepErrors && pipe2(errorPipe, O_CLOEXEC) != 0) errorPipe[0] = errorPipe[1] = -1;
  if (errorPipe[0] >= 0) fcntl(errorPipe[0], F_SETFL, O_NONBLOCK);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // Whoever started the run may have passed on SIGCHLD ignored; the kernel
  // would then reap each child itself, and how it ended would be lost (a
  // page that came whole would read as a wget never started).
  struct sigaction childSignal;
  if (sigaction(SIGCHLD, nullptr, &childSignal) == 0 && childSignal.sa_handler == SIG_IGN) {
    childSignal.sa_handler = SIG_DFL;
    childSignal.sa_flags = 0;
    sigaction(SIGCHLD, &childSignal, nullptr);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (errorPipe[1] >= 0) posix_spawn_file_actions_adddup2(&actions, errorPipe[1], 2);
  const int rc = posix_spawnp(pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (errorPipe[1] >= 0) close(errorPipe[1]);
  if (rc != 0) {
    if (errorPipe[0] >= 0) close(errorPipe[0]);
    return false;
  }
  *errorReader = errorPipe[0];
  return true;
}

// After the child's end: what it wrote just before is in the pipe still,
// read now; a descendant that keeps the pipe open is not waited for.
void finishChildErrors(ChildErrors* errors) {
  if (errors->descriptor < 0) return;
  readChildErrors(errors);
  if (errors->descriptor >= 0) close(errors->descriptor);
  errors->descriptor = -1;
}

// A descriptor that becomes readable when the child ends, -1 where the
// kernel offers none (before Linux 5.3, as on many receivers).
int childEndDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// A child that startProgram started and waitForProgram has not handed back.
struct StartedChild {
  int endDescriptor = -1;  // childEndDescriptor's, or -1
  int errorDescriptor = -1;  // the read end of its standard error, -1 once closed
  std::string errors;        // the first bytes it wrote there
};

// The children of the run now running beside it, by process id. Children
// are the process's own, so the table is too.
std::map<pid_t, StartedChild>& startedChildren() {
  static std::map<pid_t, StartedChild> children;
  return children;
}

// Waits for the child, reading its standard error meanwhile, and kills it
// at the limit. Returns how it ended.
ChildResult waitForChild(pid_t pid, unsigned timeoutSeconds, ChildErrors* errors) {
  // Never block without a bound, so that a download that hangs or trickles
  // is ended at the deadline instead of holding the whole run. The deadline
  // is kept to the millisecond: whole seconds of the clock would end a child
  // up to a second early.
  const long long deadline = monotonicMilliseconds() + 1000LL * timeoutSeconds;
  int status = 0;
  // Where the kernel offers a descriptor for the child, wait on it: the run
  // goes on the moment wget ends. Elsewhere look every 20 ms, which leaves
  // about 10 ms of idle waiting after each page.
  int childDescriptor = childEndDescriptor(pid);
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      // Not a child of ours to wait for: nothing is known of how it went.
      if (childDescriptor >= 0) close(childDescriptor);
      return ChildResult::notStarted();
    }
    long long left = deadline - monotonicMilliseconds();
    if (timeoutSeconds > 0 && left <= 0) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (childDescriptor >= 0) close(childDescriptor);
      // A child that exited just before the kill reached it ended by
      // itself; one that the kill ended was stopped at the limit.
      const ChildResult ended = childResultOfWaitStatus(status);
      return ended.ending == ChildResult::kExited ? ended : ChildResult::timedOut();
    }
    // A run that is to stop waits for no download: its child is ended now.
    if (stopSignal() != 0) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (childDescriptor >= 0) close(childDescriptor);
      return childResultOfWaitStatus(status);
    }
    // The pipe is read while the child runs, so that a child that writes
    // much is never held on a full pipe.
    struct pollfd watched[2] = {{childDescriptor, POLLIN, 0}, {errors->descriptor, POLLIN, 0}};
    // At least once a second, so that a stop signal that comes just before
    // the poll is seen soon all the same.
    int wait = childDescriptor < 0 ? 20 : 1000;
    if (timeoutSeconds > 0 && left < wait) wait = static_cast<int>(left);
    if (childDescriptor < 0 && errors->descriptor < 0) {
      struct timespec pause = {0, 20 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    } else {
      poll(watched, 2, wait);
    }
    if (errors->descriptor >= 0 && watched[1].revents != 0) readChildErrors(errors);
  }
  if (childDescriptor >= 0) close(childDescriptor);
  return childResultOfWaitStatus(status);
}

}  // namespace

void Platform::defaultSleep(unsigned seconds) {
  // sleep() may return early on a signal; a pause is a pause.
  while (seconds > 0) seconds = sleep(seconds);
}

void Platform::defaultSeed(unsigned seed) { srand(seed); }

int Platform::defaultDraw() { return rand(); }

ChildResult Platform::defaultRunProgram(const std::vector<std::string>& argv,
                                        unsigned timeoutSeconds, std::string* errorOutput) {
  if (errorOutput != nullptr) errorOutput->clear();
  pid_t pid;
  int errorReader;
  if (!spawnChild(argv, errorOutput != nullptr, &pid, &errorReader)) {
    return ChildResult::notStarted();
  }
  ChildErrors errors = {errorReader, errorOutput};
  const ChildResult result = waitForChild(pid, timeoutSeconds, &errors);
  finishChildErrors(&errors);
  return result;
}

pid_t Platform::defaultStartProgram(const std::vector<std::string>& argv) {
  pid_t pid;
  int errorReader;
  if (!spawnChild(argv, true, &pid, &errorReader)) return -1;
  StartedChild& child = startedChildren()[pid];
  child.endDescriptor = childEndDescriptor(pid);
  child.errorDescriptor = errorReader;
  return pid;
}

pid_t Platform::defaultWaitForProgram(int milliseconds, ChildResult* result,
                                      std::string* errorOutput) {
  std::map<pid_t, StartedChild>& children = startedChildren();
  const long long deadline = monotonicMilliseconds() + (milliseconds > 0 ? milliseconds : 0);
  for (;;) {
    for (auto it = children.begin(); it != children.end(); ++it) {
      int status = 0;
      const pid_t done = waitpid(it->first, &status, WNOHANG);
      if (done == 0 || (done < 0 && errno == EINTR)) continue;
      // Ended, or not ours to wait for any more (nothing known of how).
      const pid_t pid = it->first;
      StartedChild& child = it->second;
      *result = done == pid ? childResultOfWaitStatus(status) : ChildResult::notStarted();
      ChildErrors errors = {child.errorDescriptor, &child.errors};
      finishChildErrors(&errors);
      if (child.endDescriptor >= 0) close(child.endDescriptor);
      if (errorOutput != nullptr) errorOutput->swap(child.errors);
      children.erase(it);
      return pid;
    }
    const long long left = deadline - monotonicMilliseconds();
    if (left <= 0) return 0;
    // Wait on every child's end and standard error; where the kernel gives
    // no end descriptor, look again every 20 ms.
    std::vector<struct pollfd> watched;
    long long wait = left;
    for (const auto& each : children) {
      if (each.second.endDescriptor >= 0) {
        watched.push_back({each.second.endDescriptor, POLLIN, 0});
      } else if (wait > 20) {
        wait = 20;
      }
      if (each.second.errorDescriptor >= 0) {
        watched.push_back({each.second.errorDescriptor, POLLIN, 0});
      }
    }
    if (watched.empty()) {
      struct timespec pause = {static_cast<time_t>(wait / 1000),
                               static_cast<long>(wait % 1000) * 1000000L};
      if (nanosleep(&pause, nullptr) != 0) return 0;
      continue;
    }
    if (poll(watched.data(), watched.size(), static_cast<int>(wait)) < 0 && errno == EINTR) {
      return 0;
    }
    // The pipes are read while the children run, so that none is ever held
    // on a full pipe.
    for (auto& each : children) {
      StartedChild& child = each.second;
      if (child.errorDescriptor < 0) continue;
      for (const struct pollfd& one : watched) {
        if (one.fd == child.errorDescriptor && one.revents != 0) {
          ChildErrors errors = {child.errorDescriptor, &child.errors};
          readChildErrors(&errors);
          child.errorDescriptor = errors.descriptor;
          break;
        }
      }
    }
  }
}

void Platform::defaultKillProgram(pid_t child) {
  // Only a child that startProgram started and that is not handed back yet:
  // its process id cannot have gone to another process, as it is not reaped.
  if (startedChildren().count(child) != 0) kill(child, SIGKILL);
}

long long Platform::defaultSteadyMilliseconds() { return monotonicMilliseconds(); }

long long Platform::defaultFreeBytes(const std::string& directory) {
  struct statvfs fs;
  if (statvfs(directory.c_str(), &fs) != 0) return -1;
  // The blocks an unprivileged writer may use: a run as root could use the
  // reserved ones too, but wget's pages should not need them.
  return static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize);
}

void Platform::defaultCatchStopSignals() { ::catchStopSignals(); }

int Platform::defaultStopSignal() { return ::stopSignal(); }
