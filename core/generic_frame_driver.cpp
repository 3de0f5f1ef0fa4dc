// The generic frame driver: the guest runs for a fixed frame length with no
// beam events inside the run; the vertical-blank NMI is taken at the start of
// the frame and a timer IRQ whenever its flag is up between runs. HDMA and
// the vertical timer IRQ happen afterwards, line by line, while the picture
// is drawn from the live registers.
#include "core/generic_frame_driver.h"

#include <cstdio>
#include <cstring>

#include "core/cart.h"
#include "core/common_cpu_infra.h"
#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/beam_frame_driver.h"
#include "core/dma.h"
#include "core/game_info.h"
#include "core/interp_bridge.h"
#include "core/snes.h"
#include "ppu/ppu.h"
#include "ppu/ppu_render.h"
#include "ppu/ppu_wlog.h"

namespace {

constexpr int MAX_PASSES = 64;

RtlGameInfo s_game_info;
char s_title[64] = "variant";
SnesBootPolicy s_boot;
u32 s_resume_pc;
u64 s_frame_end;
// The guest executed STP: nothing runs and no interrupt is taken until a
// reset.
bool s_stopped;

inline u8 pack_p(const CpuState &c) {
  return (u8)((c.flag_n ? 0x80 : 0) | (c.flag_v ? 0x40 : 0) | (c.m_flag ? 0x20 : 0) |
              (c.x_flag ? 0x10 : 0) | (c.flag_d ? 0x08 : 0) | (c.flag_i ? 0x04 : 0) |
              (c.flag_z ? 0x02 : 0) | (c.flag_c ? 0x01 : 0));
}

void push8(u8 v) {
  cpu_write8(&g_cpu, 0, g_cpu.S, v);
  g_cpu.S = g_cpu.emulation ? (u16)(0x0100 | ((g_cpu.S - 1) & 0xFF)) : (u16)(g_cpu.S - 1);
}

// Interrupt entry as the CPU makes it (the emulation-mode frame and vectors
// in emulation mode, I set and D cleared), then the handler runs to its RTI.
// No entry time is charged.
void run_interrupt(bool nmi) {
  Snes *s = g_snes;

  g_cpu.P = pack_p(g_cpu);
  if (!g_cpu.emulation) push8((u8)(s_resume_pc >> 16));
  push8((u8)(s_resume_pc >> 8));
  push8((u8)s_resume_pc);
  push8(g_cpu.P);
  g_cpu.flag_i = 1;
  g_cpu.flag_d = 0;
  g_cpu.P = pack_p(g_cpu);
  const u16 vec = g_cpu.emulation ? (nmi ? 0xFFFA : 0xFFFE) : (nmi ? 0xFFEA : 0xFFEE);
  const u16 handler = (u16)(snes_read(s, vec) | snes_read(s, (u16)(vec + 1)) << 8);
  interp_bridge_set_master_deadline(s_frame_end);
  g_cpu.PB = 0;
  interp_bridge_run_interrupt(&g_cpu, handler);
  interp_bridge_set_master_deadline(0);
  if (u32 rp = interp_bridge_lle_resume_pc()) s_resume_pc = rp;
  if (interp_bridge_lle_took_stp()) s_stopped = true;
}

// The vertical timer IRQ alone belongs to the draw; with the horizontal timer
// on, the beam raises the IRQ during the run.
inline bool v_irq_only(const Snes *s) {
  return s->v_irq_enabled && !s->h_irq_enabled;
}

void guest_run() {
  Snes *s = g_snes;
  snes_set_raster_irq_beam_enabled(!v_irq_only(s));
  interp_bridge_set_master_deadline(s_frame_end);
  interp_bridge_run_until_quiescent(&g_cpu, s_resume_pc);
  interp_bridge_set_master_deadline(0);
  if (u32 rp = interp_bridge_lle_resume_pc()) s_resume_pc = rp;
  if (interp_bridge_lle_took_stp()) s_stopped = true;
}

// Moves the CPU's clock (and the beam with it) to t.
void advance_to(u64 t) {
  snes_set_raster_irq_beam_enabled(!v_irq_only(g_snes));
  if (g_cpu.master_cycles < t) g_cpu.master_cycles = t;
  snes_refresh_exempt();
  snes_sync_master_clock(g_snes, g_cpu.master_cycles);
  cart_sync_coprocessors(g_snes->cart, g_cpu.master_cycles);
}

// The next timer IRQ point of the beam while the run lets the beam raise it.
bool next_irq(u64 *at) {
  Snes *s = g_snes;
  return !v_irq_only(s) && snes_next_irq_master(s, s->master_clock, at);
}

// A WAI sleeps until the next timer IRQ point or the frame end; true when an
// IRQ woke it.
bool sleep_in_wai() {
  u64 wake = s_frame_end, at;
  if (next_irq(&at) && at < wake) wake = at + 1;
  advance_to(wake);
  return g_snes->irq_flag != 0;
}

// A guest in an idle loop (one that reads nothing that changes by itself)
// waits for the next event that can change what it reads: a timer IRQ point,
// the start of vertical blanking (the $4210 flag) or the frame end.
void idle_until_event() {
  Snes *s = g_snes;
  u64 wake = s_frame_end, at;
  if (next_irq(&at) && at < wake) wake = at + 1;
  if (u32 d = snes_master_clocks_until_line(s, 225)) {
    if (s->master_clock + d < wake) wake = s->master_clock + d;
  }
  if (wake <= g_cpu.master_cycles) wake = g_cpu.master_cycles + 1;
  advance_to(wake);
}

inline bool irq_wanted() {
  return (g_snes->irq_flag || machine_coproc_irq_pending()) && !g_cpu.flag_i;
}

// --- simple HDMA ---------------------------------------------------------------

bool readable(const u8 *p, size_t n) {
  const u8 *ram = g_ram;
  if (p >= ram && p + n <= ram + WRAM_SIZE) return true;
  const Cart *c = g_snes ? g_snes->cart : nullptr;
  return c && c->rom && p >= c->rom && p + n <= c->rom + c->rom_size;
}

const u8 *resolve(u8 bank, u16 addr) {
  if (bank == 0x7E) return g_ram + addr;
  if (bank == 0x7F) return g_ram + 0x10000 + addr;
  if (!(bank & 0x40) && addr <= 0x1FFF) return g_ram + addr;
  return RomPtr((u32)bank << 16 | addr);
}

}  // namespace

const RtlGameInfo *snes_generic_frame_driver_game_info(const char *name) {
  s_game_info = RtlGameInfo{};
  if (name && *name) snprintf(s_title, sizeof s_title, "%s", name);
  s_game_info.name = s_title;
  s_game_info.run_one_frame = snes_generic_frame_driver_run_frame;
  s_game_info.draw_ppu_frame = snes_generic_frame_driver_draw_ppu_frame;
  s_game_info.save_prefix = "save";
  s_game_info.on_variant_start = snes_generic_frame_driver_reset;
  // A console reset restarts the guest at the reset vector (and the boot
  // policy): without the hook it would carry on where it stopped.
  s_game_info.reset = snes_generic_frame_driver_reset;
  return &s_game_info;
}

void snes_generic_frame_driver_reset() {
  s_resume_pc = 0;
  s_stopped = false;
}

void snes_generic_frame_driver_set_boot_policy(const SnesBootPolicy *policy) {
  if (!policy) {
    s_boot = SnesBootPolicy{};
    return;
  }
  s_boot = *policy;
  if (s_boot.poke_count > SNES_BOOT_POKES_MAX) s_boot.poke_count = SNES_BOOT_POKES_MAX;
}

const SnesBootPolicy *snes_generic_frame_driver_boot_policy() {
  return &s_boot;
}

void snes_generic_frame_driver_run_frame() {
  Snes *s = g_snes;
  if (!s) return;
  // The frame ends where vertical blanking starts (line 225): 357,368 clocks
  // after the last one in steady state, and never out of step with the
  // beam's blanking flags or the NMI the guest waits for.
  snes_sync_master_clock(s, g_cpu.master_cycles);
  const u64 frame_start = g_cpu.master_cycles;
  const u32 to_blank = snes_master_clocks_until_line(s, 225);
  s_frame_end = s->master_clock + (to_blank ? to_blank : SNES_FRAME_CLOCKS);
  if (s_frame_end <= g_cpu.master_cycles) s_frame_end = g_cpu.master_cycles + SNES_FRAME_CLOCKS;
  // This driver does HDMA in its draw and reads $4210 from the NMI flag.
  snes_set_hdma_beam_enabled(s, false);
  s->beam_driver_mode = 0;
  if (s_resume_pc == 0) {
    s_resume_pc = (u32)snes_read(s, 0xFFFC) | (u32)snes_read(s, 0xFFFD) << 8;
    for (u32 i = 0; i < s_boot.poke_count; i++)
      snes_write(s, s_boot.pokes[i].address & 0xFFFFFF, s_boot.pokes[i].value);
    if (s_boot.entry) {
      s_resume_pc = s_boot.entry & 0xFFFFFF;
      printf("[frame-driver] boot policy: %u poke(s), entry $%06X\n", s_boot.poke_count,
             s_resume_pc);
    } else if (s_boot.poke_count) {
      printf("[frame-driver] boot policy: %u poke(s), entry $%06X\n", s_boot.poke_count,
             s_resume_pc);
    }
  } else if (s->nmi_enabled && !s_stopped) {
    // The NMI line rises 12 clocks into vertical blanking; the instruction
    // running then completes first.
    const u64 nmi_at = frame_start + 12;
    if (g_cpu.master_cycles < nmi_at) {
      const u64 end = s_frame_end;
      s_frame_end = nmi_at;
      guest_run();
      s_frame_end = end;
      interp_bridge_lle_took_wai();
      interp_bridge_lle_took_quiescent();
      if (g_cpu.master_cycles < nmi_at) advance_to(nmi_at);
    }
    if (!s_stopped) {
      s->nmi_flag = 1;
      run_interrupt(true);
      s->nmi_flag = 0;
    }
  }
  for (int pass = 0; pass < MAX_PASSES && g_cpu.master_cycles < s_frame_end; pass++) {
    if (s_stopped) break;
    guest_run();
    const bool wai = interp_bridge_lle_took_wai() != 0;
    const bool quiet = interp_bridge_lle_took_quiescent() != 0;
    if (s_stopped) break;
    if (irq_wanted()) {
      run_interrupt(false);
      continue;
    }
    if (wai) {
      if (!sleep_in_wai()) break;
      if (irq_wanted()) run_interrupt(false);
      continue;
    }
    if (quiet) idle_until_event();
  }
  // The frame keeps its length whatever stopped the guest early.
  if (g_cpu.master_cycles < s_frame_end) advance_to(s_frame_end);
  snes_set_raster_irq_beam_enabled(true);
}

void snes_generic_frame_driver_draw_ppu_frame() {
  Snes *s = g_snes;
  if (!s) return;
  Ppu *ppu = s->ppu;
  dma_startDma(s->dma, g_korvane_last_hdmaen, true);
  SimpleHdmaChannel hdma[8];
  for (int c = 0; c < 8; c++) SimpleHdma_Init(&hdma[c], &s->dma->channels[c]);
  int virq_line = v_irq_only(s) ? s->vtime : -1;
  for (int line = 0; line <= 224; line++) {
    for (SimpleHdmaChannel &h : hdma) SimpleHdma_DoLine(&h);
    if (line == virq_line) {
      s->irq_flag = 1;
      if (!g_cpu.flag_i && !s_stopped) {
        run_interrupt(false);
        s->irq_flag = 0;
      }
      virq_line = v_irq_only(s) ? s->vtime : -1;
    }
    // Line 0 only starts the frame: the beam already turned the field.
    if (line == 0)
      ppu_runFrameStart(ppu);
    else
      ppu_runLine(ppu, line);
  }
}

void SimpleHdma_Init(SimpleHdmaChannel *state, const DmaChannel *channel) {
  if (!state) return;
  if (g_snes) snes_set_hdma_beam_enabled(g_snes, false);
  *state = SimpleHdmaChannel{};
  if (!channel || !channel->hdmaActive) return;
  state->table = resolve(channel->aBank, channel->aAdr);
  state->line_counter = 0;
  state->control = (u8)((channel->indirect ? 0x40 : 0) | (channel->mode & 7));
  state->b_reg = channel->bAdr;
  state->ind_bank = channel->indBank;
}

void SimpleHdma_DoLine(SimpleHdmaChannel *state) {
  if (!state || !state->table) return;
  const bool indirect = (state->control & 0x40) != 0;
  const int mode = state->control & 7;
  if (state->line_counter & 0x7F) {
    if (!(state->line_counter & 0x80)) {
      state->line_counter--;
      return;
    }
  } else {
    if (!readable(state->table, 1)) {
      state->table = nullptr;
      return;
    }
    state->line_counter = *state->table++;
    if (state->line_counter == 0) {
      state->table = nullptr;
      return;
    }
    if (indirect) {
      if (!readable(state->table, 2)) {
        state->table = nullptr;
        return;
      }
      const u16 addr = (u16)(state->table[0] | state->table[1] << 8);
      state->table += 2;
      state->indirect = resolve(state->ind_bank, addr);
    }
  }
  Ppu *ppu = g_snes ? g_snes->ppu : g_ppu;
  const u8 **src = indirect ? &state->indirect : &state->table;
  for (int i = 0; i < kDmaTransferLength[mode]; i++) {
    if (!readable(*src, 1)) {
      state->table = nullptr;
      return;
    }
    const u8 v = *(*src)++;
    g_ppu_wlog_src = PPU_WLOG_SRC_HDMA;
    if (ppu) ppu_write(ppu, (u8)(state->b_reg + kDmaBAdrOffsets[mode][i]), v);
    g_ppu_wlog_src = 0;
  }
  state->line_counter--;
}
