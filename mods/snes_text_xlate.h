// Text translation's hook on video-memory data writes.
#pragma once

#include "core/types.h"

void snes_text_xlate_on_vram_write_c(u16 vram_word_addr);
