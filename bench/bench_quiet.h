// Benchmarks print their figures: the machine's breadcrumbs stay out of their
// output (the loader's line for each ROM and its one-time warnings remain).
#pragma once

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/host_services.h"

inline void bench_quiet_breadcrumbs() {
  static const HostServices services{nullptr, nullptr, [](const char *, va_list) {}};
  host_services_install(&services);
}

// Runs `fn` with the process's standard error taken into a temporary file,
// then prints again every line of it that `routine` does not accept: the
// settings lines of a feature switched on and off every round stay out of
// the figures, while a warning or a failure still shows.
template <typename Fn, typename Routine>
void bench_quiet_stderr(Fn &&fn, Routine &&routine) {
  FILE *held = tmpfile();
  const int saved = held ? dup(2) : -1;
  if (saved < 0) {
    if (held) fclose(held);
    fn();
    return;
  }
  fflush(stderr);
  dup2(fileno(held), 2);
  fn();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  rewind(held);
  char line[512];
  while (fgets(line, sizeof line, held))
    if (!routine(line)) fputs(line, stderr);
  fclose(held);
}
