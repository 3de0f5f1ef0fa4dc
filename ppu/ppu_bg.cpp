// Background layer rasterizers: 2 and 4 bits per pixel, 8x8 and 16x16 tiles,
// mosaic and offset-per-tile, over the widened line.
#include <algorithm>
#include <array>
#include <cstring>

#include "ppu/ppu.h"
#include "ppu/ppu_render.h"
#include "ppu/ws_shadow.h"

namespace {

// Returns false before win is written, so a caller must leave at once and not read it. On true,
// span i of win covers columns edges[i] up to but not including edges[i + 1], and callers skip a
// span whose bit in span_mask is set.
bool bg_begin(const Ppu *ppu, int y, int screen, int layer, PpuWindows *win) {
  const u8 enabled = screen ? ppu->ts : ppu->tm;
  if (!(enabled >> layer & 1) || !(g_snes_ppu_dbg_layer_mask >> layer & 1)) return false;
  const u8 windowed = screen ? ppu->tsw : ppu->tmw;
  if (windowed >> layer & 1)
    PpuWindows_CalcWithExtra(win, ppu, layer, y, ppu->extra_left, ppu->extra_right);
  else
    PpuWindows_Clear(win, ppu, layer, y);
  return true;
}

inline bool inset_active(const Ppu *ppu) {
  return ppu->line_enhancer != nullptr;
}

// One span of an 8x8 layer without mosaic: tile by tile.
void draw_span_8x8(Ppu *ppu, u16 *dst, int layer, int bpp, int x0, int x1, u32 u, u32 v, u16 zhi,
                   u16 zlo, bool resolve, u16 resolve_hscroll, bool inset, int offset) {
  const u16 *vram = ppu_vram(ppu);
  const u8 sc = ppu->bgsc[layer];
  const u32 chr = ppu_chr_base(ppu, layer);
  const u32 words = (u32)bpp * 4;
  const int pal_shift = bpp == 2 ? 2 : 4;
  int x = x0;
  // The first step covers only what is left of the tile that u starts in; after that u sits on a
  // tile boundary. With u = 13 and 20 columns to fill, the steps are 3, 8, 8 and 1 pixels.
  while (x < x1) {
    const u32 addr = ppu_tilemap_addr(sc, u, v, 3);
    u16 entry = vram[addr];
    if (resolve)
      entry = WsShadowResolveTile8x8((u32)layer, x, (i32)v, resolve_hscroll, (u16)addr, entry);
    const int px = (int)(u & 7);
    const int n = std::min(8 - px, x1 - x);
    int r = (int)(v & 7);
    // Only the vertical flip is resolved here. The horizontal flip goes to ppu_row_colors, which
    // returns its bytes in display order, so px needs no mirroring.
    if (entry & 0x8000) r = 7 - r;
    // One byte per pixel, lowest byte leftmost. The shift drops the px pixels left of x: at px = 5
    // it removes 40 bits and three pixels remain. A zero result means nothing opaque is left in
    // this tile row, and the line buffer stays untouched.
    const u64 colors =
        ppu_row_colors(vram, chr + (entry & 0x3FF) * words + (u32)r, bpp, (entry & 0x4000) != 0) >>
        (px * 8);
    if (colors) {
      // Priority word plus palette offset, to which the pixel's colour is added. Palette 3 adds 12
      // at 2 bits per pixel and 48 at 4.
      const u16 base = (u16)(((entry & 0x2000) ? zhi : zlo) + (((entry >> 10) & 7) << pal_shift));
      u16 *d = dst + x + PPU_LINE_ORIGIN;
      if (!inset) {
        ppu_put_colors(d, colors, n, base);
      } else {
        u64 cs = colors;
        for (int i = 0; i < n; i++, cs >>= 8) {
          const int c = (int)(cs & 0xFF);
          // The viewport is tested at the column after the span's offset, while the pixel is
          // stored at the plain screen column.
          if (c && d[i] < base && ppu_viewport_allows(ppu, layer, x + i + offset))
            d[i] = (u16)(base + c);
        }
      }
    }
    x += n;
    u += (u32)n;
  }
}

// Tilemap entry and colour at tilemap pixel (u, v) of an 8x8 layer.
struct Sample {
  int color;
  u16 entry;
};
Sample sample_8x8(const Ppu *ppu, int layer, int bpp, u32 u, u32 v, bool resolve, int x,
                  u16 hscroll) {
  const u16 *vram = ppu_vram(ppu);
  const u32 addr = ppu_tilemap_addr(ppu->bgsc[layer], u, v, 3);
  u16 entry = vram[addr];
  if (resolve) entry = WsShadowResolveTile8x8((u32)layer, x, (i32)v, hscroll, (u16)addr, entry);
  int c = (int)(u & 7), r = (int)(v & 7);
  // Both flips mirror the position inside the tile, so column 2 reads column 5. The entry is
  // returned along with the colour because the caller still needs its priority and palette bits.
  if (entry & 0x4000) c = 7 - c;
  if (entry & 0x8000) r = 7 - r;
  return {ppu_char_pixel(vram, ppu_chr_base(ppu, layer), entry & 0x3FF, r, c, bpp), entry};
}

// Length of the first mosaic block of a span starting at x0 (at least 1).
inline int first_block_len(const Ppu *ppu, int x0, int s) {
  // mosaic_table has 256 entries, so a start in the margins is clamped before the lookup. With s =
  // 4 and a table value of 4 for x0 = 6, two columns of the block remain. At x0 = 300 and a table
  // value of 252 the sum is -44; the minimum of 1 keeps the loop in draw_mosaic moving forward.
  const int k = std::clamp(x0, 0, 255);
  return std::max(1, s + ppu->mosaic_table[k] - x0);
}

void draw_mosaic(Ppu *ppu, u16 *dst, int y, int screen, int layer, int bpp, u16 zhi, u16 zlo,
                 bool may_resolve) {
  PpuWindows win;
  if (!bg_begin(ppu, y, screen, layer, &win)) return;
  // The high nibble 0-15 gives blocks of 1 to 16 pixels; 0x30 means 4.
  const int s = (ppu->mosaic >> 4) + 1;
  const u32 hofs = ppu->bg_hofs[layer];
  const u32 v = (u32)ppu_mosaic_line(ppu, layer, y) + ppu->bg_vofs[layer];
  const bool resolve = may_resolve && layer <= 2 &&
                       (WsShadowHasTileProvider((u32)layer) || WsShadowLayerActive((u32)layer));
  const bool inset = bpp == 4 && inset_active(ppu);
  const int pal_shift = bpp == 2 ? 2 : 4;
  for (int i = 0; i < win.span_count; i++) {
    if (win.span_mask >> i & 1) continue;
    const int x1 = win.edges[i + 1];
    int x = win.edges[i];
    int len = first_block_len(ppu, x, s);
    while (x < x1) {
      const int end = std::min(x + len, x1);
      const int sx = ppu_mosaic_column(ppu, x);
      // One sample stands for the whole block, so a transparent sample leaves all of the block's
      // columns as they were.
      const Sample smp = sample_8x8(ppu, layer, bpp, hofs + (u32)sx, v, resolve, sx, (u16)hofs);
      if (smp.color) {
        const u16 z = (smp.entry & 0x2000) ? zhi : zlo;
        const u16 word = (u16)(z + (((smp.entry >> 10) & 7) << pal_shift) + smp.color);
        u16 *d = dst + PPU_LINE_ORIGIN;
        for (int c = x; c < end; c++) {
          // The test uses the priority word without palette or colour, so a pixel already at this
          // level or above stays, whatever its colour index.
          if (d[c] >= z) continue;
          if (inset && !ppu_viewport_allows(ppu, layer, c)) continue;
          d[c] = word;
        }
      }
      x = end;
      // Only the first block of a span can be cut short by the span's start; later ones have the
      // full size.
      len = s;
    }
  }
}

void draw_8x8(Ppu *ppu, u16 *dst, int y, int screen, int layer, int bpp, u16 zhi, u16 zlo) {
  PpuWindows win;
  if (!bg_begin(ppu, y, screen, layer, &win)) return;
  // One horizontal shift per window span. The margin policies below receive both the spans and
  // these shifts, so they have to run before the span loop reads them.
  i16 offsets[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  const u16 *own = screen ? ppu->sub_line : ppu->main_line;
  if (bpp == 2) {
    // The split is tried only for layer 2 drawn into the screen's own line buffer. If any of these
    // conditions fails, or the split returns false, the margin gap is applied instead.
    if (!(layer == 2 && dst == own && ppu_policy_hud_split(ppu, y, &win, offsets)))
      PpuApplyMarginGap(ppu, layer, &win, offsets);
  } else {
    if (!ppu_policy_anchor_band(ppu, layer, y, &win, offsets))
      PpuApplyMarginGap(ppu, layer, &win, offsets);
  }
  const u32 hofs = ppu->bg_hofs[layer];
  const u32 v = (u32)y + ppu->bg_vofs[layer];
  bool resolve = false;
  if (layer <= 2) {
    resolve = WsShadowHasTileProvider((u32)layer);
    if (bpp == 4) resolve = resolve || WsShadowLayerActive((u32)layer);
  }
  const bool inset = bpp == 4 && inset_active(ppu);
  for (int i = 0; i < win.span_count; i++) {
    if (win.span_mask >> i & 1) continue;
    const int x0 = win.edges[i];
    // Margin columns are negative and wrap as unsigned, which keeps the position inside the tile
    // right: x0 = -3 with no scroll gives u & 7 = 5.
    const u32 u = hofs + (u32)(x0 + offsets[i]);
    // The tile resolver is given the unshifted screen column, so at 2 bits per pixel the span's
    // shift is folded into the scroll value, and column plus scroll still equals u.
    const u16 rh = (u16)(bpp == 2 ? hofs + (u32)offsets[i] : hofs);
    draw_span_8x8(ppu, dst, layer, bpp, x0, win.edges[i + 1], u, v, zhi, zlo, resolve, rh, inset,
                  offsets[i]);
  }
}

}  // namespace

void PpuDrawBackground_2bpp(Ppu *ppu, u16 *dst, int y, int screen, int layer, u16 zhi, u16 zlo) {
  draw_8x8(ppu, dst, y, screen, layer, 2, zhi, zlo);
}

void PpuDrawBackground_4bpp(Ppu *ppu, u16 *dst, int y, int screen, int layer, u16 zhi, u16 zlo) {
  draw_8x8(ppu, dst, y, screen, layer, 4, zhi, zlo);
}

void PpuDrawBackground_2bpp_mosaic(Ppu *ppu, u16 *dst, int y, int screen, int layer, u16 zhi,
                                   u16 zlo) {
  // The final false switches tile resolving off: entries come straight from the tilemap in video
  // memory.
  draw_mosaic(ppu, dst, y, screen, layer, 2, zhi, zlo, false);
}

void PpuDrawBackground_4bpp_mosaic(Ppu *ppu, u16 *dst, int y, int screen, int layer, u16 zhi,
                                   u16 zlo) {
  draw_mosaic(ppu, dst, y, screen, layer, 4, zhi, zlo, true);
}

void PpuDrawBackgroundBig(Ppu *ppu, u16 *dst, int y, int screen, int layer, int bpp, u16 zhi,
                          u16 zlo, bool mosaic) {
  PpuWindows win;
  if (!bg_begin(ppu, y, screen, layer, &win)) return;
  const u16 *vram = ppu_vram(ppu);
  const u8 sc = ppu->bgsc[layer];
  const u32 chr = ppu_chr_base(ppu, layer);
  const u32 words = (u32)bpp * 4;
  const int pal_shift = bpp == 2 ? 2 : 4;
  const u32 hofs = ppu->bg_hofs[layer];
  const int line = mosaic ? ppu_mosaic_line(ppu, layer, y) : y;
  const u32 v = (u32)line + ppu->bg_vofs[layer];
  const bool shadow = layer < 2 && WsShadowLayerActive((u32)layer);
  for (int i = 0; i < win.span_count; i++) {
    if (win.span_mask >> i & 1) continue;
    const int x1 = win.edges[i + 1];
    int x = win.edges[i];
    while (x < x1) {
      const int sx = mosaic ? ppu->mosaic_table[std::clamp(x, 0, 255)] : x;
      const u32 t = (u32)sx + hofs;
      const u32 addr = ppu_tilemap_addr(sc, t, v, 4);
      u16 entry = vram[addr];
      int col = (int)(t & 15), row = (int)(v & 15);
      // Inside columns 0-255 the tilemap entry is used as it is. In the margins the entry comes
      // from the shadow, and the position inside the tile follows world coordinates; a negative
      // world coordinate keeps the scroll-based value.
      if (shadow && (x < 0 || x > 255)) {
        entry = WsShadowTile((u32)layer, x, (i32)v, (u16)hofs, (u16)addr, entry);
        const int wx = x + WsShadowWorldX((u32)layer);
        if (wx >= 0) col = wx & 15;
        const int wy = WsShadowPresentWorldY((u32)layer) +
                       (int)((v - (u32)WsShadowScrollY((u32)layer)) & 1023);
        if (wy >= 0) row = wy & 15;
      }
      const bool hflip = (entry & 0x4000) != 0;
      const int fcol = hflip ? 15 - col : col;
      const int frow = (entry & 0x8000) ? 15 - row : row;
      // A 16x16 tile is built from four characters: the right half adds 1, the lower half 16, and
      // the number wraps at 1024. Character 0x3FF at column 9, row 3, unflipped, therefore reads
      // character 0. Flipping first picks the opposite half; hflip then mirrors the pixels within
      // it.
      const u32 num = ((entry & 0x3FF) + (u32)(fcol >> 3) + (u32)(frow >> 3) * 16) & 0x3FF;
      const u64 colors = ppu_row_colors(vram, chr + num * words + (u32)(frow & 7), bpp, hflip);
      const u16 base = (u16)(((entry & 0x2000) ? zhi : zlo) + (((entry >> 10) & 7) << pal_shift));
      // The rest of this 8-pixel half of the tile shares entry and character row;
      // with mosaic every column samples on its own.
      const int px = col & 7;
      // With an active shadow the source can change from one column to the next, as at 255 to 256,
      // so columns are fetched singly there too.
      const int n = mosaic || shadow ? 1 : std::min(8 - px, x1 - x);
      // Bytes are display positions.
      ppu_put_colors(dst + x + PPU_LINE_ORIGIN, colors >> (px * 8), n, base);
      x += n;
    }
  }
}

void PpuDrawBackground_4bpp_opt(Ppu *ppu, int y, int screen, int layer, u16 zhi, u16 zlo) {
  // Layer capture: the decoded columns 0..255 of the main screen; a layer
  // that is not drawn leaves its rows empty.
  u8 *cap_pixels = nullptr, *cap_bg1 = nullptr;
  if (ppu->mode2_capture != 0 && screen == 0 && y >= 1 && y <= 224) {
    if (ppu->mode2_capture == layer + 1) cap_pixels = ppu->mode2_capture_pixels + (y - 1) * 256;
    if (layer == 0) cap_bg1 = ppu->mode2_capture_bg1 + (y - 1) * 256;
    if (cap_pixels) memset(cap_pixels, 0, 256);
    if (cap_bg1) memset(cap_bg1, 0, 256);
  }
  PpuWindows win;
  if (!bg_begin(ppu, y, screen, layer, &win)) return;
  i16 offsets[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  ppu_policy_anchor_band(ppu, layer, y, &win, offsets);
  u16 *dst = screen ? ppu->sub_line : ppu->main_line;
  const bool big = (ppu->bgmode >> (4 + layer)) & 1;
  // Positions wrap at 64 tiles: 512 pixels for 8x8 tiles, 1024 for 16x16.
  const u32 mask = big ? 1023 : 511;
  const int tile = big ? 16 : 8;
  const int fine = ppu->bg_hofs[layer] & 7;
  const bool inset = inset_active(ppu);
  // Offset-per-tile layers take no mosaic (the reference profiles disagree
  // on how the console combines the two).
  for (int i = 0; i < win.span_count; i++) {
    if (win.span_mask >> i & 1) continue;
    const int x1 = win.edges[i + 1];
    int x = win.edges[i];
    while (x < x1) {
      const int s = x + offsets[i];
      u32 hs, vs;
      // The scroll pair is looked up per 8-pixel column, counted with the layer's fine scroll: s =
      // 10 and fine = 3 give column 1. The run below stops at the next 8-pixel boundary of tx, so
      // one pair serves all of it.
      ppu_opt_scroll(ppu, layer, (s + fine) >> 3, &hs, &vs);
      const u32 tx = ((u32)s + hs) & mask;
      const u32 ty = ((u32)y + vs) & mask;
      const int n = std::min(8 - (int)(tx & 7), x1 - x);
      for (int k = 0; k < n; k++) {
        const PpuTilePixel px = ppu_fetch_tile_pixel(ppu, layer, 4, tx + (u32)k, ty, tile, tile);
        const int col = x + k;
        if (col >= 0 && col <= 255) {
          // Stored ahead of the priority and viewport tests, so the capture keeps pixels that
          // other layers cover. Colour 5 of palette 2 is stored as 37. The second buffer takes the
          // palette bits alone, for transparent pixels as well.
          if (cap_pixels && px.color) cap_pixels[col] = (u8)(px.color | px.palette * 16);
          if (cap_bg1) cap_bg1[col] = (u8)(px.palette * 16);
        }
        if (!px.color) continue;
        const u16 z = px.priority ? zhi : zlo;
        u16 &d = dst[x + k + PPU_LINE_ORIGIN];
        if (d >= z) continue;
        if (inset && !ppu_viewport_allows(ppu, layer, s + k)) continue;
        d = (u16)(z + px.palette * 16 + px.color);
      }
      x += n;
    }
  }
}
