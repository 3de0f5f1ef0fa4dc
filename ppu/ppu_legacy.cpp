// Per-pixel line path: every output pixel resolved on its own by walking the
// mode's layers front to back. Used for modes 4-6 and when the per-line
// renderer is not selected.
#include <algorithm>

#include "ppu/ppu.h"
#include "ppu/ppu_brightness.h"
#include "ppu/ppu_render.h"

namespace {

// Mode rows 0-7, 8 = mode 1 with BG3 priority, 9 = mode 7 with EXTBG.
constexpr u8 kLayerCount[10] = {12, 10, 8, 8, 8, 8, 6, 5, 10, 7};
// Layers from front to back, with 4 standing for sprites. Only the first kLayerCount entries of a
// row are used; the zeros after them are padding and not BG1.
constexpr u8 kLayersPerMode[10][12] = {{4, 0, 1, 4, 0, 1, 4, 2, 3, 4, 2, 3},
                                       {4, 0, 1, 4, 0, 1, 4, 2, 4, 2},
                                       {4, 0, 4, 1, 4, 0, 4, 1},
                                       {4, 0, 4, 1, 4, 0, 4, 1},
                                       {4, 0, 4, 1, 4, 0, 4, 1},
                                       {4, 0, 4, 1, 4, 0, 4, 1},
                                       {4, 0, 4, 4, 0, 4},
                                       {4, 4, 4, 0, 4},
                                       {2, 4, 0, 1, 4, 0, 1, 4, 4, 2},
                                       {4, 4, 1, 4, 0, 4, 1}};
// Runs parallel to kLayersPerMode: a sprite priority of 0 to 3 where the layer is 4, else the tile
// priority bit. Row 1, position 2 is therefore BG2 with its priority bit set. Both tables must be
// changed together.
constexpr u8 kPrioritiesPerMode[10][12] = {{3, 1, 1, 2, 0, 0, 1, 1, 1, 0, 0, 0},
                                           {3, 1, 1, 2, 0, 0, 1, 1, 0, 0},
                                           {3, 1, 2, 1, 1, 0, 0, 0},
                                           {3, 1, 2, 1, 1, 0, 0, 0},
                                           {3, 1, 2, 1, 1, 0, 0, 0},
                                           {3, 1, 2, 1, 1, 0, 0, 0},
                                           {3, 1, 2, 1, 0, 0},
                                           {3, 2, 1, 0, 0},
                                           {1, 3, 1, 1, 2, 0, 0, 1, 0, 0},
                                           {3, 2, 1, 1, 0, 0, 0}};
// A depth of 5 marks a layer the mode does not have, which compute_layer fills as transparent. The
// 7 is EXTBG's BG2, whose top bit is priority.
constexpr u8 kBitDepthsPerMode[10][4] = {{2, 2, 2, 2}, {4, 4, 2, 5}, {4, 4, 5, 5}, {8, 4, 5, 5},
                                         {8, 2, 5, 5}, {4, 2, 5, 5}, {4, 5, 5, 5}, {8, 5, 5, 5},
                                         {4, 4, 2, 5}, {8, 7, 5, 5}};

// Layer pixel cache entry: bit 15 opaque, bit 8 priority, bits 9-11 palette, bits 0-7 colour.
constexpr u16 kOpaque = 0x8000;

inline int sext13(int v) {
  return (v & 0x1000) ? (v | ~0x1FFF) : (v & 0x1FFF);
}
inline int clip10(int d) {
  return (d & 0x2000) ? (d | ~0x3FF) : (d & 0x3FF);
}

struct LegacyLine {
  int mode_row;
  bool hires;
  // [screen][layer][x + 272]; screen 1 is used only in hires modes.
  u16 px[2][4][PPU_LINE_WIDTH];
  bool computed[2][4];
};

int mode_row(const Ppu *ppu) {
  const int mode = ppu->bgmode & 7;
  if (mode == 1 && (ppu->bgmode & PPU_BGMODE_BG3_PRIORITY)) return 8;
  if (mode == 7 && (ppu->setini & PPU_SETINI_EXTBG)) return 9;
  return mode;
}

inline bool layer_mosaic(const Ppu *ppu, int layer) {
  return (ppu->mosaic >> layer & 1) && (ppu->mosaic >> 4) != 0;
}

// Gives a remainder from 0 to m - 1 for negative columns too: floor_mod(-3, 4) is 1, so the block
// holding column -3 starts at -4.
inline int floor_mod(int a, int m) {
  return ((a % m) + m) % m;
}

// Needs m7_line_x and m7_line_y, which setup_line computes for the current line, and adds only the
// horizontal part of the matrix.
u16 mode7_pixel(const Ppu *ppu, int layer, int x) {
  const u16 *vram = ppu_vram(ppu);
  int xx = x;
  const int s = (ppu->mosaic >> 4) + 1;
  if (layer_mosaic(ppu, layer)) xx -= floor_mod(xx, s);
  if (ppu->m7sel & 1) xx = 255 - xx;
  const int px = ppu->m7a * xx + ppu->m7_line_x;
  const int py = ppu->m7c * xx + ppu->m7_line_y;
  int tile;
  // The unsigned casts make negative coordinates large, so one comparison per axis finds points
  // off the 1024-texel plane. These wrap, use tile 0 or turn transparent, depending on the top two
  // bits of m7sel.
  if ((u32)(px >> 8) > 1023 || (u32)(py >> 8) > 1023) {
    if (!(ppu->m7sel & 0x80)) {
      tile = vram[(((py >> 11) & 127) * 128 + ((px >> 11) & 127)) & 0x7FFF] & 0xFF;
    } else if (ppu->m7sel & 0x40) {
      tile = 0;
    } else {
      return 0;
    }
  } else {
    tile = vram[(((py >> 11) & 127) * 128 + ((px >> 11) & 127)) & 0x7FFF] & 0xFF;
  }
  const int p = vram[(tile * 64 + ((py >> 8) & 7) * 8 + ((px >> 8) & 7)) & 0x7FFF] >> 8;
  if (layer == 1) {
    if (!(p & 0x7F)) return 0;
    return (u16)(kOpaque | (p & 0x80 ? 0x100 : 0) | (p & 0x7F));
  }
  // The colour byte cannot reach bit 8, so BG1 pixels have priority 0, the value its table
  // position asks for.
  return p ? (u16)(kOpaque | p) : 0;
}

// Screen column read for x under an anchor band (-1: transparent).
int anchored_column(const Ppu *ppu, int layer, int line, int x) {
  if (ppu->extra_left == 0 && ppu->extra_right == 0) return x;
  int slot;
  if (ppu_band_holds(ppu->anchor_band_start[0][layer], ppu->anchor_band_end[0][layer], line))
    slot = 0;
  else if (ppu_band_holds(ppu->anchor_band_start[1][layer], ppu->anchor_band_end[1][layer], line))
    slot = 1;
  else
    return x;
  // The layer is cut at a and b: the left part moves to the left margin, the right part to the
  // right margin and the middle stays. With a = 64, b = 192 and margins of 48, x = -48 reads
  // column 0, 16 to 63 are empty, and 240 reads column 192.
  const int a = ppu->anchor_band_a[slot][layer], b = ppu->anchor_band_b[slot][layer];
  if (!(0 < a && a < b)) return x;
  if (x < a - ppu->extra_left) return x + ppu->extra_left;
  if (x < a) return -1000;
  if (x < b) return x;
  if (x < b + ppu->extra_right) return -1000;
  return x - ppu->extra_right;
}

// Fills one layer's pixel cache over the drawn columns.
void compute_layer(const Ppu *ppu, LegacyLine &ll, int line, int screen, int layer) {
  u16 *out = ll.px[screen][layer];
  const int bpp = kBitDepthsPerMode[ll.mode_row][layer];
  const int from = -ppu->extra_left, to = 256 + ppu->extra_right;
  if (bpp == 5) {
    for (int x = from; x < to; x++) out[x + PPU_LINE_ORIGIN] = 0;
    return;
  }
  if (ll.mode_row == 7 || ll.mode_row == 9) {
    for (int x = from; x < to; x++) out[x + PPU_LINE_ORIGIN] = mode7_pixel(ppu, layer, x);
    return;
  }
  const int mode = ppu->bgmode & 7;
  const bool mos = layer_mosaic(ppu, layer);
  const int s = (ppu->mosaic >> 4) + 1;
  const bool big = (ppu->bgmode >> (4 + layer)) & 1;
  // Hi-res tiles are 16 columns wide whatever the size bit says; the bit then affects only their
  // height.
  const int tile_w = (big || ll.hires) ? 16 : 8;
  const int tile_h = big ? 16 : 8;
  int y = line;
  if (mos) y = ppu_mosaic_line(ppu, layer, line);
  // Interlaced hi-res shows every other background line: the odd ones on a
  // frame whose STAT78 field bit reads 1, the even ones on the other.
  if (ll.hires && (ppu->setini & PPU_SETINI_INTERLACE))
    y = mos ? 2 * line : 2 * line + (ppu->field & 1);
  const u32 hofs = ppu->bg_hofs[layer], vofs = ppu->bg_vofs[layer];
  const int pal_base = mode == 0 ? layer * 32 : 0;
  auto store = [&](int x, const PpuTilePixel &p) {
    u16 v = 0;
    if (p.color) {
      int idx;
      if (bpp == 2)
        idx = pal_base + p.palette * 4 + p.color;
      else if (bpp == 4)
        idx = p.palette * 16 + p.color;
      else
        idx = p.color;
      // The palette is stored beside the finished index because direct colour needs its bits
      // separately. In mode 0, BG3 with palette 2 and colour 1 has index 64 + 8 + 1 = 73.
      v = (u16)(kOpaque | (p.priority << 8) | (p.palette << 9) | (idx & 0xFF));
    }
    out[x + PPU_LINE_ORIGIN] = v;
  };

  for (int x = from; x < to; x++) {
    int sx = anchored_column(ppu, layer, line, x);
    if (sx == -1000) {
      out[x + PPU_LINE_ORIGIN] = 0;
      continue;
    }
    // Snapping follows the anchoring, so blocks are aligned to the layer's own columns and not to
    // where they appear on screen.
    if (mos) sx -= floor_mod(sx, s);
    int col = sx;
    // A hi-res line has 512 columns: the main screen takes the odd ones and the sub screen the
    // even ones, which is why each has its own cache.
    if (ll.hires) col = mos ? 2 * sx : 2 * sx + (screen == 0 ? 1 : 0);
    u32 hs = hofs, vs = vofs;
    // These modes can replace the scroll for each tile column, so hs and vs start afresh from the
    // layer's registers for every pixel.
    if (mode == 2 || mode == 4 || mode == 6)
      ppu_opt_scroll(ppu, layer, (sx + (int)(hofs & 7)) >> 3, &hs, &vs);
    // Hi-res modes scroll in their own 512-column space: the console doubles
    // the horizontal scroll there.
    if (ll.hires) hs *= 2;
    const u32 t = (u32)col + hs;
    const u32 v = (u32)y + vs;
    store(x, ppu_fetch_tile_pixel(ppu, layer, bpp, t, v, tile_w, tile_h));
  }
}

// Colour of a BG cache entry (direct colour for 8-bit layers when enabled).
u16 bg_color(const Ppu *ppu, int bpp, u16 e) {
  const int v = e & 0xFF;
  if (bpp == 8 && (ppu->cgwsel & PPU_CGWSEL_DIRECT_COLOR)) {
    const int p = (e >> 9) & 7;
    // Three colour bits become the top of the component and one palette bit fills in below: 0xFF
    // with palette 7 gives red 30, green 30 and blue 28. Mode 7 entries carry no palette bits, so
    // they add nothing.
    const int r = ((v & 7) << 2) | ((p & 1) << 1);
    const int g = (((v >> 3) & 7) << 2) | (p & 2);
    const int b = (((v >> 6) & 3) << 3) | (p & 4);
    return (u16)(r | g << 5 | b << 10);
  }
  return ppu->cgram[v];
}

// Walks the mode's layers from the front, returns the code of the first one that shows a pixel at
// x, and stores its colour in r, g and b. If nothing matches, the result is palette entry 0 with
// the backdrop code.
int resolve(Ppu *ppu, LegacyLine &ll, int x, int line, int screen, int *r, int *g, int *b) {
  const u8 enabled = (screen ? ppu->ts : ppu->tm) & g_snes_ppu_dbg_layer_mask;
  const u8 windowed = screen ? ppu->tsw : ppu->tmw;
  const int row = ll.mode_row;
  // Outside hi-res both screens show the same layer pixels and differ only in enables and windows,
  // so one cache serves both.
  const int cache_screen = ll.hires ? screen : 0;
  for (int i = 0; i < kLayerCount[row]; i++) {
    const int layer = kLayersPerMode[row][i];
    const int prio = kPrioritiesPerMode[row][i];
    if (!(enabled >> layer & 1)) continue;
    if ((windowed >> layer & 1) && ppu_window_contains(ppu, layer, x)) continue;
    const int idx = x + PPU_LINE_ORIGIN;
    if (layer == 4) {
      const u16 e = ppu->obj_line[idx];
      // Sprite levels are 4 * priority + 2, so priority 3 matches a top nibble of 14. Another
      // priority is left for a later table position.
      if ((e >> 12) != 4 * prio + 2 || !(e & 0xFF)) continue;
      const int code = (e & 0xFF) < 192 ? PPU_CODE_OBJ_NO_MATH : PPU_CODE_OBJ_MATH;
      u16 c = ppu->cgram[e & 0xFF];
      if (ppu->extra_object_count != 0 && (ppu->extra_color_line[idx] & 0x8000))
        c = ppu->extra_color_line[idx] & 0x7FFF;
      *r = c & 31;
      *g = (c >> 5) & 31;
      *b = (c >> 10) & 31;
      return code;
    }
    // Layers are filled on first use, for the whole line at once; a layer hidden behind others
    // across the line is never computed.
    if (!ll.computed[cache_screen][layer]) {
      compute_layer(ppu, ll, line, cache_screen, layer);
      ll.computed[cache_screen][layer] = true;
    }
    const u16 e = ll.px[cache_screen][layer][idx];
    if (!(e & kOpaque) || ((e >> 8) & 1) != prio) continue;
    const u16 c = bg_color(ppu, kBitDepthsPerMode[row][layer], e);
    *r = c & 31;
    *g = (c >> 5) & 31;
    *b = (c >> 10) & 31;
    return layer;
  }
  const u16 c = ppu->cgram[0];
  *r = c & 31;
  *g = (c >> 5) & 31;
  *b = (c >> 10) & 31;
  return PPU_CODE_BACKDROP;
}

// Must run before resolve on each line. Clearing the computed flags is what discards the last
// line's pixels, since the pixel arrays themselves are not reset.
void setup_line(Ppu *ppu, LegacyLine &ll, int line) {
  ll.mode_row = mode_row(ppu);
  const int mode = ppu->bgmode & 7;
  ll.hires = mode == 5 || mode == 6;
  for (auto &s : ll.computed)
    for (bool &c : s) c = false;
  if (mode != 7) return;
  const int hofs = clip10(sext13(ppu->m7hofs) - sext13(ppu->m7x));
  const int vofs = clip10(sext13(ppu->m7vofs) - sext13(ppu->m7y));
  int y = line;
  const int s = (ppu->mosaic >> 4) + 1;
  // Vertical mosaic goes by BG1's enable bit for both mode 7 layers, and comes before the flip.
  if ((ppu->mosaic & 1) && s > 1) y = ppu_mosaic_line(ppu, 0, line);
  if (ppu->m7sel & 2) y = 255 - y;
  ppu->m7_line_x = ((hofs * ppu->m7a) & ~63) + ((ppu->m7b * y) & ~63) + ((vofs * ppu->m7b) & ~63) +
                   (sext13(ppu->m7x) << 8);
  ppu->m7_line_y = ((y * ppu->m7d) & ~63) + ((hofs * ppu->m7c) & ~63) + ((vofs * ppu->m7d) & ~63) +
                   (sext13(ppu->m7y) << 8);
}

}  // namespace

// Each layer has four select bits: invert and enable for window 1, then the same for window 2.
// With both enabled, two logic bits pick or, and, xor or xnor; with neither, nothing is inside.
bool ppu_window_contains(const Ppu *ppu, int layer, int x) {
  const u32 sel = ppu->w12sel | (u32)ppu->w34sel << 8 | (u32)ppu->wobjsel << 16;
  const int nibble = (sel >> (layer * 4)) & 0xF;
  const int logic = ((ppu->wbglog | ppu->wobjlog << 8) >> (layer * 2)) & 3;
  const bool en1 = nibble & 2, en2 = nibble & 8;
  // A left edge beyond the right one gives an empty window, which the invert bit turns into the
  // full line, margins included.
  const bool in1 = (x >= ppu->wh[0] && x <= ppu->wh[1]) != ((nibble & 1) != 0);
  const bool in2 = (x >= ppu->wh[2] && x <= ppu->wh[3]) != ((nibble & 4) != 0);
  if (en1 && en2) {
    switch (logic) {
      case 0:
        return in1 || in2;
      case 1:
        return in1 && in2;
      case 2:
        return in1 != in2;
      default:
        return in1 == in2;
    }
  }
  if (en1) return in1;
  if (en2) return in2;
  return false;
}

// Reads a BG3 tilemap word as scroll data. Steps are 8 pixels, so with 16-pixel BG3 tiles two
// neighbouring columns can share one entry.
u16 ppu_read_offset(const Ppu *ppu, int column, int row) {
  const u32 hofs = ppu->bg_hofs[2] + 8u * (u32)column;
  const u32 vofs = ppu->bg_vofs[2] + 8u * (u32)row;
  const int shift = (ppu->bgmode & 0x40) ? 4 : 3;
  return ppu_vram(ppu)[ppu_tilemap_addr(ppu->bgsc[2], hofs, vofs, shift)];
}

// Resets the shared static cache on each call, so a single pixel costs whole-line fills of the
// layers it visits. Not reentrant, and in mode 7 it also updates the line origin in ppu.
int ppu_resolve_pixel(Ppu *ppu, int x, int line, int screen, int *r, int *g, int *b) {
  static LegacyLine ll;
  setup_line(ppu, ll, line);
  return resolve(ppu, ll, x, line, screen, r, g, b);
}

// Composes and writes one line by resolving every drawn column, then applying the colour window,
// colour math and brightness. Sprites come from obj_line, which must already be built for this
// line.
void ppu_draw_whole_line_legacy(Ppu *ppu, int line) {
  if (!ppu->out_pixels || line < 1 || line > PPU_VISIBLE_LINES) return;
  static LegacyLine ll;  // emulation thread only; too large for the stack
  setup_line(ppu, ll, line);
  u32 *row = (u32 *)((u8 *)ppu->out_pixels + (size_t)(line - 1) * ppu->out_pitch);
  const auto &curve = kPpuBrightness[ppu->inidisp & 0xF];
  const bool blank = (ppu->inidisp & PPU_INIDISP_FORCE_BLANK) != 0;
  const int clip_region = ppu->cgwsel >> 6;
  const int math_region = (ppu->cgwsel >> 4) & 3;
  const bool half = (ppu->cgadsub & PPU_CGADSUB_HALF) != 0;
  const bool subtract = (ppu->cgadsub & PPU_CGADSUB_SUBTRACT) != 0;
  const int fr = ppu->coldata & 31, fg = (ppu->coldata >> 5) & 31, fb = (ppu->coldata >> 10) & 31;
  for (int x = -ppu->extra_left; x <= 255 + ppu->extra_right; x++) {
    u32 &out = row[ppu->extra_space + x];
    if (blank) {
      out = 0;
      continue;
    }
    int r, g, b;
    const int f = resolve(ppu, ll, x, line, 0, &r, &g, &b);
    const bool inside = ppu_window_contains(ppu, PPU_WINDOW_COLOR, x);
    const bool clip =
        clip_region == 3 || (clip_region == 1 && !inside) || (clip_region == 2 && inside);
    // Clipping blackens only the main colour; math below can still add the sub screen or the fixed
    // colour to it.
    if (clip) r = g = b = 0;
    const bool allowed =
        math_region == 0 || (math_region == 1 && inside) || (math_region == 2 && !inside);
    // The upper bits of cgadsub are the half and subtract flags, so codes above 5 must not index
    // it and get no math.
    if (f <= 5 && (ppu->cgadsub >> f & 1) && allowed) {
      int sr = fr, sg = fg, sb = fb;
      // No halving where the main colour was clipped to black.
      bool halve = half && !clip;
      if (ppu->cgwsel & PPU_CGWSEL_ADD_SUBSCREEN) {
        int qr, qg, qb;
        const int code = resolve(ppu, ll, x, line, 1, &qr, &qg, &qb);
        if (code == PPU_CODE_BACKDROP) {
          // Where the sub screen shows only its backdrop, the fixed colour is used in its place
          // and the result is not halved.
          halve = false;
        } else {
          sr = qr;
          sg = qg;
          sb = qb;
        }
      }
      auto combine = [&](int m, int n) {
        int v = subtract ? m - n : m + n;
        // Halving comes before the clamp: 20 + 20 is 40 and halves to 20, where clamping first
        // would give 15. Negative differences end at 0.
        if (halve) v >>= 1;
        return std::clamp(v, 0, 31);
      };
      r = combine(r, sr);
      g = combine(g, sg);
      b = combine(b, sb);
    }
    out = (u32)curve[r] << 16 | (u32)curve[g] << 8 | curve[b];
  }
}
