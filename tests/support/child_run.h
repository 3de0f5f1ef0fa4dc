// A check run in a child process, so that what it does to its process (a
// file-size limit, an open that never returns) stays there.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

// A full disk in small: no file of this process grows past `bytes`, and a
// write past it fails with EFBIG (SIGXFSZ ignored) instead of ending it.
inline void limit_file_size(rlim_t bytes) {
  const rlimit limit = {bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
  signal(SIGXFSZ, SIG_IGN);
}

// Runs `check` in a child process that is ended after ten seconds, under
// limit_file_size(file_limit) unless that is 0. True when the child returned
// true.
template <typename Check>
bool in_child(Check check, rlim_t file_limit = 0) {
  fflush(stdout);
  fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(10);
    if (file_limit) limit_file_size(file_limit);
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
