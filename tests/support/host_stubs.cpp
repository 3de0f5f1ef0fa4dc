// Stand-ins for the desktop host's services, for tests of the machine that do
// not link the host. Hashes come from the real hash library.
#include "core/host_services.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

static std::recursive_mutex s_apu_mutex;

void RtlApuLock() {
  s_apu_mutex.lock();
}
void RtlApuUnlock() {
  s_apu_mutex.unlock();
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
