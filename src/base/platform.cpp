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

extern char** environ;

namespace {

long long monotonicMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

void Platform::defaultSleep(unsigned seconds) {
  // sleep() may return early on a signal; a pause is a pause.
  while (seconds > 0) seconds = sleep(seconds);
}

void Platform::defaultSeed(unsigned seed) { srand(seed); }

int Platform::defaultDraw() { return rand(); }

int Platform::defaultRunProgram(const std::vector<std::string>& argv, unsigned timeoutSeconds) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;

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
      if (childDescriptor >= 0) close(childDescriptor);
      return -1;
    }
    long long left = deadline - monotonicMilliseconds();
    if (timeoutSeconds > 0 && left <= 0) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    if (childDescriptor >= 0) {
      struct pollfd child = {childDescriptor, POLLIN, 0};
      int wait = timeoutSeconds > 0 ? static_cast<int>(left < 60000 ? left : 60000) : 60000;
      poll(&child, 1, wait);
    } else {
      struct timespec pause = {0, 20 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }
  if (childDescriptor >= 0) close(childDescriptor);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}
