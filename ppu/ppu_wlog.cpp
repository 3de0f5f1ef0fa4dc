// Register write log ring.
#include "ppu/ppu_wlog.h"

#include <cstring>

#include "base/machine_clock.h"

// Logs register writes in a ring and hands back those that affect a given frame. s_wlog_head
// counts writes since the last clear and its low bits pick the slot, which needs a power-of-two
// capacity. Entries take the line last announced, so ppu_wlog_announce_line must come before the
// writes of its line.
u8 g_ppu_wlog_src;

namespace {
PpuWriteLogEntry s_wlog[PPU_WLOG_CAPACITY];
u32 s_wlog_head;
i16 s_wlog_line = 225;
i32 s_wlog_line_frame = -1;

inline i16 current_line() {
  return s_wlog_line_frame == snes_frame_counter ? s_wlog_line : 0;
}
}  // namespace

void ppu_wlog_note_reg(u16 address, u8 value) {
  PpuWriteLogEntry &e = s_wlog[s_wlog_head & (PPU_WLOG_CAPACITY - 1)];
  e.frame = snes_frame_counter;
  e.line = current_line();
  e.address = address;
  e.value = value;
  e.source = g_ppu_wlog_src;
  s_wlog_head++;
}

void ppu_wlog_announce_line(i16 line, i32 frame) {
  s_wlog_line = line;
  s_wlog_line_frame = frame;
}

u32 ppu_wlog_position(u32 *frame, i16 *line) {
  if (frame) *frame = (u32)snes_frame_counter;
  if (line) *line = current_line();
  return (u32)snes_frame_counter;
}

i32 ppu_wlog_collect(u32 frame, PpuWriteLogEntry *out, i32 max, u32 *lost) {
  const u32 retained = s_wlog_head < PPU_WLOG_CAPACITY ? s_wlog_head : PPU_WLOG_CAPACITY;
  const u32 oldest = s_wlog_head - retained;
  const u32 prev = frame - 1;
  if (lost) {
    *lost = 0;
    if (s_wlog_head > PPU_WLOG_CAPACITY - 1 && retained > 0) {
      const PpuWriteLogEntry &e = s_wlog[oldest & (PPU_WLOG_CAPACITY - 1)];
      // The ring is full and its oldest entry already belongs to the requested range, so earlier
      // ones may be gone.
      if ((u32)e.frame > prev || ((u32)e.frame == prev && e.line > 224)) *lost = 1;
    }
  }
  i32 count = 0;
  if (!out) return 0;
  for (u32 i = 0; i < retained && count < max; i++) {
    const PpuWriteLogEntry &e = s_wlog[(oldest + i) & (PPU_WLOG_CAPACITY - 1)];
    if ((u32)e.frame == prev && e.line > 224) {
      out[count] = e;
      out[count].frame = (i32)frame;
      out[count].line = -1;
      count++;
    } else if ((u32)e.frame == frame && e.line <= 224) {
      out[count++] = e;
    }
  }
  return count;
}

void ppu_wlog_clear() {
  memset(s_wlog, 0, sizeof(s_wlog));
  s_wlog_head = 0;
  s_wlog_line = 225;
  s_wlog_line_frame = -1;
}
