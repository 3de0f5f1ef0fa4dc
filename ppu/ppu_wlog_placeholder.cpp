// Register write log: placeholder until the log is built. The source tag is
// kept; entries are dropped.
#include "ppu/ppu_wlog.h"

u8 g_ppu_wlog_src = PPU_WLOG_SRC_CPU;

void ppu_wlog_note_reg(u16, u8) {}
