#include "base/platform.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The real child process runner, run on real programs: an exit status and a
// signal come back apart, whatever their numbers, on every CPU.
TEST(DefaultRunProgram, ExitStatusOrSignal) {
  struct Case {
    std::vector<std::string> argv;
    ChildResult result;
  } cases[] = {
      {{"true"}, ChildResult::exited(0)},
      {{"sh", "-c", "exit 3"}, ChildResult::exited(3)},
      // Statuses above 128 are the program's own, not signals.
      {{"sh", "-c", "exit 255"}, ChildResult::exited(255)},
      {{"sh", "-c", "exit 137"}, ChildResult::exited(137)},
      {{"sh", "-c", "kill -TERM $$"}, ChildResult::signalled(SIGTERM)},
      {{"sh", "-c", "kill -KILL $$"}, ChildResult::signalled(SIGKILL)},
      // Arguments arrive as given: no shell reads them on the way.
      {{"sh", "-c", "test \"$1\" = 'a b$HOME`id`\"\\&?%*'", "sh", "a b$HOME`id`\"\\&?%*"},
       ChildResult::exited(0)},
      // Standard input is /dev/null, so a child never waits for a terminal.
      {{"sh", "-c", "test \"$(readlink /proc/self/fd/0)\" = /dev/null"}, ChildResult::exited(0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, Platform::defaultRunProgram(c.argv, 10, nullptr)) << c.argv.back();
  }
}

// A run started with SIGCHLD ignored (a setting that a program passes on to
// what it starts) would have its children reaped by the kernel, and never
// learn how they ended.
TEST(DefaultRunProgram, ChildrenReapedByTheKernelAreNotLost) {
  struct sigaction ignored = {};
  ignored.sa_handler = SIG_IGN;
  struct sigaction before;
  sigaction(SIGCHLD, &ignored, &before);
  EXPECT_EQ(ChildResult::exited(3), Platform::defaultRunProgram({"sh", "-c", "exit 3"}, 10, nullptr));
  EXPECT_EQ(ChildResult::signalled(SIGTERM),
            Platform::defaultRunProgram({"sh", "-c", "kill -TERM $$"}, 10, nullptr));
  sigaction(SIGCHLD, &before, nullptr);
}

TEST(DefaultRunProgram, NotStarted) {
  TempDir dir;
  std::string notExecutable = dir.file("page.sh");
  writeFile(notExecutable, "#!/bin/sh\nexit 0\n");
  chmod(notExecutable.c_str(), 0644);
  struct Case {
    std::vector<std::string> argv;
  } cases[] = {
      {{"orvane-no-such-program"}},
      {{dir.file("missing")}},
      {{notExecutable}},
      {{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChildResult::notStarted(), Platform::defaultRunProgram(c.argv, 10, nullptr))
        << (c.argv.empty() ? std::string("(no argv)") : c.argv[0]);
  }
}

// A child's standard error is handed back instead of written where the
// run's goes: its first bytes, while the child runs on to its end.
TEST(DefaultRunProgram, StandardErrorHandedBack) {
  struct Case {
    const char* script;
    int status;
    std::string errors;
  } cases[] = {
      {"echo out; echo 'wget: bad address' >&2; exit 1", 1, "wget: bad address\n"},
      {"printf 'a\\nb' >&2", 0, "a\nb"},
      {"exit 4", 4, ""},
      // Far more than a pipe holds: the child is never held, and only the
      // first bytes are kept.
      {"head -c 300000 /dev/zero | tr '\\0' x >&2; echo end >&2", 0,
       std::string(Platform::kChildErrorBytes, 'x')},
  };
  for (const Case& c : cases) {
    std::string errors = "stale";
    EXPECT_EQ(ChildResult::exited(c.status),
              Platform::defaultRunProgram({"sh", "-c", c.script}, 30, &errors))
        << c.script;
    EXPECT_EQ(c.errors, errors) << c.script;
  }
}

// What a child wrote before it was killed at the limit is kept; a
// descendant that holds the pipe open is not waited for.
TEST(DefaultRunProgram, StandardErrorOfAChildThatDoesNotEnd) {
  std::string errors;
  EXPECT_EQ(ChildResult::timedOut(),
            Platform::defaultRunProgram({"sh", "-c", "echo before >&2; exec sleep 30"}, 1, &errors));
  EXPECT_EQ("before\n", errors);

  TempDir dir;
  const std::string pidFile = dir.file("descendant");
  EXPECT_EQ(ChildResult::exited(0),
            Platform::defaultRunProgram(
                {"sh", "-c", "sleep 30 & echo $! > \"$0\"; echo done >&2", pidFile}, 30, &errors));
  EXPECT_EQ("done\n", errors);
  const pid_t descendant = static_cast<pid_t>(atol(readFile(pidFile).c_str()));
  ASSERT_GT(descendant, 0);
  // Still running: the runner came back without waiting for the pipe's end.
  EXPECT_EQ(0, kill(descendant, 0));
  kill(descendant, SIGKILL);
}

// Stopped at the limit is told apart from a SIGKILL that came from
// elsewhere (above).
TEST(DefaultRunProgram, ChildPastItsTimeIsKilled) {
  EXPECT_EQ(ChildResult::timedOut(), Platform::defaultRunProgram({"sleep", "30"}, 2, nullptr));
}

// Children started to run beside the run: each is handed back once, with
// how it ended and its own standard error, whichever ends first; a killed
// one as the signal.
TEST(DefaultStartProgram, ChildrenHandedBackAsTheyEnd) {
  struct Case {
    std::vector<std::string> argv;
    ChildResult result;
    std::string errors;
  } cases[] = {
      {{"sh", "-c", "sleep 0.3; echo third >&2; exit 3"}, ChildResult::exited(3), "third\n"},
      {{"sh", "-c", "echo first >&2; exit 255"}, ChildResult::exited(255), "first\n"},
      {{"sh", "-c", "sleep 0.1; kill -TERM $$"}, ChildResult::signalled(SIGTERM), ""},
      // Far more than a pipe holds while others run: never held, first bytes kept.
      {{"sh", "-c", "head -c 300000 /dev/zero | tr '\\0' x >&2"}, ChildResult::exited(0),
       std::string(Platform::kChildErrorBytes, 'x')},
      {{"sleep", "30"}, ChildResult::signalled(SIGKILL), ""},
  };
  std::map<pid_t, const Case*> started;
  pid_t last = 0;
  for (const Case& c : cases) {
    last = Platform::defaultStartProgram(c.argv);
    ASSERT_GT(last, 0) << c.argv.back();
    started[last] = &c;
  }
  Platform::defaultKillProgram(last);  // sleep 30
  EXPECT_EQ(-1, Platform::defaultStartProgram({}));
  for (size_t i = 0; i < 5 && !started.empty(); ++i) {
    ChildResult result;
    std::string errors = "stale";
    const pid_t pid = Platform::defaultWaitForProgram(10000, &result, &errors);
    ASSERT_EQ(1u, started.count(pid)) << pid;
    EXPECT_EQ(started[pid]->result, result) << started[pid]->argv.back();
    EXPECT_EQ(started[pid]->errors, errors) << started[pid]->argv.back();
    started.erase(pid);
  }
  EXPECT_TRUE(started.empty());
  // With no child left, a wait is a pause of its length.
  ChildResult result;
  const long long before = Platform::defaultSteadyMilliseconds();
  EXPECT_EQ(0, Platform::defaultWaitForProgram(100, &result, nullptr));
  EXPECT_GE(Platform::defaultSteadyMilliseconds() - before, 100);
}

// A program that is not there is refused at its start: nothing to wait for.
TEST(DefaultStartProgram, NotStarted) {
  EXPECT_EQ(-1, Platform::defaultStartProgram({"orvane-no-such-program"}));
  EXPECT_EQ(-1, Platform::defaultStartProgram({}));
}

// A wait ends at its time with nothing handed back while a child runs on;
// only children of startProgram are ever killed.
TEST(DefaultStartProgram, WaitEndsAtItsTime) {
  const pid_t pid = Platform::defaultStartProgram({"sleep", "30"});
  ASSERT_GT(pid, 0);
  ChildResult result;
  const long long before = Platform::defaultSteadyMilliseconds();
  EXPECT_EQ(0, Platform::defaultWaitForProgram(200, &result, nullptr));
  const long long waited = Platform::defaultSteadyMilliseconds() - before;
  EXPECT_GE(waited, 200);
  EXPECT_LT(waited, 5000);
  EXPECT_EQ(0, kill(pid, 0));
  Platform::defaultKillProgram(getpid());  // not a started child: nothing happens
  Platform::defaultKillProgram(pid);
  EXPECT_EQ(pid, Platform::defaultWaitForProgram(10000, &result, nullptr));
  EXPECT_EQ(ChildResult::signalled(SIGKILL), result);
}

// Once the run catches stop signals, one that arrives while wget runs ends
// wget at once: the run does not wait up to a minute for it to stop.
TEST(DefaultRunProgram, StopSignalEndsTheChild) {
  const pid_t pid = fork();
  if (pid == 0) {
    Platform::defaultCatchStopSignals();
    const pid_t run = getpid();
    if (fork() == 0) {
      usleep(200 * 1000);
      kill(run, SIGTERM);
      _exit(0);
    }
    const long long before = Platform::defaultSteadyMilliseconds();
    const ChildResult result = Platform::defaultRunProgram({"sleep", "30"}, 60, nullptr);
    const long long took = Platform::defaultSteadyMilliseconds() - before;
    _exit(result == ChildResult::signalled(SIGKILL) && took < 5000 &&
                  Platform::defaultStopSignal() == SIGTERM
              ? 0
              : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace

// The room on a directory's file system: what the test just wrote there
// fits in it, and a directory that is not there has none that can be told.
TEST(DefaultFreeBytes, RoomOfADirectory) {
  TempDir dir;
  writeFile(dir.file("page"), std::string(4096, 'x'));
  EXPECT_GT(Platform::defaultFreeBytes(dir.path()), 0);
  EXPECT_EQ(-1, Platform::defaultFreeBytes(dir.file("missing")));
}
