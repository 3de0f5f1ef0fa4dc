// Hand-built picture-unit fixtures for the renderer tests.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ppu/ppu.h"
#include "ppu/ppu_brightness.h"
#include "ppu/ppu_render.h"
#include "ppu/ppu_widescreen.h"

struct PpuFree {
  void operator()(Ppu *p) const { free(p); }
};
using PpuPtr = std::unique_ptr<Ppu, PpuFree>;

// A zero-filled record in its after-reset state.
inline PpuPtr make_ppu() {
  Ppu *p = (Ppu *)calloc(1, sizeof(Ppu));
  p->vram_incr = 1;
  p->oam_history_on = 1;
  p->history_line = -1;
  return PpuPtr(p);
}

// A bound output frame of 224 rows wide enough for the largest margins.
struct Frame {
  static constexpr int kWidth = 256 + 2 * PPU_EXTRA_MAX;
  std::vector<u32> pixels = std::vector<u32>((size_t)kWidth * 224, 0xDEADBEEF);
  u32 at(int margin, int x, int line) const {
    return pixels[(size_t)(line - 1) * kWidth + x + margin];
  }
};

inline void bind(Ppu *ppu, Frame &f, u32 flags = PPU_RENDER_PER_LINE) {
  ppu->out_pixels = f.pixels.data();
  ppu->out_pitch = Frame::kWidth * 4;
  ppu->render_flags = flags;
}

// Writes an 8x8 character of `bpp` bits at word address `addr` from 64 colour values.
inline void put_char(Ppu *ppu, u32 addr, int bpp, const u8 colors[64]) {
  for (int r = 0; r < 8; r++) {
    for (int pair = 0; pair < bpp / 2; pair++) {
      u16 w = 0;
      for (int c = 0; c < 8; c++) {
        const int v = colors[r * 8 + c];
        w |= (u16)(((v >> (2 * pair)) & 1) << (7 - c));
        w |= (u16)(((v >> (2 * pair + 1)) & 1) << (15 - c));
      }
      ppu->vram[(addr + r + pair * 8) & 0x7FFF] = w;
    }
  }
}

// A character filled with one colour.
inline void put_solid_char(Ppu *ppu, u32 addr, int bpp, int color) {
  u8 c[64];
  memset(c, color, sizeof(c));
  put_char(ppu, addr, bpp, c);
}

inline u16 bgr(int r, int g, int b) {
  return (u16)(r | g << 5 | b << 10);
}

// Expected output pixel of a BGR555 colour at brightness b.
inline u32 rgb_out(u16 c, int b = 15) {
  const auto &curve = kPpuBrightness[b];
  return (u32)curve[c & 31] << 16 | (u32)curve[(c >> 5) & 31] << 8 | curve[(c >> 10) & 31];
}

// Renders lines 1..224 through the line job without the raster recorder.
inline void render_lines(Ppu *ppu) {
  ppu_runFrameStart(ppu);
  for (int line = 1; line <= 224; line++) ppu_runLine(ppu, line);
}

// Deterministic pseudo-random fill of video memory and registers used by the
// path-agreement and widescreen tests.
struct Lcg {
  u32 s;
  u32 next() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  }
};

inline void fill_random_scene(Ppu *ppu, u32 seed, int mode) {
  Lcg rng{seed};
  for (u16 &w : ppu->vram) w = (u16)rng.next();
  for (int i = 0; i < 256; i++) ppu->cgram[i] = (u16)(rng.next() & 0x7FFF);
  ppu->inidisp = 0x0F;
  ppu->bgmode = (u8)mode;
  for (int l = 0; l < 4; l++) {
    ppu->bgsc[l] = (u8)((0x40 + l * 8) | (rng.next() & 3));
    ppu->bg_hofs[l] = (u16)(rng.next() & 0x3FF);
    ppu->bg_vofs[l] = (u16)(rng.next() & 0x3FF);
  }
  ppu->bg12nba = 0x21;
  ppu->bg34nba = 0x43;
  ppu->tm = 0x1F;
  // Sprites: 24 objects inside the native columns, small and large.
  ppu->obsel = 0x63;  // 16/32, name base 3
  for (int n = 0; n < 128; n++) {
    const bool shown = n < 24;
    ppu->oam[2 * n] =
        (u16)((shown ? (rng.next() % 200) : 0) | (shown ? (rng.next() % 200) : 240) << 8);
    ppu->oam[2 * n + 1] = (u16)rng.next();
  }
  for (int i = 0; i < 32; i++) ppu->oam_high_table[i] = (u8)(rng.next() & 0xAA);
}

// A scene with CGRAM entry i holding colour i (so an output pixel names its
// CGRAM index at full brightness), BG tilemaps and characters placed by hand.
struct Scene {
  PpuPtr holder = make_ppu();
  Ppu *ppu = holder.get();
  Frame frame;
  int margin = 0;

  explicit Scene(int margin_columns = 0, u32 flags = PPU_RENDER_PER_LINE) : margin(margin_columns) {
    bind(ppu, frame, flags);
    PpuSetExtraSpace(ppu, (u16)margin_columns);
    for (int i = 0; i < 256; i++) ppu->cgram[i] = (u16)i;
    ppu->inidisp = 0x0F;
  }
  // Tilemap entry of tile (col, row) of a layer's map.
  void map(int layer, int col, int row, u16 entry) {
    const u8 sc = ppu->bgsc[layer];
    u32 a = ((u32)(sc & 0xFC) << 8) + (row & 31) * 32 + (col & 31);
    if ((sc & 1) && (col & 32)) a += 1024;
    if ((sc & 2) && (row & 32)) a += (sc & 1) ? 2048 : 1024;
    ppu->vram[a & 0x7FFF] = entry;
  }
  u32 chr_base(int layer) const { return ppu_chr_base(ppu, layer); }
  void render() { render_lines(ppu); }
  void line(int y) { ppu_runLine(ppu, y); }
  u32 pixel(int x, int y) const { return frame.at(margin, x, y); }
  // CGRAM index shown at (x, y), valid while no colour math applies.
  int index(int x, int y) const {
    const u32 px = pixel(x, y);
    return (int)(((px >> 16) & 0xFF) >> 3 | ((((px >> 8) & 0xFF) >> 3) << 5));
  }
};
