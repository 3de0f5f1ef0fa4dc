// Layer dispatch per background mode, the 8-bit background of mode 3, the
// mode-7 line, overlay capture and the mode-1/2 layer capture.
#include <algorithm>
#include <array>
#include <cstring>

#include "ppu/ppu.h"
#include "ppu/ppu_render.h"

namespace {

// Draws the background layers of one line into the main or sub line buffer, with routines and
// levels chosen by background mode. An entry holds a level in its top four bits, a layer code in
// the next four and a colour in the low byte, so a plain numeric comparison decides what is in
// front. A layer with an active overlay slot is drawn into a line of its own first, then merged
// and, for the main screen, written out as a picture. The buffers must already hold the backdrop
// when drawing starts.
constexpr u16 kMode0Hi[4] = {0xC000, 0xB100, 0x3200, 0x3100};
constexpr u16 kMode0Lo[4] = {0x8000, 0x7100, 0x1200, 0x1100};
// Modes 2 and 3 interleave the two layers with the sprites: OBJ 3, BG1 high,
// OBJ 2, BG2 high, OBJ 1, BG1 low, OBJ 0, BG2 low (sprite levels 14, 10, 6, 2).
constexpr u16 kMode23Hi[2] = {0xC000, 0x8100};
constexpr u16 kMode23Lo[2] = {0x4000, 0x1100};

inline bool screen_enables(const Ppu *ppu, int screen, int bit) {
  const u8 enabled = screen ? ppu->ts : ppu->tm;
  return (enabled >> bit & 1) && (g_snes_ppu_dbg_layer_mask >> bit & 1);
}

// A size field of 0 means blocks of one pixel, so such a layer takes the plain path even with its
// enable bit set.
inline bool layer_mosaic(const Ppu *ppu, int layer) {
  return (ppu->mosaic >> layer & 1) && (ppu->mosaic >> 4) != 0;
}

void spans_for(const Ppu *ppu, PpuWindows *win, int y, int screen, int layer) {
  const u8 windowed = screen ? ppu->tsw : ppu->tmw;
  if (windowed >> layer & 1)
    PpuWindows_CalcWithExtra(win, ppu, layer, y, ppu->extra_left, ppu->extra_right);
  else
    PpuWindows_Clear(win, ppu, layer, y);
}

inline int sext13(int v) {
  return (v & 0x1000) ? (v | ~0x1FFF) : (v & 0x1FFF);
}
// Takes the difference of two 13-bit signed values, whose sign is bit 13, and keeps ten bits plus
// that sign: 1500 becomes 476 and -1500 becomes -476.
inline int clip10(int d) {
  return (d & 0x2000) ? (d | ~0x3FF) : (d & 0x3FF);
}

// Draws one layer either straight into dst or through its overlay slot.
template <typename Draw>
void draw_layer(Ppu *ppu, u16 *dst, int y, int screen, int layer, Draw draw) {
  if (!ppu_overlay_slot_active(ppu, layer, y)) {
    draw(dst);
    return;
  }
  u16 *ov = ppu->overlay_lines[layer];
  // Zero is below any drawn entry, so columns the layer leaves untouched lose the merge below and
  // come out transparent in the overlay picture.
  memset(ov, 0, sizeof(ppu->overlay_lines[layer]));
  draw(ov);
  if (screen == 0 && y != 0) PpuWriteOverlayRenderLine(ppu, layer, y);
  const PpuOverlayCapture &cap = ppu->overlay_capture[layer];
  const int m = std::min<int>(ppu->extra_space, PPU_EXTRA_MAX);
  // Both ends are rounded outward to multiples of four. Without margins this is 272 to 528, the
  // 256 screen columns.
  const int from = (PPU_LINE_ORIGIN - m) & ~3, to = (m + 531) & ~3;
  for (int i = from; i < to; i++) {
    const int x = i - PPU_LINE_ORIGIN;
    // An exclusive capture keeps its columns out of the composed line, so the layer shows there
    // only in the overlay picture.
    if (cap.exclusive && x >= cap.x0 && x < cap.x1) continue;
    if (ov[i] > dst[i]) dst[i] = ov[i];
  }
}

}  // namespace

bool ppu_overlay_slot_active(const Ppu *ppu, int slot, int y) {
  if (!ppu->overlay_pixels[slot] || ppu->overlay_pitch[slot] == 0) return false;
  const PpuOverlayCapture &c = ppu->overlay_capture[slot];
  return c.x0 < c.x1 && c.y0 < c.y1 && y - 1 >= c.y0 && y - 1 < c.y1;
}

namespace {

// One span of the 8bpp layer without mosaic, a character row at a time:
// every 8-aligned group of tilemap columns shares one character row.
void draw_span_8bpp(Ppu *ppu, u16 *dst, u8 *pal, int x, int x1, u32 v, int tile) {
  const u16 *vram = ppu_vram(ppu);
  const u8 sc = ppu->bgsc[0];
  const u32 chr = ppu_chr_base(ppu, 0);
  const int shift = tile == 16 ? 4 : 3;
  const u32 hofs = ppu->bg_hofs[0];
  while (x < x1) {
    const u32 t = (u32)x + hofs;
    u32 a = ((u32)(sc & 0xFC) << 8) + ((v >> shift) & 31) * 32 + ((t >> shift) & 31);
    if ((sc & 1) && (t & (32u << shift))) a += 1024;
    // Screens are 1024 words each. The lower one follows the upper one directly, or comes after
    // two screens when the map is also two screens wide.
    if ((sc & 2) && (v & (32u << shift))) a += (sc & 1) ? 2048 : 1024;
    const u16 entry = vram[a & 0x7FFF];
    int col = (int)(t & (u32)(tile - 1));
    int row = (int)(v & (u32)(tile - 1));
    const bool hflip = (entry & 0x4000) != 0;
    if (hflip) col = tile - 1 - col;
    if (entry & 0x8000) row = tile - 1 - row;
    // A 16-pixel tile is built from four 8-pixel characters: the right half is number + 1, the
    // lower half number + 16. Flipping was applied to col and row first, so it swaps the halves
    // too.
    const u32 num = ((entry & 0x3FF) + (u32)(col >> 3) + (u32)(row >> 3) * 16) & 0x3FF;
    // A span may start inside a character, also left of the screen. With x = -3 and no scroll, t
    // wraps to a value ending in binary 101, so px is 5 and the first group has three pixels.
    const int px = (int)(t & 7);
    const int n = std::min(8 - px, x1 - x);
    const u64 colours = ppu_row_colors(vram, chr + num * 32 + (u32)(row & 7), 8, hflip) >> (px * 8);
    if (!colours) {
      x += n;
      continue;
    }
    const u16 level = (entry & 0x2000) ? kMode23Hi[0] : kMode23Lo[0];
    u16 *d = dst + x + PPU_LINE_ORIGIN;
    if (!pal) {
      ppu_put_colors(d, colours, n, level);
      x += n;
      continue;
    }
    for (int k = 0; k < n; k++) {
      const int c = (int)((colours >> (k * 8)) & 0xFF);
      // The test keeps whatever is already in front, such as a sprite drawn earlier at level 14
      // against a tile at level 12.
      if (c && d[k] < level) {
        d[k] = (u16)(level + c);
        // Stored only where this layer wins the pixel, because the line output later reads it from
        // the same column to build the direct colour.
        if (pal) pal[x + k + PPU_LINE_ORIGIN] = (u8)((entry >> 10) & 7);
      }
    }
    x += n;
  }
}

}  // namespace

void ppu_draw_bg_8bpp(Ppu *ppu, u16 *dst, int y, int screen) {
  if (!screen_enables(ppu, screen, 0)) return;
  PpuWindows win;
  spans_for(ppu, &win, y, screen, 0);
  const int tile = (ppu->bgmode & 0x10) ? 16 : 8;
  const bool mosaic = layer_mosaic(ppu, 0);
  const int s = (ppu->mosaic >> 4) + 1;
  const u32 v = (u32)(mosaic ? ppu_mosaic_line(ppu, 0, y) : y) + ppu->bg_vofs[0];
  // Direct colour reads the tile's palette bits too.
  u8 *pal =
      (ppu->cgwsel & PPU_CGWSEL_DIRECT_COLOR) ? ppu->bg1_palette_line[screen ? 1 : 0] : nullptr;
  for (int i = 0; i < win.span_count; i++) {
    if (win.span_mask >> i & 1) continue;
    const int x1 = win.edges[i + 1];
    int x = win.edges[i];
    if (!mosaic) {
      draw_span_8bpp(ppu, dst, pal, x, x1, v, tile);
      continue;
    }
    // Without mosaic every column is its own block.
    int len = mosaic ? std::max(1, s + ppu->mosaic_table[std::clamp(x, 0, 255)] - x) : 1;
    // The first block of a span can be a partial one. With s = 4 and x = 6 the table gives 4, so
    // len is 4 + 4 - 6 = 2 and the next block begins at column 8 with the full size.
    while (x < x1) {
      const int end = std::min(x + len, x1);
      const PpuTilePixel px = ppu_fetch_tile_pixel(
          ppu, 0, 8, (u32)ppu_mosaic_column(ppu, x) + ppu->bg_hofs[0], v, tile, tile);
      if (px.color) {
        const u16 level = px.priority ? kMode23Hi[0] : kMode23Lo[0];
        for (int k = x; k < end; k++) {
          u16 &d = dst[k + PPU_LINE_ORIGIN];
          if (d < level) {
            d = (u16)(level + px.color);
            if (pal) pal[k + PPU_LINE_ORIGIN] = (u8)px.palette;
          }
        }
      }
      x = end;
      len = mosaic ? s : 1;
    }
  }
}

namespace {

// Mode-7 pixel at plane point (X, Y) in 1/256 texels: 0 transparent.
template <bool kOutsideCheck, bool kOutsideTile0>
inline int mode7_texel(const u16 *vram, int X, int Y) {
  int tile;
  // The plane is 1024 texels wide and high, 0x40000 in these units. Combining both coordinates and
  // comparing unsigned also catches negative ones.
  if (kOutsideCheck && (u32)(X | Y) > 0x3FFFF) {
    if (!kOutsideTile0) return 0;
    tile = 0;
  } else {
    tile = vram[((Y >> 11) & 127) * 128 + ((X >> 11) & 127)] & 0xFF;
  }
  // Map numbers sit in the low bytes of VRAM and texels in the high bytes. X = 0x900 is map column
  // 1 and texel column 1 within that tile.
  return vram[(tile * 64 + ((Y >> 8) & 7) * 8 + ((X >> 8) & 7)) & 0x7FFF] >> 8;
}

// One span of n columns without mosaic, the plane point stepping by (dx, dy).
template <bool kOutsideCheck, bool kOutsideTile0>
void mode7_span(const u16 *vram, u16 *d, int n, int X, int Y, int dx, int dy, int layer) {
  // BG1 overwrites without comparing levels, which works because it is drawn before the sprites
  // and before EXTBG's BG2.
  if (layer == 0) {
    for (int k = 0; k < n; k++, X += dx, Y += dy) {
      const int p = mode7_texel<kOutsideCheck, kOutsideTile0>(vram, X, Y);
      if (p) d[k] = (u16)(0x5000 + p);
    }
    return;
  }
  for (int k = 0; k < n; k++, X += dx, Y += dy) {
    const int p = mode7_texel<kOutsideCheck, kOutsideTile0>(vram, X, Y);
    // Bit 7 is priority and not colour, so 0x80 is transparent while 0x85 gives 0x8105.
    if (!(p & 0x7F)) continue;
    const u16 word = (u16)(((p & 0x80) ? 0x8100 : 0x1100) + (p & 0x7F));
    if (word > d[k]) d[k] = word;
  }
}

}  // namespace

// Finds the plane point of column 0 for this line, then steps through the visible window spans by
// the matrix's a and c per column. A span without mosaic runs through mode7_span; with mosaic, one
// sample fills a whole block.
void ppu_draw_mode7_line(Ppu *ppu, u16 *dst, int y, int screen, int layer) {
  if (!screen_enables(ppu, screen, layer)) return;
  PpuWindows win;
  spans_for(ppu, &win, y, screen, layer);
  const u16 *vram = ppu_vram(ppu);
  const int x0 = sext13(ppu->m7x), y0 = sext13(ppu->m7y);
  const int h = clip10(sext13(ppu->m7hofs) - x0);
  const int w = clip10(sext13(ppu->m7vofs) - y0);
  // Vertical mosaic follows BG1's enable for both layers; horizontal mosaic
  // each layer's own.
  int l = (ppu->mosaic & 1) ? ppu_mosaic_line(ppu, 0, y) : y;
  const bool mosaic = (ppu->mosaic >> layer) & 1;
  if (ppu->m7sel & 2) l = 255 - l;
  const int a = ppu->m7a, b = ppu->m7b, c = ppu->m7c, d = ppu->m7d;
  // Each product loses its low six bits on its own before the sum. Adding first and masking once
  // could carry into the result and shift the picture.
  const int xs = x0 * 256 + ((h * a) & ~63) + ((w * b) & ~63) + ((l * b) & ~63);
  const int ys = y0 * 256 + ((h * c) & ~63) + ((w * d) & ~63) + ((l * d) & ~63);
  const bool hflip = (ppu->m7sel & 1) != 0;
  const bool outside_check = (ppu->m7sel & 0x80) != 0;
  const bool outside_tile0 = (ppu->m7sel & 0x40) != 0;
  auto sample = [&](int x) -> int {
    const int col = hflip ? 255 - x : x;
    const int px = xs + a * col, py = ys + c * col;
    int tile;
    if (outside_check && (u32)(px | py) > 0x3FFFF) {
      if (!outside_tile0) return 0;
      tile = 0;
    } else {
      tile = vram[(((py >> 11) & 127) * 128 + ((px >> 11) & 127)) & 0x7FFF] & 0xFF;
    }
    return vram[(tile * 64 + ((py >> 8) & 7) * 8 + ((px >> 8) & 7)) & 0x7FFF] >> 8;
  };
  // BG1 covers what lies below it; EXTBG's BG2 (bit 7 priority, 7-bit colour)
  // sorts by level: in front of OBJ 1 with its priority bit, else behind OBJ 0.
  auto put = [&](u16 &entry, int p) {
    if (layer == 0) {
      if (p) entry = (u16)(0x5000 + p);
      return;
    }
    if (!(p & 0x7F)) return;
    const u16 word = (u16)(((p & 0x80) ? 0x8100 : 0x1100) + (p & 0x7F));
    if (word > entry) entry = word;
  };
  const int s = (ppu->mosaic >> 4) + 1;
  for (int i = 0; i < win.span_count; i++) {
    if (win.span_mask >> i & 1) continue;
    const int x1 = win.edges[i + 1];
    if (!mosaic) {
      const int xa = win.edges[i];
      const int col = hflip ? 255 - xa : xa;
      const int X = xs + a * col, Y = ys + c * col;
      // With horizontal flip the plane column falls as x rises, so the start is taken at 255 - xa
      // and the steps change sign.
      const int dx = hflip ? -a : a, dy = hflip ? -c : c;
      u16 *out = dst + xa + PPU_LINE_ORIGIN;
      const int n = x1 - xa;
      // The outside handling is fixed for the whole line, so choosing the template here keeps
      // those tests out of the pixel loop.
      if (!outside_check)
        mode7_span<false, false>(vram, out, n, X, Y, dx, dy, layer);
      else if (outside_tile0)
        mode7_span<true, true>(vram, out, n, X, Y, dx, dy, layer);
      else
        mode7_span<true, false>(vram, out, n, X, Y, dx, dy, layer);
      continue;
    }
    int x = win.edges[i];
    int len = std::max(1, s + ppu->mosaic_table[std::clamp(x, 0, 255)] - x);
    while (x < x1) {
      const int end = std::min(x + len, x1);
      const int p = sample(ppu_mosaic_column(ppu, x));
      for (int k = x; k < end; k++) put(dst[k + PPU_LINE_ORIGIN], p);
      x = end;
      len = s;
    }
  }
}

void PpuDrawBackgrounds(Ppu *ppu, int y, int screen) {
  u16 *dst = screen ? ppu->sub_line : ppu->main_line;
  const int mode = ppu->bgmode & 7;
  const bool objects = ppu->line_has_objects && screen_enables(ppu, screen, 4);
  // In modes 0 to 3 sprites go in first and the backgrounds compare against them. Mode 7 draws
  // them last, since its BG1 would overwrite them.
  if (mode <= 3 && objects) PpuDrawSprites(ppu, y, screen, true);
  switch (mode) {
    case 0:
      for (int layer = 0; layer < 4; layer++) {
        // Mode 0 gives each layer its own 32 palette entries. Adding the offset to the level word
        // makes BG3's colours start at 64 and BG4's at 96.
        const u16 hi = (u16)(kMode0Hi[layer] + layer * 32);
        const u16 lo = (u16)(kMode0Lo[layer] + layer * 32);
        const bool mos = layer_mosaic(ppu, layer);
        draw_layer(ppu, dst, y, screen, layer, [&](u16 *d) {
          PpuDrawBackground_2bpp_policy(ppu, d, y, screen, layer, hi, lo, mos);
        });
      }
      break;
    case 1: {
      if (ppu->mode2_capture != 0) {
        PpuCaptureBackground_4bpp(ppu, y, screen, 0);
        PpuCaptureBackground_4bpp(ppu, y, screen, 1);
      }
      // With the priority bit set, BG3's high tiles get level 15 and pass even sprites of priority
      // 3 at level 14; otherwise level 3 puts them just above priority 0 sprites.
      const u16 hi[3] = {0xC000, 0xB100,
                         (u16)((ppu->bgmode & PPU_BGMODE_BG3_PRIORITY) ? 0xF200 : 0x3200)};
      const u16 lo[3] = {0x8000, 0x7100, 0x1200};
      for (int layer = 0; layer < 3; layer++) {
        const bool mos = layer_mosaic(ppu, layer);
        draw_layer(ppu, dst, y, screen, layer, [&](u16 *d) {
          if (layer < 2)
            PpuDrawBackground_4bpp_policy(ppu, d, y, screen, layer, hi[layer], lo[layer], mos);
          else
            PpuDrawBackground_2bpp_policy(ppu, d, y, screen, layer, hi[layer], lo[layer], mos);
        });
      }
      break;
    }
    case 2:
      PpuDrawBackground_4bpp_opt(ppu, y, screen, 0, kMode23Hi[0], kMode23Lo[0]);
      PpuDrawBackground_4bpp_opt(ppu, y, screen, 1, kMode23Hi[1], kMode23Lo[1]);
      break;
    case 3: {
      // Mosaic applies in mode 3 as in every other mode.
      ppu_draw_bg_8bpp(ppu, dst, y, screen);
      const bool mos = layer_mosaic(ppu, 1);
      if (ppu->bgmode & 0x20)
        PpuDrawBackgroundBig(ppu, dst, y, screen, 1, 4, kMode23Hi[1], kMode23Lo[1], mos);
      else if (mos)
        PpuDrawBackground_4bpp_mosaic(ppu, dst, y, screen, 1, kMode23Hi[1], kMode23Lo[1]);
      else
        PpuDrawBackground_4bpp(ppu, dst, y, screen, 1, kMode23Hi[1], kMode23Lo[1]);
      break;
    }
    case 7:
      draw_layer(ppu, dst, y, screen, 0,
                 [&](u16 *d) { ppu_draw_mode7_line(ppu, d, y, screen, 0); });
      // EXTBG's BG2 is merged straight into the line by level and has no overlay slot.
      if (ppu->setini & PPU_SETINI_EXTBG) ppu_draw_mode7_line(ppu, dst, y, screen, 1);
      if (objects) PpuDrawSprites(ppu, y, screen, false);
      break;
    default:
      break;
  }
}

// Converts the colour indexes of one overlay line to opaque 32-bit pixels at the current
// brightness, leaving index 0 fully transparent. It relies on overlay_lines holding this same
// line, so it must run after the layer is drawn.
void PpuWriteOverlayRenderLine(Ppu *ppu, int slot, int y) {
  if (slot < 0 || slot > 4) return;
  u32 *pixels = ppu->overlay_pixels[slot];
  const u32 pitch = ppu->overlay_pitch[slot];
  const PpuOverlayCapture &cap = ppu->overlay_capture[slot];
  if (!pixels || pitch == 0 || cap.x1 <= cap.x0 || cap.y1 <= cap.y0) return;
  if (y - 1 < cap.y0 || y - 1 >= cap.y1) return;
  const int width = (int)(pitch / 4);
  // Extra width is split evenly on both sides. A pitch of 1408 bytes is 352 pixels, so margin is
  // 48 and columns -48 to 303 fit, column 0 landing at row[48].
  const int margin = std::max(0, (width - 256) / 2);
  const int from = std::max<int>(cap.x0, -margin);
  const int to = std::min<int>(width - margin, cap.x1);
  if (from >= to || from < -PPU_LINE_ORIGIN || to > 528) return;
  u32 *row = (u32 *)((u8 *)pixels + (size_t)(y - 1) * pitch);
  for (int x = from; x < to; x++) {
    const int idx = ppu->overlay_lines[slot][x + PPU_LINE_ORIGIN] & 0xFF;
    u32 out = 0;
    if (idx != 0) {
      const u16 c = ppu->cgram[idx];
      out = 0xFF000000u | (u32)ppu->bright_table[c & 31] << 16 |
            (u32)ppu->bright_table[(c >> 5) & 31] << 8 | ppu->bright_table[(c >> 10) & 31];
    }
    row[x + margin] = out;
  }
}

// Saves unscaled 256-column rows for the host. A mode2_capture of 1 or 2 selects BG1 or BG2 for
// the colour indexes, while BG1's palette row is saved for any nonzero value.
void PpuCaptureBackground_4bpp(Ppu *ppu, int y, int screen, int layer) {
  if (screen != 0 || y < 1 || y > 224 || layer < 0 || layer > 1 || ppu->mode2_capture == 0) return;
  const int row = y - 1;
  u8 *pix = nullptr, *pal = nullptr;
  if (ppu->mode2_capture == layer + 1) pix = ppu->mode2_capture_pixels + row * 256;
  if (layer == 0) pal = ppu->mode2_capture_bg1 + row * 256;
  if (!pix && !pal) return;
  // Clearing comes before the enable test, so a switched-off or windowed layer leaves zeros and
  // not the pixels of an earlier frame.
  if (pix) memset(pix, 0, 256);
  if (pal) memset(pal, 0, 256);
  if (!screen_enables(ppu, 0, layer)) return;
  PpuWindows win;
  spans_for(ppu, &win, y, 0, layer);
  const int tile = (ppu->bgmode >> (4 + layer) & 1) ? 16 : 8;
  const u32 v = (u32)y + ppu->bg_vofs[layer];
  for (int i = 0; i < win.span_count; i++) {
    if (win.span_mask >> i & 1) continue;
    const int from = std::max<int>(win.edges[i], 0), to = std::min<int>(win.edges[i + 1], 256);
    for (int x = from; x < to; x++) {
      const PpuTilePixel px =
          ppu_fetch_tile_pixel(ppu, layer, 4, (u32)x + ppu->bg_hofs[layer], v, tile, tile);
      if (pix && px.color) pix[x] = (u8)(px.color | px.palette * 16);
      // The palette is stored for transparent pixels as well, unlike the index above; palette 3 is
      // stored as 48.
      if (pal) pal[x] = (u8)(px.palette * 16);
    }
  }
}
