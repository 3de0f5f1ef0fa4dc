// What a piece of code writes to the error or output stream, caught through a
// scratch file while it runs.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/scratch_dir.h"

// Runs fn while file descriptor fd (1 or 2) goes to a scratch file; returns
// what was written.
template <typename Fn>
std::string capture_fd(int fd, Fn fn) {
  FILE *stream = fd == 1 ? stdout : stderr;
  fflush(stream);
  ScratchDir dir("capture");
  const std::string path = dir.file("out");
  FILE *to = fopen(path.c_str(), "wb");
  if (!to) std::abort();
  const int saved = dup(fd);
  dup2(fileno(to), fd);
  fn();
  fflush(stream);
  dup2(saved, fd);
  close(saved);
  fclose(to);
  return read_text(path);
}

template <typename Fn>
std::string capture_stderr(Fn fn) {
  return capture_fd(2, fn);
}

template <typename Fn>
std::string capture_stdout(Fn fn) {
  return capture_fd(1, fn);
}
