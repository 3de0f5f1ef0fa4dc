#include "core/beam_frame_driver.h"

#include <algorithm>

#include "core/cart.h"
#include "core/common_cpu_infra.h"
#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/interp_bridge.h"
#include "core/snes.h"
#include "coprocessors/cx4.h"
#include "coprocessors/sa1.h"
#include "coprocessors/superfx.h"
#include "ppu/ppu.h"
#include "ppu/ppu_raster.h"
#include "ppu/ppu_render.h"

namespace {

constexpr int MAX_PASSES = 1024;
constexpr int MAX_TAIL_STEPS = 1200;

u32 s_resume_pc;
bool s_wai_halted;
bool s_stp_halted;
u64 s_last_hdma_event = ~0ull;
// Where the last frame was due to end (a line-225 point); all bits set when
// unknown (after a reset, or a load of a snapshot that does not say).
u64 s_frame_end = ~0ull;
u64 s_interrupt_handler_deadline;
u64 s_handler_hdma_event;
bool s_handler_hdma_init;

struct HdmaEvent {
  u64 time;
  bool init;
};

inline Snes *sys() {
  return g_snes;
}

void sync_coprocessors() {
  cart_sync_coprocessors(sys()->cart, g_cpu.master_cycles);
}

// Brings the beam up to the CPU's clock; the beam stops at timer IRQ points,
// so this repeats while it is behind and still moving.
void catch_up() {
  Snes *s = sys();
  while (s->master_clock < g_cpu.master_cycles) {
    u64 before = s->master_clock;
    snes_sync_master_clock(s, g_cpu.master_cycles);
    if (s->master_clock == before) break;
  }
}

HdmaEvent next_hdma_event() {
  Snes *s = sys();
  u64 v = s->vpos, h = s->hpos, c = s->master_clock;
  if (v == 0 && h <= 20) {
    if (c + (20 - h) != s_last_hdma_event) return {c + 20 - h, true};
    return {c + 1106 - h, false};
  }
  if (v <= 224 && h <= 1106 && c + (1106 - h) != s_last_hdma_event) return {c + 1106 - h, false};
  if (v <= 223) return {c + 2470 - h, false};
  return {c + snes_master_clocks_until_line(s, 0) + 20, true};
}

void service_hdma_event(const HdmaEvent &ev) {
  Snes *s = sys();
  u64 n = ev.init ? dma_initHdmaCounted(s->dma) : dma_doHdmaCounted(s->dma);
  s_last_hdma_event = ev.time;
  if (n > 0) {
    g_cpu.master_cycles += n;
    catch_up();
    sync_coprocessors();
  }
}

inline bool reached(const HdmaEvent &ev) {
  return g_cpu.master_cycles >= ev.time && sys()->master_clock >= ev.time;
}

bool irq_source_active() {
  Snes *s = sys();
  return s->irq_flag || machine_coproc_irq_pending();
}

bool irq_wanted() {
  return !g_cpu.flag_i && irq_source_active();
}

void snes_wai_wake() {
  HdmaEvent ev = next_hdma_event();
  g_cpu.master_cycles += 14;
  catch_up();
  if (reached(ev)) service_hdma_event(ev);
  sync_coprocessors();
}

// No HDMA channel is enabled: HDMA events change nothing until the guest
// writes HDMAEN.
bool hdma_idle() {
  Dma *dma = sys()->dma;
  if (!dma || g_korvane_last_hdmaen) return false;
  for (const DmaChannel &ch : dma->channels)
    if (ch.hdmaActive) return false;
  return true;
}

void guest_run(u64 deadline, bool stop_on_hdma_enable = false) {
  interp_bridge_set_master_deadline(deadline);
  interp_bridge_set_stop_on_hdma_enable(stop_on_hdma_enable);
  interp_bridge_run_until_quiescent(&g_cpu, s_resume_pc);
  interp_bridge_set_stop_on_hdma_enable(false);
  interp_bridge_set_master_deadline(0);
  if (u32 rp = interp_bridge_lle_resume_pc()) s_resume_pc = rp;
  if (interp_bridge_lle_took_wai()) s_wai_halted = true;
  if (interp_bridge_lle_took_stp()) s_stp_halted = true;
}

void run_interrupt_timed(bool nmi, u64 deadline);

void handler_hdma_boundary() {
  if (g_cpu.master_cycles < s_handler_hdma_event) return;
  Snes *s = sys();
  if (s->master_clock < s_handler_hdma_event) snes_sync_master_clock(s, s_handler_hdma_event);
  if (s->master_clock >= s_handler_hdma_event) {
    service_hdma_event({s_handler_hdma_event, s_handler_hdma_init});
    HdmaEvent ev = next_hdma_event();
    s_handler_hdma_event = ev.time;
    s_handler_hdma_init = ev.init;
  }
}

u64 handler_nmi_event(CpuState *, u32 pc) {
  Snes *s = sys();
  u32 saved_resume = s_resume_pc;
  s_resume_pc = pc & 0xFFFFFF;
  s->nmi_pending = 0;
  s->nmi_pending_at = 0;
  u8 saved_flag = s->nmi_flag;
  s->nmi_flag = 1;
  run_interrupt_timed(true, s_interrupt_handler_deadline);
  s_resume_pc = saved_resume;
  s->nmi_flag = saved_flag;
  HdmaEvent ev = next_hdma_event();
  s_handler_hdma_event = ev.time;
  s_handler_hdma_init = ev.init;
  interp_bridge_set_master_deadline(s_interrupt_handler_deadline);
  interp_bridge_set_interrupt_boundary_hook(handler_hdma_boundary);
  interp_bridge_set_interrupt_event_hook(handler_nmi_event);
  return 0;
}

// Between two steps of the interrupt entry: beam up, HDMA when due.
void entry_gap(HdmaEvent &ev) {
  catch_up();
  if (reached(ev)) service_hdma_event(ev);
  ev = next_hdma_event();
}

inline u8 pack_p(const CpuState &c) {
  return (u8)((c.flag_n ? 0x80 : 0) | (c.flag_v ? 0x40 : 0) | (c.m_flag ? 0x20 : 0) |
              (c.x_flag ? 0x10 : 0) | (c.flag_d ? 0x08 : 0) | (c.flag_i ? 0x04 : 0) |
              (c.flag_z ? 0x02 : 0) | (c.flag_c ? 0x01 : 0));
}

inline void push8(u8 v) {
  cpu_write8_paced(&g_cpu, 0, g_cpu.S, v);
  if (g_cpu.emulation)
    g_cpu.S = (u16)(0x0100 | ((g_cpu.S - 1) & 0xFF));
  else
    g_cpu.S = (u16)(g_cpu.S - 1);
}

void run_interrupt_timed(bool nmi, u64 deadline) {
  HdmaEvent ev = next_hdma_event();
  g_cpu.master_cycles += cpu_region_speed(s_resume_pc) + 6;
  entry_gap(ev);
  g_cpu.P = pack_p(g_cpu);
  entry_gap(ev);
  if (!g_cpu.emulation) {
    push8((u8)(s_resume_pc >> 16));
    entry_gap(ev);
  }
  push8((u8)(s_resume_pc >> 8));
  push8((u8)s_resume_pc);
  push8(g_cpu.P);
  entry_gap(ev);
  g_cpu.flag_i = 1;
  g_cpu.flag_d = 0;
  g_cpu.P = pack_p(g_cpu);
  entry_gap(ev);
  u16 vec = g_cpu.emulation ? (nmi ? 0xFFFA : 0xFFFE) : (nmi ? 0xFFEA : 0xFFEE);
  u8 lo = cpu_read8_paced(&g_cpu, 0, vec);
  u8 hi = cpu_read8_paced(&g_cpu, 0, (u16)(vec + 1));
  entry_gap(ev);
  u16 handler = (u16)(lo | (hi << 8));

  interp_bridge_set_master_deadline(deadline);
  u64 saved_deadline = s_interrupt_handler_deadline;
  s_interrupt_handler_deadline = deadline;
  HdmaEvent hev = next_hdma_event();
  s_handler_hdma_event = hev.time;
  s_handler_hdma_init = hev.init;
  interp_bridge_set_interrupt_boundary_hook(handler_hdma_boundary);
  interp_bridge_set_interrupt_event_hook(handler_nmi_event);
  g_cpu.PB = 0;
  interp_bridge_run_interrupt(&g_cpu, handler);
  interp_bridge_set_interrupt_event_hook(nullptr);
  interp_bridge_set_interrupt_boundary_hook(nullptr);
  s_interrupt_handler_deadline = saved_deadline;
  interp_bridge_set_master_deadline(0);
  if (u32 rp = interp_bridge_lle_resume_pc()) s_resume_pc = rp;
  // A handler that executed STP stopped the CPU: the interrupted program does
  // not go on. An NMI taken inside a handler leaves the stop to the bridge,
  // which ends the handler it interrupted too; the outermost run takes it.
  if (interp_bridge_depth() == 0 && interp_bridge_lle_took_stp()) s_stp_halted = true;
}

void deliver_nmi(u64 t) {
  Snes *s = sys();
  if (s_wai_halted) snes_wai_wake();
  s->nmi_flag = 1;
  s_wai_halted = false;
  run_interrupt_timed(true, t);
  s->nmi_flag = 0;
}

void run_frame_passes(u64 t, int pass, bool short_frame);

void force_clock_to(u64 t) {
  if (g_cpu.master_cycles < t) g_cpu.master_cycles = t;
  snes_refresh_exempt();
  catch_up();
  sync_coprocessors();
}

}  // namespace

bool machine_coproc_irq_pending() {
  Snes *s = sys();
  Cart *c = s ? s->cart : nullptr;
  if (!c) return false;
  if (c->superfx && superfx_irq_pending(c->superfx)) return true;
  if (c->cx4 && cx4_irq_pending(c->cx4)) return true;
  if (c->sa1 && sa1_cpu_irq_pending(c->sa1)) return true;
  return false;
}

void snes_beam_frame_driver_run_frame() {
  Snes *s = sys();
  Ppu *ppu = s->ppu;
  if (const RtlOpenFrame *open = rtl_open_frame()) {
    // The rest of a frame stopped between two passes: no start steps.
    const RtlOpenFrame frame = *open;
    rtl_frame_close();
    s_frame_end = frame.end;
    snes_set_hdma_beam_enabled(s, false);
    snes_set_raster_irq_beam_enabled(true);
    s->beam_driver_mode = 1;
    run_frame_passes(frame.end, (int)frame.passes, frame.short_frame);
    return;
  }
  const bool first = s_resume_pc == 0;
  // The vertical blank latches interlace first: it decides whether line 240 of
  // the frame starting now is short, and so where the frame ends.
  if (!first) {
    ppu_checkOverscan(ppu);
    ppu_handleVblank(ppu);
  }
  bool short_frame = !first && ppu->field && !ppu->interlace;
  u64 frame_start = s->master_clock;
  u64 t;
  if (u64 d = snes_master_clocks_until_line(s, 225))
    t = frame_start + d;
  else
    t = frame_start +
        ((ppu->field && !ppu->interlace) ? SNES_SHORT_FRAME_CLOCKS : SNES_FRAME_CLOCKS);
  // A general DMA is one step of the CPU: a long one (a 64 KiB clear takes
  // about 1.5 frames) can carry the clock past this frame's end and the
  // next. Each vertical blank it crossed is still a frame of its own, so that
  // frames count vertical blanks as on the console: a frame whose end the
  // clock has already passed runs no guest code and takes no NMI (the console
  // takes one NMI after the transfer for all the blanks it spanned).
  bool overrun = false;
  if (s_frame_end != ~0ull && frame_start > s_frame_end &&
      t - s_frame_end > SNES_FRAME_CLOCKS + SNES_FRAME_CLOCKS / 2) {
    t = s_frame_end + SNES_FRAME_CLOCKS;
    overrun = true;
    short_frame = false;
  }
  s_frame_end = t;

  if (first) {
    s_resume_pc = (u32)snes_read(s, 0xFFFC) | ((u32)snes_read(s, 0xFFFD) << 8);
    g_cpu.master_cycles += 198;
    snes_refresh_exempt();
    snes_sync_master_clock(s, g_cpu.master_cycles);
    sync_coprocessors();
  }
  snes_set_hdma_beam_enabled(s, false);
  snes_set_raster_irq_beam_enabled(true);
  s->beam_driver_mode = 1;
  ppu_rasterBegin(ppu);

  if (!first && !overrun && s->nmi_enabled && !s_stp_halted) {
    u64 nmi_at = frame_start + 12;
    if (!s_wai_halted && g_cpu.master_cycles < nmi_at) guest_run(nmi_at);
    if (g_cpu.master_cycles < nmi_at) force_clock_to(nmi_at);
    if (!s_stp_halted) deliver_nmi(t);
  }
  run_frame_passes(t, 0, short_frame);
}

namespace {

// Steps 6 and 7 of a frame: the scheduler passes up to the frame end t, then
// the frame tail. Between two passes nothing of the frame lives outside the
// machine, the driver state and (t, pass, short_frame), so a requested stop
// (RtlSetFrameStop) leaves the frame open there.
void run_frame_passes(u64 t, int pass, bool short_frame) {
  Snes *s = sys();
  while (g_cpu.master_cycles < t) {
    const u64 stop = rtl_frame_stop_at();
    if (stop && g_cpu.master_cycles >= stop) {
      rtl_frame_open({t, (u32)pass, short_frame});
      return;
    }
    if (pass++ >= MAX_PASSES) {
      force_clock_to(t);
      break;
    }
    HdmaEvent ev = next_hdma_event();
    // While HDMA is idle its events are no-ops, so guest code may run past
    // them; the run stops if the guest enables a channel.
    const bool idle_hdma = hdma_idle();
    u64 dl = idle_hdma ? t : std::min(ev.time, t);
    // A requested stop ends the pass there, so a frame with idle HDMA can
    // stop inside its one long guest run.
    if (stop > g_cpu.master_cycles) dl = std::min(dl, stop);
    if (s->nmi_pending && s->nmi_pending_at < t && !s_stp_halted) {
      if (std::min(g_cpu.master_cycles, ev.time) >= s->nmi_pending_at) {
        s->nmi_pending = 0;
        s->nmi_pending_at = 0;
        deliver_nmi(t);
        continue;
      }
      dl = std::min(dl, s->nmi_pending_at);
    }
    bool run = false;
    if (s_stp_halted) {
      run = false;
    } else if (s_wai_halted) {
      if (irq_source_active()) {
        snes_wai_wake();
        s_wai_halted = false;
        run = g_cpu.flag_i || !irq_source_active();
      }
    } else {
      run = !irq_wanted();
    }
    if (run) guest_run(dl, idle_hdma);
    if (s->nmi_pending && s->nmi_pending_at < t && !s_stp_halted &&
        std::min(g_cpu.master_cycles, ev.time) >= s->nmi_pending_at)
      continue;
    if (!idle_hdma && ev.time < t && g_cpu.master_cycles >= ev.time) {
      if (s->master_clock < ev.time && !irq_wanted())
        snes_sync_master_clock(s, g_cpu.master_cycles);
      if (reached(ev) && !irq_wanted()) {
        service_hdma_event(ev);
        continue;
      }
    }
    if (g_cpu.master_cycles >= t) break;
    if (irq_wanted() && !s_stp_halted) {
      s_wai_halted = false;
      run_interrupt_timed(false, t);
      continue;
    }
    if (s->master_clock >= g_cpu.master_cycles) {
      u64 n = snes_master_clocks_until_irq(s);
      if (n == 0 || n > 1364) n = 1364;
      u64 adv = n + 1;
      if (g_cpu.master_cycles + adv > dl)
        adv = dl > g_cpu.master_cycles ? dl - g_cpu.master_cycles : 0;
      g_cpu.master_cycles += adv;
      snes_refresh_exempt();
    }
    snes_sync_master_clock(s, g_cpu.master_cycles);
    sync_coprocessors();
  }

  for (int i = 0; i < MAX_TAIL_STEPS && s->master_clock < t; i++) {
    u64 d = t - s->master_clock;
    u32 step = d > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)d;
    if (snes_advance_master_cycles(s, step) == 0) break;
  }
  sync_coprocessors();
  if (short_frame && s->master_clock >= t) {
    u64 phase, anchor;
    snes_refresh_state_get(&phase, &anchor);
    if (anchor != ~0ull) snes_refresh_state_set((phase + 4) % 1364, anchor);
  }
}

}  // namespace

void snes_beam_frame_driver_draw_ppu_frame_observed(BeamLineObserver cb, void *user) {
  Snes *s = sys();
  Ppu *ppu = s->ppu;
  snes_set_hdma_beam_enabled(s, false);
  ppu_rasterRenderBegin(ppu);
  for (int line = 1; line <= 224; line++) {
    ppu_rasterApplyLine(ppu, line - 1);
    u8 hdmaen;
    ppu_rasterTakeHdmaen(&hdmaen);
    // Line 0 is never rendered here: its frame-start work (mosaic table and
    // start line, range/time flags) runs once, after the vertical-blank writes.
    if (line == 1) ppu_runFrameStart(ppu);
    ppu_runLine(ppu, line);
    if (cb) cb(ppu, line, user);
  }
  ppu_rasterRenderEnd(ppu);
}

void snes_beam_frame_driver_draw_ppu_frame() {
  snes_beam_frame_driver_draw_ppu_frame_observed(nullptr, nullptr);
}

void snes_beam_frame_driver_reset() {
  s_wai_halted = false;
  s_stp_halted = false;
  s_resume_pc = 0;
  s_last_hdma_event = ~0ull;
  s_frame_end = ~0ull;
}

u8 snes_beam_frame_driver_get_state(u32 *resume_pc, u8 *wai_halted) {
  if (resume_pc) *resume_pc = s_resume_pc;
  if (wai_halted) *wai_halted = s_wai_halted ? 1 : 0;
  return s_wai_halted ? 1 : 0;
}

void snes_beam_frame_driver_set_state(u32 resume_pc, u8 wai_halted) {
  s_resume_pc = resume_pc & 0xFFFFFF;
  s_wai_halted = wai_halted != 0;
}

u64 snes_beam_frame_driver_get_frame_end() {
  return s_frame_end;
}
void snes_beam_frame_driver_set_frame_end(u64 master) {
  s_frame_end = master;
}

void snes_beam_frame_driver_set_stopped(bool stopped) {
  s_stp_halted = stopped;
}

u64 snes_beam_frame_driver_get_hdma_event() {
  return s_last_hdma_event;
}
void snes_beam_frame_driver_set_hdma_event(u64 ev) {
  s_last_hdma_event = ev;
}
bool snes_beam_frame_driver_stopped() {
  return s_stp_halted;
}
