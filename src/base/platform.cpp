#include "base/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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
  int childDescriptor = -1;
#ifdef SYS_pidfd_open
  childDescriptor = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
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
    // The pipe is read while the child runs, so that a child that writes
    // much is never held on a full pipe.
    struct pollfd watched[2] = {{childDescriptor, POLLIN, 0}, {errors->descriptor, POLLIN, 0}};
    int wait = childDescriptor < 0 ? 20 : 60000;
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
  if (argv.empty()) return ChildResult::notStarted();
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  // The child's standard error goes into a pipe whose read end only this
  // process holds; when no pipe can be made, the child writes where the run
  // does, and nothing is handed back.
  int errorPipe[2] = {-1, -1};
  if (errorOutput != nullptr) {
    errorOutput->clear();
    if (pipe2(errorPipe, O_CLOEXEC) != 0) errorPipe[0] = errorPipe[1] = -1;
    if (errorPipe[0] >= 0) fcntl(errorPipe[0], F_SETFL, O_NONBLOCK);
  }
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
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (errorPipe[1] >= 0) close(errorPipe[1]);
  if (rc != 0) {
    if (errorPipe[0] >= 0) close(errorPipe[0]);
    return ChildResult::notStarted();
  }
  ChildErrors errors = {errorPipe[0], errorOutput};
  const ChildResult result = waitForChild(pid, timeoutSeconds, &errors);
  // What the child wrote just before it ended is in the pipe still; a
  // descendant that keeps the pipe open is not waited for.
  if (errors.descriptor >= 0) {
    readChildErrors(&errors);
    if (errors.descriptor >= 0) close(errors.descriptor);
  }
  return result;
}
