// The interpreter bridge's step-cap report and its idle-poll replay: a
// quiescent run whose poll loop repeats with nothing changed is replayed from
// its recorded costs instead of interpreted again.
#include <cstdio>
#include <cstring>

#include "core/beam_frame_driver.h"
#include "core/common_rtl.h"
#include "core/dma.h"
#include "core/interp_bridge_state.h"

using namespace bridge;

namespace {

int s_cap_reports;
u32 s_last_diag_pc = 0xFFFFFFFF;

}  // namespace

u32 bridge::step_cap_exit(Interp816 &in, CpuState *cpu, const RunArgs &a, const RunHead &head,
                          u32 last_pc, u8 last_op, const RunTrace *trace) {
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

namespace {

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

}  // namespace

ReplayResult bridge::idle_poll_replay(IdleHistory &h, Interp816 &in, CpuState *cpu, ReplayBudget &b,
                                      u32 *new_count) {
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
