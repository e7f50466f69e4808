#include "base/child_result.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"

namespace {

// The wait status of a real child of this process that ends as `end` says:
// a number from 0 up is an exit status, a negative number the signal it
// raises on itself.
int waitStatusOfChildThat(int end) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (end < 0) {
      signal(-end, SIG_DFL);
      raise(-end);
    }
    _exit(end < 0 ? 0 : end);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return status;
}

// Read from the statuses the kernel gives on this CPU, never from numbers
// above 128: an exit with 255 stays an exit, SIGTERM a signal.
TEST(ChildResultOfWaitStatus, ExitsAndSignalsApart) {
  struct Case {
    int end;
    ChildResult result;
  } cases[] = {
      {0, ChildResult::exited(0)},
      {1, ChildResult::exited(1)},
      {129, ChildResult::exited(129)},
      {255, ChildResult::exited(255)},
      {-SIGTERM, ChildResult::signalled(SIGTERM)},
      {-SIGKILL, ChildResult::signalled(SIGKILL)},
      // Its number differs between CPUs (10 on x86 and ARM, 16 on MIPS).
      {-SIGUSR1, ChildResult::signalled(SIGUSR1)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, childResultOfWaitStatus(waitStatusOfChildThat(c.end))) << c.end;
  }
}

}  // namespace
