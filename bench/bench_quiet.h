// Benchmarks print only their figures: the machine's breadcrumbs (what the
// loader chose for a ROM, one-time warnings) stay out of their output.
#pragma once

#include <cstdarg>

#include "base/host_services.h"

inline void bench_quiet_breadcrumbs() {
  static const HostServices services{nullptr, nullptr, [](const char *, va_list) {}};
  host_services_install(&services);
}
