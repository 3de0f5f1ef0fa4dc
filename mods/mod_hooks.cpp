/*
 * Connects the mods runtime to the machine and the picture unit by storing its functions in their
 * hook slots, through which those parts then reach the runtime.
 */
#include "mods/mod_hooks.h"

#include "core/machine_hooks.h"
#include "mods/mod_runtime.h"
#include "mods/snes_text_xlate.h"
#include "ppu/ppu.h"

namespace {

i32 synthetic_sram_size() {
  return i32(snes_mod_runtime_synthetic_sram_size_c());
}

}  // namespace

void mods_install_machine_hooks() {
  g_machine_hooks.mod_filter_apu_write = snes_mod_runtime_filter_apu_write_c;
  g_machine_hooks.mod_frame_tick = snes_mod_runtime_frame_tick_c;
  g_machine_hooks.mod_synthetic_sram_size = synthetic_sram_size;
  ppu_set_vram_word_hook(snes_text_xlate_on_vram_write_c);
}
