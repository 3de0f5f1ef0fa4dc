/*
 * Settles one execution policy per process and keeps the tallies that go with it. The first call
 * to korvane_execution_mode combines the build default with two environment variables, prints the
 * result and caches it in s_mode. The predicates take a mode as argument and read none of that
 * cached state. Optimizations registered after that first call are still counted and logged, but
 * they miss the printed policy list.
 */
#include "core/execution_mode.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "base/text.h"

namespace {

constexpr u32 MAX_STORED_OPTIMIZATIONS = 32;

bool s_resolved;
int s_mode;
const char *s_optimizations[MAX_STORED_OPTIMIZATIONS];
u32 s_optimization_count;
u32 s_fallback_count;

struct NamedMode {
  const char *name;
  int mode;
};
// "lle" and "hle" are older spellings of off and on.
constexpr NamedMode kModeNames[] = {
    {"off", KORVANE_EXECUTION_OFF},     {"on", KORVANE_EXECUTION_ON},
    {"force", KORVANE_EXECUTION_FORCE}, {"verify", KORVANE_EXECUTION_VERIFY},
    {"auto", KORVANE_EXECUTION_AUTO},   {"lle", KORVANE_EXECUTION_OFF},
    {"hle", KORVANE_EXECUTION_ON},
};

}  // namespace

const char *korvane_execution_mode_name(int mode) {
  switch (mode) {
    case KORVANE_EXECUTION_ON:
      return "on";
    case KORVANE_EXECUTION_FORCE:
      return "force";
    case KORVANE_EXECUTION_VERIFY:
      return "verify";
    case KORVANE_EXECUTION_AUTO:
      return "auto";
    // OFF shares this branch with every number outside the enum.
    default:
      return "off";
  }
}

bool korvane_execution_optimized_allowed(int mode) {
  return mode != KORVANE_EXECUTION_OFF;
}
// VERIFY is the mode where both answers differ from ON: optimized code may run, yet the floor's
// result is the one published.
bool korvane_execution_publishes_floor(int mode) {
  return mode == KORVANE_EXECUTION_OFF || mode == KORVANE_EXECUTION_VERIFY;
}
bool korvane_execution_fallback_is_failure(int mode) {
  return mode == KORVANE_EXECUTION_FORCE;
}

KorvaneExecutionResolution korvane_execution_resolve(int build_default, const char *mode_env,
                                                     const char *force_floor_env) {
  // An empty or unknown mode name leaves this default in place, and only the unknown one prints a
  // warning.
  KorvaneExecutionResolution r{build_default, "build default"};
  if (mode_env && *mode_env) {
    bool matched = false;
    for (const NamedMode &m : kModeNames) {
      if (strcasecmp(mode_env, m.name) == 0) {
        r.mode = m.mode;
        r.source = "KORVANE_EXECUTION_MODE";
        matched = true;
        break;
      }
    }
    if (!matched)
      fprintf(stderr,
              "[execution_mode] ignoring KORVANE_EXECUTION_MODE='%s' (expected "
              "off|on|force|verify|auto)\n",
              terminal_escaped(mode_env).c_str());
  }
  // Tested last so that it overrides the mode variable: "force" there with "1" here gives OFF.
  // Only the first character counts, so "0" and "01" both leave the mode alone, while "no" forces
  // the floor.
  if (force_floor_env && *force_floor_env && force_floor_env[0] != '0') {
    r.mode = KORVANE_EXECUTION_OFF;
    r.source = "KORVANE_FORCE_FLOOR";
  }
  return r;
}

int korvane_execution_mode(int build_default) {
  if (s_resolved) return s_mode;
  KorvaneExecutionResolution r = korvane_execution_resolve(
      build_default, getenv("KORVANE_EXECUTION_MODE"), getenv("KORVANE_FORCE_FLOOR"));
  // These initial words fit ON, FORCE and AUTO. The branches below must agree with
  // korvane_execution_optimized_allowed and korvane_execution_publishes_floor, or the log would
  // misreport the policy.
  const char *optimized = "allowed";
  const char *publishes = "optimized";
  if (r.mode == KORVANE_EXECUTION_OFF) {
    optimized = "blocked";
    publishes = "floor";
  } else if (r.mode == KORVANE_EXECUTION_VERIFY) {
    publishes = "floor";
  }
  fprintf(stderr,
          "[execution_mode] policy=%s (default %s, from %s) \xE2\x80\x94 optimized=%s publishes=%s "
          "registered=%u\n",
          korvane_execution_mode_name(r.mode), korvane_execution_mode_name(build_default), r.source,
          optimized, publishes, s_optimization_count);
  // The count can pass the array's size: with 40 registrations the line above reports 40 and the
  // loop lists the 32 stored names.
  u32 stored = s_optimization_count < MAX_STORED_OPTIMIZATIONS ? s_optimization_count
                                                               : MAX_STORED_OPTIMIZATIONS;
  for (u32 i = 0; i < stored; i++)
    fprintf(stderr, "[execution_mode]   optimization[%u]=%s\n", i, s_optimizations[i]);
  if (s_optimization_count == 0)
    fprintf(stderr,
            "[execution_mode] no optimized replacements are registered in this build \xE2\x80\x94 "
            "every policy runs the faithful floor.\n");
  s_mode = r.mode;
  s_resolved = true;
  return s_mode;
}

void korvane_execution_register_optimization(const char *name) {
  if (!name || !*name) return;
  if (s_optimization_count < MAX_STORED_OPTIMIZATIONS) s_optimizations[s_optimization_count] = name;
  s_optimization_count++;
  fprintf(stderr, "[execution_mode] registered optimization: %s\n", name);
}

u32 korvane_execution_optimization_count() {
  return s_optimization_count;
}

void korvane_execution_note_fallback(const char *name) {
  u32 n = ++s_fallback_count;
  // Limits the log when a fallback repeats: totals 1 to 8 are printed, then 256, 512 and so on.
  // The counter itself takes in every call.
  if (n <= 8 || n % 256 == 0)
    fprintf(stderr, "[execution_mode] FALLBACK to floor: %s (total %u)\n",
            name ? name : "(unnamed)", n);
}

u32 korvane_execution_fallback_count() {
  return s_fallback_count;
}
