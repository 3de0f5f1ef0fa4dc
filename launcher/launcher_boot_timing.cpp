/*
 * Prints launcher start-up times to stderr and returns interface text unchanged, as English. The
 * first mark reads the environment once and fixes whether tracing is on.
 */
#include "launcher/launcher_boot_timing.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

int s_state = -1;  // -1 not decided, 0 off, 1 on
double s_first, s_previous;

double now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

}  // namespace

void launcher_boot_timing_mark(const char *label) {
  if (s_state < 0) {
    const char *v = getenv("PSX_LAUNCHER_BOOT_TIMING");
    if (!v || !*v) v = getenv("LNG_BOOT_TIMING");
    // A value beginning with 0 means off; the second variable counts only if the first is unset or
    // empty.
    s_state = (v && *v && v[0] != '0') ? 1 : 0;
    if (s_state) s_first = s_previous = now_ms();
  }
  if (!s_state) return;
  double now = now_ms();
  double delta = now - s_previous, total = now - s_first;
  s_previous = now;
  fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", delta, total,
          label && *label ? label : "?");
  fflush(stderr);
}

const char *launcher_i18n_language() {
  return "en";
}

const char *launcher_i18n_text(const char *text) {
  return text ? text : "";
}
