// The interpreter bridge's runs: the step loop that interprets guest code on
// the shared CpuState, the scheduler's stop rules and the idle-loop checks.
// The step-cap report and the idle-poll replay, the yield-point rules and
// calls, and the scheduler's controls live in interp_bridge_replay.cpp,
// interp_bridge_calls.cpp and interp_bridge_sched.cpp.
#include "core/interp_bridge.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/beam_frame_driver.h"
#include "core/cart.h"
#include "core/common_cpu_infra.h"
#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/interp_bridge_diag.h"
#include "core/interp_bridge_internal.h"
#include "core/interp_bridge_state.h"
#include "core/interp_tier.h"
#include "core/machine_hooks.h"
#include "core/program_module.h"
#include "core/snes.h"
#include "core/tier2_capture.h"
#include "core/vezodo_stack.h"
#include "interp816/interp816.h"

using namespace bridge;

u64 g_interp_bridge_steps;
u64 g_interp_bridge_bounces;
u32 g_interp_wlog_pc24;
InterpBounceHook g_interp_bridge_bounce_hook;
InterpPcHook g_interp_bridge_pc_hook;
InterpRecentDumpHook g_interp_recent_dump_hook = interp_bridge_dump_recent;
InterpBlockEnterHook g_debug_on_block_enter;
namespace bridge {

// Bridge state (process-wide).
i32 s_interp_bridge_depth;
i32 s_lle_sched_depth;
i32 s_interp_owner_is_scheduler;
i32 s_interp_owner_exit_valid;
u16 s_interp_owner_exit_s;
i32 s_interp_bounce_owner_depth;
i32 s_interp_bounce_vezodo_base = -1;
u64 s_lle_master_deadline;
u32 s_lle_resume_pc24;
i32 s_lle_wai_yield;
i32 s_lle_quiescent_yield;
i32 s_lle_stp_yield;
i32 s_lle_unwind_active;
u32 s_lle_unwind_pc24;
i32 s_lle_unwind_owner_depth;
i32 s_lle_unwind_is_deadline;
i32 s_lle_next_unwind_is_deadline;
u32 s_sched_yield_pc;
u16 s_sched_yield_flag_addr;
u8 s_sched_yield_flag_value;
i32 s_sched_yield_set;
i32 s_scheduler_aot_policy = -1;
bool s_stop_on_hdma_enable;
PreOpcodeHook s_pre_opcode_hooks[PRE_OPCODE_HOOK_MAX];
int s_pre_opcode_hook_count;
u32 s_pre_opcode_redirect_pc24;
bool s_pre_opcode_redirect_valid;
u32 s_pre_opcode_ran_pc;
bool s_pre_opcode_ran_valid;
int s_pre_opcode_ran_interrupts;
int s_interrupt_runs;

InterpBoundaryHook s_interrupt_boundary_hook;
InterpEventHook s_interrupt_event_hook;

u32 s_lle_bounce_exclusions[16];
int s_lle_bounce_exclusion_count;

u32 s_idle_poll_pcs[8];
int s_idle_poll_count;

bool s_idle_poll_auto;
Switches s_sw;

}  // namespace bridge

namespace {

// Call-stack names of interpreter runs.
struct ScopeName {
  u8 used;
  u32 addr;
  char text[20];
};
constexpr int SCOPE_SLOTS = 4096;
ScopeName s_scope_names[SCOPE_SLOTS];
const char *const k_scope_table_full = "interp@(table full)";

bool env_set_not_zero(const char *name) {
  const char *v = getenv(name);
  return v && *v && *v != '0';
}

}  // namespace

namespace bridge {

void load_switches() {
  if (s_sw.loaded) return;
  s_sw.loaded = true;
  if (const char *v = getenv("KORVANE_INTERP_STEP_CAP")) {
    // atol's reading, with a value past the counter's range held at its top.
    const long n = strtol(v, nullptr, 10);
    s_sw.step_cap = n < 1000 ? 1000 : n > long(UINT32_MAX) ? UINT32_MAX : u32(n);
  }
  const char *b = getenv("KORVANE_LLE_BOUNCE");
  s_sw.bounce_env = !(b && b[0] == '0');
  const char *handoff = getenv("KORVANE_APU_HANDOFF");
  s_sw.apu_handoff = handoff && handoff[0] != '0';
  s_sw.no_d9ff = env_set_not_zero("KORVANE_NO_D9FF");
  s_sw.no_vblank_ff = env_set_not_zero("KORVANE_NO_VBLANK_FF");
  s_sw.vff_log = env_set_not_zero("KORVANE_VFF_LOG");
  s_sw.trap_badpb = getenv("KORVANE_TRAP_BADPB") != nullptr;
  s_sw.noapu = getenv("KORVANE_INTERP_NOAPU") != nullptr;
  if (const char *t = getenv("KORVANE_LLE_INTERP_TARGET")) {
    if (*t) {
      s_sw.interp_target_set = true;
      s_sw.interp_target = (u32)strtoul(t, nullptr, 16) & 0xFFFFFF;
    }
  }
  s_sw.deadline_diag = getenv("KORVANE_DEADLINE_DIAG") != nullptr;
  s_sw.no_pollgate = env_set_not_zero("KORVANE_NO_POLLGATE");
  s_sw.yield_diag = getenv("KORVANE_YIELD_DIAG") != nullptr;
  s_sw.yield_stack_diag = getenv("KORVANE_YIELD_STACK_DIAG") != nullptr;
  // The history rings stay on unless asked off.
  if (const char *h = getenv("KORVANE_INTERP_HISTORY")) {
    if (h[0] == '0') history_on = false;
  }
  if (const char *t = getenv("KORVANE_TRAP_YIELD")) {
    unsigned long lo, hi;
    if (sscanf(t, "%lx-%lx", &lo, &hi) == 2) {
      s_sw.trap_yield = true;
      s_sw.trap_yield_lo = (u32)lo;
      s_sw.trap_yield_hi = (u32)hi;
    }
  }
}

}  // namespace bridge

namespace {

const char *scope_name_for(u32 addr) {
  u32 start = (u32)(addr * 0x9E3779B1u) & (SCOPE_SLOTS - 1);
  for (int i = 0; i < SCOPE_SLOTS; i++) {
    ScopeName &s = s_scope_names[(start + i) & (SCOPE_SLOTS - 1)];
    if (s.used && s.addr == addr) return s.text;
    if (!s.used) {
      s.used = 1;
      s.addr = addr;
      snprintf(s.text, sizeof s.text, "interp@$%06X", addr);
      return s.text;
    }
  }
  return k_scope_table_full;
}

// --- idle-loop detection ---------------------------------------------------

// Game-specific flag-wait loop at $C0:84B2 (LDA $D9; BEQ back).
bool flag_wait_loop_present() {
  static const void *s_checked_rom = nullptr;
  static bool s_present = false;
  const void *rom = (g_snes && g_snes->cart) ? (const void *)g_snes->cart->rom : nullptr;
  if (rom != s_checked_rom || !rom) {
    s_checked_rom = rom;
    static const u8 bytes[4] = {0xA5, 0xD9, 0xF0, 0xFC};
    s_present = true;
    u8 saved_ob = g_cpu.open_bus;
    for (int i = 0; i < 4; i++)
      if (cpu_read8(&g_cpu, 0xC0, (u16)(0x84B2 + i)) != bytes[i]) s_present = false;
    g_cpu.open_bus = saved_ob;
  }
  return s_present;
}

// Result of the flag-wait fast path: -1 not applicable / left, else a stop.
// The idle checks run at every step of a quiescent run: kept inline in the
// step loop whatever else the loop holds.
[[gnu::always_inline]] inline int flag_wait_fast_path(Interp816 &in, CpuState *cpu) {
  if (in.PB != 0xC0 || (in.PC != 0x84B2 && in.PC != 0x84B4)) return -1;
  if (s_sw.no_d9ff || !g_snes) return -1;
  if (in.flag_i || !in.m_flag || in.emulation || in.D != 0) return -1;
  if (!g_snes->v_irq_enabled || g_snes->vtime != 216) return -1;
  if (!flag_wait_loop_present()) return -1;
  for (;;) {
    if (!in.flag_i && g_snes->irq_flag) return (int)sched_stop(in, cpu, pc24(in), RESUME_D9_IRQ);
    if (s_lle_master_deadline && cpu->master_cycles >= s_lle_master_deadline)
      return (int)sched_stop(in, cpu, pc24(in), RESUME_D9_DEADLINE);
    if (in.PC == 0x84B4) {
      if (in.flag_z) {
        charge_and_sync(cpu, 3, 18);
        in.PC = 0x84B2;
      } else {
        charge_and_sync(cpu, 2, 12);
        in.PC = 0x84B6;  // past the two-byte BEQ
        return -1;
      }
    }
    // $84B2: LDA $D9 read straight from work RAM.
    u8 v = cpu->ram[0xD9];
    in.A = (u16)((in.A & 0xFF00) | v);
    in.flag_z = v == 0;
    in.flag_n = v >> 7;
    charge_and_sync(cpu, 3, 18);
    if (!in.flag_i && g_snes->irq_flag) {
      in.PC = 0x84B4;
      return (int)sched_stop(in, cpu, 0xC084B4, RESUME_D9_IRQ);
    }
    if (!s_lle_master_deadline || cpu->master_cycles < s_lle_master_deadline) {
      if (in.flag_z) {
        charge_and_sync(cpu, 3, 18);
        in.PC = 0x84B2;
        continue;
      }
      charge_and_sync(cpu, 2, 12);
      in.PC = 0x84B6;
      return -1;
    }
    in.PC = 0x84B4;
    return (int)sched_stop(in, cpu, 0xC084B4, RESUME_D9_DEADLINE);
  }
}

bool is_vblank_wait_site(u32 pc) {
  static const u32 k_sites[22] = {0xC0849E, 0xC084A1, 0xC084A3, 0xC084A6, 0xC20B51, 0xC20B57,
                                  0xC20B82, 0xC20B87, 0xC2DB39, 0xC2DB3E, 0xC618D1, 0xC618D6,
                                  0xC8F40F, 0xC8F414, 0xC8F425, 0xC8F42A, 0xCA6D13, 0xCA6D18,
                                  0xCC0538, 0xCC053D, 0xCC054E, 0xCC0553};
  u32 bank = pc >> 16;
  if (bank < 0xC0 || bank > 0xCC || (bank & 1)) return false;
  for (u32 s : k_sites)
    if (s == pc) return true;
  return false;
}

// Jumps the clock over a known HVBJOY wait loop. Distances come from the
// beam's own position, so frames of any length (short line 240, extended
// timing) are measured correctly.
[[gnu::always_inline]] inline void vblank_fast_forward(Interp816 &in, CpuState *cpu) {
  if (!g_snes || in.flag_i || s_lle_master_deadline) return;
  u32 pc = pc24(in);
  if (!is_vblank_wait_site(pc)) return;
  beam_catch_up(cpu);
  Snes *s = g_snes;
  if (s_sw.vff_log)
    fprintf(stderr,
            "[VFF] entry f=%d pc=%06X m=%llu intra=%llu v=%u h=%u beamML=%llu apu_pend=%llu\n",
            snes_frame_counter, pc, (unsigned long long)cpu->master_cycles,
            (unsigned long long)(cpu->master_cycles % SNES_FRAME_CLOCKS), s->vpos, s->hpos,
            (unsigned long long)s->master_clock, (unsigned long long)apu_pending_master);
  if (s_sw.no_vblank_ff || snes_frame_counter <= 10 || s->h_irq_enabled) return;
  u8 b0 = bridge_bus_read(cpu, pc);
  u8 b1 = bridge_bus_read(cpu, (pc & 0xFF0000) | (u16)(pc + 1));
  u8 b2 = bridge_bus_read(cpu, (pc & 0xFF0000) | (u16)(pc + 2));
  if (b1 != 0x12 || b2 != 0x42) return;
  u64 period;
  u16 branch_off;
  if (b0 == 0xAD) {
    period = 42;
    branch_off = 3;
  } else if (b0 == 0xAF) {
    period = 48;
    branch_off = 4;
  } else {
    return;
  }
  u8 br = bridge_bus_read(cpu, (pc & 0xFF0000) | (u16)(pc + branch_off));
  // Clocks the CPU is already ahead of the beam.
  u64 ahead = cpu->master_cycles > s->master_clock ? cpu->master_cycles - s->master_clock : 0;
  auto until = [&](u32 line) -> u64 {
    u64 d = snes_master_clocks_until_line(s, line);
    return d > ahead ? d - ahead : 0;
  };
  u64 skip = 0;
  if (br == 0x10 && s->vpos >= 1 && s->vpos <= 224) {
    if (s->v_irq_enabled && s->vpos < s->vtime && s->vtime < 225) {
      u64 d = until(s->vtime);
      if (d == 0 || d - 1 < period) return;
      skip = d - 1;
    } else {
      u64 d = until(225);
      if (d < period) return;
      skip = d - 1 + period;
    }
  } else if (br == 0x30 && s->vpos >= 225 && s->vpos <= 261 &&
             (!s->v_irq_enabled || s->vtime < s->vpos || s->vtime > 261)) {
    u64 d = until(0);
    if (d < period) return;
    skip = d;
  } else {
    return;
  }
  skip -= skip % period;
  u64 target = cpu->master_cycles + skip;
  if (target <= cpu->master_cycles) return;
  if (s_sw.vff_log)
    fprintf(stderr, "[VFF] fire f=%d pc=%06X m=%llu v=%u h=%u d=%llu target=%llu skip=%llu\n",
            snes_frame_counter, pc, (unsigned long long)cpu->master_cycles, s->vpos, s->hpos,
            (unsigned long long)skip, (unsigned long long)target, (unsigned long long)skip);
  apu_pending_master += skip;
  for (int i = 0; i < 64 && apu_pending_master > 0; i++) {
    u64 rest = apu_pending_master > 188220 ? apu_pending_master - 188220 : 0;
    apu_pending_master -= rest;
    bridge_apu_flush(cpu);
    apu_pending_master += rest;
  }
  cpu->master_cycles = target;
  snes_sync_master_clock(s, cpu->master_cycles);
}

// replay_count: the new record's replay count, or -1 while the replay is off
// (the replay fields are then not kept).
[[gnu::always_inline]] inline bool quiescence_check(IdleHistory &h, const Interp816 &in,
                                                    i32 step_no, i64 replay_count = -1) {
  const StateKey key = state_key(in);
  const u64 write_epoch = g_interp_bridge_write_epoch;
  const u64 cont_epoch = continuous_read_epoch;
  const u8 bucket = key_bucket(key);

  // Records stored under the current epochs.
  u64 same_epochs;
  if (write_epoch == h.segment_write && cont_epoch == h.segment_continuous) {
    same_epochs = h.segment_mask;
  } else if (!h.live_mask || write_epoch > h.max_write || cont_epoch > h.max_continuous) {
    same_epochs = 0;
  } else {
    // Epochs that went back (a state load): look at every record.
    same_epochs = 0;
    for (u64 m = h.live_mask; m; m &= m - 1) {
      int i = __builtin_ctzll(m);
      if (h.rec[i].write_epoch == write_epoch && h.rec[i].continuous_epoch == cont_epoch)
        same_epochs |= 1ull << i;
    }
  }

  int match = -1;
  for (u64 mask = same_epochs & h.bucket_mask[bucket]; mask; mask &= mask - 1) {
    int i = __builtin_ctzll(mask);
    const StepRecord &r = h.rec[i];
    if (r.step == 0 || step_no - r.step > 256) continue;
    if (r.key == key) {
      match = i;
      break;
    }
  }
  u32 repeat = 0;
  if (match >= 0) {
    u32 rc = h.rec[match].repeat;
    if (rc != 0 && rc != 0xFFFFFFFFu) return true;
    if (rc == 0) repeat = 1;
  }
  const int idx = step_no & 63;
  const u64 bit = 1ull << idx;
  if (h.rec_bucket[idx] != 0xFF) h.bucket_mask[h.rec_bucket[idx]] &= ~bit;
  StepRecord &r = h.rec[idx];
  r.key = key;
  r.write_epoch = write_epoch;
  r.continuous_epoch = cont_epoch;
  r.step = step_no;
  r.repeat = repeat;
  if (replay_count >= 0) {
    r.idle_live_epoch = idle_live_epoch;
    r.unpolled_volatile_epoch = unpolled_volatile_epoch;
    r.nonport_volatile_epoch = nonport_volatile_epoch;
    r.dynamic_epoch = dynamic_progress_epoch;
    r.replay = (u32)replay_count;
  }
  h.rec_bucket[idx] = bucket;
  h.bucket_mask[bucket] |= bit;
  h.live_mask |= bit;
  h.segment_mask = (same_epochs & ~bit) | bit;
  h.segment_write = write_epoch;
  h.segment_continuous = cont_epoch;
  if (write_epoch > h.max_write) h.max_write = write_epoch;
  if (cont_epoch > h.max_continuous) h.max_continuous = cont_epoch;
  return false;
}

// Predicted fall-through length of an opcode (8-bit immediates).
constexpr u8 k_op_len[256] = {
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    3, 2, 4, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    1, 2, 2, 2, 3, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 4, 3, 3, 4,
    1, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    2, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4, 2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
};

// Per-step work beyond the step itself (traces, the game's block hook,
// coverage capture): off in a plain run of the game, so one test covers it.
// Set at every run's start; capture and the hook change only between frames.
bool s_step_extras;
u8 s_entry_mx, s_entry_e;  // m << 1 | x and e where the instruction began

// Opcodes the step loop acts on after executing them.
enum : u8 {
  OP_CALL = 1,           // JSR a, JSL, JSR (a,X)
  OP_INDIRECT_JUMP = 2,  // JMP (a), JMP (a,X), JML [a]
  OP_RETURN = 4,         // RTS, RTL
  OP_RTI = 8,
  OP_MAY_TRANSFER = 16,  // may leave the interpreter elsewhere than the fall-through
};

// After an instruction that may transfer control (it has no immediate
// operand, so the opcode gives the fall-through), and whatever the bridge did
// for it (a bounce, a consumed unwind): an edge when the interpreter stands
// elsewhere than the fall-through. Every other instruction leaves the
// interpreter at its fall-through.
[[gnu::always_inline]] inline void note_transfer(const Interp816 &in, u32 cur, u8 op) {
  const u32 fall = (cur & 0xFF0000) | (u16)(cur + k_op_len[op]);
  const u32 now = pc24(in);
  if (now != fall) note_edge_recorded(cur, now, in.S, edge_kind_after(op), op);
}
constexpr auto k_op_class = [] {
  std::array<u8, 256> t{};
  t[0x20] = t[0x22] = t[0xFC] = OP_CALL;
  t[0x6C] = t[0x7C] = t[0xDC] = OP_INDIRECT_JUMP;
  t[0x60] = t[0x6B] = OP_RETURN;
  t[0x40] = OP_RTI;
  for (u8 op : {0x10, 0x30, 0x50, 0x70, 0x80, 0x82, 0x90, 0xB0, 0xD0, 0xF0, 0x4C, 0x5C, 0x6C,
                0x7C, 0xDC, 0x20, 0x22, 0xFC, 0x40, 0x60, 0x6B, 0x00, 0x02, 0x44, 0x54})
    t[op] |= OP_MAY_TRANSFER;
  return t;
}();

// --- the step loop ------------------------------------------------------------

// What a run settles at its start: its kind and the machine facts that its
// step loop consults at every step.
struct RunPlan {
  bool quiescent;
  bool yield_point;
  bool interrupt;
  bool scheduler;
  bool task_exits;      // a task resume with exit addresses
  bool ends_on_return;  // a plain run: ends at the return past its entry stack
  bool coprocessor;
  bool coprocessor_irq;  // a coprocessor that can raise the CPU's IRQ line
  bool debt_skipped;     // the APU debt is not kept (the SA-1 frame timeline)
  bool plain;            // may run stretches of plain steps (Stretch)
  u16 exit_s;
  u32 *first_pc_out;
  u32 step_cap;
  u64 flush_threshold;
};

[[gnu::always_inline]] inline RunPlan plan_run(const RunArgs &a) {
  RunPlan p;
  p.quiescent = a.sched_mode == SCHED_QUIESCENT;
  p.scheduler = is_scheduler(a);
  p.yield_point = p.scheduler && !p.quiescent;
  p.interrupt = a.interrupt;
  p.task_exits = a.task && a.exit_count > 0;
  p.ends_on_return = !p.scheduler && !p.interrupt;
  p.coprocessor = cart_has_coprocessor();
  const Cart *cart = g_snes ? g_snes->cart : nullptr;
  p.coprocessor_irq = cart && (cart->superfx || cart->cx4 || cart->sa1);
  p.debt_skipped = apu_debt_skipped();
  p.plain = !p.interrupt && !p.yield_point && !p.task_exits && !p.coprocessor && g_snes;
  p.exit_s = a.exit_s;
  p.first_pc_out = a.first_pc_out;
  p.step_cap = s_sw.step_cap;
  p.flush_threshold = apu_flush_threshold();
  return p;
}

// The step loop's counters.
struct StepCount {
  i32 step_no;  // absolute step number of this run
  u32 steps;    // bounded by the step cap
  u32 prev_pc;  // the last instruction, for the step-cap report
  u8 prev_op;
};

// The interpreter record of a run: the bridge's bus and the CPU's registers.
inline void interp_enter(Interp816 &in, CpuState *cpu, u32 start) {
  memset(&in, 0, sizeof in);
  in.user = cpu;
  in.read = bridge_bus_read;
  in.write = bridge_bus_write;
  in.read_word = bridge_bus_read_word;
  in.write_word = bridge_bus_write_word;
  in.brk_hook_enabled = 1;
  sync_cpu_to_interp(cpu, in);
  set_pc24(in, start);
}

// An interrupt run lets the game layer act at every instruction boundary and
// hands it the NMI as soon as one is due. True when the NMI's handler stopped
// the CPU (STP): the interrupted handler then goes no further either.
[[gnu::always_inline]] inline bool interrupt_boundary(Interp816 &in, CpuState *cpu) {
  beam_catch_up(cpu);
  if (s_interrupt_boundary_hook) s_interrupt_boundary_hook();
  if (s_interrupt_event_hook && nmi_due(cpu)) {
    sync_interp_to_cpu(in, cpu);
    bridge_apu_flush(cpu);
    InterpEventHook hook = s_interrupt_event_hook;
    const i32 stopped_before = s_lle_stp_yield;
    s_lle_stp_yield = 0;
    hook(cpu, pc24(in));
    const bool stopped = s_lle_stp_yield != 0;
    s_lle_stp_yield |= stopped_before;
    u16 pc = in.PC;
    sync_cpu_to_interp(cpu, in);
    in.PC = pc;
    return stopped;
  }
  return false;
}

// An interrupt run ends at its RTI, the last instruction boundary the game
// layer sees.
inline u32 interrupt_return(Interp816 &in, CpuState *cpu) {
  sync_interp_to_cpu(in, cpu);
  if (s_interrupt_boundary_hook) s_interrupt_boundary_hook();
  bridge_apu_flush(cpu);
  return 1;
}

// The stop rules of a quiescent run before each step: a pending interrupt,
// the deadline, an HDMA enable (the scheduled events), then the known wait
// loops, the idle-poll replay and a state that repeats (quiescent_idle_stop).
// True with the run's result when the run ends.
[[gnu::always_inline]] inline bool quiescent_event_stop(Interp816 &in, CpuState *cpu,
                                                        const RunPlan &plan, const StepCount &n,
                                                        u32 *result) {
  if (n.step_no > 0 && (nmi_due(cpu) || (!in.flag_i && irq_source_active(plan.coprocessor_irq)))) {
    *result = sched_stop(in, cpu, pc24(in), RESUME_IRQ_PENDING);
    return true;
  }
  if (s_lle_master_deadline && cpu->master_cycles >= s_lle_master_deadline) {
    *result = sched_stop(in, cpu, pc24(in), RESUME_DEADLINE);
    return true;
  }
  if (s_stop_on_hdma_enable && g_korvane_last_hdmaen) {
    *result = sched_stop(in, cpu, pc24(in), RESUME_HDMA_ENABLE);
    return true;
  }
  return false;
}

// kStretch: within a stretch the flag-wait loop cannot apply (it needs the
// vertical timer IRQ) and, with a deadline set, neither can the vertical
// blank fast-forward.
template <bool kReplay, bool kStretch = false>
[[gnu::always_inline]] inline bool quiescent_idle_stop(IdleHistory &hist, Interp816 &in,
                                                       CpuState *cpu, const RunPlan &plan,
                                                       const RunArgs &a, const RunHead &head,
                                                       StepCount &n, const RunTrace *trace,
                                                       u32 *result) {
  if (!kStretch) {
    int fw = flag_wait_fast_path(in, cpu);
    if (fw >= 0) {
      *result = (u32)fw;
      return true;
    }
  }
  if (!kStretch || !s_lle_master_deadline) vblank_fast_forward(in, cpu);
  i64 replay_count = -1;
  if (kReplay) {
    u32 count;
    ReplayBudget budget{n.step_no, n.steps,  plan.step_cap, plan.debt_skipped, plan.flush_threshold,
                        n.prev_pc, n.prev_op};
    const ReplayResult rr = idle_poll_replay(hist, in, cpu, budget, &count);
    n.step_no = budget.step_no;
    n.steps = budget.steps;
    n.prev_pc = budget.prev_pc;
    n.prev_op = budget.prev_op;
    if (rr == REPLAY_DEADLINE) {
      *result = 1;
      return true;
    }
    if (rr == REPLAY_STEP_CAP) {
      *result = step_cap_exit(in, cpu, a, head, n.prev_pc, n.prev_op, trace);
      return true;
    }
    // The records and costs of the replayed stretch are gone: start over.
    if (rr == REPLAY_RESUME) history_clear(hist);
    replay_count = rr == REPLAY_RESUME ? 0 : count;
  }
  if (quiescence_check(hist, in, n.step_no, replay_count)) {
    s_lle_quiescent_yield = 1;
    *result = sched_stop(in, cpu, pc24(in), RESUME_QUIESCENT);
    return true;
  }
  return false;
}

// Runs the game layer's hooks registered at `cur`; true when one of them
// sent the interpreter elsewhere (the redirect counts as the step).
[[gnu::always_inline]] inline bool pre_opcode_hooks(Interp816 &in, CpuState *cpu, u32 cur,
                                                    const StepCount &n) {
  // The mark compiled code left at a hand-over is the handed-over
  // instruction's: an interrupt taken there runs its handler (and whatever
  // the handler calls) without using it up; the next instruction after the
  // handler takes it.
  if (s_pre_opcode_ran_valid && s_interrupt_runs <= s_pre_opcode_ran_interrupts) {
    s_pre_opcode_ran_valid = false;
    if (s_pre_opcode_ran_pc == (cur & 0x7FFFFF)) return false;
  }
  for (int i = 0; i < s_pre_opcode_hook_count; i++) {
    if (s_pre_opcode_hooks[i].addr != (cur & 0x7FFFFF)) continue;
    sync_interp_to_cpu(in, cpu);
    beam_catch_up(cpu);
    s_pre_opcode_redirect_valid = false;
    s_pre_opcode_hooks[i].fn(cpu, cur);
    u16 pc = in.PC;
    sync_cpu_to_interp(cpu, in);
    in.PC = pc;
    if (s_pre_opcode_redirect_valid) {
      s_pre_opcode_redirect_valid = false;
      set_pc24(in, s_pre_opcode_redirect_pc24);
      if (n.step_no > 0 && pc24(in) != cur)
        note_edge_redirected(n.prev_pc, cur, pc24(in), in.S, n.prev_op);
      return true;
    }
  }
  return false;
}

// A task resume ends at one of its exit addresses, running the compiled code
// there when there is some.
[[gnu::always_inline]] inline bool task_exit_reached(Interp816 &in, CpuState *cpu, const RunArgs &a,
                                                     u32 cur) {
  for (int i = 0; i < a.exit_count; i++) {
    if ((a.exit_pcs[i] & 0x7FFFFF) != (cur & 0x7FFFFF)) continue;
    sync_interp_to_cpu(in, cpu);
    bridge_apu_flush(cpu);
    if (cpu_dispatch_has_entry(cpu, cur)) cpu_dispatch_pc_paired(cpu, cur, 0);
    return true;
  }
  return false;
}

// The epochs a quiescent run watches for progress.
struct ProgressEpochs {
  u64 write, dynamic;
};

// The replay's counters before an instruction. An instruction at a
// registered idle-poll address is a poll from its opcode fetch on (code in
// work RAM fetches through the bridge bus).
struct ReplayMarks {
  u64 continuous_before, volatile_before;
};

template <bool kReplay>
[[gnu::always_inline]] inline ReplayMarks replay_step_begin(u32 cur) {
  ReplayMarks m{0, 0};
  if (kReplay) {
    idle_poll_now = idle_poll_registered(cur);
    m.continuous_before = continuous_read_epoch;
    m.volatile_before = volatile_read_epoch;
    polled_port_read_count = 0;
  }
  return m;
}

// The opcode peek; ROM of a plain board is read straight (the fetch that
// follows makes the same bus notes). The ROM page of the last peek, with its
// access speeds, is kept while the page cache it came from stays filled for
// the same board. `from_rom` tells the step whether this opcode came from it.
struct OpcodePeek {
  u32 page = ~0u;  // page (address >> 8) of base; none yet
  const u8 *base = nullptr;
  u32 generation = 0;
  u8 speed[2] = {0, 0};
  bool from_rom = false;
};

[[gnu::always_inline]] inline u8 peek_opcode(OpcodePeek &p, CpuState *cpu, u32 cur) {
  p.from_rom = true;
  if ((cur >> 8) == p.page && p.generation == rom_pages_generation) return p.base[cur & 0xFF];
  if (const RomPage *e = rom_page_entry(cur)) {
    p.page = cur >> 8;
    p.base = e->base;
    p.speed[0] = e->speed[0];
    p.speed[1] = e->speed[1];
    p.generation = rom_pages_generation;
    return e->base[cur & 0xFF];
  }
  p.from_rom = false;
  return bridge_bus_read(cpu, cur);
}

// Fetches from ROM are legitimate in any bank (the game's own code runs in
// banks $C0 and up); only a bank that maps no ROM is an impossible one.
[[gnu::always_inline]] inline bool bad_program_bank(const Interp816 &in, u32 cur) {
  return (in.PB < 0x7E || in.PB > 0xBF) && cur > 0x3FFFFF &&
         !(g_snes && g_snes->cart && cart_getRomPtr(g_snes->cart, in.PB, in.PC));
}

[[noreturn, gnu::noinline]] void trap_bad_program_bank(const Interp816 &in, u32 cur, u8 op,
                                                       const RunHead &head, const RunTrace *trace) {
  fprintf(stderr,
          "[trap-badpb] interp entered PB=$%02X at pc=$%06X op=$%02X frame=%d sp=$%04X — "
          "corrupted control transfer\n",
          in.PB, cur, op, snes_frame_counter, in.S);
  if (trace) run_trace_dump(trace, head.pc, head.op, head.n);
  interp_bridge_dump_recent(64, stderr);
  fflush(stderr);
  exit(43);
}

// The bookkeeping of an instruction about to run: the run's head, the
// history rings and the bad-bank trap.
template <bool kHistory>
[[gnu::always_inline]] inline void note_step_start(const Interp816 &in, RunHead &head, u32 cur,
                                                   u8 op, const RunTrace *trace) {
  if (head.n < 8) {
    head.pc[head.n] = cur;
    head.op[head.n] = op;
    head.n++;
  }
  if (kHistory) note_step(cur, in.S, op);
  if (s_sw.trap_badpb && bad_program_bank(in, cur)) trap_bad_program_bank(in, cur, op, head, trace);
}

// The step loop's periodic APU catch-ups are only counted (the APU runs them
// when something looks at it) unless a hook or trace watches every step.
inline void apu_flush_periodic(CpuState *cpu) {
  if (s_step_extras || g_interp_bridge_pc_hook)
    bridge_apu_flush(cpu);
  else
    apu_flush_counted(cpu);
}

// The interpreter's step. An opcode the peek read from a cached page of a
// plain board's ROM is fetched here, with the bus notes bridge_bus_read makes
// for it (the page's speed, the bus address, open bus), so the interpreter
// does not read it a second time.
[[gnu::always_inline]] inline int run_instruction(Interp816 &in, CpuState *cpu, u32 cur,
                                                  const OpcodePeek &peek, u8 op) {
  if (!peek.from_rom || peek.generation != rom_pages_generation ||
      !interp816_next_is_instruction(&in))
    return interp816_runOpcode(&in);
  bus_cycles++;
  bus_master += peek.speed[g_memsel ? 1 : 0];
  g_snes->cart->last_cpu_bus_addr = cur & 0xFFFFFF;
  cpu->open_bus = op;
  return interp816_runFetchedOpcode(&in, op);
}

// What an instruction cost: its CPU cycles and master clocks.
struct StepCost {
  int cycles;
  u64 delta;
};

// Runs the instruction at `cur` with the bus counting its accesses, charges
// its time to the machine and settles the APU debt it adds.
template <bool kReplay>
[[gnu::always_inline]] inline StepCost execute_step(Interp816 &in, CpuState *cpu,
                                                    const RunPlan &plan, RunTrace *trace, u32 cur,
                                                    const OpcodePeek &peek, u8 op, i32 step_no,
                                                    u64 &refreshed_at) {
  g_interp_wlog_pc24 = cur;
  bus_cycles = 0;
  bus_master = 0;
  bus_timing_active = 1;
  cpu->sync_master = cpu->master_cycles;
  if (s_step_extras) {
    s_entry_mx = (u8)(in.m_flag << 1 | in.x_flag);
    s_entry_e = in.emulation;
    if (trace) run_trace_pre(trace, cpu, in, cur, op, step_no);
  }
  if (g_interp_bridge_pc_hook) {
    sync_interp_to_cpu(in, cpu);
    g_interp_bridge_pc_hook(cur, in.m_flag, in.x_flag);
  }
  int cyc = run_instruction(in, cpu, cur, peek, op);
  bus_timing_active = 0;
  if (kReplay) idle_poll_now = false;
  if (cyc < 1) cyc = 1;

  u64 delta = bus_master + ((u32)cyc > bus_cycles ? 6ull * ((u32)cyc - bus_cycles) : 0);
  if (s_step_extras) {
    if (g_tier2_capture_active) coverage_step(cur, s_entry_mx, s_entry_e, cyc);
    if (trace) run_trace_post(trace, in, cur, op, step_no, cyc, bus_cycles, bus_master, delta);
  }
  charge_and_sync(cpu, (u64)cyc, delta, plan.coprocessor);
  refreshed_at = cpu->master_cycles;
  g_interp_bridge_steps++;
  if (!plan.debt_skipped) {
    apu_pending_master += delta;
    if (apu_pending_master >= plan.flush_threshold) apu_flush_periodic(cpu);
  }
  return {cyc, delta};
}

// A quiescent run keeps each step's cost for the replay (only the replay
// reads them, so a run without it keeps none), and counts its steps afresh
// whenever it makes progress (a write or dynamic progress).
template <bool kReplay>
[[gnu::always_inline]] inline void record_quiescent_step(IdleHistory &hist, CpuState *cpu,
                                                         StepCount &n, const StepCost &cost,
                                                         const ReplayMarks &marks,
                                                         ProgressEpochs &seen) {
  if (kReplay) {
    CostSlot &c = hist.cost[n.step_no & 63];
    c.delta = cost.delta;
    c.cycles = (u8)cost.cycles;
    c.open_bus = cpu->open_bus;
    c.continuous_reads = (u32)(continuous_read_epoch - marks.continuous_before);
    c.last_bus = (g_snes && g_snes->cart) ? g_snes->cart->last_cpu_bus_addr : 0;
    c.bounced = 0;
    c.bus_cycles = bus_cycles;
    c.bus_master = bus_master;
    c.volatile_reads = (u32)(volatile_read_epoch - marks.volatile_before);
    c.port_reads = polled_port_read_count;
    for (u32 i = 0; i < polled_port_read_count && i < POLLED_PORT_READS_MAX; i++)
      c.ports[i] = polled_port_reads[i];
  }
  if (g_interp_bridge_write_epoch != seen.write || dynamic_progress_epoch != seen.dynamic) {
    apu_flush_periodic(cpu);
    seen.write = g_interp_bridge_write_epoch;
    seen.dynamic = dynamic_progress_epoch;
    n.steps = 0;
  }
}

// WAI yields a scheduler run; STP ends every run. True with the run's
// result when the run ends.
[[gnu::always_inline]] inline bool wait_or_stop(Interp816 &in, CpuState *cpu, const RunPlan &plan,
                                                u32 cur, u32 *result) {
  if (in.waiting) {
    in.waiting = 0;
    if (plan.scheduler) {
      s_lle_wai_yield = 1;
      *result = sched_stop(in, cpu, pc24(in), RESUME_WAI);
      return true;
    }
  }
  if (in.stopped) {
    // STP: the CPU stays stopped until a reset. Resuming at the STP keeps
    // it there.
    s_lle_stp_yield = 1;
    if (plan.scheduler) {
      *result = sched_stop(in, cpu, cur, RESUME_STP);
      return true;
    }
    set_pc24(in, cur);
    *result = stop_run(in, cpu);
    return true;
  }
  return false;
}

// The bridge's share of a control transfer just executed: the end of an
// interrupt run at its RTI, gaps for coverage capture, calls into compiled
// code, the end of a plain run at its return, and the transfer's edge. True
// with the run's result when the run ends.
template <bool kReplay, bool kHistory>
[[gnu::always_inline]] inline bool control_transfer(Interp816 &in, CpuState *cpu,
                                                    const RunPlan &plan, const RunArgs &a,
                                                    IdleHistory &hist, StepCount &n, u32 cur, u8 op,
                                                    u8 op_class, const RunTrace *trace,
                                                    u32 *result) {
  if (op_class & OP_INDIRECT_JUMP) {
    sync_interp_to_cpu(in, cpu);
    if (g_tier2_capture_active) indirect_jump(cpu, cur, pc24(in));
  }
  if (op_class & OP_CALL) {
    bool bounced;
    if (handle_call(in, cpu, a, cur, op, result, trace, &bounced) == CallOutcome::End) return true;
    if (bounced) {
      if (kReplay) hist.cost[n.step_no & 63].bounced = 1;
      // A task resume bounds the steps since its last bounce.
      if (a.task) n.steps = 0;
    }
  }
  if (op_class & OP_RETURN) {
    if (trace && trace->watch && plan.ends_on_return)
      fprintf(stderr, "[ibr] ret  op=$%02X pc=$%06X sp=$%04X (s_enter=$%04X exit=%d)\n", op,
              pc24(in), in.S, plan.exit_s, plan.exit_s < in.S ? 1 : 0);
    if (plan.ends_on_return && plan.exit_s < in.S) {
      if (a.exit_pc_out) *a.exit_pc_out = pc24(in);
      *result = stop_run(in, cpu);
      return true;
    }
  }
  if (kHistory && (op_class & OP_MAY_TRANSFER)) note_transfer(in, cur, op);
  return false;
}

// A stretch of plain steps: while nothing but an I/O access (or the clock
// reaching the deadline or a pending NMI) can make an event rule fire, the
// step loop checks those rules once for the stretch instead of at every
// step. Plain: no interrupt run, yield point, task exits, hooks, traces or
// coverage; no coprocessor; the timer IRQs off (the beam moves only when an
// access brings it up, and each such catch-up ends the stretch by setting
// stretch_limit to 0); no IRQ raised and no HDMA-enable stop pending. The
// stretch runs while the clock is below stretch_limit (the deadline or the
// pending NMI).
[[gnu::always_inline]] inline bool stretch_start(const RunPlan &plan) {
  if (!plan.plain || s_step_extras || s_pre_opcode_hook_count || g_interp_bridge_pc_hook ||
      (s_sched_yield_set && s_interp_bridge_depth >= 2) || !beam_deferred)
    return false;
  const Snes *snes = g_snes;
  if (snes->h_irq_enabled | snes->v_irq_enabled | snes->irq_flag) return false;
  if (s_stop_on_hdma_enable && g_korvane_last_hdmaen) return false;
  u64 horizon = s_lle_master_deadline ? s_lle_master_deadline : ~0ull;
  if (snes->nmi_pending && snes->nmi_pending_at < horizon) horizon = snes->nmi_pending_at;
  stretch_limit = horizon;
  return true;
}

// kReplay: a quiescent run with idle polls registered (or their automatic
// registration on); the step loop of every other run carries none of the
// replay's bookkeeping. kHistory: the history rings record (the usual case);
// switched off, the loop does no work for them at all.
template <bool kReplay, bool kHistory>
u32 run_core(CpuState *cpu, u32 start, const RunArgs &a) {
  load_switches();
  rom_pages_validate();
  const RunPlan plan = plan_run(a);
  Interp816 in;
  interp_enter(in, cpu, start);

  // The idle history is only needed by quiescent runs; it lives in this frame.
  IdleHistory hist;
  if (plan.quiescent) history_clear(hist);
  PollGate gate;
  gate.count = 0;
  ProgressEpochs seen{g_interp_bridge_write_epoch, dynamic_progress_epoch};
  RunHead head;
  head.entry = start;
  head.n = 0;
  StepCount n{0, 0, 0, 0};
  note_edge(0, start, in.S, EDGE_ENTRY, 0);
  note_step_frame();
  RunTrace trace_state;
  RunTrace *const trace = trace_switches().any ? &trace_state : nullptr;
  if (trace) run_trace_begin(trace, start, plan.exit_s, in.S);
  // Traces, the game's block hook and coverage capture are all off in a
  // plain run of the game: one test per step covers them. (Capture and the
  // hook are set between frames, never during a run.)
  s_step_extras = trace || g_debug_on_block_enter || g_tier2_capture_active;

  u64 refreshed_at = ~0ull;
  OpcodePeek peek;
  u32 result;
  // One step from the opcode fetch on; true when the run ends (with result).
  auto step = [&](u32 cur, u8 * op_class_out) __attribute__((always_inline))->bool {
    const ReplayMarks marks = replay_step_begin<kReplay>(cur);
    const u8 op = peek_opcode(peek, cpu, cur);
    note_step_start<kHistory>(in, head, cur, op, trace);
    const StepCost cost =
        execute_step<kReplay>(in, cpu, plan, trace, cur, peek, op, n.step_no, refreshed_at);
    if (plan.quiescent) record_quiescent_step<kReplay>(hist, cpu, n, cost, marks, seen);
    if (wait_or_stop(in, cpu, plan, cur, &result)) return true;
    const u8 op_class = k_op_class[op];
    *op_class_out = op_class;
    if ((op_class & OP_RTI) && plan.interrupt) {
      result = interrupt_return(in, cpu);
      return true;
    }
    if (n.step_no == 0 && plan.first_pc_out) *plan.first_pc_out = pc24(in);
    if (op_class && control_transfer<kReplay, kHistory>(in, cpu, plan, a, hist, n, cur, op,
                                                        op_class, trace, &result))
      return true;
    n.prev_pc = cur;
    n.prev_op = op;
    n.step_no++;
    if (++n.steps >= plan.step_cap) {
      result = step_cap_exit(in, cpu, a, head, n.prev_pc, n.prev_op, trace);
      return true;
    }
    return false;
  };
  for (;;) {
    // Refresh is charged again only when something moved the clock since the
    // charge at the end of the last step.
    if (cpu->master_cycles != refreshed_at) snes_refresh_charge_within_period(g_cpu.master_cycles);
    if (plan.interrupt && interrupt_boundary(in, cpu)) return stop_run(in, cpu);
    if (s_step_extras && g_debug_on_block_enter) block_enter(in, cpu, pc24(in));
    if (plan.quiescent &&
        (quiescent_event_stop(in, cpu, plan, n, &result) ||
         quiescent_idle_stop<kReplay>(hist, in, cpu, plan, a, head, n, trace, &result)))
      return result;
    u32 cur = pc24(in);
    if (s_pre_opcode_hook_count) {
      if (pre_opcode_hooks(in, cpu, cur, n)) {
        n.step_no++;
        if (++n.steps >= plan.step_cap)
          return step_cap_exit(in, cpu, a, head, n.prev_pc, n.prev_op, trace);
        continue;
      }
      cur = pc24(in);
    }
    if (plan.yield_point || (s_sched_yield_set && s_interp_bridge_depth >= 2)) {
      if (yield_point_rules(gate, in, cpu, plan.yield_point, cur, n.prev_pc, n.step_no, trace,
                            &result))
        return result;
    }
    if (plan.task_exits && task_exit_reached(in, cpu, a, cur)) return 1;

    u8 op_class;
    if (step(cur, &op_class)) return result;
    // The stretch: the rules above that cannot fire are left out until the
    // clock reaches the limit, an access moves the beam, something else
    // moves the clock, or a call runs other code.
    if ((op_class & OP_CALL) || !stretch_start(plan)) continue;
    while (cpu->master_cycles < stretch_limit && cpu->master_cycles == refreshed_at) {
      if (plan.quiescent &&
          quiescent_idle_stop<kReplay, true>(hist, in, cpu, plan, a, head, n, trace, &result))
        return result;
      if (step(pc24(in), &op_class)) return result;
      if (op_class & OP_CALL) break;
    }
  }
}

u32 run_wrapped(CpuState *cpu, u32 pc, const RunArgs &a) {
  pc &= 0xFFFFFF;
  u32 saved_yield_pc = s_sched_yield_pc;
  u16 saved_flag_addr = s_sched_yield_flag_addr;
  u8 saved_flag_value = s_sched_yield_flag_value;
  i32 saved_yield_set = s_sched_yield_set;
  i32 saved_owner_sched = s_interp_owner_is_scheduler;
  u16 saved_exit_s = s_interp_owner_exit_s;
  i32 saved_exit_valid = s_interp_owner_exit_valid;
  const char *saved_func = g_last_vezodo_func;
  i32 saved_driving = g_interp_apu_driving;
  g_interp_apu_driving = 1;
  const bool sched = is_scheduler(a) && !a.task;
  if (sched) {
    s_lle_sched_depth++;
    if (a.sched_mode != SCHED_QUIESCENT) {
      s_sched_yield_pc = (u32)a.sched_mode & 0xFFFFFF;
      s_sched_yield_set = 1;
    }
  }
  s_interp_owner_is_scheduler = sched ? 1 : 0;
  s_interp_owner_exit_s = a.exit_s;
  s_interp_owner_exit_valid = 1;
  s_interp_bridge_depth++;
  if (a.interrupt) s_interrupt_runs++;
  const char *name = scope_name_for(pc);
  g_last_vezodo_func = name;
  VezodoStackPushInterpreter(name);

  const bool replay =
      a.sched_mode == SCHED_QUIESCENT && (s_idle_poll_count > 0 || s_idle_poll_auto);
  load_switches();  // the history switch picks the step loop
  u32 r =
      replay
          ? (history_on ? run_core<true, true>(cpu, pc, a) : run_core<true, false>(cpu, pc, a))
          : (history_on ? run_core<false, true>(cpu, pc, a) : run_core<false, false>(cpu, pc, a));
  beam_catch_up(cpu);
  // Nothing outside a run sees the APU behind: it runs what it was counted.
  rtl_apu_settle();

  g_interp_wlog_pc24 = 0;
  VezodoStackPop();
  s_sched_yield_pc = saved_yield_pc;
  s_sched_yield_flag_addr = saved_flag_addr;
  s_sched_yield_flag_value = saved_flag_value;
  s_sched_yield_set = saved_yield_set;
  s_interp_owner_is_scheduler = saved_owner_sched;
  s_interp_owner_exit_s = saved_exit_s;
  s_interp_owner_exit_valid = saved_exit_valid;
  g_last_vezodo_func = saved_func;
  g_interp_apu_driving = saved_driving;
  s_interp_bridge_depth--;
  if (a.interrupt) s_interrupt_runs--;
  if (sched) {
    s_lle_sched_depth--;
    if (s_lle_unwind_active) {
      fprintf(stderr,
              "[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$%06X)\n",
              s_lle_unwind_pc24);
      clear_unwind();
    }
  }
  return r;
}

}  // namespace

// --- runs ------------------------------------------------------------------

u32 interp_bridge_run(CpuState *cpu, u32 pc) {
  RunArgs a{};
  a.exit_s = cpu->S;
  return run_wrapped(cpu, pc, a);
}

u32 interp_bridge_run_ex(CpuState *cpu, u32 pc, u16 exit_s, bool interrupt, u32 *first_pc_out,
                         u32 *exit_pc_out) {
  RunArgs a{};
  a.exit_s = exit_s;
  a.interrupt = interrupt;
  a.first_pc_out = first_pc_out;
  a.exit_pc_out = exit_pc_out;
  return run_wrapped(cpu, pc, a);
}

u32 interp_bridge_run_until_quiescent(CpuState *cpu, u32 pc) {
  RunArgs a{};
  a.sched_mode = SCHED_QUIESCENT;
  a.exit_s = cpu->S;
  return run_wrapped(cpu, pc, a);
}

u32 interp_bridge_run_interrupt(CpuState *cpu, u32 vector_pc) {
  if (g_machine_hooks.ppudma_note_interrupt) g_machine_hooks.ppudma_note_interrupt();
  RunArgs a{};
  a.interrupt = true;
  a.exit_s = cpu->S;
  return run_wrapped(cpu, vector_pc, a);
}

u32 interp_bridge_run_loop(CpuState *cpu, u32 pc, u32 yield_pc, u16 flag_addr, u8 flag_value) {
  RunArgs a{};
  a.sched_mode = (int)(yield_pc & 0xFFFFFF);
  if (a.sched_mode == SCHED_NONE) a.sched_mode = SCHED_QUIESCENT;
  a.exit_s = cpu->S;
  u16 saved_addr = s_sched_yield_flag_addr;
  u8 saved_value = s_sched_yield_flag_value;
  s_sched_yield_flag_addr = flag_addr;
  s_sched_yield_flag_value = flag_value;
  volatile_tracking = true;
  u32 r = run_wrapped(cpu, pc, a);
  update_volatile_tracking();
  s_sched_yield_flag_addr = saved_addr;
  s_sched_yield_flag_value = saved_value;
  return r;
}

u32 interp_bridge_run_scheduler(CpuState *cpu, u32 pc, u32 yield_pc, u16 flag_addr) {
  return interp_bridge_run_loop(cpu, pc, yield_pc, flag_addr, 0);
}

u32 interp_bridge_resume_task(CpuState *cpu, u32 pc, u16 exit_s, const u32 *exit_pcs, int count) {
  RunArgs a{};
  a.task = true;
  a.exit_s = exit_s;
  a.exit_pcs = exit_pcs;
  a.exit_count = count;
  return run_wrapped(cpu, pc, a);
}
