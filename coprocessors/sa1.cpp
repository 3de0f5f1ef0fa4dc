// SA-1: record, life cycle, catch-up, timer, interrupts and snapshot block.
// The memory maps are in sa1_bus.cpp, the registers and units in sa1_io.cpp.
#include "coprocessors/sa1.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <cstddef>

#include "coprocessors/sa1_internal.h"
#include "interp816/interp816.h"

static_assert(std::endian::native == std::endian::little,
              "the register file is saved as the record holds it");
static_assert(std::is_trivially_copyable_v<Sa1Regs>);

Sa1 *sa1_create(const u8 *rom, u32 rom_size, u8 *bwram, u32 bwram_size) {
  Sa1 *sa1 = static_cast<Sa1 *>(calloc(1, sizeof(Sa1)));
  if (!sa1) return nullptr;
  sa1->rom = rom_size ? rom : nullptr;
  sa1->rom_size = rom ? rom_size : 0;
  sa1->bwram = bwram_size ? bwram : nullptr;
  sa1->bwram_size = bwram ? bwram_size : 0;
  sa1->core = interp816_init(sa1, sa1_bus_read, sa1_bus_write);
  if (!sa1->core) {
    free(sa1);
    return nullptr;
  }
  // The game rule of the main CPU's program has no place in the SA-1's.
  sa1->core->no_game_rules = 1;
  interp816_set_brk_hook_enabled(sa1->core, 0);
  sa1_reset(sa1);
  return sa1;
}

void sa1_destroy(Sa1 *sa1) {
  if (!sa1) return;
  interp816_free(sa1->core);
  free(sa1);
}

void sa1_reset(Sa1 *sa1) {
  if (!sa1) return;
  memset(&sa1->r, 0, sizeof(sa1->r));
  memset(sa1->iram, 0, sizeof(sa1->iram));
  sa1->vector_kind = 0;
  sa1->wait_cycles = 0;
  sa1->cpu_bus_address = 0;
  interp816_reset(sa1->core);
  interp816_set_brk_hook_enabled(sa1->core, 0);
  sa1->r.resb = 1;
  for (u8 g = 0; g < 4; g++) sa1->r.bank_block[g] = g;
  sa1->r.bwpa = 15;
  sa1->r.vbd_len = 16;
  sa1->clock = 0;
  sa1->instructions = 0;
  sa1->h_counter = 0;
  sa1->v_counter = 0;
  sa1->chr_row = 0;
  sa1->chr_type1_active = 0;
  sa1->vector_kind = 0;
  sa1->wait_cycles = 0;
  sa1->cpu_bus_address = 0;
  sa1->open_bus = 0xFF;
}

void sa1_set_cpu_bus_address(Sa1 *sa1, u32 addr24) {
  if (sa1) sa1->cpu_bus_address = addr24 & 0xFFFFFF;
}

bool sa1_cpu_irq_pending(Sa1 *sa1) {
  if (!sa1) return false;
  const Sa1Regs &r = sa1->r;
  return (r.sie_irq && r.sfr_irq) || (r.sie_chdma && r.chdma);
}

u64 sa1_master_clock(const Sa1 *sa1) {
  return sa1 ? sa1->clock : 0;
}
u64 sa1_instructions_executed(const Sa1 *sa1) {
  return sa1 ? sa1->instructions : 0;
}

bool sa1_set_observer(Sa1 *sa1, const u32 *pcs, u64 count, Sa1ObserverFn fn, void *user) {
  if (!sa1 || count > 4) return false;
  if (!fn) {
    sa1->observer_fn = nullptr;
    sa1->observer_user = nullptr;
    sa1->observer_count = 0;
    return true;
  }
  if (!pcs || count == 0) return false;
  for (u64 i = 0; i < count; i++)
    if (pcs[i] > 0xFFFFFF) return false;
  for (u64 i = 0; i < count; i++) sa1->observer_pcs[i] = pcs[i];
  sa1->observer_fn = fn;
  sa1->observer_user = user;
  sa1->observer_count = count;
  return true;
}

void sa1_set_cost_sampler(Sa1 *sa1, const u8 *active, Sa1CostSampleFn fn) {
  if (!sa1) return;
  sa1->capture_active = active;
  sa1->cost_sample = fn;
}

// ---------------------------------------------------------------------------
// Interrupt lines.

bool sa1_nmi_condition(const Sa1 *sa1) {
  return sa1->r.cie_nmi && sa1->r.cfr_nmi;
}

// The 65816's NMI is edge-triggered: a request is raised when the condition
// begins to hold and withdrawn if it ends before the core took it. Deciding it
// at the register write that changes the condition keeps the whole edge state
// in the core's request byte, which the snapshot carries, so a condition that
// still holds after a snapshot load is not taken a second time.
void sa1_nmi_update(Sa1 *sa1, bool held_before) {
  const bool held = sa1_nmi_condition(sa1);
  if (held && !held_before) sa1->core->nmi_wanted = 1;
  if (!held && held_before) sa1->core->nmi_wanted = 0;
}

static bool irq_condition(const Sa1 *sa1) {
  const Sa1Regs &r = sa1->r;
  return (r.cie_timer && r.cfr_timer) || (r.cie_dma && r.cfr_dma) || (r.cie_sirq && r.cfr_sirq);
}

// ---------------------------------------------------------------------------
// Timer: one tick per master clock, halted or running.

static constexpr u32 TIMER_LINE_LINEAR = 2048;
static constexpr u32 TIMER_LINE_HV = 1364;
static constexpr u32 TIMER_LINES_LINEAR = 512;
static constexpr u32 TIMER_LINES_HV = 262;

static inline u16 next_line(const Sa1 *sa1, u16 v) {
  if (sa1->r.tmc_linear) return u16((v + 1) & 0x1FF);
  return v >= TIMER_LINES_HV - 1 ? 0 : u16(v + 1);
}

// Whether a match can happen at all in the current mode: a target beyond the
// line or the frame is never reached.
static bool timer_match_reachable(const Sa1 *sa1, u32 line_len, u32 lines) {
  const Sa1Regs &r = sa1->r;
  if (r.hen) return u32(r.hcnt) * 4 < line_len && (!r.ven || r.vcnt < lines);
  if (r.ven) return r.vcnt < lines;
  return false;
}

// Advances the timer by `ticks` master clocks, a line at a time; the result is
// that of single ticks: the flag is set when the position after a tick matches.
void sa1_timer_advance(Sa1 *sa1, u64 ticks) {
  Sa1Regs &r = sa1->r;
  const u32 line_len = r.tmc_linear ? TIMER_LINE_LINEAR : TIMER_LINE_HV;
  const u32 lines = r.tmc_linear ? TIMER_LINES_LINEAR : TIMER_LINES_HV;
  const bool matching = r.hen || r.ven;
  // A whole period passes every position of the frame once.
  const u64 period = u64(line_len) * lines;
  if (ticks > period) {
    if (matching && timer_match_reachable(sa1, line_len, lines)) r.cfr_timer = 1;
    ticks = period + ticks % period;
  }
  const u32 h_target = u32(r.hcnt) * 4;
  while (ticks > 0) {
    const u32 h = sa1->h_counter;
    const u32 to_wrap = h < line_len ? line_len - h : 1;
    if (ticks < to_wrap) {
      // Positions h + 1 .. h + ticks of this line.
      if (r.hen && h_target > h && h_target <= h + ticks && (!r.ven || sa1->v_counter == r.vcnt))
        r.cfr_timer = 1;
      sa1->h_counter = u32(h + ticks);
      return;
    }
    if (r.hen && h_target > h && h_target < line_len && (!r.ven || sa1->v_counter == r.vcnt))
      r.cfr_timer = 1;
    ticks -= to_wrap;
    sa1->h_counter = 0;
    sa1->v_counter = next_line(sa1, sa1->v_counter);
    if (r.hen) {
      if (h_target == 0 && (!r.ven || sa1->v_counter == r.vcnt)) r.cfr_timer = 1;
    } else if (r.ven && sa1->v_counter == r.vcnt) {
      r.cfr_timer = 1;
    }
  }
}

// ---------------------------------------------------------------------------
// Catch-up.

static bool observer_due(const Sa1 *sa1, u32 pc24) {
  const Interp816 *c = sa1->core;
  if (c->stopped) return false;
  if (c->nmi_wanted) return false;
  if (c->waiting) {
    if (!(c->irq_wanted && c->flag_i)) return false;
  } else if (c->irq_wanted && !c->flag_i) {
    return false;
  }
  for (u64 i = 0; i < sa1->observer_count; i++)
    if (sa1->observer_pcs[i] == pc24) return true;
  return false;
}

static void call_observer(Sa1 *sa1, u32 pc24) {
  Sa1ObserverFrame frame{};
  frame.pc24 = pc24;
  frame.master_clock = sa1->clock;
  frame.iram = sa1->iram;
  frame.bwram = sa1->bwram;
  frame.iram_size = SA1_IRAM_SIZE;
  frame.bwram_size = sa1->bwram_size;
  frame.x = sa1->core->X;
  sa1->observer_fn(sa1->observer_user, &frame);
}

static void run_step(Sa1 *sa1) {
  Interp816 *c = sa1->core;
  // The IRQ request follows its condition at every step; the core takes it
  // only while its I flag is clear.
  c->irq_wanted = irq_condition(sa1) ? 1 : 0;
  // Which vector an interrupt entry of this step fetches.
  if (c->stopped)
    sa1->vector_kind = 0;
  else if (c->nmi_wanted)
    sa1->vector_kind = 1;
  else if (c->irq_wanted && !c->flag_i)
    sa1->vector_kind = 2;
  else
    sa1->vector_kind = 0;
  sa1->wait_cycles = 0;
  u32 pc24 = u32(c->PB) << 16 | c->PC;
  if (sa1->observer_fn && sa1->observer_count && observer_due(sa1, pc24)) {
    call_observer(sa1, pc24);
    pc24 = u32(c->PB) << 16 | c->PC;
  }
  const u8 mx = u8(c->m_flag << 1 | c->x_flag);
  const u8 e = c->emulation;
  int cycles = interp816_runOpcode(c);
  if (cycles < 1) cycles = 1;
  if (sa1->capture_active && *sa1->capture_active && sa1->cost_sample)
    sa1->cost_sample(1, pc24, mx, e, u32(cycles));
  const u64 ticks = (u64(u32(cycles)) + sa1->wait_cycles) * 2;
  sa1->clock += ticks;
  sa1_timer_advance(sa1, ticks);
  sa1->instructions++;
  sa1->vector_kind = 0;
}

void sa1_sync(Sa1 *sa1, u64 target) {
  if (!sa1 || sa1->clock >= target) return;
  // The main CPU may be inside an instruction of its own: the process-wide
  // address of the current instruction is its, not ours, when we return.
  const u32 main_pc = g_interp816_cur_pc;
  while (sa1->clock < target) {
    if (sa1->r.resb || sa1->r.rdyb) {
      // Halted steps only move the clock and the timer, 2 master clocks each;
      // nothing can end the halt inside a catch-up.
      const u64 n = (target - sa1->clock + 1) & ~u64(1);
      sa1->clock += n;
      sa1_timer_advance(sa1, n);
      break;
    }
    run_step(sa1);
  }
  g_interp816_cur_pc = main_pc;
}

// ---------------------------------------------------------------------------
// Snapshot block.

// A block loads as it was saved, but for the values that size a shift: a
// damaged character width or depth, or bit position, is brought back into the
// range the chip's own writes keep.
static void clean_loaded(Sa1 *sa1) {
  Sa1Regs &r = sa1->r;
  if (r.chr_width > 5) r.chr_width = 5;
  if (r.chr_depth > 2) r.chr_depth = 2;
  r.vbd_pos &= 7;
}

void sa1_saveload(Sa1 *sa1, StateStream *s) {
  if (!sa1 || !s) return;
  interp816_saveload(sa1->core, s);
  s->transfer(s, &sa1->r, sizeof(sa1->r));
  s->transfer(s, sa1->iram, sizeof(sa1->iram));
  state_sli(s, sa1->clock);
  state_sli(s, sa1->instructions);
  state_sli(s, sa1->h_counter);
  state_sli(s, sa1->v_counter);
  state_sli(s, sa1->chr_row);
  state_sli(s, sa1->chr_type1_active);
  state_sli(s, sa1->open_bus);
  state_sli(s, sa1->vector_kind);
  state_sli(s, sa1->wait_cycles);
  state_sli(s, sa1->cpu_bus_address);
  if (!s->writing && !s->failed) clean_loaded(sa1);
}

// Offsets within the block: the core's 28 bytes, then the register file.
static constexpr size_t REGS = INTERP816_STATE_BYTES;
static constexpr size_t TAIL = REGS + sizeof(Sa1Regs) + SA1_IRAM_SIZE;
static_assert(TAIL + 34 == SA1_STATE_BYTES);

bool sa1_snapshot_block_valid(const u8 *b) {
  if (!b) return false;
  // Only the shift sizes are checked: character conversion shifts by the
  // width and by 2 - depth and 7 - depth, the bit reader by its position.
  // No other value indexes memory or bounds a loop where it is used (bank and
  // block numbers are masked there), so it loads as saved.
  Sa1Regs r;
  memcpy(&r, b + REGS, sizeof(r));
  return r.chr_width <= 5 && r.chr_depth <= 2 && r.vbd_pos <= 7;
}
