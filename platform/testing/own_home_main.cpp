// tarv-own-home COMMAND [ARG...]: runs a test that is no GoogleTest program (a script) with a home of its own;
// the command's exit status is its own, or 128 and the signal that ended it.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/testing/own_home.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("Usage: tarv-own-home COMMAND [ARG...]\n", stderr);
    return 2;
  }
  const tarv::testing::OwnHome home;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
