/*
 * Forks a child that gives up its ids, runs work there and sends the resulting string back through
 * a pipe, with the exit code telling success.
 */
#include "platform/Unprivileged_testutil.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

bool run_unprivileged(const std::function<std::string()>& work, std::string* output) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  pid_t child = fork();
  if (child < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return false;
  }
  if (child == 0) {
    close(pipeFds[0]);
    if (setgroups(0, nullptr) != 0 && geteuid() == 0) _exit(2);
    // The group goes first: after setuid the process may no longer change it.
    if (setgid(kUnprivilegedId) != 0 || setuid(kUnprivilegedId) != 0) _exit(2);
    std::string result = work();
    size_t written = 0;
    while (written < result.size()) {
      ssize_t count = write(pipeFds[1], result.data() + written, result.size() - written);
      if (count <= 0) _exit(3);
      written += static_cast<size_t>(count);
    }
    _exit(0);
  }
  close(pipeFds[1]);
  output->clear();
  char buffer[4096];
  ssize_t count;
  while ((count = read(pipeFds[0], buffer, sizeof(buffer))) > 0) output->append(buffer, count);
  close(pipeFds[0]);
  int status = 0;
  // Waiting comes after reading to the end: a child with more text than the pipe holds would
  // otherwise block in write for good.
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
