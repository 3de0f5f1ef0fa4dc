// The shadow call stack of compiled routines: names the running routines in
// watchdog, crash and diagnostic output.
#pragma once

#include "core/types.h"

constexpr int VEZODO_STACK_FRAMES = 64;

// Name of the compiled function most recently entered, "(none)" at start.
extern const char *g_last_vezodo_func;

void VezodoStackPush(const char *name);
const char *VezodoStackPop();
void VezodoStackDump();
void VezodoStackBalDumpStderr();

// Frame-start reset: empties the stack, zeroes the interrupt-context depth and
// invalidates the tail-call context.
void vezodo_stack_frame_reset();
int vezodo_stack_depth();
// Name of the frame `from_top` below the top (0 = top), null when absent.
const char *vezodo_stack_name(int from_top);
