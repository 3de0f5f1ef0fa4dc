// The interpreter bridge: runs the 65816 interpreter on the shared CpuState,
// bounces interpreted calls into compiled code, runs scheduler and interrupt
// runs for the frame drivers, and keeps the bridge bus (timing, progress
// epochs, APU debt).
#pragma once

#include <cstdio>

#include "base/types.h"

struct CpuState;

constexpr u32 INTERP_BRIDGE_YIELD = 0x40000000;
constexpr int INTERP_BRIDGE_RB_STATE_SIZE = 584;

// Runs. Every start address is masked to 24 bits; the exit S is the current S.
u32 interp_bridge_run(CpuState *cpu, u32 pc);
u32 interp_bridge_run_until_quiescent(CpuState *cpu, u32 pc);
u32 interp_bridge_run_interrupt(CpuState *cpu, u32 vector_pc);
u32 interp_bridge_run_loop(CpuState *cpu, u32 pc, u32 yield_pc, u16 flag_addr, u8 flag_value);
u32 interp_bridge_run_scheduler(CpuState *cpu, u32 pc, u32 yield_pc, u16 flag_addr);
u32 interp_bridge_resume_task(CpuState *cpu, u32 pc, u16 exit_s, const u32 *exit_pcs, int count);
// Plain run with the exit S given and optional outputs: the address reached
// after the first instruction, and the address at which a return ended it.
u32 interp_bridge_run_ex(CpuState *cpu, u32 pc, u16 exit_s, bool interrupt, u32 *first_pc_out,
                         u32 *exit_pc_out);

// Scheduler control.
void interp_bridge_set_master_deadline(u64 master);
u64 interp_bridge_master_deadline();
bool interp_bridge_lle_master_deadline_reached(CpuState *cpu);
u32 interp_bridge_lle_yield_unwind(CpuState *cpu, u32 resume_pc);
bool interp_bridge_in_lle_scheduler();
u32 interp_bridge_lle_resume_pc();
void interp_bridge_set_lle_resume_pc(u32 pc);
u32 interp_bridge_lle_took_wai();
// The WAI flag without clearing it (the tier dispatch's outcome for coverage).
u32 interp_bridge_lle_wai_pending();
u32 interp_bridge_lle_took_quiescent();
// 1 when a run ended because the guest executed STP (a scheduler run, or an
// interrupt run with the handler it interrupted); the CPU then stays stopped
// until a reset. Cleared by the read.
u32 interp_bridge_lle_took_stp();
// While set, a quiescent scheduler run also stops (site "hdma_enable") once
// the guest has written a non-zero HDMAEN: the frame driver lets runs go past
// HDMA events only while no HDMA channel is enabled.
void interp_bridge_set_stop_on_hdma_enable(bool on);
int interp_bridge_set_scheduler_aot_policy(int policy);
int interp_bridge_set_lle_bounce_exclusions(const u32 *addrs, int count);

// Questions compiled epilogues ask about the active bounce.
bool interp_bridge_has_direct_paired_bounce();
bool interp_bridge_return_targets_owner(u16 popped_s, u16 s);

// Hooks.
using InterpPreOpcodeHook = void (*)(CpuState *cpu, u32 pc);
using InterpBoundaryHook = void (*)();
using InterpEventHook = u64 (*)(CpuState *cpu, u32 pc);
bool interp_bridge_add_pre_opcode_hook(u32 pc, InterpPreOpcodeHook fn);
void interp_bridge_set_pre_opcode_hook(u32 pc, InterpPreOpcodeHook fn);
void interp_bridge_pre_opcode_redirect(u32 pc24);
// Compiled code has run the observation of the instruction at pc24 and hands
// it to the interpreter unexecuted: the hooks there are skipped when the next
// step outside interrupt handlers is that instruction.
void interp_bridge_pre_opcode_hooks_ran(u32 pc24);
void interp_bridge_set_interrupt_boundary_hook(InterpBoundaryHook fn);
void interp_bridge_set_interrupt_event_hook(InterpEventHook fn);
int interp816_opcode_hook();
bool interp_bridge_set_idle_poll(u32 pc);
void interp_bridge_clear_idle_polls();
int interp_bridge_idle_poll_count();
// Developer switch for tools and benchmarks: quiescent runs register, by
// themselves, the work-RAM reads of the poll loops they find (up to the
// registry's 8 addresses), so that the idle-poll replay can take them.
void interp_bridge_set_idle_poll_auto(bool on);

// Puts the nesting, ownership and unwind state back to what a fresh frame
// expects. The frame run calls it after a watchdog trip has left runs
// without unwinding them.
void interp_bridge_reset_nesting();
int interp_bridge_depth();
int interp_bridge_sched_depth();
int interp_bridge_bounce_owner_depth();
int interp_bridge_bounce_vezodo_base();
bool interp_bridge_unwind_active();
// The KORVANE_* switches are read from the environment once, at the first
// run; this reads them again (for tools and tests that change them).
void interp_bridge_reload_switches();

// Rollback block "SRBI".
int interp_bridge_rb_state_size();
bool interp_bridge_rb_state_valid(const void *block);
void interp_bridge_rb_state_save(void *out);
void interp_bridge_rb_state_load(const void *in);

// Bridge bus.
u8 bridge_bus_read(void *user, u32 addr);
void bridge_bus_write(void *user, u32 addr, u8 value);
bool bridge_bus_read_word(void *user, u32 lo, u32 hi, u16 *out);
bool bridge_bus_write_word(void *user, u32 lo, u32 hi, u16 value, bool high_first);
u64 interp_bridge_bus_master(CpuState *cpu);
u64 interp_bridge_bus_sample_master(CpuState *cpu, u32 addr);
bool bridge_continuous_read(u32 addr);
void bridge_apu_flush(CpuState *cpu);
void interp_bridge_reset_dynamic_cache();

// Optional observers.
using InterpBounceHook = void (*)(u32 target, bool m, bool x);
using InterpPcHook = void (*)(u32 pc, bool m, bool x);
extern InterpBounceHook g_interp_bridge_bounce_hook;
extern InterpPcHook g_interp_bridge_pc_hook;

extern u64 g_interp_bridge_steps;
extern u64 g_interp_bridge_bounces;
extern u32 g_interp_wlog_pc24;
extern int g_interp_apu_driving;
extern u64 g_interp_bridge_write_epoch;

// The interpreter's history dump (count, stream); installed at start-up.
using InterpRecentDumpHook = void (*)(int count, FILE *out);
extern InterpRecentDumpHook g_interp_recent_dump_hook;

// The game layer's block hook (program address, A, X, Y), called before every
// interpreted instruction with CpuState current; what it changes there takes
// effect. Null (this game watches nothing) skips the step.
using InterpBlockEnterHook = void (*)(u32 pc24, u16 a, u16 x, u16 y);
extern InterpBlockEnterHook g_debug_on_block_enter;
