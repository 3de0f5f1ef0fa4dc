// The picture unit's ports on bus B: offsets from $2100, named as the
// hardware documentation names them. $2100-$2133 are written, $2134-$213F
// are read.
#pragma once

#include "base/types.h"

enum PpuRegister : u8 {
  // Display and objects.
  PPU_INIDISP = 0x00,
  PPU_OBSEL = 0x01,
  PPU_OAMADDL = 0x02,
  PPU_OAMADDH = 0x03,
  PPU_OAMDATA = 0x04,
  // Backgrounds: mode, mosaic, maps, character bases and scroll.
  PPU_BGMODE = 0x05,
  PPU_MOSAIC = 0x06,
  PPU_BG1SC = 0x07,
  PPU_BG2SC = 0x08,
  PPU_BG3SC = 0x09,
  PPU_BG4SC = 0x0A,
  PPU_BG12NBA = 0x0B,
  PPU_BG34NBA = 0x0C,
  PPU_BG1HOFS = 0x0D,  // also M7HOFS
  PPU_BG1VOFS = 0x0E,  // also M7VOFS
  PPU_BG2HOFS = 0x0F,
  PPU_BG2VOFS = 0x10,
  PPU_BG3HOFS = 0x11,
  PPU_BG3VOFS = 0x12,
  PPU_BG4HOFS = 0x13,
  PPU_BG4VOFS = 0x14,
  // Video memory port.
  PPU_VMAIN = 0x15,
  PPU_VMADDL = 0x16,
  PPU_VMADDH = 0x17,
  PPU_VMDATAL = 0x18,
  PPU_VMDATAH = 0x19,
  // Mode 7.
  PPU_M7SEL = 0x1A,
  PPU_M7A = 0x1B,
  PPU_M7B = 0x1C,
  PPU_M7C = 0x1D,
  PPU_M7D = 0x1E,
  PPU_M7X = 0x1F,
  PPU_M7Y = 0x20,
  // Palette port.
  PPU_CGADD = 0x21,
  PPU_CGDATA = 0x22,
  // Windows.
  PPU_W12SEL = 0x23,
  PPU_W34SEL = 0x24,
  PPU_WOBJSEL = 0x25,
  PPU_WH0 = 0x26,
  PPU_WH1 = 0x27,
  PPU_WH2 = 0x28,
  PPU_WH3 = 0x29,
  PPU_WBGLOG = 0x2A,
  PPU_WOBJLOG = 0x2B,
  // Screen designation (TMW and TSW are the windows' share of it).
  PPU_TM = 0x2C,
  PPU_TS = 0x2D,
  PPU_TMW = 0x2E,
  PPU_TSW = 0x2F,
  // Colour math.
  PPU_CGWSEL = 0x30,
  PPU_CGADSUB = 0x31,
  PPU_COLDATA = 0x32,
  PPU_SETINI = 0x33,
  // Read ports.
  PPU_MPYL = 0x34,
  PPU_MPYM = 0x35,
  PPU_MPYH = 0x36,
  PPU_SLHV = 0x37,
  PPU_RDOAM = 0x38,
  PPU_RDVRAML = 0x39,
  PPU_RDVRAMH = 0x3A,
  PPU_RDCGRAM = 0x3B,
  PPU_OPHCT = 0x3C,
  PPU_OPVCT = 0x3D,
  PPU_STAT77 = 0x3E,
  PPU_STAT78 = 0x3F,
};

// Bus-B address of a picture-unit port.
constexpr u16 ppu_port_address(PpuRegister reg) {
  return u16(0x2100 + reg);
}
