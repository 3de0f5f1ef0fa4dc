// Stand-ins for the register-port module (ppu.cpp): the debug layer mask and
// a ppu_write that stores the register-block bytes and the OAM address pair,
// logging the write as the real port does. Enough for raster replay tests;
// the integrator removes this file once ppu.cpp is in the ppu library.
#include "ppu/ppu.h"
#include "ppu/ppu_wlog.h"

u8 g_snes_ppu_dbg_layer_mask = 255;

// Register writes the renderer tests replay: the register-block bytes, the BG
// scroll pairs and the OAM address pair, logged as the real port logs them.
void ppu_write(Ppu *ppu, u8 reg, u8 value) {
  if (ppu_wlog_logs_register(reg)) ppu_wlog_note_reg((u16)(0x2100 + reg), value);
  static const signed char kBlockOffset[0x34] = {
      0,  1,  -1, -1, -1, 4,  5,  6,  7,  8,  9,  10, 11, -1, -1, -1, -1, -1,
      -1, -1, -1, -1, -1, -1, -1, -1, 12, -1, -1, -1, -1, -1, -1, -1, -1, 48,
      49, 50, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 63, 62, -1, 13};
  if (reg > 0x33) return;
  if (reg == 0x02) {
    ppu->oamaddl = value;
    ppu->oam_addr = value;
    ppu->oam_high = ppu->oamaddh & 1;
    ppu->oam_second = 0;
  } else if (reg == 0x03) {
    ppu->oamaddh = value;
    ppu->oam_addr = ppu->oamaddl;
    ppu->oam_high = value & 1;
    ppu->oam_second = 0;
  } else if (reg >= 0x0D && reg <= 0x14) {
    const int n = (reg - 0x0D) >> 1;
    if ((reg - 0x0D) & 1)
      ppu->bg_vofs[n] = (u16)(((value << 8) | ppu->scroll_latch) & 0x3FF);
    else
      ppu->bg_hofs[n] =
          (u16)(((value << 8) | (ppu->scroll_latch & 0xF8) | (ppu->hscroll_latch & 7)) & 0x3FF);
    ppu->scroll_latch = value;
    if (!((reg - 0x0D) & 1)) ppu->hscroll_latch = value;
  } else if (kBlockOffset[reg] >= 0) {
    (&ppu->inidisp)[kBlockOffset[reg]] = value;
  }
}
