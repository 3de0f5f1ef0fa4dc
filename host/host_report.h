// The run report's host side: the breadcrumb ring, the fatal-message slot, the
// report sections about the build, the system, SDL, the loaded modules and the
// breadcrumbs, the crash copy and the crash drill.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "base/host_services.h"  // host_report_breadcrumb
#include "base/types.h"

constexpr int kHostReportRingSize = 160;
constexpr int kHostReportTextSize = 192;

struct HostReportBreadcrumb {
  u32 t_ms;
  char text[kHostReportTextSize];
};

void host_report_init(const char *game_name, const char *build_version);
// The ring behind host_report_breadcrumb once the desktop installed its services
// (host_install_services): stores the line with its time and echoes it to the
// error stream.
void host_report_breadcrumbv(const char *fmt, va_list ap);
// The same entry in the report only, for what the program notes beyond the
// lines it is specified to print (the terminal says those, no more).
void host_report_note(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void host_report_fatal(const char *message);
bool host_report_has_fatal();
// Where the crash copy goes: a folder name of at most 511 characters (a
// longer one is refused whole and the folder stays).
void host_report_set_output_directory(const char *dir);
class SignalWriter;

// Sections build, os, sdl, modules, breadcrumbs (and fatal), in that order.
void host_report_dump_json(FILE *f);
// Renders the members that do not change during the run (build, os, sdl,
// modules) for the crash handler; again once the window and sound are up.
void host_report_snapshot();
// The same sections from within a fatal-signal handler: the rendered static
// members, the breadcrumbs read without the lock.
void host_report_dump_json_signal_safe(SignalWriter &w);
// Linux has no minidump writer: always null, no file.
const char *host_report_write_minidump(const void *exception_info);
// Copies the report to "<output dir>/crash_report_<UTC stamp>.json"; the copy's
// path or null.
const char *host_report_preserve_crash_copy(const char *report_path);
// Called once per main-loop iteration; KORVANE_CRASH_TEST drill.
u32 host_report_crash_test_tick();

// The text as the inside of a JSON string (json_escape_char, base/text.h)
// into a bounded buffer: a character is added only while fewer than
// size - 6 bytes are written; always terminated.
void json_escape(const char *in, char *out, size_t size);

// Test access: forget every breadcrumb and the fatal slot.
void host_report_reset_for_test();
// Test access: the number of entries written so far (breadcrumbs and notes),
// and the text of the one numbered `index` (from 0) while the ring still
// holds it.
u32 host_report_breadcrumb_count();
bool host_report_breadcrumb_text(u32 index, char *out, size_t size);
