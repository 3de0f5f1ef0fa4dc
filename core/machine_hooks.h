// What the machine asks of the layers built on it: the player features and the
// mods runtime. Each layer fills its slots when a program starts it
// (features_install_machine_hooks, mods_install_machine_hooks); an empty slot
// gives the answer of a machine without that layer: run-ahead inactive,
// nothing traced, no write filtered, no per-frame work, no cartridge RAM asked
// for.
#pragma once

#include "base/types.h"

struct MachineHooks {
  // Player features.
  int (*runahead_active)();
  void (*ppudma_frame_snapshot)(u32 frame);
  void (*ppudma_record_dma)(int channel, int direction, u8 a_bank, u16 a_adr, u8 b_adr, u32 count);
  void (*ppudma_note_interrupt)();
  // Mods runtime. The filter answers 1 when a plugin consumed the audio-port write.
  int (*mod_filter_apu_write)(u16 adr, u8 value);
  void (*mod_frame_tick)();
  i32 (*mod_synthetic_sram_size)();
};

extern MachineHooks g_machine_hooks;
