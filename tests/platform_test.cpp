#include "base/platform.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>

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

}  // namespace
