// Shadow call stack: placeholder until the calling discipline is built. It
// keeps names only (no SKIP resolution, no tail-call context).
#include <cstdio>

#include "core/vezodo_stack.h"

const char *g_last_vezodo_func = "(none)";

static const char *s_names[VEZODO_STACK_FRAMES];
static int s_depth = 0;

// Past the cap the name is still noted as the last function, but it is not stored and the depth
// stays put.
void VezodoStackPush(const char *name) {
  g_last_vezodo_func = name;
  if (s_depth < VEZODO_STACK_FRAMES) s_names[s_depth++] = name;
}

const char *VezodoStackPop() {
  if (s_depth == 0) return "(none)";
  s_depth--;
  g_last_vezodo_func = s_depth ? s_names[s_depth - 1] : "(none)";
  return g_last_vezodo_func;
}

void VezodoStackDump() {
  fprintf(stderr, "Vezodo call stack (%d deep):\n", s_depth);
  // Prints the newest name first, as [0].
  for (int i = 0; i < s_depth; i++) fprintf(stderr, "  [%d] %s\n", i, s_names[s_depth - 1 - i]);
}

void VezodoStackBalDumpStderr() {
  fputs("=== stack-balance auditor: disabled ===\n", stderr);
  fflush(stderr);
}

void vezodo_stack_frame_reset() {
  // The old names stay in the array but cannot be reached, since the readers are bounded by
  // s_depth.
  s_depth = 0;
}

int vezodo_stack_depth() {
  return s_depth;
}

const char *vezodo_stack_name(int from_top) {
  // 0 is the top, so valid values run to s_depth - 1.
  if (from_top < 0 || from_top >= s_depth) return nullptr;
  return s_names[s_depth - 1 - from_top];
}
