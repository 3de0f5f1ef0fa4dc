// Calling discipline of compiled code: the shadow call stack of entered
// routines, non-local return resolution ("SKIP"), the interrupt-context depth,
// the tail-call return context and the log of interpreted stretches that never
// returned.
#pragma once

#include <cstdio>

#include "base/types.h"

struct CpuState;

constexpr int VEZODO_STACK_CAP = 64;
constexpr int VEZODO_STACK_FRAMES = VEZODO_STACK_CAP;
// Result of an entry function that yields to the frame driver's scheduler.
constexpr int VEZODO_YIELD_RESULT = 0x40000000;

// Shadow call stack. g_vezodo_stack_top is the depth (0..64); frames above the
// cap are counted in g_vezodo_stack_dropped and their pops are no-ops.
extern int g_vezodo_stack_top;
extern int g_vezodo_stack_dropped;
extern u16 g_cpu_entry_s[VEZODO_STACK_CAP];
extern const char *g_last_vezodo_func;

void VezodoStackPush(const char *name);
void VezodoStackPushInterpreter(const char *name);
const char *VezodoStackPop();
const char *VezodoStackPopYield();
void VezodoStackReset();
// Frame-start reset: empties the stack, zeroes the interrupt-context depth and
// invalidates the tail-call context.
void vezodo_stack_frame_reset();
int vezodo_stack_depth();
// Name of the frame `from_top` below the top (0 = top), null when absent.
const char *vezodo_stack_name(int from_top);
// Name of slot i (0 = bottom); null outside.
const char *vezodo_stack_name_at(int i);

void cpu_interrupt_context_enter();
u32 cpu_interrupt_context_leave();
int cpu_interrupt_context_active();
void cpu_interrupt_context_reset();

struct CpuTailcallContext {
  u8 valid;
  u16 entry_s;
  u8 frame_size;
};
void cpu_tailcall_inherit_return_context(u16 entry_s, u8 frame_size);
int cpu_take_tailcall_return_context(u16 *entry_s_out, u8 *frame_size_out);
void cpu_tailcall_context_save(CpuTailcallContext *rec);
void cpu_tailcall_context_restore(const CpuTailcallContext *rec);
void cpu_tailcall_context_reset();

int cpu_resolve_ancestor_skip(u16 popped_s);
int cpu_resolve_post_return_skip(u16 s_after_return);
int cpu_unresolved_abandon_balanced(CpuState *cpu, u32 site, u16 entry_s, u8 frame_size);
u64 cpu_unresolved_abandon_total();

void VezodoStackDump();
void vezodo_dump_frame_array(FILE *f, u16 highlight_s);
void CpuUnresolvedAbandonDumpJson(FILE *f);
void VezodoStackBalDumpStderr();
void VezodoStackBalDumpJson(FILE *f);
const void *vezodo_snap_lookup();
