// Super FX record, catch-up, one execution step, the S-CPU's view of the chip,
// the job log and the snapshot block.
#include "coprocessors/superfx.h"

#include <cstdlib>
#include <cstring>

#include "base/bytes.h"
#include "coprocessors/superfx_internal.h"

using namespace superfx_detail;

namespace {

constexpr u32 SYNC_STEP_LIMIT = 2000000;
// The bits SFR has: Z, CY, S, OV, GO, R in the low byte; ALT1, ALT2, B, IRQ
// in the high byte.
constexpr u8 SFR_LOW_BITS = 0x7E;
constexpr u8 SFR_HIGH_BITS = 0x93;
constexpr u32 IDLE_CLOCKS = 6;

// The job log is shared by the whole process: it is written by the running
// chip and read by the state dump, both on the emulation thread.
SuperFxJob s_jobs[SUPERFX_JOB_LOG_SIZE];
u64 s_job_count;
const SuperFx *s_job_owner;

u32 mask_for(u32 size) {
  return size ? size - 1 : 0;
}

void apply_creation_defaults(SuperFx *s) {
  s->vcr = 4;
  s->pipeline = 1;
  s->pixel_cache[0].offset = 0xFFFF;
  s->pixel_cache[1].offset = 0xFFFF;
  s->current_pc = SUPERFX_NO_PC;
}

void job_start(SuperFx *s) {
  s->sfr |= SFX_SFR_GO;
  SuperFxJob &job = s_jobs[s_job_count & (SUPERFX_JOB_LOG_SIZE - 1)];
  job.start = s->sync_clock;
  job.stop = 0;
  job.pc = u32(s->pbr) << 16 | s->regs[15].value;
  s_job_count++;
  s_job_owner = s;
  enhancement_job_start(s);
}

// The GSU's interrupt vectors while it owns the ROM: $0100, $0104, $0108, $010C.
constexpr u8 kRomWhileRunning[16] = {0, 1, 0, 1, 4, 1, 0, 1, 0, 1, 8, 1, 0, 1, 12, 1};

// The snapshot block's fields at their offsets, for both directions; bytes
// no field covers are zero.
template <typename At>
void block_layout(SuperFx *s, At &&at) {
  for (int i = 0; i < 16; i++) {
    at(4 * i, s->regs[i].value);
    at(4 * i + 2, s->regs[i].modified);
    at(4 * i + 3, s->regs[i].reserved);
  }
  at(64, s->sfr);
  at(66, s->pbr);
  at(67, s->rombr);
  at(68, s->rambr);
  at(70, s->cbr);
  at(72, s->scbr);
  at(73, s->scmr);
  at(74, s->colr);
  at(75, s->por);
  at(76, s->bramr);
  at(77, s->vcr);
  at(78, s->cfgr);
  at(79, s->clsr);
  at(80, s->pipeline);
  at(82, s->ram_addr);
  at(84, s->sreg);
  at(85, s->dreg);
  at(88, s->rom_buffer_clocks);
  at(92, s->rom_buffer_data);
  at(96, s->ram_buffer_clocks);
  at(100, s->ram_buffer_addr);
  at(102, s->ram_buffer_data);
  at(103, s->cache);
  at(615, s->cache_valid);
  for (int c = 0; c < 2; c++) {
    const size_t p = 648 + 12 * size_t(c);
    at(p, s->pixel_cache[c].offset);
    at(p + 2, s->pixel_cache[c].bitpend);
    at(p + 3, s->pixel_cache[c].data);
  }
  at(672, s->sync_clock);
  at(680, s->budget);
  at(688, s->irq_line);
}

// A block loads as saved but for the source and destination register
// numbers, which index the sixteen registers: a damaged one is cut to a
// register the chip has.
void clamp_loaded_block(SuperFx *s) {
  s->sreg &= 15;
  s->dreg &= 15;
}

// The budget's range. A replay steps a copy of the chip whatever its budget,
// so the floor keeps that far from overflow; it lies below anything a step
// can overspend (a wait for both buffers at their longest, a cache line
// fill, the slowest multiply and an eight-plane pixel flush, with room).
constexpr i64 MIN_BUDGET = -100000 - 2 * i64(0xFFFFFFFF);
// Largest budget a catch-up can leave: the step limit's worth of idle steps.
constexpr i64 MAX_BUDGET = i64(SYNC_STEP_LIMIT) * 64;

}  // namespace

namespace superfx_detail {

void job_log_stop(SuperFx *s) {
  if (!s_job_count || s_job_owner != s) return;
  SuperFxJob &job = s_jobs[(s_job_count - 1) & (SUPERFX_JOB_LOG_SIZE - 1)];
  if (job.stop == 0) job.stop = s->sync_clock - u64(s->budget > 0 ? s->budget : 0);
}

}  // namespace superfx_detail

SuperFx *superfx_create(const u8 *rom, u32 rom_size, u8 *ram, u32 ram_size) {
  SuperFx *s = static_cast<SuperFx *>(calloc(1, sizeof(SuperFx)));
  if (!s) return nullptr;
  s->rom = rom;
  s->rom_size = rom ? rom_size : 0;
  s->rom_mask = mask_for(s->rom_size);
  s->ram = ram;
  s->ram_size = ram ? ram_size : 0;
  s->ram_mask = mask_for(s->ram_size);
  apply_creation_defaults(s);
  return s;
}

void superfx_destroy(SuperFx *s) {
  if (!s) return;
  if (s_job_owner == s) s_job_owner = nullptr;
  free(s->ws_back_color);
  free(s->ws_back_mask);
  free(s->ws_front_color);
  free(s->ws_front_mask);
  free(s->ws_start_state);
  free(s->ws_start_ram);
  if (s->presentation) free(s->presentation->ram_copy);
  free(s->presentation);
  free(s->hooks);
  free(s);
}

void superfx_reset(SuperFx *s) {
  if (!s) return;
  SuperFx keep = *s;
  memset(s, 0, sizeof *s);
  s->rom = keep.rom;
  s->rom_size = keep.rom_size;
  s->rom_mask = keep.rom_mask;
  s->ram = keep.ram;
  s->ram_size = keep.ram_size;
  s->ram_mask = keep.ram_mask;
  s->ws_back_color = keep.ws_back_color;
  s->ws_back_mask = keep.ws_back_mask;
  s->ws_front_color = keep.ws_front_color;
  s->ws_front_mask = keep.ws_front_mask;
  s->ws_start_state = keep.ws_start_state;
  s->ws_start_ram = keep.ws_start_ram;
  s->ws_margin = keep.ws_margin;
  s->enhancement_mode = keep.enhancement_mode;
  s->presentation = keep.presentation;
  if (s->presentation) {
    s->presentation->armed = 0;
    s->presentation->run_pending = 0;
  }
  s->hooks = keep.hooks;
  s->hook_count = keep.hook_count;
  s->hook_capacity = keep.hook_capacity;
  // The machine's clock keeps running across a reset: the chip takes it up
  // from where it was instead of owing the whole time since power-on.
  s->sync_clock = keep.sync_clock;
  apply_creation_defaults(s);
}

void superfx_sync(SuperFx *s, u64 target) {
  if (!s) return;
  if (target < s->sync_clock) {
    // Time went back (a snapshot of an earlier point): nothing is owed.
    s->sync_clock = target;
    s->budget = 0;
    return;
  }
  s->budget += i64(target - s->sync_clock);
  s->sync_clock = target;
  if (s->budget < i64(IDLE_CLOCKS)) return;
  u32 steps = 0;
  while (steps < SYNC_STEP_LIMIT) {
    const bool flags = s->ws_render_now || (s->presentation && s->presentation->run_pending);
    if (!(s->sfr & SFX_SFR_GO) && !flags) {
      // A stopped chip only burns its budget in idle steps of 6 clocks; take
      // all of them at once.
      const u64 idle = u64(s->budget - 5 + IDLE_CLOCKS - 1) / IDLE_CLOCKS;
      const u64 n = idle < SYNC_STEP_LIMIT - steps ? idle : SYNC_STEP_LIMIT - steps;
      superfx_step_clocks(s, u32(n * IDLE_CLOCKS));
      break;
    }
    superfx_step(s);
    steps++;
    if (s->ws_render_now || (s->presentation && s->presentation->run_pending))
      enhancement_after_step(s);
    if (s->budget <= 5) break;
  }
}

void superfx_step(SuperFx *s) {
  if (!(s->sfr & SFX_SFR_GO)) {
    superfx_step_clocks(s, IDLE_CLOCKS);
    return;
  }
  if (s->hook_count && s->current_pc != SUPERFX_NO_PC && run_pc_hooks(s)) return;
  s->step_count++;
  SuperFxTraceEntry &t = s->trace[s->step_count & (SUPERFX_TRACE_SIZE - 1)];
  t.step = s->step_count;
  t.sfr_r15 = u32(s->sfr) << 16 | s->regs[15].value;
  t.op_pbr = u16(s->pipeline << 8 | s->pbr);
  s->current_pc = u32(s->pbr) << 16 | s->regs[15].value;
  const u8 opcode = s->pipeline;
  s->pipeline = superfx_read_opcode(s, s->regs[15].value);
  s->regs[15].modified = 0;
  superfx_instruction(s, opcode);
  if (s->regs[14].modified) {
    s->regs[14].modified = 0;
    start_rom_buffer(s);
  }
  if (!s->regs[15].modified) s->regs[15].value++;
}

u8 superfx_cpu_read_io(SuperFx *s, u16 address) {
  if (!s) return 0;
  const u16 a = (address & 0x3FF) | 0x3000;
  if (a < 0x3020) {
    const u16 v = s->regs[(a >> 1) & 15].value;
    return (a & 1) ? u8(v >> 8) : u8(v);
  }
  if (a >= 0x3100) return s->cache[(a - 0x3100 + s->cbr) & 0x1FF];
  switch (a) {
    case 0x3030:
      return u8(s->sfr);
    case 0x3031: {
      const u8 v = u8(s->sfr >> 8);
      s->irq_line = 0;
      s->sfr &= ~SFX_SFR_IRQ;
      return v;
    }
    case 0x3034:
      return s->pbr;
    case 0x3036:
      return s->rombr;
    case 0x303B:
      return s->vcr;
    case 0x303C:
      return s->rambr;
    case 0x303E:
      return u8(s->cbr);
    case 0x303F:
      return u8(s->cbr >> 8);
    default:
      return 0;
  }
}

void superfx_cpu_write_io(SuperFx *s, u16 address, u8 value) {
  if (!s) return;
  const u16 a = (address & 0x3FF) | 0x3000;
  if (a < 0x3020) {
    SuperFxReg &r = s->regs[(a >> 1) & 15];
    r.value = (a & 1) ? u16((r.value & 0x00FF) | value << 8) : u16((r.value & 0xFF00) | value);
    r.modified = 1;
    if (((a >> 1) & 15) == 14) start_rom_buffer(s);
    if (a == 0x301F) job_start(s);
    return;
  }
  if (a >= 0x3100) {
    const u32 i = (a - 0x3100 + s->cbr) & 0x1FF;
    s->cache[i] = value;
    if ((i & 15) == 15) s->cache_valid[i >> 4] = 1;
    return;
  }
  switch (a) {
    case 0x3030: {
      const bool was_running = s->sfr & SFX_SFR_GO;
      s->sfr = u16((s->sfr & 0xFF00) | (value & SFR_LOW_BITS));
      if (was_running && !(s->sfr & SFX_SFR_GO)) {
        invalidate_cache(s);
        s->cbr = 0;
      }
      break;
    }
    case 0x3031:
      s->sfr = u16((s->sfr & 0x00FF) | (value & SFR_HIGH_BITS) << 8);
      break;
    case 0x3033:
      s->bramr = value & 1;
      break;
    case 0x3034:
      s->pbr = value & 0x7F;
      invalidate_cache(s);
      break;
    case 0x3037:
      s->cfgr = value & 0xA0;
      break;
    case 0x3038:
      s->scbr = value;
      break;
    case 0x3039:
      s->clsr = value & 1;
      break;
    case 0x303A:
      s->scmr = value & 0x3F;
      break;
    default:
      break;
  }
}

u8 superfx_cpu_read_rom(SuperFx *s, u32 offset) {
  if (!s) return 0;
  if ((s->sfr & SFX_SFR_GO) && (s->scmr & 0x10)) return kRomWhileRunning[offset & 0xF];
  return s->rom_size ? s->rom[offset & s->rom_mask] : 0;
}

u8 superfx_cpu_read_ram(SuperFx *s, u32 offset, u8 open_bus) {
  if (!s) return 0;
  if ((s->sfr & SFX_SFR_GO) && (s->scmr & 0x08)) return open_bus;
  return s->ram_size ? s->ram[offset & s->ram_mask] : open_bus;
}

void superfx_cpu_write_ram(SuperFx *s, u32 offset, u8 value) {
  if (s && s->ram_size) s->ram[offset & s->ram_mask] = value;
}

bool superfx_irq_pending(const SuperFx *s) {
  return s && s->irq_line;
}

bool superfx_is_running(const SuperFx *s) {
  return s && (s->sfr & SFX_SFR_GO);
}

int superfx_job_log(SuperFxJob *out, int max) {
  if (!out || max <= 0) return 0;
  u64 n = s_job_count < SUPERFX_JOB_LOG_SIZE ? s_job_count : SUPERFX_JOB_LOG_SIZE;
  if (u64(max) < n) n = u64(max);
  for (u64 i = 0; i < n; i++) out[i] = s_jobs[(s_job_count - n + i) & (SUPERFX_JOB_LOG_SIZE - 1)];
  return int(n);
}

u16 superfx_reg(const SuperFx *s, int n) {
  return s ? s->regs[n & 15].value : 0;
}

void superfx_set_reg(SuperFx *s, int n, u16 value) {
  if (!s) return;
  s->regs[n & 15].value = value;
  if ((n & 15) == 14) start_rom_buffer(s);
}

u8 superfx_ram_peek(const SuperFx *s, u16 address) {
  if (!s || !s->ram_size) return 0;
  if (s->ram_buffer_clocks && s->ram_buffer_addr == address) return s->ram_buffer_data;
  return s->ram[(u32(s->rambr) << 16 | address) & s->ram_mask];
}

void superfx_saveload(SuperFx *s, StateStream *st) {
  if (!s || !st) return;
  auto layout = [s](auto &&at) { block_layout(s, at); };
  u8 block[SUPERFX_SNAPSHOT_SIZE] = {};
  state_layout_copy(block, true, layout);
  if (st->writing) {
    st->transfer(st, block, sizeof block);
    return;
  }
  // A load of the block the chip already holds changes nothing.
  u8 loaded[SUPERFX_SNAPSHOT_SIZE];
  memcpy(loaded, block, sizeof loaded);
  st->transfer(st, loaded, sizeof loaded);
  if (st->failed || memcmp(loaded, block, sizeof block) == 0) return;
  state_layout_copy(loaded, false, layout);
  clamp_loaded_block(s);
  s->current_pc =
      (s->sfr & SFX_SFR_GO) ? (u32(s->pbr) << 16 | u16(s->regs[15].value - 1)) : SUPERFX_NO_PC;
  s->redirect_requested = 0;
}

bool superfx_snapshot_block_valid(const u8 *b) {
  if (!b) return false;
  // The register numbers index the registers; the budget's range keeps its
  // arithmetic from overflowing. Every other value is masked where it is
  // used (banks, addresses, the cache base, screen modes) or is a flag or a
  // count of clocks, so it loads as saved; reserved bytes are not read.
  if (b[84] > 15 || b[85] > 15) return false;
  const i64 budget = i64(get_le64(b + 680));
  return budget >= MIN_BUDGET && budget <= MAX_BUDGET;
}
