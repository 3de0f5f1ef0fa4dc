// Text translation: placeholder until the mods subsystem is built.
// Translation is never enabled here, so the VRAM notice does nothing.
#include "mods/snes_text_xlate.h"

void snes_text_xlate_on_vram_write_c(u16) {}
