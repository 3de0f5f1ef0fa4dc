// Mods runtime: placeholder until the mods subsystem is built. No plugin is
// registered, so no filter consumes a write, no tick runs and no plugin asks
// for cartridge RAM.
#include "mods/mod_runtime.h"

int snes_mod_runtime_filter_apu_write_c(u16, u8) {
  return 0;
}
void snes_mod_runtime_frame_tick_c() {}
i32 snes_mod_runtime_synthetic_sram_size_c() {
  return 0;
}
