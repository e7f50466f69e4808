#include "base/platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The real child process runner, run on real programs.
TEST(DefaultRunProgram, ExitStatus) {
  struct Case {
    std::vector<std::string> argv;
    int status;
  } cases[] = {
      {{"true"}, 0},
      {{"sh", "-c", "exit 3"}, 3},
      {{"sh", "-c", "kill -TERM $$"}, 128 + 15},
      // Arguments arrive as given: no shell reads them on the way.
      {{"sh", "-c", "test \"$1\" = 'a b$HOME`id`\"\\&?%*'", "sh", "a b$HOME`id`\"\\&?%*"}, 0},
      // Standard input is /dev/null, so a child never waits for a terminal.
      {{"sh", "-c", "test \"$(readlink /proc/self/fd/0)\" = /dev/null"}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status, Platform::defaultRunProgram(c.argv, 10)) << c.argv.back();
  }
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
    EXPECT_EQ(-1, Platform::defaultRunProgram(c.argv, 10))
        << (c.argv.empty() ? std::string("(no argv)") : c.argv[0]);
  }
}

TEST(DefaultRunProgram, ChildPastItsTimeIsKilled) {
  EXPECT_EQ(128 + 9, Platform::defaultRunProgram({"sleep", "30"}, 2));
}

}  // namespace
