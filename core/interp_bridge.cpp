// The interpreter bridge's runs: the step loop that interprets guest code on
// the shared CpuState, the scheduler's stop rules, the idle-loop checks, and
// the bounces into compiled code with their yield unwinds.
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
// The game's code never reaches BRK, so one is worth a line; a plain ROM may
// use BRK on purpose.
static bool s_brk_reports = true;

void interp_bridge_set_brk_reports(bool on) {
  s_brk_reports = on;
}

namespace {

constexpr int SCHED_NONE = 0;
constexpr int SCHED_QUIESCENT = -2;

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

struct PreOpcodeHook {
  u32 addr;
  InterpPreOpcodeHook fn;
};
constexpr int PRE_OPCODE_HOOK_MAX = 256;
PreOpcodeHook s_pre_opcode_hooks[PRE_OPCODE_HOOK_MAX];
int s_pre_opcode_hook_count;
u32 s_pre_opcode_redirect_pc24;
bool s_pre_opcode_redirect_valid;
bool s_hook_full_reported;

InterpBoundaryHook s_interrupt_boundary_hook;
InterpEventHook s_interrupt_event_hook;

u32 s_lle_bounce_exclusions[16];
int s_lle_bounce_exclusion_count;

u32 s_idle_poll_pcs[8];
int s_idle_poll_count;

// Call-stack names of interpreter runs.
struct ScopeName {
  u8 used;
  u32 addr;
  char text[20];
};
constexpr int SCOPE_SLOTS = 4096;
ScopeName s_scope_names[SCOPE_SLOTS];
const char *const k_scope_table_full = "interp@(table full)";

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
Switches s_sw;

bool env_set_not_zero(const char *name) {
  const char *v = getenv(name);
  return v && *v && *v != '0';
}

void load_switches() {
  if (s_sw.loaded) return;
  s_sw.loaded = true;
  if (const char *v = getenv("KORVANE_INTERP_STEP_CAP")) {
    long n = atol(v);
    s_sw.step_cap = n < 1000 ? 1000 : (u32)n;
  }
  const char *b = getenv("KORVANE_LLE_BOUNCE");
  s_sw.bounce_env = !(b && b[0] == '0');
  s_sw.apu_handoff = env_set_not_zero("KORVANE_APU_HANDOFF");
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

void history_clear(IdleHistory &h) {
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
void note_resume(u8 site, u32 next, u8 kind = RESUME_SET) {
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

void clear_unwind() {
  s_lle_unwind_active = 0;
  s_lle_unwind_pc24 = 0;
  s_lle_unwind_owner_depth = 0;
  s_lle_unwind_is_deadline = 0;
}

inline void charge_and_sync(CpuState *cpu, u64 cycles, u64 master, bool coprocessor = true) {
  cpu->cpu_cycles += cycles;
  cpu->master_cycles += master;
  snes_refresh_charge();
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
        in.PC = 0x84B5;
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
      in.PC = 0x84B5;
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
            (unsigned long long)(cpu->master_cycles % 357368), s->vpos, s->hpos,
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

// --- step-cap diagnostics --------------------------------------------------

int s_cap_reports;
u32 s_last_diag_pc = 0xFFFFFFFF;

// The first instructions of the run, for the step-cap report.
struct RunHead {
  u32 entry;
  u32 pc[8];
  u8 op[8];
  int n;
};

u32 step_cap_exit(Interp816 &in, CpuState *cpu, const RunArgs &a, const RunHead &head, u32 last_pc,
                  u8 last_op, const RunTrace *trace) {
  if (s_cap_reports < 32) {
    s_cap_reports++;
    fprintf(stderr,
            "[interp_cap] entry=$%06X last=$%06X op=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X "
            "flag=$%02X\n",
            head.entry, last_pc, last_op, in.m_flag, in.x_flag, in.DB, in.S, in.A, pack_p(in));
    fprintf(stderr, "[interp_cap] head:");
    for (int i = 0; i < head.n; i++) fprintf(stderr, " $%06X/%02X", head.pc[i], head.op[i]);
    fprintf(stderr, "\n[interp_cap] edges:");
    const u64 total = interp_bridge_edge_total();
    for (u64 i = total > 8 ? total - 8 : 0; i < total; i++) {
      InterpEdge e;
      if (interp_bridge_edge_get(i, &e))
        fprintf(stderr, " $%06X>$%06X(%s x%u)", e.from, e.to, interp_bridge_edge_kind_name(e.kind),
                e.count);
    }
    fputc('\n', stderr);
  }
  if (trace) run_trace_dump(trace, head.pc, head.op, head.n);
  if (!a.interrupt) {
    note_resume(RESUME_STEP_CAP, pc24(in));
    s_lle_resume_pc24 = pc24(in);
  }
  sync_interp_to_cpu(in, cpu);
  bridge_apu_flush(cpu);
  u32 pc = pc24(in);
  if (pc != s_last_diag_pc) {
    s_last_diag_pc = pc;
    u8 save_ob = cpu->open_bus;
    u8 op = cpu_read8(cpu, in.PB, in.PC);
    fprintf(stderr,
            "[diag] PC=$%06X op=$%02X m=%u x=%u db=$%02X a=$%04X x16=$%04X y16=$%04X sp=$%04X\n",
            pc, op, in.m_flag, in.x_flag, in.DB, in.A, in.X, in.Y, in.S);
    if (op == 0xCD) {
      u16 adr = (u16)(cpu_read8(cpu, in.PB, (u16)(in.PC + 1)) |
                      (cpu_read8(cpu, in.PB, (u16)(in.PC + 2)) << 8));
      fprintf(stderr, "  -> CMP $%04X mem=$%02X\n", adr, cpu_read8(cpu, in.DB, adr));
    }
    cpu->open_bus = save_ob;
  }
  return 0;
}

// --- idle-poll replay --------------------------------------------------------

// Developer switch: the detector registers the work-RAM reads of poll loops
// it finds (tools and benchmarks; nothing in the program sets it).
bool s_idle_poll_auto;

inline void update_volatile_tracking() {
  volatile_tracking = s_idle_poll_count > 0 || s_idle_poll_auto;
}

inline bool idle_poll_registered(u32 pc) {
  pc &= 0x7FFFFF;
  for (int i = 0; i < s_idle_poll_count; i++)
    if (s_idle_poll_pcs[i] == pc) return true;
  return false;
}

inline u32 key_pc(const StateKey &k) {
  u8 b[24];
  memcpy(b, k.w, sizeof b);
  const size_t pc_off = offsetof(Interp816, PC) - offsetof(Interp816, A);
  const size_t pb_off = offsetof(Interp816, PB) - offsetof(Interp816, A);
  return (u32)b[pb_off] << 16 | (u32)(b[pc_off] | b[pc_off + 1] << 8);
}

bool pre_opcode_hook_at(u32 pc) {
  for (int i = 0; i < s_pre_opcode_hook_count; i++)
    if (s_pre_opcode_hooks[i].addr == (pc & 0x7FFFFF)) return true;
  return false;
}

// The replay's refusals, for a loop of `len` steps from `first`.
bool replay_refused(const IdleHistory &h, i32 first, i32 len) {
  const Snes *s = g_snes;
  if (!s || s->h_irq_enabled || s->v_irq_enabled || g_interp_bridge_pc_hook) return true;
  const Cart *c = s->cart;
  if (c && (c->superfx || c->cx4 || c->sa1)) return true;
  if (s->dma) {
    for (const DmaChannel &ch : s->dma->channels)
      if (ch.hdmaActive && !ch.tableEnded && ch.bAdr >= 0x7D && ch.bAdr <= 0x83) return true;
  }
  bool polls = false;
  for (i32 k = 0; k < len; k++) {
    const u32 pc = key_pc(h.rec[(first + k) & 63].key);
    // Hooks and bounced calls do work that the recorded costs do not hold.
    const CostSlot &c = h.cost[(first + k) & 63];
    if (c.bounced || c.port_reads > POLLED_PORT_READS_MAX || pre_opcode_hook_at(pc)) return true;
    polls = polls || idle_poll_registered(pc);
  }
  return !polls;
}

// Registers the instructions of a poll loop that read work RAM.
void auto_register_polls(const IdleHistory &h, i32 first, i32 len) {
  for (i32 k = 0; k < len; k++) {
    const CostSlot &c = h.cost[(first + k) & 63];
    if (c.continuous_reads && !c.bounced)
      interp_bridge_set_idle_poll(key_pc(h.rec[(first + k) & 63].key));
  }
}

enum ReplayResult {
  REPLAY_NONE = -1,
  REPLAY_DEADLINE = 1,
  REPLAY_STEP_CAP = 2,
  REPLAY_RESUME = 3,  // a polled port changed: interpreting goes on from the step that reads it
};

// Makes a step's polled APU-port reads again at their times, as the bus
// does (beam up, APU debt settled, the instruction's bus counters at the
// read); false as soon as one returns another value than when recorded.
bool repoll_ports(CpuState *cpu, const CostSlot &c) {
  for (u32 i = 0; i < c.port_reads; i++) {
    const PolledPortRead &p = c.ports[i];
    beam_catch_up(cpu);
    bridge_apu_flush(cpu);
    bus_timing_active = 1;
    bus_cycles = p.bus_cycles;
    bus_master = p.bus_master;
    const u64 main_estimate = g_main_cpu_cycles_estimate;
    const u64 pace_estimate = g_apu_pace_cycles_estimate;
    const u8 v = cpu_read8(cpu, (u8)(p.addr >> 16), (u16)p.addr);
    bus_timing_active = 0;
    if (v != p.value) {
      // The interpreter makes this read again: it is counted there.
      g_main_cpu_cycles_estimate = main_estimate;
      g_apu_pace_cycles_estimate = pace_estimate;
      return false;
    }
  }
  return true;
}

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

// Replays `len` recorded steps from `first` over and over (their time, cycle
// counts, refresh, open bus, continuous reads and APU debt, step by step)
// until the deadline or the step cap, in the order the step loop checks
// them, then puts the registers of the phase reached back.
ReplayResult replay_loop(IdleHistory &h, Interp816 &in, CpuState *cpu, i32 first, i32 len,
                         ReplayBudget &b) {
  i32 k = 0;
  const CostSlot *last = nullptr;
  bool capped = false, changed = false;
  while (cpu->master_cycles < s_lle_master_deadline) {
    const i32 at = (first + k % len) & 63;
    const CostSlot &c = h.cost[at];
    if (c.port_reads && !repoll_ports(cpu, c)) {
      changed = true;
      break;
    }
    volatile_read_epoch += c.volatile_reads;
    cpu->cpu_cycles += c.cycles;
    cpu->master_cycles += c.delta;
    snes_refresh_charge();
    cpu->sync_master = cpu->master_cycles;
    cpu->open_bus = c.open_bus;
    continuous_read_epoch += c.continuous_reads;
    g_interp_bridge_steps++;
    if (!b.debt_skipped) {
      apu_pending_master += c.delta;
      if (apu_pending_master >= b.flush_threshold) bridge_apu_flush(cpu);
    }
    last = &c;
    b.prev_pc = key_pc(h.rec[at].key);
    k++;
    b.step_no++;
    if (++b.steps >= b.step_cap) {
      capped = true;
      break;
    }
  }
  const StepRecord &phase = h.rec[(first + k % len) & 63];
  memcpy(&in.A, phase.key.w, offsetof(Interp816, irq_wanted) - offsetof(Interp816, A));
  if (last) {
    b.prev_op = rom_byte_ptr(b.prev_pc) ? *rom_byte_ptr(b.prev_pc) : b.prev_op;
    if (g_snes && g_snes->cart) g_snes->cart->last_cpu_bus_addr = last->last_bus;
    bus_cycles = last->bus_cycles;
    bus_master = last->bus_master;
  }
  beam_deferred = true;
  beam_catch_up(cpu);
  if (g_snes) cart_sync_coprocessors(g_snes->cart, cpu->master_cycles);
  if (capped) return REPLAY_STEP_CAP;
  if (changed) return REPLAY_RESUME;
  sched_stop(in, cpu, pc24(in), RESUME_DEADLINE);
  return REPLAY_DEADLINE;
}

// Looks for the recorded state that the current one repeats with nothing
// read but registered idle polls in between (same registers, write,
// idle-live, volatile-read and dynamic-progress epochs), and replays the
// loop when it has been confirmed once. *new_count receives the replay count
// for the record of this step.
[[gnu::noinline]] ReplayResult idle_poll_replay(IdleHistory &h, Interp816 &in, CpuState *cpu,
                                                ReplayBudget &b, u32 *new_count) {
  *new_count = 0;
  const StateKey key = state_key(in);
  const u64 write_epoch = g_interp_bridge_write_epoch;
  for (u64 mask = h.bucket_mask[key_bucket(key)] & h.live_mask; mask; mask &= mask - 1) {
    const StepRecord &r = h.rec[__builtin_ctzll(mask)];
    const i32 len = b.step_no - r.step;
    if (r.step == 0 || len > 256 || !(r.key == key) || r.write_epoch != write_epoch) continue;
    if (r.dynamic_epoch != dynamic_progress_epoch ||
        r.nonport_volatile_epoch != nonport_volatile_epoch)
      continue;
    if (r.idle_live_epoch != idle_live_epoch ||
        r.unpolled_volatile_epoch != unpolled_volatile_epoch) {
      if (s_idle_poll_auto && len >= 1 && len <= 32) auto_register_polls(h, r.step, len);
      continue;
    }
    if (r.replay == 0) {
      *new_count = 1;
      return REPLAY_NONE;
    }
    *new_count = r.replay;
    if (r.replay == 0xFFFFFFFFu || !s_lle_master_deadline || len < 1 || len > 32)
      return REPLAY_NONE;
    if (replay_refused(h, r.step, len)) {
      *new_count = 0xFFFFFFFFu;
      return REPLAY_NONE;
    }
    return replay_loop(h, in, cpu, r.step, len, b);
  }
  return REPLAY_NONE;
}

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

// A code byte for the pattern checks, read without moving an epoch: ROM and
// work RAM straight, I/O registers not at all (code does not run there).
u8 peek_code(CpuState *cpu, u32 addr) {
  addr &= 0xFFFFFF;
  if (const u8 *p = rom_byte_ptr(addr)) return *p;
  const u8 bank = (u8)(addr >> 16);
  const u16 off = (u16)addr;
  if ((bank & 0xFE) == 0x7E) return cpu->ram[(bank & 1u) * 0x10000u + off];
  if (!(bank & 0x40) && off < 0x2000) return cpu->ram[off];
  if (!(bank & 0x40) && off < 0x8000) return cpu->open_bus;
  const u8 ob = cpu->open_bus;
  const u8 v = cpu_read8(cpu, bank, off);
  cpu->open_bus = ob;
  return v;
}

// Ends a run at a cooperative yield: the yield-point run resumes at `resume`
// later; a run nested in it hands the address up through a non-deadline
// unwind owned by the run one level up.
u32 cooperative_yield(Interp816 &in, CpuState *cpu, bool yield_point, u32 resume, u8 site) {
  sync_interp_to_cpu(in, cpu);
  note_resume(site, resume, yield_point ? RESUME_SET : RESUME_UNWIND_ARM);
  if (yield_point) {
    s_lle_resume_pc24 = resume & 0xFFFFFF;
  } else {
    s_lle_unwind_active = 1;
    s_lle_unwind_pc24 = resume & 0xFFFFFF;
    s_lle_unwind_owner_depth = s_interp_bridge_depth - 1;
    s_lle_unwind_is_deadline = 0;
  }
  bridge_apu_flush(cpu);
  return 1;
}

// The joypad wait LDA $4218; BNE +5; LDA $4219; BEQ back, at its BEQ.
bool joypad_wait_at(CpuState *cpu, u32 pc, u32 *target) {
  static const u8 pattern[8] = {0xAD, 0x18, 0x42, 0xD0, 0x05, 0xAD, 0x19, 0x42};
  if (peek_code(cpu, pc) != 0xF0) return false;
  const u8 offset = peek_code(cpu, (pc & 0xFF0000) | (u16)(pc + 1));
  if (!(offset & 0x80)) return false;
  for (int i = 0; i < 8; i++)
    if (peek_code(cpu, (pc & 0xFF0000) | (u16)(pc - 8 + i)) != pattern[i]) return false;
  *target = (pc & 0xFF0000) | (u16)(pc + 2 + (i8)offset);
  return true;
}

// The flag-wait loop LDA flag; BNE -5 on the yield point's flag address.
bool flag_wait_loop_at(CpuState *cpu, u32 pc, u16 flag_addr) {
  const u32 bank = pc & 0xFF0000;
  return peek_code(cpu, pc) == 0xAD && peek_code(cpu, bank | (u16)(pc + 1)) == (u8)flag_addr &&
         peek_code(cpu, bank | (u16)(pc + 2)) == (u8)(flag_addr >> 8) &&
         peek_code(cpu, bank | (u16)(pc + 3)) == 0xD0 &&
         peek_code(cpu, bank | (u16)(pc + 4)) == 0xFB;
}

bool poll_gate(PollGate &g, Interp816 &in, CpuState *cpu, bool yield_point, u32 cur, u32 prev_pc,
               i32 step_no, u32 *result) {
  if (step_no > 0 && (prev_pc >> 16) == (cur >> 16)) {
    const i32 back = (i32)(prev_pc & 0xFFFF) - (i32)(cur & 0xFFFF);
    if (back >= 1 && back <= 64) {
      const StateKey key = state_key(in);
      const int n = g.count < 4 ? g.count : 4;
      for (int i = 0; i < n; i++) {
        const PollGate::Entry &e = g.e[i];
        if (e.pc == cur && e.key == key && e.write_epoch == g_interp_bridge_write_epoch &&
            e.volatile_epoch == volatile_read_epoch && step_no - e.step <= 256) {
          *result = cooperative_yield(in, cpu, yield_point, cur, RESUME_STABLE_POLL);
          return true;
        }
      }
      g.e[g.count++ & 3] = {cur, key, g_interp_bridge_write_epoch, volatile_read_epoch, step_no};
    }
  }
  u32 target;
  if (in.flag_z && joypad_wait_at(cpu, cur, &target)) {
    *result = cooperative_yield(in, cpu, yield_point, target, RESUME_JOYPAD_WAIT);
    return true;
  }
  return false;
}

int s_yield_diag_lines;

// The yield-point rules of a yield-point scheduler run and of runs nested in
// one. True with the run's result when the run ends here.
[[gnu::noinline]] bool yield_point_rules(PollGate &g, Interp816 &in, CpuState *cpu,
                                         bool yield_point, u32 cur, u32 prev_pc, i32 step_no,
                                         const RunTrace *trace, u32 *result) {
  if ((cur & 0x7FFFFF) == (s_sched_yield_pc & 0x7FFFFF)) {
    const u8 flag = peek_code(cpu, s_sched_yield_flag_addr);
    if (flag == s_sched_yield_flag_value) {
      if (yield_point) {
        *result = sched_stop(in, cpu, s_sched_yield_pc, RESUME_YIELD_FLAG);
        return true;
      }
      // A run nested in the yield-point run reached the yield point.
      s_lle_unwind_active = 1;
      s_lle_unwind_pc24 = cur;
      s_lle_unwind_owner_depth = s_interp_bridge_depth - 1;
      s_lle_unwind_is_deadline = 0;
      note_resume(RESUME_NESTED_HANDOFF, cur, RESUME_UNWIND_ARM);
      if (trace && trace->watch)
        fprintf(stderr, "[ibr] nested yield hand-off -> $%06X sp=$%04X flag=$%02X owner_depth=%d\n",
                cur, in.S, flag, s_lle_unwind_owner_depth);
      sync_interp_to_cpu(in, cpu);
      *result = 1;
      return true;
    }
    if (yield_point) {
      if (s_sw.yield_diag && step_no > 16 && s_yield_diag_lines < 64) {
        s_yield_diag_lines++;
        fprintf(stderr,
                "[yield_diag] pc=$%06X flag=$%02X want=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X "
                "z=%u\n",
                cur, flag, s_sched_yield_flag_value, in.m_flag, in.x_flag, in.DB, in.S, in.A,
                in.flag_z);
      }
      if (flag_wait_loop_at(cpu, cur, s_sched_yield_flag_addr)) {
        // The wait reads the flag byte in bank $00 with an 8-bit load.
        in.m_flag = 1;
        in.DB = in.PB;
        if (step_no > 16) {
          *result = stop_run(in, cpu);
          return true;
        }
      }
    }
  }
  return !s_sw.no_pollgate && poll_gate(g, in, cpu, yield_point, cur, prev_pc, step_no, result);
}

// --- bounces ---------------------------------------------------------------

bool target_interpreted(u32 target) {
  if (s_sw.interp_target_set && (target & 0x7FFFFF) == (s_sw.interp_target & 0x7FFFFF)) return true;
  for (int i = 0; i < s_lle_bounce_exclusion_count; i++)
    if ((s_lle_bounce_exclusions[i] & 0x7FFFFF) == (target & 0x7FFFFF)) return true;
  if (rtl_aot_node_denied(target)) return true;
  return !cpu_dispatch_has_entry(&g_cpu, target);
}

int s_nlr_reports;

u8 cpu_mode_byte(const CpuState *cpu) {
  return (u8)((cpu->emulation ? 4 : 0) | (cpu->m_flag ? 2 : 0) | (cpu->x_flag ? 1 : 0));
}

// A call that the run interprets: the target becomes part of the run.
void interpreted_call(CpuState *cpu, u32 call_pc, u32 target, u8 op, const RunTrace *trace) {
  if (trace && trace->watch)
    fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X (interp into target) sp=$%04X\n", op,
            call_pc, target, cpu->S);
  if (g_tier2_capture_active && !cpu_dispatch_has_entry(cpu, target))
    tier2_observe_gap(call_pc, target, cpu_mode_byte(cpu), TIER2_KIND_CALL_GAP);
}

// An indirect jump just executed (registers written to CpuState).
void indirect_jump(CpuState *cpu, u32 site, u32 target) {
  if (!cpu_dispatch_has_entry(cpu, target))
    tier2_observe_gap(site, target, cpu_mode_byte(cpu), TIER2_KIND_GOTO_GAP);
}

u32 s_coverage_instructions;

// Coverage capture's share of an interpreted instruction.
void coverage_step(u32 pc, u8 mx, u8 e, int cycles) {
  tier2_capture_instruction(pc, mx, e, (u32)cycles);
  if ((++s_coverage_instructions & 16383) == 0) tier2_capture_checkpoint_clock();
}

// The game layer's block hook sees and may change the registers.
void block_enter(Interp816 &in, CpuState *cpu, u32 pc) {
  sync_interp_to_cpu(in, cpu);
  g_debug_on_block_enter(pc, cpu->A, cpu->X, cpu->Y);
  const u16 pc16 = in.PC;
  sync_cpu_to_interp(cpu, in);
  in.PC = pc16;
}

enum class CallOutcome { Continue, End };

// Handles a JSR/JSL/JSR(a,X) just executed; the interpreter stands at the
// target. On End, *result holds the run's result.
// *bounced: the call ran compiled code and came back normally.
CallOutcome handle_call(Interp816 &in, CpuState *cpu, const RunArgs &a, u32 call_pc, u8 op,
                        u32 *result, const RunTrace *trace, bool *bounced) {
  *bounced = false;
  sync_interp_to_cpu(in, cpu);
  u32 target = pc24(in);
  bool bounce = true;
  if (is_scheduler(a)) {
    int policy = s_scheduler_aot_policy;
    if (policy < 0) policy = s_sw.bounce_env ? 1 : 0;
    if (policy == 0) bounce = false;
  }
  if (bounce && a.interrupt && s_interrupt_boundary_hook) bounce = false;
  if (!bounce || target_interpreted(target)) {
    interpreted_call(cpu, call_pc, target, op, trace);
    return CallOutcome::Continue;
  }
  note_edge(call_pc, target, cpu->S, EDGE_AOT_CALL, op);
  const u16 sp_pre = in.S;

  u8 frame = op == 0x22 ? 3 : 2;
  if (s_sw.apu_handoff || apu_pending_master >= apu_flush_threshold()) bridge_apu_flush(cpu);
  g_interp_bridge_bounces++;
  u64 master_before = cpu->master_cycles;
  u64 sync_before = g_apu_last_sync_master;
  u64 pace_before = g_apu_pace_cycles_estimate;
  i32 saved_driving = g_interp_apu_driving;
  g_interp_apu_driving = 0;
  i32 saved_base = s_interp_bounce_vezodo_base;
  i32 saved_owner = s_interp_bounce_owner_depth;
  s_interp_bounce_vezodo_base = g_vezodo_stack_top;
  s_interp_bounce_owner_depth = s_interp_bridge_depth;
  if (g_interp_bridge_bounce_hook) g_interp_bridge_bounce_hook(target, cpu->m_flag, cpu->x_flag);
  s_lle_next_unwind_is_deadline = 0;
  g_interp_wlog_pc24 = 0;
  beam_catch_up(cpu);
  int r = cpu_dispatch_pc_paired(cpu, target, frame);
  if (s_sw.apu_handoff && g_apu_last_sync_master == sync_before &&
      g_apu_pace_cycles_estimate == pace_before && cpu->sync_master == master_before) {
    u64 took = cpu->master_cycles - master_before;
    if (took > apu_pending_master) apu_pending_master = took;
  }
  s_interp_bounce_owner_depth = saved_owner;
  s_interp_bounce_vezodo_base = saved_base;
  g_interp_apu_driving = saved_driving;
  sync_cpu_to_interp(cpu, in);
  if (trace && trace->watch)
    fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X sp_pre=$%04X aot_ret=%d sp_post=$%04X\n",
            op, call_pc, target, sp_pre, r, in.S);
  u8 inline_bytes = cpu_dispatch_inline_arg_bytes(target);
  u16 ret_pc = (u16)(call_pc + (op == 0x22 ? 4 : 3) + inline_bytes);
  u8 ret_pb = (u8)(call_pc >> 16);

  if (!s_lle_unwind_active) {
    if (r == 0) {
      set_pc24(in, ((u32)ret_pb << 16) | ret_pc);
      *bounced = true;
      return CallOutcome::Continue;
    }
    bool beyond = s_interp_owner_exit_valid && !is_scheduler(a) &&
                  (i16)(u16)(in.S - s_interp_owner_exit_s) > 0;
    if (r == 1 && !beyond) {
      set_pc24(in, ((u32)ret_pb << 16) | ret_pc);
      *bounced = true;
      return CallOutcome::Continue;
    }
    if (is_scheduler(a)) {
      if (s_nlr_reports < 8) {
        s_nlr_reports++;
        fprintf(stderr,
                "[interp_bridge] yield-mode NLR exit (non-unwind) _air=%d target=$%06X frame=%d "
                "site=$%06X sp_pre=$%04X sp=$%04X s_enter=$%04X - contained bail\n",
                r, target, frame, call_pc, (u16)(cpu->S), in.S, a.exit_s);
      }
      sync_interp_to_cpu(in, cpu);
      bridge_apu_flush(cpu);
      *result = 0;
      return CallOutcome::End;
    }
    sync_interp_to_cpu(in, cpu);
    *result = s_interp_bridge_depth > 1 ? (u32)r + 2 : 1;
    return CallOutcome::End;
  }
  if (!s_lle_unwind_is_deadline) {
    if (s_interp_bridge_depth != s_lle_unwind_owner_depth) {
      sync_interp_to_cpu(in, cpu);
      *result = 1;
      return CallOutcome::End;
    }
    if (s_sw.yield_stack_diag && snes_frame_counter > 5389)
      fprintf(stderr,
              "[yield_stack] frame=%d bounce=$%06X sp_pre=$%04X sp_unwind=$%04X resume=$%06X\n",
              snes_frame_counter, target, in.S, cpu->S, s_lle_unwind_pc24);
    u32 resume = s_lle_unwind_pc24;
    if (trace && trace->watch)
      fprintf(stderr, "[ibr] yield-unwind -> $%06X sp=$%04X yield_pc=$%06X sched=%d depth=%d\n",
              resume, cpu->S, s_sched_yield_pc, s_lle_sched_depth, s_interp_bridge_depth);
    note_resume(RESUME_YIELD_UNWIND, 0, RESUME_UNWIND_CONSUME);
    clear_unwind();
    sync_cpu_to_interp(cpu, in);
    set_pc24(in, resume);
    note_edge(call_pc, resume, in.S, EDGE_EXTERNAL, op);
    return CallOutcome::Continue;
  }
  if (is_scheduler(a)) {
    u32 resume = s_lle_unwind_pc24;
    clear_unwind();
    set_pc24(in, resume);
    note_resume(RESUME_DEADLINE_UNWIND, resume);
    s_lle_resume_pc24 = resume;
    *result = stop_run(in, cpu);
    return CallOutcome::End;
  }
  sync_interp_to_cpu(in, cpu);
  *result = 1;
  return CallOutcome::End;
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
inline void note_transfer(const Interp816 &in, u32 cur, u8 op) {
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
  in.brk_hook_enabled = s_brk_reports ? 1 : 0;
  sync_cpu_to_interp(cpu, in);
  set_pc24(in, start);
}

// An interrupt run lets the game layer act at every instruction boundary and
// hands it the NMI as soon as one is due.
[[gnu::always_inline]] inline void interrupt_boundary(Interp816 &in, CpuState *cpu) {
  beam_catch_up(cpu);
  if (s_interrupt_boundary_hook) s_interrupt_boundary_hook();
  if (s_interrupt_event_hook && nmi_due(cpu)) {
    sync_interp_to_cpu(in, cpu);
    bridge_apu_flush(cpu);
    InterpEventHook hook = s_interrupt_event_hook;
    hook(cpu, pc24(in));
    u16 pc = in.PC;
    sync_cpu_to_interp(cpu, in);
    in.PC = pc;
  }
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
// the deadline, an HDMA enable, the known wait loops, the idle-poll replay
// and a state that repeats. True with the run's result when the run ends.
template <bool kReplay>
[[gnu::always_inline]] inline bool quiescent_stop(IdleHistory &hist, Interp816 &in, CpuState *cpu,
                                                  const RunPlan &plan, const RunArgs &a,
                                                  const RunHead &head, StepCount &n,
                                                  const RunTrace *trace, u32 *result) {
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
  int fw = flag_wait_fast_path(in, cpu);
  if (fw >= 0) {
    *result = (u32)fw;
    return true;
  }
  vblank_fast_forward(in, cpu);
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
                                                    u8 prev_op) {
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
      note_edge(cur, pc24(in), in.S, EDGE_EXTERNAL, prev_op);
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
// follows makes the same bus notes). The ROM page of the last peek is kept
// while the page cache it came from stays filled for the same board.
struct OpcodePeek {
  u32 page = ~0u;  // page (address >> 8) of base; none yet
  const u8 *base = nullptr;
  u32 generation = 0;
};

[[gnu::always_inline]] inline u8 peek_opcode(OpcodePeek &p, CpuState *cpu, u32 cur) {
  if ((cur >> 8) == p.page && p.generation == rom_pages_generation) return p.base[cur & 0xFF];
  if (const u8 *rom_op = rom_byte_ptr(cur)) {
    p.page = cur >> 8;
    p.base = rom_op - (cur & 0xFF);
    p.generation = rom_pages_generation;
    return *rom_op;
  }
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
                                                    u8 op, i32 step_no, u64 &refreshed_at) {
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
  int cyc = interp816_runOpcode(&in);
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
    if (apu_pending_master >= plan.flush_threshold) bridge_apu_flush(cpu);
  }
  return {cyc, delta};
}

// A quiescent run keeps each step's cost for the replay, and counts its
// steps afresh whenever it makes progress (a write or dynamic progress).
template <bool kReplay>
[[gnu::always_inline]] inline void record_quiescent_step(IdleHistory &hist, CpuState *cpu,
                                                         StepCount &n, const StepCost &cost,
                                                         const ReplayMarks &marks,
                                                         ProgressEpochs &seen) {
  CostSlot &c = hist.cost[n.step_no & 63];
  c.delta = cost.delta;
  c.cycles = (u8)cost.cycles;
  c.open_bus = cpu->open_bus;
  if (kReplay) {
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
    bridge_apu_flush(cpu);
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
  for (;;) {
    // Refresh is charged again only when something moved the clock since the
    // charge at the end of the last step.
    if (cpu->master_cycles != refreshed_at) snes_refresh_charge();
    if (plan.interrupt) interrupt_boundary(in, cpu);
    if (s_step_extras && g_debug_on_block_enter) block_enter(in, cpu, pc24(in));
    if (plan.quiescent && quiescent_stop<kReplay>(hist, in, cpu, plan, a, head, n, trace, &result))
      return result;
    u32 cur = pc24(in);
    if (s_pre_opcode_hook_count) {
      if (pre_opcode_hooks(in, cpu, cur, n.prev_op)) {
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

    const ReplayMarks marks = replay_step_begin<kReplay>(cur);
    const u8 op = peek_opcode(peek, cpu, cur);
    note_step_start<kHistory>(in, head, cur, op, trace);
    const StepCost cost =
        execute_step<kReplay>(in, cpu, plan, trace, cur, op, n.step_no, refreshed_at);
    if (plan.quiescent) record_quiescent_step<kReplay>(hist, cpu, n, cost, marks, seen);
    if (wait_or_stop(in, cpu, plan, cur, &result)) return result;
    const u8 op_class = k_op_class[op];
    if ((op_class & OP_RTI) && plan.interrupt) return interrupt_return(in, cpu);
    if (n.step_no == 0 && plan.first_pc_out) *plan.first_pc_out = pc24(in);
    if (op_class && control_transfer<kReplay, kHistory>(in, cpu, plan, a, hist, n, cur, op,
                                                        op_class, trace, &result))
      return result;
    n.prev_pc = cur;
    n.prev_op = op;
    n.step_no++;
    if (++n.steps >= plan.step_cap)
      return step_cap_exit(in, cpu, a, head, n.prev_pc, n.prev_op, trace);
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

// --- scheduler control -----------------------------------------------------

void interp_bridge_set_master_deadline(u64 master) {
  s_lle_master_deadline = master;
}
u64 interp_bridge_master_deadline() {
  return s_lle_master_deadline;
}

bool interp_bridge_lle_master_deadline_reached(CpuState *cpu) {
  if (!cpu) return false;
  load_switches();
  bool passed = s_lle_master_deadline && cpu->master_cycles >= s_lle_master_deadline;
  if (s_lle_sched_depth <= 0 || s_interp_bounce_owner_depth <= 0) {
    static int s_suppressed;
    if (passed && s_sw.deadline_diag && s_suppressed < 8) {
      s_suppressed++;
      fprintf(stderr,
              "[deadline_diag] past deadline but suppressed: sched_depth=%d bounce_owner_depth=%d "
              "master=%llu deadline=%llu\n",
              s_lle_sched_depth, s_interp_bounce_owner_depth,
              (unsigned long long)cpu->master_cycles, (unsigned long long)s_lle_master_deadline);
    }
    return false;
  }
  if (!passed && !nmi_due(cpu)) return false;
  s_lle_next_unwind_is_deadline = 1;
  static int s_fired;
  if (s_sw.deadline_diag && s_fired < 4) {
    s_fired++;
    fprintf(stderr,
            "[deadline_diag] FIRED master=%llu deadline=%llu sched=%d bounce=%d S=%04X X=%04X "
            "Y=%04X DB=%02X D=%04X PB=%02X m=%u x=%u\n",
            (unsigned long long)cpu->master_cycles, (unsigned long long)s_lle_master_deadline,
            s_lle_sched_depth, s_interp_bounce_owner_depth, cpu->S, cpu->X, cpu->Y, cpu->DB, cpu->D,
            cpu->PB, cpu->m_flag, cpu->x_flag);
  }
  return true;
}

u32 interp_bridge_lle_yield_unwind(CpuState *cpu, u32 resume_pc) {
  load_switches();
  resume_pc &= 0xFFFFFF;
  if (s_sw.trap_yield && resume_pc >= s_sw.trap_yield_lo && resume_pc <= s_sw.trap_yield_hi) {
    fprintf(stderr, "[trap-yield] f%d resume=$%06X S=$%04X func=%s deadline=%d depth=%d\n",
            snes_frame_counter, resume_pc, cpu ? cpu->S : 0,
            g_last_vezodo_func ? g_last_vezodo_func : "?", s_lle_next_unwind_is_deadline,
            s_interp_bridge_depth);
    fflush(stderr);
  }
  cpu_take_tailcall_return_context(nullptr, nullptr);
  note_resume(RESUME_YIELD_PRIMITIVE, resume_pc, RESUME_UNWIND_ARM);
  s_lle_unwind_active = 1;
  s_lle_unwind_pc24 = resume_pc;
  s_lle_unwind_owner_depth = s_interp_bounce_owner_depth;
  s_lle_unwind_is_deadline = s_lle_next_unwind_is_deadline;
  s_lle_next_unwind_is_deadline = 0;
  return INTERP_BRIDGE_YIELD;
}

bool interp_bridge_in_lle_scheduler() {
  return s_lle_sched_depth > 0;
}
u32 interp_bridge_lle_resume_pc() {
  return s_lle_resume_pc24;
}

void interp_bridge_set_lle_resume_pc(u32 pc) {
  note_resume(RESUME_EXTERNAL, pc);
  s_lle_resume_pc24 = pc & 0xFFFFFF;
}

u32 interp_bridge_lle_wai_pending() {
  return (u32)s_lle_wai_yield;
}

u32 interp_bridge_lle_took_wai() {
  u32 v = (u32)s_lle_wai_yield;
  s_lle_wai_yield = 0;
  return v;
}

u32 interp_bridge_lle_took_quiescent() {
  u32 v = (u32)s_lle_quiescent_yield;
  s_lle_quiescent_yield = 0;
  return v;
}

u32 interp_bridge_lle_took_stp() {
  u32 v = (u32)s_lle_stp_yield;
  s_lle_stp_yield = 0;
  return v;
}

void interp_bridge_set_stop_on_hdma_enable(bool on) {
  s_stop_on_hdma_enable = on;
}

int interp_bridge_set_scheduler_aot_policy(int policy) {
  s_scheduler_aot_policy = policy < 0 ? -1 : (policy ? 1 : 0);
  return s_scheduler_aot_policy;
}

int interp_bridge_set_lle_bounce_exclusions(const u32 *addrs, int count) {
  if (!addrs || count < 0) count = 0;
  if (count > 16) count = 16;
  for (int i = 0; i < count; i++) s_lle_bounce_exclusions[i] = addrs[i] & 0xFFFFFF;
  s_lle_bounce_exclusion_count = count;
  return count;
}

// --- questions about the active bounce -------------------------------------

static bool frames_above_base_share_entry_s() {
  int base = s_interp_bounce_vezodo_base;
  if (base < 0 || base >= VEZODO_STACK_CAP) return true;
  for (int i = base + 1; i < g_vezodo_stack_top; i++)
    if (g_cpu_entry_s[i] != g_cpu_entry_s[base]) return false;
  return true;
}

bool interp_bridge_has_direct_paired_bounce() {
  if (s_interp_bounce_owner_depth <= 0) return false;
  if (s_interp_bounce_vezodo_base < 0) return true;
  if (s_interp_bounce_vezodo_base + 1 >= g_vezodo_stack_top) return true;
  return frames_above_base_share_entry_s();
}

bool interp_bridge_return_targets_owner(u16 popped_s, u16 s) {
  int base = s_interp_bounce_vezodo_base;
  if (s_interp_bounce_owner_depth <= 0 || base < 0 || !s_interp_owner_exit_valid) return false;
  if (base >= g_vezodo_stack_top || base >= VEZODO_STACK_CAP) return false;
  if ((i16)(u16)(popped_s - g_cpu_entry_s[base]) <= 0) return false;
  return s_interp_owner_is_scheduler || (i16)(u16)(s - s_interp_owner_exit_s) <= 0;
}

// Rules of the rewritten-return dispatch while a bounce is active: returns
// true and sets *yield when the dispatch must yield instead of interpreting.
bool interp_bridge_rewritten_return_yields() {
  if (s_interp_bounce_owner_depth <= 0) return false;
  int base = s_interp_bounce_vezodo_base;
  if (base < 0) return true;
  if (!frames_above_base_share_entry_s()) return false;
  if (base == 0 || !s_interp_owner_exit_valid || s_interp_owner_is_scheduler) return true;
  return (i16)(u16)(g_cpu.S - s_interp_owner_exit_s) <= 0;
}

// --- hooks -----------------------------------------------------------------

bool interp_bridge_add_pre_opcode_hook(u32 pc, InterpPreOpcodeHook fn) {
  if (!fn) return false;
  pc &= 0x7FFFFF;
  for (int i = 0; i < s_pre_opcode_hook_count; i++)
    if (s_pre_opcode_hooks[i].addr == pc && s_pre_opcode_hooks[i].fn == fn) return true;
  if (s_pre_opcode_hook_count >= PRE_OPCODE_HOOK_MAX) return false;
  s_pre_opcode_hooks[s_pre_opcode_hook_count++] = {pc, fn};
  return true;
}

void interp_bridge_set_pre_opcode_hook(u32 pc, InterpPreOpcodeHook fn) {
  if (!fn) {
    s_pre_opcode_hook_count = 0;
    return;
  }
  u32 key = pc & 0x7FFFFF;
  for (int i = 0; i < s_pre_opcode_hook_count; i++) {
    if (s_pre_opcode_hooks[i].addr == key) {
      s_pre_opcode_hooks[i].fn = fn;
      return;
    }
  }
  if (s_pre_opcode_hook_count >= PRE_OPCODE_HOOK_MAX) {
    if (!s_hook_full_reported) {
      s_hook_full_reported = true;
      fprintf(stderr, "[interp_bridge] pre-opcode hook table full (%d); pc=$%06X ignored\n",
              PRE_OPCODE_HOOK_MAX, pc & 0xFFFFFF);
    }
    return;
  }
  s_pre_opcode_hooks[s_pre_opcode_hook_count++] = {key, fn};
}

void interp_bridge_pre_opcode_redirect(u32 pc24) {
  s_pre_opcode_redirect_pc24 = pc24 & 0xFFFFFF;
  s_pre_opcode_redirect_valid = true;
}

void interp_bridge_set_interrupt_boundary_hook(InterpBoundaryHook fn) {
  s_interrupt_boundary_hook = fn;
}
void interp_bridge_set_interrupt_event_hook(InterpEventHook fn) {
  s_interrupt_event_hook = fn;
}

int interp816_opcode_hook() {
  return 0;
}

bool interp_bridge_set_idle_poll(u32 pc) {
  pc &= 0x7FFFFF;
  for (int i = 0; i < s_idle_poll_count; i++)
    if (s_idle_poll_pcs[i] == pc) return true;
  if (s_idle_poll_count >= 8) return false;
  s_idle_poll_pcs[s_idle_poll_count++] = pc;
  update_volatile_tracking();
  return true;
}

void interp_bridge_clear_idle_polls() {
  s_idle_poll_count = 0;
  idle_poll_now = false;
  update_volatile_tracking();
}

void interp_bridge_set_idle_poll_auto(bool on) {
  s_idle_poll_auto = on;
  update_volatile_tracking();
}

int interp_bridge_idle_poll_count() {
  return s_idle_poll_count;
}

// --- nesting state ---------------------------------------------------------

void interp_bridge_reset_nesting() {
  s_interp_bridge_depth = 0;
  s_lle_sched_depth = 0;
  s_interp_owner_is_scheduler = 0;
  s_interp_owner_exit_valid = 0;
  s_interp_owner_exit_s = 0;
  s_interp_bounce_owner_depth = 0;
  s_interp_bounce_vezodo_base = -1;
  s_sched_yield_set = 0;
  s_lle_next_unwind_is_deadline = 0;
  clear_unwind();
  s_lle_master_deadline = 0;
  s_interrupt_boundary_hook = nullptr;
  s_interrupt_event_hook = nullptr;
  s_stop_on_hdma_enable = false;
  s_pre_opcode_redirect_valid = false;
  g_interp_apu_driving = 0;
  g_interp_wlog_pc24 = 0;
  bus_timing_active = 0;
  bus_cycles = 0;
  bus_master = 0;
  idle_poll_now = false;
  beam_catch_up(&g_cpu);
}

int interp_bridge_depth() {
  return s_interp_bridge_depth;
}
int interp_bridge_sched_depth() {
  return s_lle_sched_depth;
}
int interp_bridge_bounce_owner_depth() {
  return s_interp_bounce_owner_depth;
}
int interp_bridge_bounce_vezodo_base() {
  return s_interp_bounce_vezodo_base;
}
bool interp_bridge_unwind_active() {
  return s_lle_unwind_active != 0;
}

// --- rollback block --------------------------------------------------------

namespace {
constexpr u32 SRBI_MAGIC = 0x49425253;

template <typename T>
T get(const u8 *base, size_t off) {
  T v;
  memcpy(&v, base + off, sizeof v);
  return v;
}
}  // namespace

int interp_bridge_rb_state_size() {
  return INTERP_BRIDGE_RB_STATE_SIZE;
}

bool interp_bridge_rb_state_valid(const void *block) {
  return block && get<u32>((const u8 *)block, 0) == SRBI_MAGIC;
}

// The record's fields at their offsets, for both directions; bytes no field
// covers are zero.
template <typename At>
static void rb_state_layout(At &&at) {
  at(8, apu_pending_master);
  at(16, g_interp_bridge_write_epoch);
  at(24, continuous_read_epoch);
  at(32, dynamic_progress_epoch);
  at(40, bus_master);
  at(48, bus_cycles);
  at(52, bus_timing_active);
  at(56, s_lle_resume_pc24);
  at(60, s_lle_wai_yield);
  at(64, s_lle_master_deadline);
  for (size_t i = 0; i < 64; i++) {
    at(72 + 8 * i, dynamic_values[i].addr);
    at(72 + 8 * i + 4, dynamic_values[i].value);
    at(72 + 8 * i + 5, dynamic_values[i].valid);
  }
}

void interp_bridge_rb_state_save(void *out) {
  if (!out) return;
  u8 *b = (u8 *)out;
  memset(b, 0, INTERP_BRIDGE_RB_STATE_SIZE);
  memcpy(b, &SRBI_MAGIC, 4);
  state_layout_copy(b, true, [](auto &&at) { rb_state_layout(at); });
}

void interp_bridge_rb_state_load(const void *in) {
  if (!interp_bridge_rb_state_valid(in)) return;
  const u8 *b = (const u8 *)in;
  u32 resume = get<u32>(b, 56);
  if (resume != s_lle_resume_pc24) note_resume(RESUME_ROLLBACK, resume, RESUME_RESTORE);
  state_layout_copy(const_cast<u8 *>(b), false, [](auto &&at) { rb_state_layout(at); });
}

void interp_bridge_reload_switches() {
  s_sw = Switches{};
  load_switches();
  trace_switches_reload();
}
