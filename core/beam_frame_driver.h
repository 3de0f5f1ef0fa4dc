// The beam frame driver: one emulated frame from the start of line 225 to
// the next, with NMI, timer and coprocessor IRQs and HDMA events delivered at
// their master-clock times and guest code run between them.
#pragma once

#include "base/types.h"

struct Ppu;

void snes_beam_frame_driver_run_frame();
void snes_beam_frame_driver_draw_ppu_frame();
using BeamLineObserver = void (*)(Ppu *ppu, int line, void *user);
void snes_beam_frame_driver_draw_ppu_frame_observed(BeamLineObserver cb, void *user);
void snes_beam_frame_driver_reset();
u8 snes_beam_frame_driver_get_state(u32 *resume_pc, u8 *wai_halted);
void snes_beam_frame_driver_set_state(u32 resume_pc, u8 wai_halted);
// Where the last frame was due to end (all bits set: unknown). A snapshot
// keeps it so that frames a long transfer carried the clock past still count
// one vertical blank each after a load.
u64 snes_beam_frame_driver_get_frame_end();
void snes_beam_frame_driver_set_frame_end(u64 master);
u64 snes_beam_frame_driver_get_hdma_event();
void snes_beam_frame_driver_set_hdma_event(u64 ev);
// True while the guest has executed STP (until the next reset). The
// execution-state record carries it.
bool snes_beam_frame_driver_stopped();
void snes_beam_frame_driver_set_stopped(bool stopped);

// Whether a cartridge coprocessor (Super FX, Cx4, SA-1) holds the CPU's IRQ
// line.
bool machine_coproc_irq_pending();
