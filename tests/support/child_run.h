// A check run in a child process, so that what it does to its process (a
// file-size limit, an open that never returns) stays there.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "tests/support/file_size_limit.h"

// Runs `check` in a child process that is ended after ten seconds, under
// a FileSizeLimit of `file_limit` unless that is 0. True when the child returned
// true.
template <typename Check>
bool in_child(Check check, rlim_t file_limit = 0) {
  fflush(stdout);
  fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(10);
    if (!file_limit) _exit(check() ? 0 : 1);
    const FileSizeLimit limit(file_limit);
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
