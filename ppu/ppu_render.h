// Line renderer internals shared by the renderer files: span lists, layer
// rasterizers, margin policies, sprites, per-mode dispatch, the line job and
// the per-pixel path.
#pragma once

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/types.h"
#include "ppu/ppu.h"

// Span list of one layer on one line (built on the caller's stack).
struct PpuWindows {
  i16 edges[8];
  u8 span_count;
  u8 span_mask;  // bit i set: span i is masked (colour window: inside)
};

constexpr int PPU_WINDOW_OBJ = 4;
constexpr int PPU_WINDOW_COLOR = 5;

// Windows.
bool ppu_layer_may_use_margins(const Ppu *ppu, int layer, int line);
void PpuWindows_Clear(PpuWindows *win, const Ppu *ppu, int layer, int line);
void PpuWindows_CalcWithExtra(PpuWindows *win, const Ppu *ppu, int layer, int line, int left,
                              int right);
PpuWindows *PpuWindowsSplit(PpuWindows *win, i16 *offsets, int x);

// Background rasterizers; dst is a line buffer of PPU_LINE_WIDTH entries.
void PpuDrawBackground_2bpp(Ppu *ppu, u16 *dst, int y, int screen, int layer, u16 zhi, u16 zlo);
void PpuDrawBackground_4bpp(Ppu *ppu, u16 *dst, int y, int screen, int layer, u16 zhi, u16 zlo);
void PpuDrawBackground_2bpp_mosaic(Ppu *ppu, u16 *dst, int y, int screen, int layer, u16 zhi,
                                   u16 zlo);
void PpuDrawBackground_4bpp_mosaic(Ppu *ppu, u16 *dst, int y, int screen, int layer, u16 zhi,
                                   u16 zlo);
void PpuDrawBackgroundBig(Ppu *ppu, u16 *dst, int y, int screen, int layer, int bpp, u16 zhi,
                          u16 zlo, bool mosaic);
void PpuDrawBackground_4bpp_opt(Ppu *ppu, int y, int screen, int layer, u16 zhi, u16 zlo);

// Margin policies.
void PpuDrawBackground_2bpp_policy(Ppu *ppu, u16 *dst, int y, int screen, int layer, u16 zhi,
                                   u16 zlo, bool mosaic);
void PpuDrawBackground_4bpp_policy(Ppu *ppu, u16 *dst, int y, int screen, int layer, u16 zhi,
                                   u16 zlo, bool mosaic);
void PpuMergePaddedBackground(const Ppu *ppu, u16 *dst, const u16 *scratch, bool repeat,
                              bool in_repeat_band);
void PpuMergeStretchedBackground(const Ppu *ppu, u16 *dst, const u16 *scratch);
void PpuMergeWorldMirroredBackground(const Ppu *ppu, u16 *dst, const u16 *scratch, int world_x0,
                                     int world_x1, int hofs);
void PpuMergeElasticBackground(const Ppu *ppu, u16 *dst, const u16 *scratch,
                               const PpuElasticSegment *segments, int count);
void PpuApplyMarginGap(const Ppu *ppu, int layer, PpuWindows *win, i16 *offsets);
// HUD split (BG3, 2bpp) and anchor band (4bpp) span replacement; true when applied.
bool ppu_policy_hud_split(const Ppu *ppu, int y, PpuWindows *win, i16 *offsets);
bool ppu_policy_anchor_band(const Ppu *ppu, int layer, int y, PpuWindows *win, i16 *offsets);
// Viewport inset test for a written column (only while a line enhancer is installed).
bool ppu_viewport_allows(const Ppu *ppu, int layer, int x);
bool ppu_band_holds(u8 start, u8 end, int y);
void ppu_fill_backdrop(const Ppu *ppu, u16 *line);

// Sprites.
// Sprite widths by OBSEL bits 5-7 (small, large), and heights: the two
// undocumented pairs are tall, 16x32 with 32x64 (6) and 16x32 with 32x32 (7).
extern const u8 spriteSizes[8][2];
extern const u8 spriteHeights[8][2];
bool ppu_ws_edge_clip_on();
// Scans OAM for line y, draws the sprites into obj_line; returns slivers fetched.
int ppu_build_sprite_line(Ppu *ppu, int y, u32 rotation_base);
void PpuDrawSprites(Ppu *ppu, int y, int screen, bool copy);
int ppu_sprite_x(const Ppu *ppu, int n);

// Per-mode dispatch.
void PpuDrawBackgrounds(Ppu *ppu, int y, int screen);
void PpuWriteOverlayRenderLine(Ppu *ppu, int slot, int y);
void PpuCaptureBackground_4bpp(Ppu *ppu, int y, int screen, int layer);
void ppu_draw_bg_8bpp(Ppu *ppu, u16 *dst, int y, int screen);
// Mode-7 layer 0 (BG1) or 1 (EXTBG's BG2).
void ppu_draw_mode7_line(Ppu *ppu, u16 *dst, int y, int screen, int layer);

// Line job.
void PpuRunLineJob(Ppu *ppu, int line, bool draw, bool track);
void ppu_runLine(Ppu *ppu, int line);
void ppu_runLineState(Ppu *ppu, int line);
void ppu_drawCapturedLine(Ppu *ppu, int line, bool draw);
void ppu_rebuild_color_tables(Ppu *ppu);
void ppu_rebuild_mosaic_table(Ppu *ppu);
// Frame-start work of the line job for drivers that never pass line 0: mosaic
// table, mosaic start line, STAT77 flags. Leaves `field` to the beam.
void ppu_runFrameStart(Ppu *ppu);
// Draws one frame's lines 1-224 into the output frame bound by PpuBeginDrawing
// (margins from PpuSetExtraSpace): the recorded field's start state, then for
// each line the writes recorded before it and the line job, the frame-start
// work once after the vertical-blank writes, and the live registers restored.
// The beam frame driver's draw calls it once per frame.
void ppu_drawFrame(Ppu *ppu);

// Per-pixel path.
void ppu_draw_whole_line_legacy(Ppu *ppu, int line);
int ppu_resolve_pixel(Ppu *ppu, int x, int line, int screen, int *r, int *g, int *b);
bool ppu_window_contains(const Ppu *ppu, int layer, int x);
u16 ppu_read_offset(const Ppu *ppu, int column, int row);

// Video memory helpers shared by both paths.
inline const u16 *ppu_vram(const Ppu *ppu) {
  return ppu->vram_view ? ppu->vram_view : ppu->vram;
}

// Word address of the tilemap entry at tilemap pixel (t, v); shift 3 or 4 for 8- or 16-pixel tiles.
inline u32 ppu_tilemap_addr(u8 sc, u32 t, u32 v, int shift) {
  u32 a = ((u32)(sc & 0xFC) << 8) + ((v >> shift) & 31) * 32 + ((t >> shift) & 31);
  const u32 page = 32u << shift;
  if ((sc & 1) && (t & page)) a += 1024;
  if ((sc & 2) && (v & page)) a += (sc & 1) ? 2048 : 1024;
  return a & 0x7FFF;
}

// Byte of one bit plane -> eight pixel bytes with that plane's bit in bit 0
// (leftmost pixel in the low byte; `flipped` mirrors the row).
struct PpuSpreadTables {
  u64 normal[256];
  u64 flipped[256];
  constexpr PpuSpreadTables() : normal(), flipped() {
    for (int b = 0; b < 256; b++) {
      u64 n = 0, f = 0;
      for (int p = 0; p < 8; p++) {
        n |= (u64)((b >> (7 - p)) & 1) << (p * 8);
        f |= (u64)((b >> p) & 1) << (p * 8);
      }
      normal[b] = n;
      flipped[b] = f;
    }
  }
};
inline constexpr PpuSpreadTables kPpuSpread;

// The eight colours of one character row at word `addr` (bpp 2, 4 or 8), one
// byte per pixel in screen order (pixel 0 in the low byte).
inline u64 ppu_row_colors(const u16 *vram, u32 addr, int bpp, bool hflip) {
  const u64 *t = hflip ? kPpuSpread.flipped : kPpuSpread.normal;
  const u16 w0 = vram[addr & 0x7FFF];
  u64 row = t[w0 & 0xFF] | t[w0 >> 8] << 1;
  if (bpp == 2) return row;
  const u16 w1 = vram[(addr + 8) & 0x7FFF];
  row |= t[w1 & 0xFF] << 2 | t[w1 >> 8] << 3;
  if (bpp == 4) return row;
  const u16 w2 = vram[(addr + 16) & 0x7FFF], w3 = vram[(addr + 24) & 0x7FFF];
  return row | t[w2 & 0xFF] << 4 | t[w2 >> 8] << 5 | t[w3 & 0xFF] << 6 | t[w3 >> 8] << 7;
}

// Writes base + colour into each of the first n entries of d whose colour
// (byte i of `colors`) is not 0 and whose entry lies below base.
inline void ppu_put_colors(u16 *d, u64 colors, int n, u16 base) {
  if (n == 8) {
    // A whole character row: the eight columns at once.
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i c = _mm_unpacklo_epi8(_mm_cvtsi64_si128((long long)colors), zero);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d));
    const __m128i bias = _mm_set1_epi16((short)0x8000);
    const __m128i below =
        _mm_cmplt_epi16(_mm_xor_si128(v, bias), _mm_xor_si128(_mm_set1_epi16((short)base), bias));
    const __m128i take = _mm_andnot_si128(_mm_cmpeq_epi16(c, zero), below);
    const __m128i word = _mm_add_epi16(c, _mm_set1_epi16((short)base));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d),
                     _mm_or_si128(_mm_and_si128(take, word), _mm_andnot_si128(take, v)));
#else
    u8 c[8];
    memcpy(c, &colors, 8);
    for (int i = 0; i < 8; i++) {
      const u16 v = d[i];
      d[i] = (c[i] != 0 && v < base) ? (u16)(base + c[i]) : v;
    }
#endif
    return;
  }
  for (int i = 0; i < n; i++, colors >>= 8) {
    const int c = (int)(colors & 0xFF);
    if (c && d[i] < base) d[i] = (u16)(base + c);
  }
}

// Colour of pixel (c, r) of 8x8 character `num` (flips already applied).
inline int ppu_char_pixel(const u16 *vram, u32 chr_base, u32 num, int r, int c, int bpp) {
  const u32 addr = chr_base + num * (u32)(bpp * 4) + (u32)r;
  const int bit = 7 - c;
  int color = 0;
  for (int pair = 0; pair < bpp / 2; pair++) {
    const u16 w = vram[(addr + pair * 8) & 0x7FFF];
    color |= ((w >> bit) & 1) << (pair * 2);
    color |= ((w >> (bit + 8)) & 1) << (pair * 2 + 1);
  }
  return color;
}

inline u32 ppu_chr_base(const Ppu *ppu, int layer) {
  const u8 nba = layer < 2 ? ppu->bg12nba : ppu->bg34nba;
  return (u32)((nba >> ((layer & 1) * 4)) & 0xF) << 12;
}

// One tile fetch of a layer at tilemap pixel (t, v): colour (0 transparent),
// palette and priority bit of the entry. bpp 2, 4 or 8; tile_w/tile_h 8 or 16.
struct PpuTilePixel {
  int color;
  int palette;
  int priority;
};
inline PpuTilePixel ppu_fetch_tile_pixel(const Ppu *ppu, int layer, int bpp, u32 t, u32 v,
                                         int tile_w, int tile_h) {
  const u16 *vram = ppu_vram(ppu);
  const int shift_w = tile_w == 16 ? 4 : 3;
  const int shift_h = tile_h == 16 ? 4 : 3;
  // The tilemap walk uses the larger tile size for both axes' page selection.
  u32 a =
      ((u32)(ppu->bgsc[layer] & 0xFC) << 8) + ((v >> shift_h) & 31) * 32 + ((t >> shift_w) & 31);
  const u8 sc = ppu->bgsc[layer];
  if ((sc & 1) && (t & (32u << shift_w))) a += 1024;
  if ((sc & 2) && (v & (32u << shift_h))) a += (sc & 1) ? 2048 : 1024;
  const u16 entry = vram[a & 0x7FFF];
  int col = (int)(t & (u32)(tile_w - 1));
  int row = (int)(v & (u32)(tile_h - 1));
  if (entry & 0x4000) col = tile_w - 1 - col;
  if (entry & 0x8000) row = tile_h - 1 - row;
  const u32 num = ((entry & 0x3FF) + (u32)(col >> 3) + (u32)(row >> 3) * 16) & 0x3FF;
  PpuTilePixel px;
  px.color = ppu_char_pixel(vram, ppu_chr_base(ppu, layer), num, row & 7, col & 7, bpp);
  px.palette = (entry >> 10) & 7;
  px.priority = (entry >> 13) & 1;
  return px;
}

// Offset-per-tile (modes 2, 4 and 6): the scroll of BG1 or BG2 for screen
// tile column `tile`, counted with the layer's own fine scroll (column 0 holds
// screen column 0 and keeps the layer's registers). Column n >= 1 takes its
// offsets from BG3's tilemap, column n - 1 after BG3's horizontal scroll, in
// the row of BG3's vertical scroll (horizontal offsets) and the row below it
// (vertical offsets); mode 4 has one row, bit 15 choosing which scroll an
// entry replaces. An entry applies to BG1 with bit 13 and to BG2 with bit 14;
// a horizontal offset keeps the layer's fine scroll.
inline void ppu_opt_scroll(const Ppu *ppu, int layer, int tile, u32 *hofs, u32 *vofs) {
  *hofs = ppu->bg_hofs[layer];
  *vofs = ppu->bg_vofs[layer];
  if (tile <= 0) return;
  const u16 *vram = ppu_vram(ppu);
  const u8 sc = ppu->bgsc[2];
  const int shift = (ppu->bgmode & 0x40) ? 4 : 3;
  const u32 col = ppu->bg_hofs[2] + (u32)(tile - 1) * 8;
  const u32 row = ppu->bg_vofs[2];
  const u16 apply = (u16)(0x2000 << layer);
  const u16 h = vram[ppu_tilemap_addr(sc, col, row, shift)];
  if ((ppu->bgmode & 7) == 4) {
    if (!(h & apply)) return;
    if (h & 0x8000)
      *vofs = h & 0x3FF;
    else
      *hofs = (h & 0x3F8u) | (*hofs & 7);
    return;
  }
  const u16 v = vram[ppu_tilemap_addr(sc, col, row + 8, shift)];
  if (h & apply) *hofs = (h & 0x3F8u) | (*hofs & 7);
  if (v & apply) *vofs = v & 0x3FF;
}

// The column a mosaic block at native column x samples: the block's first
// column, whatever part of the block a window leaves drawn. Margin columns
// sample themselves (their blocks start where the span starts).
inline int ppu_mosaic_column(const Ppu *ppu, int x) {
  return x >= 0 && x <= 255 ? ppu->mosaic_table[x] : x;
}

// Mosaic size of BG layer n less one, 0 when its mosaic is off.
inline int ppu_layer_mosaic_size(const Ppu *ppu, int n) {
  return ((ppu->mosaic >> n) & 1) ? ppu->mosaic >> 4 : 0;
}

// The line whose pixels BG layer n repeats on line y under vertical mosaic:
// the line job keeps it (blocks counted from line 1 of the frame); before the
// first frame start, blocks from line 0.
inline int ppu_mosaic_line(const Ppu *ppu, int n, int y) {
  if (ppu->mosaic_countdown[n] == 0) return y - y % ((ppu->mosaic >> 4) + 1);
  return ppu->mosaic_line[n];
}

// Overlay capture slot `slot` (0-3 BG layers, 4 sprites) is active on line y.
bool ppu_overlay_slot_active(const Ppu *ppu, int slot, int y);
