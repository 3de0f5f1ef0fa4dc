// The host's command line: parsed once at start-up after the game's developer
// options were taken out of the argument vector.
#pragma once

#include <climits>

#include "base/types.h"

// Every path the system can open fits.
constexpr size_t kHostArgsPathSize = PATH_MAX;

struct HostArgs {
  const char *rom_path;
  const char *config_path;
  const char *script_path;
  const char *framedump_dir;
  const char *resume_state_path;
  i32 paused;
  i32 launcher;
  i32 no_launcher;
  i32 expose_coverage_mod;
  i32 coverage_capture;  // 1 on, 0 off, -1 not given
  i32 help;
  // The absolute forms, whole: start-up may then change into the program's
  // folder, where the relative form would name another file.
  char rom_abs[kHostArgsPathSize];
  char config_abs[kHostArgsPathSize];
  char script_abs[kHostArgsPathSize];
  char framedump_abs[kHostArgsPathSize];
  char resume_state_abs[kHostArgsPathSize];
};

// Removes every recognised option; unrecognised arguments stay after the
// program name for korvane_host_args_reject_unknown.
bool korvane_host_args_parse(int *argc, char **argv, HostArgs *args);
bool korvane_host_args_reject_unknown(int argc, char **argv, const char *program,
                                      const char *extra);
void korvane_host_args_usage(const char *program, const char *extra);
// --help: the usage with the help's extra text, on the error stream as every
// usage.
void korvane_host_args_help(const char *program);

// The 16 option lines of the usage text (941 bytes).
extern const char kHostArgsOptionText[];
// What --help adds after the options.
extern const char kHostArgsHelpText[];

// Receives the coverage-capture options (tier2_capture_configure of the
// machine: expose, configured capture, command-line capture); null skips it.
extern void (*g_host_coverage_configure)(i32 expose, i32 configured, i32 cmdline);
