// Runs a command as its child and writes the child's peak resident size in
// KiB (the largest of it and of every process it waited for) to descriptor
// 3. The end-to-end tests put it in front of orvane inside the sandbox: a
// child forked from this small program starts small, so the figure is
// orvane's own, not that of the process that started the sandbox.
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 125;
  pid_t pid = fork();
  if (pid == 0) {
    close(3);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  if (pid < 0) return 125;
  int status = 0;
  struct rusage usage = {};
  if (wait4(pid, &status, 0, &usage) != pid) return 125;
  dprintf(3, "%ld\n", usage.ru_maxrss);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
