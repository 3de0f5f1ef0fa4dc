// A check run in a child process, so that what it does to its process (a
// file-size limit, an open that never returns) stays there.
#pragma once

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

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

// Runs `check` in a child process (as in_child) whose working folder is
// `dir` and which, where the tests run as root, runs as an ordinary user
// (uid and gid 65534): permissions then bind it as they bind a player, so a
// folder without write permission takes no new file. The check names what
// is in `dir` relative to it (the folders above may be closed to that user);
// what it is to open needs the permissions of "other" where root made it.
template <typename Check>
bool in_child_as_player(const std::string &dir, Check check) {
  return in_child([&] {
    if (chdir(dir.c_str()) != 0) return false;
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      return false;
    return check();
  });
}
