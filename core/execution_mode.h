// Execution policy for hand-written optimised replacements of guest code:
// whether a replacement may run instead of the faithful path (the "floor",
// the compiled or interpreted game code itself), resolved once per process
// from the build default and the environment.
#pragma once

#include "base/types.h"

enum KorvaneExecutionMode : int {
  KORVANE_EXECUTION_OFF = 0,
  KORVANE_EXECUTION_ON = 1,
  KORVANE_EXECUTION_FORCE = 2,
  KORVANE_EXECUTION_VERIFY = 3,
  KORVANE_EXECUTION_AUTO = 4,
};

// Resolves the mode once (KORVANE_EXECUTION_MODE, then KORVANE_FORCE_FLOOR)
// and prints the policy; later calls return the resolved mode whatever their
// argument.
int korvane_execution_mode(int build_default);
const char *korvane_execution_mode_name(int mode);
bool korvane_execution_optimized_allowed(int mode);
bool korvane_execution_publishes_floor(int mode);
bool korvane_execution_fallback_is_failure(int mode);

// Names are kept as pointers (not copied); at most 32 are stored, all are
// counted.
void korvane_execution_register_optimization(const char *name);
u32 korvane_execution_optimization_count();
void korvane_execution_note_fallback(const char *name);
u32 korvane_execution_fallback_count();

// The resolution step on its own: the mode and the name of its source for a
// build default and the two variables' values (null when unset). Prints the
// warning for an unknown mode name.
struct KorvaneExecutionResolution {
  int mode;
  const char *source;  // "build default", "KORVANE_EXECUTION_MODE" or "KORVANE_FORCE_FLOOR"
};
KorvaneExecutionResolution korvane_execution_resolve(int build_default, const char *mode_env,
                                                     const char *force_floor_env);
