// Register write log: ring of picture-register writes with frame, line and
// source tag.
#pragma once

#include "core/types.h"

enum PpuWlogSource : u8 {
  PPU_WLOG_SRC_CPU = 0,
  PPU_WLOG_SRC_DMA = 1,
  PPU_WLOG_SRC_HDMA = 2,
  PPU_WLOG_SRC_REPLAY = 3,
};

// Source tag of the writes being made now.
extern u8 g_ppu_wlog_src;

void ppu_wlog_note_reg(u16 adr, u8 value);
