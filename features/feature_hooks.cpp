/*
 * Points four slots of the global hook table at the run-ahead and picture/DMA trace functions,
 * leaving its other slots alone.
 */
#include "features/feature_hooks.h"

#include "core/machine_hooks.h"
#include "features/ppu_dma_trace.h"
#include "features/snes_runahead.h"

void features_install_machine_hooks() {
  g_machine_hooks.runahead_active = snes_runahead_active;
  g_machine_hooks.ppudma_frame_snapshot = ppudma_frame_snapshot;
  g_machine_hooks.ppudma_record_dma = ppudma_record_dma;
  g_machine_hooks.ppudma_note_interrupt = ppudma_note_interrupt;
}
