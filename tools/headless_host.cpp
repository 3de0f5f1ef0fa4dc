// Host services for the headless runner: the audio lock and the breadcrumb
// log, without a desktop.
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "core/host_services.h"

namespace {
std::recursive_mutex &apu_mutex() {
  static std::recursive_mutex m;
  return m;
}
}  // namespace

void RtlApuLock() {
  apu_mutex().lock();
}
void RtlApuUnlock() {
  apu_mutex().unlock();
}

void host_report_breadcrumb(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  fputs("[breadcrumb] ", stderr);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
  va_end(ap);
}

i32 g_ws_extra = 0;
