#include "base/host_services.h"

#include <cstdio>
#include <string>

#include "base/text.h"

i32 g_ws_extra = 0;

namespace {

HostServices s_services;

}  // namespace

void host_services_install(const HostServices *services) {
  s_services = services ? *services : HostServices{};
}

// Without a host the machine's own thread is the only one that touches the
// APU (tools and tests render its sound on that thread), so the stand-in
// lock has nothing to guard and costs nothing on every port access.
void RtlApuLock() {
  if (s_services.apu_lock) s_services.apu_lock();
}

void RtlApuUnlock() {
  if (s_services.apu_unlock) s_services.apu_unlock();
}

void host_report_breadcrumb(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  if (s_services.breadcrumb) {
    s_services.breadcrumb(fmt, ap);
  } else {
    const std::string text = fmt ? text_vformat(fmt, ap) : std::string();
    fprintf(stderr, "[breadcrumb] %s\n", terminal_escaped(text).c_str());
  }
  va_end(ap);
}
