// The run report's ring as the breadcrumb service, emptied, while a guard
// lives (as after the desktop's start-up); the stand-in service is back when
// it ends.
#pragma once

#include "base/host_services.h"
#include "host/host_report.h"

class ReportRingGuard {
 public:
  ReportRingGuard() {
    HostServices services{};
    services.breadcrumb = host_report_breadcrumbv;
    host_services_install(&services);
    host_report_reset_for_test();
  }
  ~ReportRingGuard() { host_services_install(nullptr); }
  ReportRingGuard(const ReportRingGuard &) = delete;
  ReportRingGuard &operator=(const ReportRingGuard &) = delete;
};
