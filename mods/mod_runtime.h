// What the machine calls of the mods runtime.
#pragma once

#include "core/types.h"

// Offers a guest audio-port write ($2140-$217F) to the plugin write filters;
// 1 when one consumed it.
int snes_mod_runtime_filter_apu_write_c(u16 adr, u8 value);
// Runs the per-frame plugin callbacks.
void snes_mod_runtime_frame_tick_c();
// Cartridge-RAM bytes a plugin asks for, 0 when none.
i32 snes_mod_runtime_synthetic_sram_size_c();
