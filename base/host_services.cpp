#include "base/host_services.h"

#include <cstdio>
#include <mutex>

i32 g_ws_extra = 0;

namespace {

HostServices s_services;

std::recursive_mutex &stand_in_mutex() {
  static std::recursive_mutex m;
  return m;
}

}  // namespace

void host_services_install(const HostServices *services) {
  s_services = services ? *services : HostServices{};
}

void RtlApuLock() {
  if (s_services.apu_lock)
    s_services.apu_lock();
  else
    stand_in_mutex().lock();
}

void RtlApuUnlock() {
  if (s_services.apu_unlock)
    s_services.apu_unlock();
  else
    stand_in_mutex().unlock();
}

void host_report_breadcrumb(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  if (s_services.breadcrumb) {
    s_services.breadcrumb(fmt, ap);
  } else {
    fputs("[breadcrumb] ", stderr);
    if (fmt) vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
  }
  va_end(ap);
}
