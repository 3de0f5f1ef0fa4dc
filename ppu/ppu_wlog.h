// Register write log: a ring of the last 131,072 picture-register writes with
// the frame and line at which they took effect and who made them.
#pragma once

#include "base/types.h"
#include "ppu/ppu_registers.h"

struct PpuWriteLogEntry {
  i32 frame;
  i16 line;
  u16 address;
  u8 value;
  u8 source;  // 0 CPU, 1 DMA, 2 HDMA, 3 raster replay
  u8 reserved[2];
};
static_assert(sizeof(PpuWriteLogEntry) == 12);

constexpr u32 PPU_WLOG_CAPACITY = 131072;
constexpr u8 PPU_WLOG_SRC_CPU = 0;
constexpr u8 PPU_WLOG_SRC_DMA = 1;
constexpr u8 PPU_WLOG_SRC_HDMA = 2;
constexpr u8 PPU_WLOG_SRC_REPLAY = 3;

// Source tag of the writes being made now; the DMA engine and the raster replay set it.
extern u8 g_ppu_wlog_src;

// Appends one entry (ppu_write calls it for logged registers, the system record for $420C).
void ppu_wlog_note_reg(u16 address, u8 value);
// The line job's announcement: writes from now on belong to `line` of `frame`.
void ppu_wlog_announce_line(i16 line, i32 frame);
u32 ppu_wlog_position(u32 *frame, i16 *line);
i32 ppu_wlog_collect(u32 frame, PpuWriteLogEntry *out, i32 max, u32 *lost);
// True for the registers ppu_write logs ($2100-$2133 except the data ports).
inline bool ppu_wlog_logs_register(u8 reg) {
  return reg <= PPU_SETINI && reg != PPU_OAMDATA && reg != PPU_VMDATAL && reg != PPU_VMDATAH &&
         reg != PPU_CGDATA;
}
// Empties the ring (tests and machine creation).
void ppu_wlog_clear();
