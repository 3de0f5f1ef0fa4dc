/*
 * Models the machine around the CPU: beam position, address decoding, CPU I/O registers and the
 * machine body of a snapshot. Time enters through the master-clock functions and goes to
 * advance_beam, which steps line by line and triggers HDMA, timer interrupts, the vertical-blank
 * latch and automatic pad reading on the way. Register writes set up what later steps do, and a
 * DMA start charges its own time to the beam. The hooks, the beam hold, the raster interrupt
 * switch and the snapshot version are file-wide, shared by all machines.
 */
#include "core/snes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/apu.h"
#include "base/host_services.h"
#include "coprocessors/sdd1.h"
#include "core/audio_unit.h"
#include "core/cart.h"
#include "core/common_cpu_infra.h"
#include "core/common_rtl.h"
#include "core/cpu.h"
#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/interp_bridge.h"
#include "core/joypad.h"
#include "core/machine_hooks.h"
#include "core/snapshot.h"
#include "core/machine_switches.h"
#include "ppu/ppu.h"
#include "ppu/ppu_raster.h"
#include "ppu/ppu_wlog.h"

Snes *g_snes = nullptr;

// While nonzero, snes_sync_master_clock moves neither beam nor clock and returns this value
// instead of a clock count.
static i32 s_beam_hold = 0;
static u8 s_raster_irq_beam_off = 0;
static SnesMasterClockChargeHook s_master_clock_charge_hook = nullptr;
static SnesWramWriteLogHook s_wram_write_log_hook = nullptr;
// The layout version that snes_saveload assumes when loading; saving ignores it and writes the
// current one.
static i32 s_saveload_version = SNAPSHOT_VERSION;
u64 g_snes_catchup_calls = 0;
u64 g_snes_catchup_cycles = 0;

// -1 means the environment has not been read yet; after that 0 or 1 is cached until
// snes_switches_reload.
static int s_reg_trace = -1;

static bool reg_trace_on() {
  if (s_reg_trace < 0) {
    const char *v = getenv("KORVANE_REG_TRACE");
    s_reg_trace = (v && *v && *v != '0') ? 1 : 0;
  }
  return s_reg_trace == 1;
}

void snes_switches_reload() {
  s_reg_trace = -1;
}

// The work RAM stays the caller's: it is only pointed to here, and snes_free does not release it.
// The new machine is neither reset nor made current. If a part cannot be created, the partly built
// machine is released and null returned.
Snes *snes_init(u8 *wram) {
  Snes *snes = static_cast<Snes *>(calloc(1, sizeof(Snes)));
  if (!snes) return nullptr;
  snes->wram = wram;
  snes->cpu = cpu_init();
  snes->apu = g_audio->apu_init();
  snes->dma = dma_init(snes);
  snes->ppu = ppu_init();
  snes->cart = cart_init(snes);
  snes->pad_input[0] = snes->pad_input[1] = 0;
  if (!snes->cpu || !snes->apu || !snes->dma || !snes->ppu || !snes->cart) {
    snes_free(snes);
    return nullptr;
  }
  return snes;
}

void snes_free(Snes *snes) {
  if (!snes) return;
  // Must come before the parts are released, because the picture unit and the audio side hold
  // pointers into the current machine.
  if (g_snes == snes) snes_set_current(nullptr);
  cpu_free(snes->cpu);
  if (snes->apu) g_audio->apu_free(snes->apu);
  dma_free(snes->dma);
  ppu_free(snes->ppu);
  cart_free(snes->cart);
  free(snes);
}

// The picture unit receives the addresses of hpos and vpos, not their values, so it can follow the
// beam without further calls. The machine must therefore not be moved or freed while it is
// current.
void snes_set_current(Snes *snes) {
  g_snes = snes;
  ppu_set_machine_beam(snes ? snes->ppu : nullptr, snes ? &snes->hpos : nullptr,
                       snes ? &snes->vpos : nullptr);
  g_audio->rtl_set_current_apu(snes ? snes->apu : nullptr);
}

// Only a hard reset clears work RAM; a soft one keeps its contents.
void snes_reset(Snes *snes, bool hard) {
  cart_reset(snes->cart);
  cpu_reset(snes->cpu);
  g_audio->apu_reset(snes->apu);
  dma_reset(snes->dma);
  ppu_reset(snes->ppu);
  ppu_rasterReset();
  if (hard && snes->wram) memset(snes->wram, 0, WRAM_SIZE);
  snes->wram_port_addr = 0;
  snes->hpos = 0;
  snes->vpos = 0;
  snes->apu_catchup_cycles = 0;
  snes->h_irq_enabled = snes->v_irq_enabled = snes->nmi_enabled = 0;
  snes->nmi_pending = 0;
  snes->nmi_pending_at = 0;
  // Both timers start out of reach: 0x1FF * 4 is 2044, past the end of a line, and no line has
  // number 511. Enabling a timer before setting its position thus raises no interrupt.
  snes->htime = snes->vtime = 0x1FF;
  snes->vblank_nmi_latch = 0;
  snes->nmi_flag = 0;
  snes->irq_flag = 0;
  snes->in_vblank = 0;
  snes->auto_joypad_enabled = 0;
  snes->auto_joypad_busy = 0;
  snes->pad_strobe = 0;
  snes->pad_read_count[0] = snes->pad_read_count[1] = 0;
  snes->pad_latch[0] = snes->pad_latch[1] = 0;
  snes->wrio_latch_bit = 0;
  snes->mul_a = 0xFF;
  // These results agree with the operands: 0xFF * 0xFF is 0xFE01, and 0xFFFF / 0xFF is 0x0101.
  snes->mul_div_result = 0xFE01;
  snes->dividend = 0xFFFF;
  snes->quotient = 0x0101;
  joypad_reset_state();
}

// ---------------------------------------------------------------------------
// Beam.

u16 snes_line_length(const Snes *snes, u16 line) {
  const Ppu *ppu = snes->ppu;
  return (line == 240 && ppu && ppu->field && !ppu->interlace) ? SNES_SHORT_LINE_CLOCKS
                                                               : SNES_LINE_CLOCKS;
}

// Takes the field as an argument so that the look-ahead functions can flip it at each frame wrap
// without touching the picture unit.
static inline u16 line_length_with_field(const Snes *snes, u16 line, u8 field) {
  const Ppu *ppu = snes->ppu;
  return (line == 240 && field && !(ppu && ppu->interlace)) ? SNES_SHORT_LINE_CLOCKS
                                                            : SNES_LINE_CLOCKS;
}

// Timer IRQ point of a line, or -1.
static inline int irq_point(const Snes *snes, u16 line, u16 len) {
  int p = -1;
  if (snes->h_irq_enabled) {
    if (!snes->v_irq_enabled || line == snes->vtime) p = snes->htime * 4;
  } else if (snes->v_irq_enabled && line == snes->vtime) {
    p = 0;
  }
  return p >= int(len) ? -1 : p;
}

// Steps the beam by up to n clocks. A poll step (the $4212 self-advance)
// raises no IRQ and runs no HDMA.
static u32 advance_beam(Snes *snes, u32 n, bool poll) {
  u32 consumed = 0;
  while (consumed < n) {
    const u16 len = snes_line_length(snes, snes->vpos);
    if (snes->hpos >= len) snes->hpos = len - 1;  // defensive: never step by 0
    u32 step = n - consumed;
    if (step > u32(len - snes->hpos)) step = len - snes->hpos;
    // Cuts the step to land exactly on the HDMA dot, since the transfer below is triggered by
    // equality and a longer step would jump over it.
    if (snes->vpos <= SNES_LAST_VISIBLE_LINE && snes->hpos < SNES_HDMA_HPOS &&
        step > SNES_HDMA_HPOS - snes->hpos) {
      step = SNES_HDMA_HPOS - snes->hpos;
    }

    // The busy countdown takes the whole step, before a timer IRQ cuts it.
    bool skip_busy = false;
    if (snes->vpos > SNES_LAST_VISIBLE_LINE && snes->auto_joypad_enabled && snes->hpos == 0) {
      if (snes->vpos == 225) {
        snes->auto_joypad_busy = step >= 4224 ? 0 : u16(4224 - step);
        skip_busy = true;
      } else if (snes->vpos == 227) {
        joypad_auto_read(snes);
      }
    }
    if (!skip_busy)
      snes->auto_joypad_busy =
          snes->auto_joypad_busy > step ? u16(snes->auto_joypad_busy - step) : 0;

    bool irq_stop = false;
    if (!poll && !s_raster_irq_beam_off) {
      const int p = irq_point(snes, snes->vpos, len);
      if (p >= 0) {
        // Stops one clock past the point, so the same point cannot fire again on the next call.
        // With the point at 40 and the beam at 0, a step of 100 becomes 41 and the beam rests at
        // 41.
        if (snes->hpos <= p && u32(p) < snes->hpos + step) {
          snes->irq_count++;
          snes->irq_flag = 1;
          snes->irq_fired_this_frame = 1;
          step = u32(p) - snes->hpos + 1;
          // Ending the run here lets the caller take the interrupt before more time passes.
          irq_stop = true;
        } else if (p < snes->hpos && !snes->irq_fired_this_frame &&
                   ((u32(snes->vpos) << 16) | u32(p)) != snes->irq_late_point) {
          snes->irq_late_count++;
          snes->irq_late_point = (u32(snes->vpos) << 16) | u32(p);
          snes->irq_late_detail = (u32(snes->hpos - p) << 16) | snes->vpos;
        }
      }
    }

    snes->hpos += u16(step);
    consumed += step;
    if (!poll && !snes->hdma_off_beam && snes->vpos <= SNES_LAST_VISIBLE_LINE &&
        snes->hpos == SNES_HDMA_HPOS) {
      dma_doHdma(snes->dma);
    }
    // The line change comes after the HDMA test, so that test still sees the line just drawn.
    // Passing the last line flips the field, drops the vertical-blank latch and, unless polling,
    // prepares HDMA for the new frame.
    if (snes->hpos >= len) {
      snes->hpos = 0;
      snes->vpos++;
      if (snes->vpos == 225) {
        snes->vblank_nmi_latch = 1;
        ppu_rasterFieldBoundary();
      } else if (snes->vpos >= SNES_LINES) {
        if (snes->ppu) snes->ppu->field ^= 1;
        snes->vblank_nmi_latch = 0;
        if (!poll) {
          if (!snes->hdma_off_beam) dma_initHdma(snes->dma);
          if ((snes->h_irq_enabled || snes->v_irq_enabled) && !snes->irq_fired_this_frame) {
            snes->irq_missed_frames++;
            snes->irq_missed_frame_vtime = snes->vtime;
          }
        }
        snes->irq_fired_this_frame = 0;
        snes->vpos = 0;
      }
    }
    if (irq_stop) break;
  }
  snes->in_vblank = snes->vpos > SNES_LAST_VISIBLE_LINE;
  return consumed;
}

u32 snes_advance_master_cycles(Snes *snes, u32 clocks) {
  const u32 consumed = advance_beam(snes, clocks, false);
  snes->master_clock += consumed;
  return consumed;
}

// Brings the beam up to an absolute time. A target in the past only sets the clock back; the beam
// stays where it is. If an interrupt stops the beam, master_clock is left short of the target, and
// a further call with the same target carries on. The result counts the last chunk alone, not the
// whole distance.
u32 snes_sync_master_clock(Snes *snes, u64 target) {
  if (s_beam_hold) return u32(s_beam_hold);
  if (target < snes->master_clock) {
    snes->master_clock = target;
    return 0;
  }
  u64 diff = target - snes->master_clock;
  u32 last = 0;
  while (diff) {
    const u32 chunk = diff > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(diff);
    last = advance_beam(snes, chunk, false);
    snes->master_clock += last;
    diff -= last;
    if (last < chunk) break;
  }
  return last;
}

u32 snes_master_clocks_until_line(Snes *snes, u16 line) {
  if (!snes || line >= SNES_LINES) return 0;
  if (snes->vpos == line && snes->hpos == 0) return 0;
  u8 field = snes->ppu ? snes->ppu->field : 0;
  u16 v = snes->vpos;
  u64 dist = line_length_with_field(snes, v, field) - snes->hpos;
  for (;;) {
    v++;
    if (v >= SNES_LINES) {
      v = 0;
      field ^= 1;
    }
    if (v == line) break;
    dist += line_length_with_field(snes, v, field);
  }
  return dist > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(dist);
}

static bool next_irq_distance(const Snes *snes, bool inclusive, u64 *out) {
  if (!snes->h_irq_enabled && !snes->v_irq_enabled) return false;
  if (snes->h_irq_enabled && snes->htime * 4u > 1363) return false;
  if (snes->v_irq_enabled && snes->vtime > 261) return false;
  const u32 target_h = snes->h_irq_enabled ? snes->htime * 4u : 0;
  u8 field = snes->ppu ? snes->ppu->field : 0;
  u16 v = snes->vpos;
  u64 line_start = 0;  // distance from the beam to H 0 of line v (negative hpos on the first)
  for (int i = 0; i <= 525; i++) {
    const u16 len = line_length_with_field(snes, v, field);
    if ((!snes->v_irq_enabled || v == snes->vtime) && target_h < len) {
      if (i > 0) {
        *out = line_start + target_h;
        return true;
      }
      if (target_h > snes->hpos || (inclusive && target_h == snes->hpos)) {
        *out = target_h - snes->hpos;
        return true;
      }
    }
    // The first line adds only what is left of it, so line_start is then the distance to the next
    // line's dot 0. From dot 100 of a 1364-clock line, a point at clock 40 on the next line is
    // 1264 + 40 = 1304 away.
    line_start += (i == 0) ? u64(len - snes->hpos) : len;
    v++;
    if (v >= SNES_LINES) {
      v = 0;
      field ^= 1;
    }
  }
  return false;
}

// 0 means there is no distance to give: the flag is already up or no point can be reached. The
// present dot is left out of the search, so a real distance is at least 1.
u32 snes_master_clocks_until_irq(Snes *snes) {
  if (!snes || snes->irq_flag) return 0;
  u64 d;
  if (!next_irq_distance(snes, false, &d)) return 0;
  return d > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(d);
}

// Unlike snes_master_clocks_until_irq this counts a point at the present dot, giving now itself,
// and ignores a raised irq_flag. Failure is told by the return value, so a distance of 0 is
// unambiguous.
bool snes_next_irq_master(Snes *snes, u64 now, u64 *out) {
  if (!snes) return false;
  u64 d;
  if (!next_irq_distance(snes, true, &d)) return false;
  if (out) *out = now + d;
  return true;
}

void snes_set_hdma_beam_enabled(Snes *snes, bool enabled) {
  snes->hdma_off_beam = enabled ? 0 : 1;
}
void snes_set_raster_irq_beam_enabled(bool enabled) {
  s_raster_irq_beam_off = enabled ? 0 : 1;
}
void snes_beam_hold(i32 v) {
  s_beam_hold = v;
}
void snes_set_master_clock_charge_hook(SnesMasterClockChargeHook fn) {
  s_master_clock_charge_hook = fn;
}
void snes_set_wram_write_log_hook(SnesWramWriteLogHook fn) {
  s_wram_write_log_hook = fn;
}

// ---------------------------------------------------------------------------
// Bus.

static void wram_store(Snes *snes, u32 offset, u8 value, const char *tag) {
  offset &= WRAM_SIZE - 1;
  const u8 old = snes->wram[offset];
  snes->wram[offset] = value;
  if (s_wram_write_log_hook) s_wram_write_log_hook(offset, value, tag);
  debug_on_wram_write_byte(offset, old, value);
}

u8 snes_readBBus(Snes *snes, u8 adr) {
  if (adr < 0x40) return ppu_read(snes->ppu, adr);
  if (adr < 0x80) {
    if (!snes->apu) return 0;
    // The sound unit must catch up with the CPU before its port is read, or the program would see
    // a stale value. The lock spans the catch-up and the read, and the observers may replace the
    // value.
    RtlApuLock();
    rtl_sync_apu_to_cpu_locked();
    u8 v = snes->apu->outPorts[adr & 3];
    v = rtl_apu_port_observers_read(u16(0x2100 | adr), v);
    g_audio->audio_trace_on_cpu_port_read(adr & 3, v);
    RtlApuUnlock();
    return v;
  }
  // The data port steps its address after each access and wraps from 0x1FFFF to 0, for reads and
  // writes alike.
  if (adr == 0x80) {
    const u8 v = snes->wram[snes->wram_port_addr & (WRAM_SIZE - 1)];
    snes->wram_port_addr = (snes->wram_port_addr + 1) & (WRAM_SIZE - 1);
    return v;
  }
  return 0;
}

void snes_writeBBus(Snes *snes, u8 adr, u8 value) {
  if (adr < 0x40) {
    ppu_write(snes->ppu, adr, value);
  } else if (adr < 0x80) {
    RtlApuWrite(u16(0x2100 | adr), value);
  } else if (adr == 0x80) {
    wram_store(snes, snes->wram_port_addr, value, "wmdata");
    snes->wram_port_addr = (snes->wram_port_addr + 1) & (WRAM_SIZE - 1);
  } else if (adr == 0x81) {
    snes->wram_port_addr = (snes->wram_port_addr & 0x1FF00) | value;
  } else if (adr == 0x82) {
    snes->wram_port_addr = (snes->wram_port_addr & 0x100FF) | (u32(value) << 8);
  } else if (adr == 0x83) {
    snes->wram_port_addr = (snes->wram_port_addr & 0x0FFFF) | (u32(value & 1) << 16);
  }
}

u8 snes_read(Snes *snes, u32 addr24) {
  const u8 bank = u8(addr24 >> 16);
  const u16 offset = u16(addr24);
  // Must precede the test of bit 0x40, which banks $7E and $7F also have set and which would send
  // them to the cartridge.
  if ((bank & 0xFE) == 0x7E) return snes->wram[addr24 & (WRAM_SIZE - 1)];
  if (bank & 0x40) return cart_read(snes->cart, bank, offset);
  if (offset < 0x2000) return snes->wram[offset];
  if (offset >= 0x2100 && offset < 0x2200) return snes_readBBus(snes, u8(offset));
  if (offset == 0x4016 || offset == 0x4017 || (offset >= 0x4200 && offset < 0x4220))
    return snes_readReg(snes, offset);
  if (offset >= 0x4300 && offset < 0x4380) return dma_read(snes->dma, offset);
  return cart_read(snes->cart, bank, offset);
}

void snes_write(Snes *snes, u32 addr24, u8 value) {
  const u8 bank = u8(addr24 >> 16);
  const u16 offset = u16(addr24);
  if ((bank & 0xFE) == 0x7E) {
    wram_store(snes, addr24 & (WRAM_SIZE - 1), value, "snes_write");
  } else if (!(bank & 0x40)) {
    if (offset < 0x2000) {
      wram_store(snes, offset, value, "snes_write_mirror");
    } else if (offset >= 0x2100 && offset < 0x2200) {
      snes_writeBBus(snes, u8(offset), value);
    } else if (offset == 0x4016 || (offset >= 0x4200 && offset < 0x4220)) {
      snes_writeReg(snes, offset, value);
    } else if (offset >= 0x4300 && offset < 0x4380) {
      dma_write(snes->dma, offset, value);
      // The S-DD1 is shown the channel registers too, in addition to the DMA unit.
      if (snes->cart && snes->cart->type == CART_SDD1 && snes->cart->sdd1)
        sdd1_dma_channel_write(snes->cart->sdd1, offset, value);
    }
  }
  // Reached by every write, including those already taken by work RAM or a register.
  cart_write(snes->cart, bank, offset, value);
}

// ---------------------------------------------------------------------------
// CPU I/O registers.

static u8 read_hvbjoy(Snes *snes) {
  // Moves the beam a little on each read, so a program looping on this register sees it progress.
  // master_clock is not charged for these 64 clocks.
  if (!g_interp_apu_driving) advance_beam(snes, 64, true);
  u8 v = 0;
  if (snes->in_vblank || snes->vpos > SNES_LAST_VISIBLE_LINE) v |= 0x80;
  if (snes->hpos < 4 || snes->hpos > 1095) v |= 0x40;
  if (snes->auto_joypad_busy) v |= 0x01;
  return v;
}

u8 snes_readReg(Snes *snes, u16 addr) {
  switch (addr) {
    case 0x4016:
      return joypad_read_port(snes, 0);
    case 0x4017:
      return joypad_read_port(snes, 1);
    case 0x4210: {
      // Reading acknowledges: both flags are cleared below, so a second read no longer reports the
      // same vertical blank. In beam driver mode the latch alone decides bit 7 and nmi_flag is
      // ignored.
      u8 v;
      if (snes->vblank_nmi_latch)
        v = 0x82;
      else if (snes->beam_driver_mode)
        v = 0x02;
      else
        v = u8(snes->nmi_flag << 7 | 0x02);
      snes->nmi_flag = 0;
      snes->vblank_nmi_latch = 0;
      return v;
    }
    case 0x4211: {
      const u8 v = u8(snes->irq_flag << 7);
      snes->irq_flag = 0;
      return v;
    }
    case 0x4212:
      return read_hvbjoy(snes);
    case 0x4213:
      return joypad_read_iobit();
    case 0x4214:
      return u8(snes->quotient);
    case 0x4215:
      return u8(snes->quotient >> 8);
    case 0x4216:
      return u8(snes->mul_div_result);
    case 0x4217:
      return u8(snes->mul_div_result >> 8);
    default:
      if (addr >= 0x4218 && addr <= 0x421F) return joypad_auto_read_reg_addr(snes, addr);
      return 0;
  }
}

static void charge_clocks(Snes *snes, u64 cost) {
  if (cost == 0) return;
  // An installed hook takes over the whole charge; neither beam nor clock is moved here then.
  if (s_master_clock_charge_hook) {
    s_master_clock_charge_hook(snes, cost);
    return;
  }
  while (cost) {
    const u32 chunk = cost > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(cost);
    snes->master_clock += advance_beam(snes, chunk, false);
    cost -= chunk;
  }
}

static void write_mdmaen(Snes *snes, u8 v) {
  Dma *dma = snes->dma;
  if (v) {
    static int s_trace_lines = 0;
    const bool trace = reg_trace_on() && s_trace_lines < 30;
    if (trace) s_trace_lines++;
    for (int c = 0; c < 8; c++) {
      if (!(v & (1 << c))) continue;
      const DmaChannel &ch = dma->channels[c];
      if (trace) {
        fprintf(stderr, "[DMA_TRIG] ch%d bAdr=$%02X src=%02X:%04X size=$%04X\n", c, ch.bAdr,
                ch.aBank, ch.aAdr, ch.size);
      }
      if (g_machine_hooks.ppudma_record_dma)
        g_machine_hooks.ppudma_record_dma(c, ch.fromB, ch.aBank, ch.aAdr, ch.bAdr,
                                          ch.size ? ch.size : 0x10000);
    }
  }
  // The price is 12 clocks, plus 8 per byte and 8 per channel, with a size of 0 standing for 65536
  // bytes. One channel with 256 bytes costs 12 + 8 * 257 = 2068.
  u64 cost = v ? 12 : 0;
  for (int c = 0; c < 8; c++) {
    if (!(v & (1 << c))) continue;
    const u32 count = dma->channels[c].size ? dma->channels[c].size : 0x10000;
    cost += 8ull * (count + 1);
  }
  // The time is charged before the bytes move, so the transfer runs with the beam already at its
  // later position. It then completes before the register write returns.
  charge_clocks(snes, cost);
  dma_startDma(dma, v, false);
  dma_run_to_end(dma);
}

void snes_writeReg(Snes *snes, u16 addr, u8 value) {
  switch (addr) {
    case 0x4016:
      joypad_write_strobe(snes, value);
      break;
    case 0x4200: {
      static int s_trace_lines = 0;
      if (reg_trace_on() && s_trace_lines < 20) {
        s_trace_lines++;
        fprintf(stderr, "[CPU_W] $4200=$%02X (NMI=%d IRQ_h=%d IRQ_v=%d AJR=%d)\n", value,
                (value >> 7) & 1, (value >> 4) & 1, (value >> 5) & 1, value & 1);
      }
      snes->auto_joypad_enabled = value & 1;
      if (!snes->auto_joypad_enabled) snes->auto_joypad_busy = 0;
      snes->h_irq_enabled = (value >> 4) & 1;
      snes->v_irq_enabled = (value >> 5) & 1;
      const u8 nmi = (value >> 7) & 1;
      // Enabling NMI during vertical blank, while the latch is unread, still raises one, due 6
      // master clocks after the current bus time. This has to look at the old nmi_enabled, so the
      // new value is stored afterwards.
      if (snes->beam_driver_mode && !snes->nmi_enabled && nmi && snes->vblank_nmi_latch &&
          snes->vpos > SNES_LAST_VISIBLE_LINE) {
        snes->nmi_pending = 1;
        snes->nmi_pending_at = interp_bridge_bus_master(&g_cpu) + 6;
      }
      snes->nmi_enabled = nmi;
      // Turning both timers off also withdraws an interrupt that has not been acknowledged.
      if (!snes->h_irq_enabled && !snes->v_irq_enabled) snes->irq_flag = 0;
      break;
    }
    case 0x4201:
      // A fall of bit 7 latches the beam counters, which reading SLHV does as a side effect; the
      // value read is not needed. The previous bit must be compared before it is replaced.
      if (snes->wrio_latch_bit && !(value & 0x80)) ppu_read(snes->ppu, PPU_SLHV);
      snes->wrio_latch_bit = (value >> 7) & 1;
      joypad_write_iobit(snes, value);
      break;
    case 0x4202:
      snes->mul_a = value;
      break;
    case 0x4203:
      snes->mul_div_result = u16(snes->mul_a * value);
      break;
    case 0x4204:
      snes->dividend = u16((snes->dividend & 0xFF00) | value);
      break;
    case 0x4205:
      snes->dividend = u16((snes->dividend & 0x00FF) | (value << 8));
      break;
    case 0x4206:
      // Division by zero gives quotient 0xFFFF and the dividend as remainder. Otherwise 1000 / 7
      // gives 142, remainder 6. The remainder shares its register with the product, so either
      // operation overwrites the other's result.
      if (value == 0) {
        snes->mul_div_result = snes->dividend;
        snes->quotient = 0xFFFF;
      } else {
        snes->quotient = u16(snes->dividend / value);
        snes->mul_div_result = u16(snes->dividend % value);
      }
      break;
    case 0x4207:
      snes->htime = u16((snes->htime & 0x100) | value);
      break;
    case 0x4208:
      snes->htime = u16((snes->htime & 0xFF) | ((value & 1) << 8));
      break;
    case 0x4209:
      snes->vtime = u16((snes->vtime & 0x100) | value);
      // Counts, for diagnosis, compare lines set behind the beam, which cannot match until the
      // next frame. It affects no timing.
      if (snes->v_irq_enabled && snes->vpos <= SNES_LAST_VISIBLE_LINE && snes->vtime < snes->vpos) {
        snes->vtime_late_writes++;
        snes->vtime_late_last = (u32(snes->vpos) << 16) | snes->vtime;
      }
      break;
    case 0x420A:
      snes->vtime = u16((snes->vtime & 0xFF) | ((value & 1) << 8));
      break;
    case 0x420B:
      write_mdmaen(snes, value);
      break;
    case 0x420C:
      g_korvane_last_hdmaen = value;
      ppu_wlog_note_reg(0x420C, value);
      // Recorded with the current line, so the raster log knows where in the frame the HDMA
      // channels changed.
      ppu_rasterRecord(0x420C, snes->vpos, value);
      dma_startDma(snes->dma, value, true);
      break;
    default:
      break;
  }
}

void snes_catchupApu(Snes *snes) {
  // Settling comes before the owed cycles are taken and run; the producer mark surrounds the run
  // so that the audio trace can tell this source apart.
  rtl_apu_settle();
  const int n = snes_takeApuCatchup(snes);
  g_audio->audio_trace_set_producer(1);
  if (snes->apu) g_audio->apu_runCycles(snes->apu, n);
  g_audio->audio_trace_set_producer(0);
}

void snes_catchup_stats(u64 *calls, u64 *cycles) {
  if (calls) *calls = g_snes_catchup_calls;
  if (cycles) *cycles = g_snes_catchup_cycles;
}

u16 SwapInputBits(u16 word) {
  return joypad_auto_read_word(word);
}

// ---------------------------------------------------------------------------
// Snapshot.

void snes_saveload_set_version(i32 version) {
  s_saveload_version = version ? version : i32(SNAPSHOT_VERSION);
}
i32 snes_saveload_get_version() {
  return s_saveload_version;
}

// The system block's fields with their offsets in the current 96-byte block
// and in the 40-byte block of versions 6-7 (-1: that block lacks the field).
// at(offset, field) is called with the offsets of the layout asked for; with
// the older layout, absent(field) is called for every field it lacks.
template <typename At, typename Absent>
static void snes_block_fields(Snes *snes, bool old_layout, At &&at, Absent &&absent) {
  auto field = [&](int offset, int old_offset, auto &value) {
    const int where = old_layout ? old_offset : offset;
    if (where >= 0)
      at(size_t(where), value);
    else
      absent(value);
  };
  field(0, 0, snes->hpos);
  field(2, 2, snes->vpos);
  field(8, 8, snes->apu_catchup_cycles);
  field(16, 16, snes->h_irq_enabled);
  field(17, 17, snes->v_irq_enabled);
  field(18, 18, snes->nmi_enabled);
  field(20, 20, snes->htime);
  field(22, 22, snes->vtime);
  field(24, 24, snes->nmi_flag);
  field(25, 25, snes->irq_flag);
  field(28, -1, snes->irq_count);
  field(32, -1, snes->irq_missed_frames);
  field(36, -1, snes->irq_missed_frame_vtime);
  field(38, -1, snes->irq_fired_this_frame);
  field(40, -1, snes->irq_late_count);
  field(44, -1, snes->irq_late_point);
  field(48, -1, snes->irq_late_detail);
  field(52, -1, snes->vtime_late_writes);
  field(56, -1, snes->vtime_late_last);
  field(80, 26, snes->in_vblank);
  field(81, -1, snes->hdma_off_beam);
  field(82, 27, snes->auto_joypad_enabled);
  field(84, 28, snes->auto_joypad_busy);
  field(86, -1, snes->wrio_latch_bit);
  field(87, -1, snes->mul_a);
  field(88, 32, snes->mul_div_result);
  field(90, 34, snes->dividend);
  field(92, 36, snes->quotient);
}

void snes_block_saveload(Snes *snes, StateStream *s) {
  state_block<SNES_BLOCK_SIZE>(
      s, [snes](auto &&at) { snes_block_fields(snes, false, at, [](auto &) {}); });
}

// The older block is only ever loaded; what it lacks starts at zero.
static void old_block_load(Snes *snes, StateStream *s) {
  const bool loaded = state_block<SNES_OLD_BLOCK_SIZE>(
      s, [snes](auto &&at) { snes_block_fields(snes, true, at, [](auto &) {}); });
  // The missing fields are zeroed in a second pass, and only once the block was read, so a failed
  // read does not clear them.
  if (!loaded) return;
  snes_block_fields(
      snes, true, [](size_t, auto &) {},
      [](auto &value) { value = std::remove_reference_t<decltype(value)>{}; });
  dma_hdma_pending_init_set(snes->dma, 0);
}

// Loaded values are taken as they stand but for the beam position, which
// must lie on the frame (a dot past the end of the short line 240 would step
// the beam a negative length), and the work-RAM port address, which indexes
// work RAM.
static void clamp_loaded_state(Snes *snes) {
  // The line is corrected first, because the length used for the dot depends on it. On a line of
  // 1360 clocks, a loaded dot of 1362 becomes 1359.
  if (snes->vpos >= SNES_LINES) snes->vpos = 0;
  const u16 len = snes_line_length(snes, snes->vpos);
  if (snes->hpos >= len) snes->hpos = len - 1;
  snes->wram_port_addr &= WRAM_SIZE - 1;
}

// Tells the old layout by looking 216 bytes ahead for the picture chunk's tag and length, without
// consuming anything. It works only with the stream at the start of the DMA block. A stream that
// cannot peek counts as the current layout.
static bool peek_ppu0_after_old_dma(StateStream *s) {
  if (!s->peek) return false;
  u8 probe[8];
  if (!s->peek(s, 216, probe, sizeof(probe))) return false;
  u32 len;
  memcpy(&len, probe + 4, 4);
  return memcmp(probe, "PPU0", 4) == 0 && len == PPU_CHUNK_LENGTH;
}

// The order of the calls is the format itself, for saving and loading alike, so new data belongs
// at the end behind a version test. Loading fills the given machine in place, and a failure
// part-way leaves the earlier parts already replaced.
void snes_saveload(Snes *snes, StateStream *s) {
  const i32 version = s->writing ? i32(SNAPSHOT_VERSION) : s_saveload_version;
  cpu_saveload(snes->cpu, s);
  g_audio->apu_saveload(snes->apu, s);
  // Has to be decided here, before the DMA block is consumed, although the answer is used only
  // after the cartridge.
  const bool old_layout = !s->writing && version <= 7 && peek_ppu0_after_old_dma(s);
  dma_saveload(snes->dma, s);
  ppu_saveload(snes->ppu, s);
  cart_saveload(snes->cart, s);
  if (old_layout)
    old_block_load(snes, s);
  else
    snes_block_saveload(snes, s);
  s->transfer(s, snes->wram, WRAM_SIZE);
  state_sli(s, snes->wram_port_addr);
  if (version >= 7) {
    state_sli(s, snes->pad_strobe);
    state_sli(s, snes->pad_read_count[0]);
    state_sli(s, snes->pad_read_count[1]);
    state_sli(s, snes->pad_latch[0]);
    state_sli(s, snes->pad_latch[1]);
  } else if (!s->writing) {
    snes->pad_strobe = 0;
    snes->pad_read_count[0] = snes->pad_read_count[1] = 0;
    snes->pad_latch[0] = snes->pad_latch[1] = 0;
  }
  if (version >= 8) joypad_saveload(s);
  if (version >= 10)
    state_sli(s, snes->vblank_nmi_latch);
  else if (!s->writing)
    snes->vblank_nmi_latch = 0;
  // Older snapshots lack the picture unit's port block: the ports keep the
  // state they had before the load.
  if (version >= 11) ppu_ports_saveload(snes->ppu, s);
  // Comes last because the line length depends on the picture unit's field and interlace state,
  // which must be loaded by then.
  if (!s->writing && !s->failed) clamp_loaded_state(snes);
  // Runs after a save as well as a load, so saving also clears this flag in the live CPU.
  snes->cpu->e = 0;
}
