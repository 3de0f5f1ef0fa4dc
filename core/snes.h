// The system record: owns the CPU register record, the audio processor, the
// picture unit, the DMA controller and the cartridge, and holds the CPU chip's
// own state: beam position and master clock, $4200-$421F, multiplier and
// divider, the work-RAM port and the joypad lines, plus the 24-bit bus decode.
#pragma once

#include "base/state_stream.h"
#include "base/types.h"

struct Cpu;
struct Apu;
struct Ppu;
struct Dma;
struct Cart;

constexpr u32 SNES_LINE_CLOCKS = 1364;
constexpr u32 SNES_SHORT_LINE_CLOCKS = 1360;
constexpr u16 SNES_LINES = 262;
// A frame in master clocks; without interlace every other frame has one line
// 4 clocks short.
constexpr u32 SNES_FRAME_CLOCKS = SNES_LINES * SNES_LINE_CLOCKS;
constexpr u32 SNES_SHORT_FRAME_CLOCKS =
    SNES_FRAME_CLOCKS - (SNES_LINE_CLOCKS - SNES_SHORT_LINE_CLOCKS);
constexpr u16 SNES_LAST_VISIBLE_LINE = 224;
constexpr u32 SNES_HDMA_HPOS = 1024;

struct Snes {
  Cpu *cpu;
  Apu *apu;
  Ppu *ppu;
  Dma *dma;
  Cart *cart;
  u16 pad_input[2];
  u8 pad_strobe;
  u8 pad_read_count[2];
  u16 pad_latch[2];
  u8 skip_render;
  u32 wram_port_addr;
  u8 *wram;
  u8 vblank_nmi_latch;
  u8 beam_driver_mode;
  u8 nmi_pending;
  u64 nmi_pending_at;
  u64 master_clock;
  u16 hpos;
  u16 vpos;
  double apu_catchup_cycles;
  u8 h_irq_enabled, v_irq_enabled, nmi_enabled;
  u16 htime, vtime;
  u8 nmi_flag;
  u8 irq_flag;
  u32 irq_count;
  u32 irq_missed_frames;
  u16 irq_missed_frame_vtime;
  u8 irq_fired_this_frame;
  u32 irq_late_count;
  u32 irq_late_point;
  u32 irq_late_detail;
  u32 vtime_late_writes;
  u32 vtime_late_last;
  u8 in_vblank;
  u8 hdma_off_beam;
  u8 auto_joypad_enabled;
  u16 auto_joypad_busy;
  u8 wrio_latch_bit;
  u8 mul_a;
  u16 mul_div_result;
  u16 dividend;
  u16 quotient;
};

constexpr size_t SNES_BLOCK_SIZE = 96;      // system record block, version 8 on
constexpr size_t SNES_OLD_BLOCK_SIZE = 40;  // versions 6-7 with the older DMA layout

extern Snes *g_snes;
// Makes snes the machine (g_snes), whose picture unit and audio processor the
// rest of the program sees; null: no machine.
void snes_set_current(Snes *snes);

using SnesMasterClockChargeHook = u64 (*)(Snes *snes, u64 clocks);
using SnesWramWriteLogHook = void (*)(u32 wram_offset, u8 value, const char *tag);

Snes *snes_init(u8 *wram);
void snes_free(Snes *snes);
void snes_reset(Snes *snes, bool hard);
void snes_saveload(Snes *snes, StateStream *s);
void snes_saveload_set_version(i32 version);
i32 snes_saveload_get_version();

u32 snes_sync_master_clock(Snes *snes, u64 target);
u32 snes_advance_master_cycles(Snes *snes, u32 clocks);
u32 snes_master_clocks_until_line(Snes *snes, u16 line);
u32 snes_master_clocks_until_irq(Snes *snes);
bool snes_next_irq_master(Snes *snes, u64 now, u64 *out);
u16 snes_line_length(const Snes *snes, u16 line);

void snes_set_hdma_beam_enabled(Snes *snes, bool enabled);
void snes_set_raster_irq_beam_enabled(bool enabled);
void snes_beam_hold(i32 v);
void snes_set_master_clock_charge_hook(SnesMasterClockChargeHook fn);
void snes_set_wram_write_log_hook(SnesWramWriteLogHook fn);

u8 snes_read(Snes *snes, u32 addr24);
void snes_write(Snes *snes, u32 addr24, u8 value);
u8 snes_readBBus(Snes *snes, u8 adr);
void snes_writeBBus(Snes *snes, u8 adr, u8 value);
u8 snes_readReg(Snes *snes, u16 addr);
void snes_writeReg(Snes *snes, u16 addr, u8 value);

void snes_catchupApu(Snes *snes);
// Catch-ups taken and the cycles they ran (snes_catchup_stats reads them).
extern u64 g_snes_catchup_calls;
extern u64 g_snes_catchup_cycles;
// The whole cycles snes_catchupApu would run now, taken off the catch-up
// account (at most 10,000 owed); the APU itself does not move.
inline int snes_takeApuCatchup(Snes *snes) {
  if (snes->apu_catchup_cycles > 10000.0) snes->apu_catchup_cycles = 10000.0;
  const double owed = snes->apu_catchup_cycles;
  const int n = owed > 0 ? int(owed) : 0;
  g_snes_catchup_calls++;
  g_snes_catchup_cycles += u64(n);
  snes->apu_catchup_cycles = owed - n > 0 ? owed - n : 0;
  return n;
}
void snes_catchup_stats(u64 *calls, u64 *cycles);
u16 SwapInputBits(u16 word);

// The system record's 96-byte snapshot block (hpos .. quotient).
void snes_block_saveload(Snes *snes, StateStream *s);
