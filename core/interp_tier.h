// Hand-overs from compiled code to the interpreter: each starts a plain run of
// the interpreter bridge and maps the run's result to an entry-function
// result. Also the interpret-only list.
#pragma once

#include "base/types.h"

struct CpuState;

int interp_tier_dispatch_balanced(CpuState *cpu, u32 run_addr, u32 func_addr, u16 entry_s,
                                  u8 frame_size, u8 site_kind);
int interp_tier_dispatch_tail_ex(CpuState *cpu, u32 run_addr, u32 site, u16 entry_s, u8 frame_size,
                                 u8 site_kind);
int interp_tier_dispatch_tail(CpuState *cpu, u32 run_addr, u32 site, u16 entry_s, u8 frame_size);
int interp_tier_dispatch_popped_return(CpuState *cpu, u32 ret_addr, u32 site, u16 restore_s);
int interp_tier_dispatch_rewritten_return(CpuState *cpu, u32 ret_addr, u32 site);
int interp_tier_run_call_frame(CpuState *cpu, u32 target, u32 site, u8 frame_size,
                               u32 *exit_pc_out);
int interp_tier_run_call(CpuState *cpu, u32 target, u32 site);
int interp_tier_dispatch(CpuState *cpu, u32 addr);
int interp_tier_dispatch_interrupt(CpuState *cpu, u32 handler);
int interp_tier_dispatch_bank_miss(CpuState *cpu, u32 site, u16 exit_s, u8 frame_size);

u32 interp_tier_hit_count();
void interp_tier_reset_hits();

// The interpret-only list (KORVANE_LLE_INTERP_TARGET_FILE).
bool rtl_aot_node_denied(u32 addr);
// Loads the list from a file now (replacing any list); for tests.
bool interp_tier_load_deny_list(const char *path);

// Rule of the rewritten-return dispatch while a bounce is active (bridge).
bool interp_bridge_rewritten_return_yields();
