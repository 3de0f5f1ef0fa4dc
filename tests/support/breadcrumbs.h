// The breadcrumbs a piece of code leaves, caught while a guard lives; the
// stand-in service is back when it ends.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "base/host_services.h"

class BreadcrumbCapture {
 public:
  BreadcrumbCapture() {
    lines().clear();
    HostServices services{};
    services.breadcrumb = &record;
    host_services_install(&services);
  }
  ~BreadcrumbCapture() { host_services_install(nullptr); }
  BreadcrumbCapture(const BreadcrumbCapture &) = delete;
  BreadcrumbCapture &operator=(const BreadcrumbCapture &) = delete;
  // Every line so far, each ending in a newline.
  const std::string &text() const { return lines(); }

 private:
  static std::string &lines() {
    static std::string s;
    return s;
  }
  static void record(const char *fmt, va_list ap) {
    char line[1024];
    vsnprintf(line, sizeof line, fmt, ap);
    lines() += line;
    lines() += '\n';
  }
};
