// Runs a command as its child, writes the child's peak resident size in KiB
// (the largest of it and of every process it waited for) to descriptor 3,
// and ends as the command did. The end-to-end tests put it in front of
// orvane inside the sandbox: a child forked from this small program starts
// small, so the figure is orvane's own, not that of the process that started
// the sandbox.
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// A program named without a directory is the one beside this program: the
// sandbox binds only this program's own directory into its private view, and
// the build may lie under /tmp, which the sandbox covers.
static void programBesideThis(const char* name, char* path, size_t size) {
  ssize_t length = readlink("/proc/self/exe", path, size - 1);
  if (length <= 0) {
    snprintf(path, size, "%s", name);
    return;
  }
  path[length] = '\0';
  char* slash = strrchr(path, '/');
  snprintf(slash + 1, size - static_cast<size_t>(slash + 1 - path), "%s", name);
}

int main(int argc, char** argv) {
  if (argc < 2) return 125;
  char program[PATH_MAX];
  if (strchr(argv[1], '/') == nullptr) {
    programBesideThis(argv[1], program, sizeof(program));
  } else {
    snprintf(program, sizeof(program), "%s", argv[1]);
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(3);
    execv(program, argv + 1);
    _exit(127);
  }
  if (pid < 0) return 125;
  int status = 0;
  struct rusage usage = {};
  if (wait4(pid, &status, 0, &usage) != pid) return 125;
  dprintf(3, "%ld\n", usage.ru_maxrss);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A command ended by a signal ends this program by the same signal, so
  // that whoever waits sees how the command ended, not a made-up status.
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  return 125;
}
