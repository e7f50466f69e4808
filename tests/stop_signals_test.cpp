#include "base/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each case runs in a child process of its own, since the handlers and the
// noted signal are the process's. Returns how the child ended.
template <typename Body>
int inChild(Body body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// A stop signal is noted, not acted on: the run goes on until it chooses to
// end, then ends as the signal would have ended it.
TEST(StopSignals, NotedThenEndedAsTheSignalWould) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    const int status = inChild([signal] {
      catchStopSignals();
      if (stopSignal() != 0) return 1;
      kill(getpid(), signal);
      if (stopSignal() != signal) return 2;
      // A second signal does not replace the first.
      kill(getpid(), signal == SIGTERM ? SIGINT : SIGTERM);
      if (stopSignal() != signal) return 3;
      endByStopSignal(stopSignal());
      return 4;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << signal << ": exited " << WEXITSTATUS(status);
    EXPECT_EQ(signal, WTERMSIG(status));
  }
}

// A run started with a stop signal ignored (nohup) keeps it ignored; a
// pause that a caught signal interrupts ends early.
TEST(StopSignals, IgnoredStaysIgnoredAndPausesEndEarly) {
  const int status = inChild([] {
    signal(SIGHUP, SIG_IGN);
    catchStopSignals();
    kill(getpid(), SIGHUP);
    if (stopSignal() != 0) return 1;
    alarm(0);
    const pid_t parent = getpid();
    if (fork() == 0) {
      usleep(100 * 1000);
      kill(parent, SIGTERM);
      _exit(0);
    }
    if (sleep(20) == 0) return 2;  // not interrupted
    if (stopSignal() != SIGTERM) return 3;
    endByStopSignal(0);
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
