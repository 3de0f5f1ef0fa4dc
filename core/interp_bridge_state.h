// The interpreter bridge's run state and the pieces shared by its run core
// (interp_bridge.cpp), its step-cap report and idle-poll replay
// (interp_bridge_replay.cpp), its yield-point rules and calls
// (interp_bridge_calls.cpp) and its scheduler controls
// (interp_bridge_sched.cpp).
#pragma once

#include <cstddef>
#include <cstring>

#include "core/beam_frame_driver.h"
#include "core/cart.h"
#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "interp816/interp816.h"
#include "core/interp_bridge.h"
#include "core/interp_bridge_diag.h"
#include "core/interp_bridge_internal.h"
#include "core/snes.h"

namespace bridge {

constexpr int SCHED_NONE = 0;
constexpr int SCHED_QUIESCENT = -2;

// Nesting of runs and bounces.
extern i32 s_interp_bridge_depth;
extern i32 s_lle_sched_depth;
extern i32 s_interp_owner_is_scheduler;
extern i32 s_interp_owner_exit_valid;
extern u16 s_interp_owner_exit_s;
extern i32 s_interp_bounce_owner_depth;
extern i32 s_interp_bounce_vezodo_base;
// The scheduler's deadline, resume address and yields.
extern u64 s_lle_master_deadline;
extern u32 s_lle_resume_pc24;
extern i32 s_lle_wai_yield;
extern i32 s_lle_quiescent_yield;
extern i32 s_lle_stp_yield;
extern i32 s_lle_unwind_active;
extern u32 s_lle_unwind_pc24;
extern i32 s_lle_unwind_owner_depth;
extern i32 s_lle_unwind_is_deadline;
extern i32 s_lle_next_unwind_is_deadline;
extern u32 s_sched_yield_pc;
extern u16 s_sched_yield_flag_addr;
extern u8 s_sched_yield_flag_value;
extern i32 s_sched_yield_set;
extern i32 s_scheduler_aot_policy;
extern bool s_stop_on_hdma_enable;

struct PreOpcodeHook {
  u32 addr;
  InterpPreOpcodeHook fn;
};
constexpr int PRE_OPCODE_HOOK_MAX = 256;
extern PreOpcodeHook s_pre_opcode_hooks[PRE_OPCODE_HOOK_MAX];
extern int s_pre_opcode_hook_count;
extern u32 s_pre_opcode_redirect_pc24;
extern bool s_pre_opcode_redirect_valid;
extern u32 s_pre_opcode_ran_pc;
extern bool s_pre_opcode_ran_valid;
// Interrupt runs in progress, now and when the mark above was set.
extern int s_pre_opcode_ran_interrupts;
extern int s_interrupt_runs;

extern InterpBoundaryHook s_interrupt_boundary_hook;
extern InterpEventHook s_interrupt_event_hook;

extern u32 s_lle_bounce_exclusions[16];
extern int s_lle_bounce_exclusion_count;

extern u32 s_idle_poll_pcs[8];
extern int s_idle_poll_count;
// Developer switch: the detector registers the work-RAM reads of poll loops
// it finds (tools and benchmarks; nothing in the program sets it).
extern bool s_idle_poll_auto;

// Cached switches.
struct Switches {
  bool loaded = false;
  u32 step_cap = 2000000;
  bool bounce_env = true;  // KORVANE_LLE_BOUNCE
  bool apu_handoff = false;
  bool no_d9ff = false;
  bool no_vblank_ff = false;
  bool vff_log = false;
  bool trap_badpb = false;
  bool noapu = false;
  bool interp_target_set = false;
  u32 interp_target = 0;
  bool deadline_diag = false;
  bool yield_stack_diag = false;
  bool trap_yield = false;
  u32 trap_yield_lo = 0, trap_yield_hi = 0;
  bool no_pollgate = false;
  bool yield_diag = false;
};
extern Switches s_sw;

void load_switches();

// --- register transfer -----------------------------------------------------

inline u8 pack_p(const Interp816 &in) {
  return (u8)((in.flag_c ? 0x01 : 0) | (in.flag_z ? 0x02 : 0) | (in.flag_i ? 0x04 : 0) |
              (in.flag_d ? 0x08 : 0) | (in.x_flag ? 0x10 : 0) | (in.m_flag ? 0x20 : 0) |
              (in.flag_v ? 0x40 : 0) | (in.flag_n ? 0x80 : 0));
}

inline void sync_interp_to_cpu(const Interp816 &in, CpuState *cpu) {
  cpu->A = in.A;
  cpu->X = in.X;
  cpu->Y = in.Y;
  cpu->S = in.S;
  cpu->D = in.D;
  cpu->PB = in.PB;
  cpu->DB = in.DB;
  cpu->flag_n = in.flag_n;
  cpu->flag_v = in.flag_v;
  cpu->flag_z = in.flag_z;
  cpu->flag_c = in.flag_c;
  cpu->flag_i = in.flag_i;
  cpu->flag_d = in.flag_d;
  cpu->m_flag = in.m_flag;
  cpu->x_flag = in.x_flag;
  cpu->emulation = in.emulation;
  cpu->P = pack_p(in);
}

inline void sync_cpu_to_interp(const CpuState *cpu, Interp816 &in) {
  in.A = cpu->A;
  in.X = cpu->X;
  in.Y = cpu->Y;
  in.S = cpu->S;
  in.D = cpu->D;
  in.PB = cpu->PB;
  in.DB = cpu->DB;
  in.flag_n = cpu->flag_n ? 1 : 0;
  in.flag_v = cpu->flag_v ? 1 : 0;
  in.flag_z = cpu->flag_z ? 1 : 0;
  in.flag_c = cpu->flag_c ? 1 : 0;
  in.flag_i = cpu->flag_i ? 1 : 0;
  in.flag_d = cpu->flag_d ? 1 : 0;
  in.m_flag = cpu->m_flag ? 1 : 0;
  in.x_flag = cpu->x_flag ? 1 : 0;
  in.emulation = cpu->emulation ? 1 : 0;
}

inline u32 pc24(const Interp816 &in) {
  return ((u32)in.PB << 16) | in.PC;
}

inline void set_pc24(Interp816 &in, u32 pc) {
  in.PB = (u8)(pc >> 16);
  in.PC = (u16)pc;
}

// --- IRQ sources -----------------------------------------------------------

inline bool nmi_due(const CpuState *cpu) {
  return g_snes && g_snes->nmi_pending && g_snes->nmi_pending_at <= cpu->master_cycles;
}

// coprocessor_irq: the cartridge carries a coprocessor that can raise the line.
inline bool irq_source_active(bool coprocessor_irq) {
  if (!g_snes) return false;
  if (g_snes->irq_flag) return true;
  return coprocessor_irq && machine_coproc_irq_pending();
}

// --- idle-loop detection ---------------------------------------------------

// The registers, flags and address of a step: the 24 bytes of the
// interpreter record from A to the IRQ request (A, X, Y, S, PC, D, PB, DB,
// the nine flag bytes; the request is always 0 in the bridge's record).
struct StateKey {
  u64 w[3];
  bool operator==(const StateKey &o) const {
    return w[0] == o.w[0] && w[1] == o.w[1] && w[2] == o.w[2];
  }
};
static_assert(offsetof(Interp816, irq_wanted) - offsetof(Interp816, A) == 23);

struct StepRecord {
  StateKey key;
  u64 write_epoch, continuous_epoch;
  i32 step;
  u32 repeat;
  // Kept only while the idle-poll replay is on.
  u64 idle_live_epoch, unpolled_volatile_epoch, nonport_volatile_epoch, dynamic_epoch;
  u32 replay;
};

struct CostSlot {
  u64 delta;
  u8 cycles;
  u8 open_bus;
  // Kept only while the idle-poll replay is on: the continuous reads the
  // step made and the cartridge's last bus address after it.
  u32 continuous_reads;
  u32 last_bus;
  u8 bounced;  // the step's call ran compiled code
  // The bus counters the step left behind (the rollback block keeps them).
  u32 bus_cycles;
  u64 bus_master;
  u32 volatile_reads;
  // The APU-port reads the step made as a registered idle poll.
  u32 port_reads;
  PolledPortRead ports[POLLED_PORT_READS_MAX];
};

// A record can only match a state with its own write and continuous-read
// epochs, so the history keeps, beside the key buckets, the set of records
// stored under the epochs of the newest record (the segment). A full match
// is the lowest-indexed record of the segment, in the key's bucket, whose
// key is equal; that is the lowest-indexed full match of the whole history,
// whatever the bucket function. (The idle-live epoch moves with the
// continuous one, so it singles out no further records.)
struct IdleHistory {
  StepRecord rec[64];
  u64 bucket_mask[64];
  u8 rec_bucket[64];
  u64 live_mask;  // slots holding a record
  u64 segment_mask;
  u64 segment_write, segment_continuous;
  u64 max_write, max_continuous;  // over every record stored since the clear
  CostSlot cost[64];
};

inline void history_clear(IdleHistory &h) {
  memset(h.bucket_mask, 0, sizeof h.bucket_mask);
  memset(h.rec_bucket, 0xFF, sizeof h.rec_bucket);
  h.live_mask = 0;
  h.segment_mask = 0;
  h.segment_write = h.segment_continuous = 0;
  h.max_write = h.max_continuous = 0;
}

// --- run bookkeeping -------------------------------------------------------

struct RunArgs {
  int sched_mode;  // SCHED_NONE, SCHED_QUIESCENT or a 24-bit yield point
  bool interrupt;
  bool task;
  u16 exit_s;
  const u32 *exit_pcs;
  int exit_count;
  u32 *first_pc_out;
  u32 *exit_pc_out;
};

inline bool is_scheduler(const RunArgs &a) {
  return a.sched_mode != SCHED_NONE;
}

// Notes a change of the scheduler's resume address (kind set or restore:
// prev is the resume address before it) or of the unwind address (unwind_arm
// and unwind_consume).
inline void note_resume(u8 site, u32 next, u8 kind = RESUME_SET) {
  const u32 prev = (kind == RESUME_UNWIND_ARM || kind == RESUME_UNWIND_CONSUME)
                       ? (s_lle_unwind_active ? s_lle_unwind_pc24 : 0)
                       : s_lle_resume_pc24;
  bridge::note_resume(site, kind, prev, next, g_cpu.S, s_interp_bridge_depth, s_lle_sched_depth);
}

// Writes the registers, settles the APU debt and returns 1: the common form
// of every stop of the step loop.
inline u32 stop_run(Interp816 &in, CpuState *cpu) {
  sync_interp_to_cpu(in, cpu);
  bridge_apu_flush(cpu);
  return 1;
}

inline u32 sched_stop(Interp816 &in, CpuState *cpu, u32 resume, u8 site) {
  sync_interp_to_cpu(in, cpu);
  note_resume(site, resume);
  s_lle_resume_pc24 = resume & 0xFFFFFF;
  bridge_apu_flush(cpu);
  return 1;
}

inline void clear_unwind() {
  s_lle_unwind_active = 0;
  s_lle_unwind_pc24 = 0;
  s_lle_unwind_owner_depth = 0;
  s_lle_unwind_is_deadline = 0;
}

[[gnu::always_inline]] inline void charge_and_sync(CpuState *cpu, u64 cycles, u64 master,
                                                   bool coprocessor = true) {
  cpu->cpu_cycles += cycles;
  cpu->master_cycles += master;
  snes_refresh_charge_within_period(g_cpu.master_cycles);
  cpu->sync_master = cpu->master_cycles;
  if (g_snes) {
    // With a timer IRQ enabled the beam must stop at its point now.
    if (g_snes->h_irq_enabled | g_snes->v_irq_enabled) {
      beam_deferred = false;
      snes_sync_master_clock(g_snes, cpu->master_cycles);
    } else {
      beam_deferred = true;
    }
    if (coprocessor) cart_sync_coprocessors(g_snes->cart, cpu->master_cycles);
  }
}

inline bool apu_debt_skipped() {
  if (rtl_apu_extended_frame_timing()) return false;
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  return cart && cart->type == 7 && cart->sa1 && rtl_apu_frame_timeline_active();
}

// Quiescence: returns true when the run must stop as quiescent.
inline StateKey state_key(const Interp816 &in) {
  StateKey k;
  memcpy(k.w, &in.A, sizeof k.w);
  return k;
}

inline u8 key_bucket(const StateKey &k) {
  u64 h = (k.w[0] * 0x9E3779B97F4A7C15ull) ^ (k.w[1] * 0xC2B2AE3D27D4EB4Full) ^
          (k.w[2] * 0x165667B19E3779F9ull);
  return (u8)(h >> 58);
}

// --- step-cap diagnostics --------------------------------------------------

// The first instructions of the run, for the step-cap report.
struct RunHead {
  u32 entry;
  u32 pc[8];
  u8 op[8];
  int n;
};

// Ends a run at the step cap with its report; returns 0.
u32 step_cap_exit(Interp816 &in, CpuState *cpu, const RunArgs &a, const RunHead &head, u32 last_pc,
                  u8 last_op, const RunTrace *trace);

// --- idle-poll replay --------------------------------------------------------

inline void update_volatile_tracking() {
  volatile_tracking = s_idle_poll_count > 0 || s_idle_poll_auto;
}

inline bool idle_poll_registered(u32 pc) {
  pc &= 0x7FFFFF;
  for (int i = 0; i < s_idle_poll_count; i++)
    if (s_idle_poll_pcs[i] == pc) return true;
  return false;
}

enum ReplayResult {
  REPLAY_NONE = -1,
  REPLAY_DEADLINE = 1,
  REPLAY_STEP_CAP = 2,
  REPLAY_RESUME = 3,  // a polled port changed: interpreting goes on from the step that reads it
};

// The step loop's counters, copied in and out around a replay (the loop's
// own locals stay in registers).
struct ReplayBudget {
  i32 step_no;
  u32 steps;
  u32 step_cap;
  bool debt_skipped;
  u64 flush_threshold;
  u32 prev_pc;  // the last instruction, for the step-cap report
  u8 prev_op;
};

// Looks for the recorded state that the current one repeats with nothing
// read but registered idle polls in between (same registers, write,
// idle-live, volatile-read and dynamic-progress epochs), and replays the
// loop when it has been confirmed once. *new_count receives the replay count
// for the record of this step.
ReplayResult idle_poll_replay(IdleHistory &h, Interp816 &in, CpuState *cpu, ReplayBudget &b,
                              u32 *new_count);

// --- yield-point rules --------------------------------------------------------

// States at the targets of short backward transfers (the poll gate's
// history): a loop that comes back to one with nothing written or read that
// can change by itself is polling.
struct PollGate {
  struct Entry {
    u32 pc;
    StateKey key;
    u64 write_epoch, volatile_epoch;
    i32 step;
  } e[4];
  int count;  // entries stored so far (the ring overwrites the oldest)
};

// The yield-point rules of a yield-point scheduler run and of runs nested in
// one. True with the run's result when the run ends here.
bool yield_point_rules(PollGate &g, Interp816 &in, CpuState *cpu, bool yield_point, u32 cur,
                       u32 prev_pc, i32 step_no, const RunTrace *trace, u32 *result);

// --- bounces ---------------------------------------------------------------

// An indirect jump just executed (registers written to CpuState).
void indirect_jump(CpuState *cpu, u32 site, u32 target);
// Coverage capture's share of an interpreted instruction.
void coverage_step(u32 pc, u8 mx, u8 e, int cycles);
// The game layer's block hook sees and may change the registers.
void block_enter(Interp816 &in, CpuState *cpu, u32 pc);

enum class CallOutcome { Continue, End };

// Handles a JSR/JSL/JSR(a,X) just executed; the interpreter stands at the
// target. On End, *result holds the run's result.
// *bounced: the call ran compiled code and came back normally.
CallOutcome handle_call(Interp816 &in, CpuState *cpu, const RunArgs &a, u32 call_pc, u8 op,
                        u32 *result, const RunTrace *trace, bool *bounced);

}  // namespace bridge
