/*
 * Turns a wait status into a ChildResult: exit code, terminating signal, else notStarted.
 */
#include "base/child_result.h"

#include <sys/wait.h>

ChildResult childResultOfWaitStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) return ChildResult::exited(WEXITSTATUS(waitStatus));
  if (WIFSIGNALED(waitStatus)) return ChildResult::signalled(WTERMSIG(waitStatus));
  return ChildResult::notStarted();
}
