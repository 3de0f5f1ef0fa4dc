// What the machine needs of the desktop host: the audio lock, the breadcrumb
// log and the frame margin. The machine carries plain stand-ins (no lock, as
// without a host no second thread touches the APU; breadcrumbs echoed to the
// error stream) so that tools and tests run it without a host; the desktop
// host, whose audio callback runs on a thread of its own, installs its own
// at start-up.
#pragma once

#include <cstdarg>

#include "base/types.h"

struct HostServices {
  void (*apu_lock)();
  void (*apu_unlock)();
  void (*breadcrumb)(const char *fmt, va_list ap);
};

// Replaces the stand-ins; a null service (or a null table) puts the stand-in back.
void host_services_install(const HostServices *services);

// The one recursive audio lock (nesting counted per thread) shared with the
// audio callback; a no-op until a host installs it.
void RtlApuLock();
void RtlApuUnlock();

// Appends a time-stamped line to the crash report's breadcrumb ring and echoes
// it to the error stream.
void host_report_breadcrumb(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Margin per side, in pixels, that the host chose for the frame about to be drawn.
extern i32 g_ws_extra;
