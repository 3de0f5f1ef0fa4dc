// High-resolution mode-7 line: the mode-7 plane sampled n x n times per
// screen pixel (real-number plane positions instead of the console's
// per-column steps) into a bound host surface of n x the native resolution.
// Lines that are not plain mode 7 are replicated from the finished output row.
#include <cmath>
#include <cstring>

#include "ppu/ppu.h"
#include "ppu/ppu_render.h"
#include "ppu/ppu_widescreen.h"

namespace {

// Turns one native line into n rows of n-times-wider pixels: PpuDrawMode7HdLine either copies the
// output row or passes the line to render. There mark_spans first reduces layer enables and
// windows to these per-column bits, plane_setup and color_math_setup take the registers once for
// the line, and each sample then goes through shade. The object line, and for copied lines the
// output row, must already be filled for this line.
enum : u8 {
  HD_BG1_MAIN = 1,
  HD_BG1_SUB = 2,
  HD_OBJ_MAIN = 4,
  HD_OBJ_SUB = 8,
  HD_COLOR_WINDOW = 16,
};

inline int sext13(int v) {
  return (v & 0x1000) ? (v | ~0x1FFF) : (v & 0x1FFF);
}
// Tests bit 13, the sign of a difference of two 13-bit values, and keeps ten bits below it. So
// 1500 becomes 476 and -1500 becomes -476.
inline int clip10(int d) {
  return (d & 0x2000) ? (d | ~0x3FF) : (d & 0x3FF);
}

inline u32 *hd_row(const Ppu *ppu, int line, u32 s) {
  return (u32 *)((u8 *)ppu->m7hd_pixels +
                 ((u64)(line - 1) * ppu->m7hd_scale + s) * ppu->m7hd_pitch);
}

// True for lines that render cannot reproduce, since it composes just BG1 and object words. A
// register feature that changes the picture in another way needs a test here, or it vanishes from
// the high-resolution output.
bool replicated(const Ppu *ppu, int line) {
  if (ppu->m7hd_scale == 1 || (ppu->bgmode & 7) != 7) return true;
  if (ppu->inidisp & PPU_INIDISP_FORCE_BLANK) return true;
  if (ppu->setini & (PPU_SETINI_EXTBG | 0x08 | PPU_SETINI_INTERLACE)) return true;
  // word_color looks BG1 up in the palette, which direct colour would bypass.
  if (ppu->cgwsel & PPU_CGWSEL_DIRECT_COLOR) return true;
  if ((ppu->mosaic & 1) && (ppu->mosaic >> 4) != 0) return true;
  if (ppu->line_enhancer || (ppu->hud_split & 0x80)) return true;
  for (int slot = 0; slot < 5; slot++)
    if (ppu_overlay_slot_active(ppu, slot, line)) return true;
  return false;
}

void replicate(const Ppu *ppu, int line) {
  const u32 n = ppu->m7hd_scale, width = ppu->m7hd_width;
  const u32 *src = (const u32 *)((const u8 *)ppu->out_pixels + (size_t)(line - 1) * ppu->out_pitch);
  u32 *first = hd_row(ppu, line, 0);
  for (u32 x = 0; x < width; x++)
    for (u32 j = 0; j < n; j++) first[x * n + j] = src[x];
  // Copies the finished first row, so the widening loop above has to run before this.
  for (u32 s = 1; s < n; s++) memcpy(hd_row(ppu, line, s), first, (size_t)width * n * 4);
}

inline bool enabled(const Ppu *ppu, int screen, int bit) {
  const u8 on = screen ? ppu->ts : ppu->tm;
  return (on >> bit & 1) && (g_snes_ppu_dbg_layer_mask >> bit & 1);
}

// Sets `bit` over the spans of a layer's window that are shown (or, for the
// colour window, that lie inside it).
void mark_spans(const Ppu *ppu, u8 *flags, int line, int layer, int screen, u8 bit) {
  PpuWindows win;
  const bool color = layer == PPU_WINDOW_COLOR;
  const u8 windowed = screen ? ppu->tsw : ppu->tmw;
  // The colour window is computed regardless of the per-layer window enables, so the screen
  // argument does not matter for it.
  if (color || (windowed >> layer & 1))
    PpuWindows_CalcWithExtra(&win, ppu, layer, line, ppu->extra_left, ppu->extra_right);
  else
    PpuWindows_Clear(&win, ppu, layer, line);
  for (int i = 0; i < win.span_count; i++) {
    const bool masked = (win.span_mask >> i) & 1;
    // A set mask bit means the span lies in the window. Layers skip those spans, while the colour
    // window keeps exactly those.
    if (masked != color) continue;
    for (int x = win.edges[i]; x < win.edges[i + 1]; x++) {
      const int idx = x + PPU_LINE_ORIGIN;
      if (idx >= 0 && idx < PPU_LINE_WIDTH) flags[idx] |= bit;
    }
  }
}

struct Plane {
  double xa, ya;  // plane point of column 0, HD row 0
  double cx, cy;  // per screen column
  double lx, ly;  // per screen line
  bool outside_check, outside_tile0;
};

// Matrix entries are in 1/256 texel. With a = 128, b = 0, m7x = 128 and m7hofs = 0, h is -128, so
// column 0 lands on texel 64 and each column advances 0.5, a twofold zoom about column 128.
Plane plane_setup(const Ppu *ppu, int line) {
  Plane p;
  const int x0 = sext13(ppu->m7x), y0 = sext13(ppu->m7y);
  const int h = clip10(sext13(ppu->m7hofs) - x0);
  const int w = clip10(sext13(ppu->m7vofs) - y0);
  const int l = (ppu->m7sel & 2) ? 255 - line : line;
  const double a = ppu->m7a, b = ppu->m7b, c = ppu->m7c, d = ppu->m7d;
  p.xa = x0 + (h * a + (w + l) * b) / 256.0;
  p.ya = y0 + (h * c + (w + l) * d) / 256.0;
  p.cx = a / 256.0;
  p.cy = c / 256.0;
  p.lx = b / 256.0;
  p.ly = d / 256.0;
  if (ppu->m7sel & 1) {
    p.xa += 255 * p.cx;
    p.ya += 255 * p.cy;
    p.cx = -p.cx;
    p.cy = -p.cy;
  }
  if (ppu->m7sel & 2) {
    p.lx = -p.lx;
    p.ly = -p.ly;
  }
  p.outside_check = (ppu->m7sel & 0x80) != 0;
  p.outside_tile0 = (ppu->m7sel & 0x40) != 0;
  return p;
}

// Whole texel of a plane coordinate; `fast` when the row's end points lie in
// the signed 32-bit range (truncation, corrected below zero). Out-of-range
// coordinates are reduced modulo 1,024 first (they are outside the plane
// either way).
inline i64 texel_of(double v, bool fast, bool *far) {
  if (fast) {
    i64 t = (i64)v;
    // The cast rounds toward zero: -0.25 gives 0, which is above v and is corrected to -1.
    if ((double)t > v) t--;
    return t;
  }
  if (v >= -2147483648.0 && v < 2147483648.0) return (i64)std::floor(v);
  *far = true;
  double m = std::fmod(v, 1024.0);
  if (m < 0) m += 1024.0;
  return (i64)std::floor(m);
}

// BG1 pixel word of a plane point: 0x5000 + colour, or the backdrop word.
inline u16 sample_word(const Ppu *ppu, const Plane &p, i64 tx, i64 ty, bool far) {
  const u16 *vram = ppu_vram(ppu);
  const bool outside = far || tx < 0 || tx > 1023 || ty < 0 || ty > 1023;
  int tile;
  if (p.outside_check && outside) {
    if (!p.outside_tile0) return PPU_PIXEL_BACKDROP;
    tile = 0;
  } else {
    // The low byte of a word holds the map and the high byte the pixels. Point (13, 19) reads map
    // entry 2 * 128 + 1 = 257; if that names tile 2, its colour is in word 2 * 64 + 3 * 8 + 5 =
    // 157.
    tile = vram[(((ty >> 3) & 127) * 128 + ((tx >> 3) & 127)) & 0x7FFF] & 0xFF;
  }
  const int px = vram[(tile * 64 + (ty & 7) * 8 + (tx & 7)) & 0x7FFF] >> 8;
  return px ? (u16)(0x5000 + px) : PPU_PIXEL_BACKDROP;
}

struct ColorMath {
  int clip_region, math_region;
  bool add_sub, half, subtract, sub_drawn, extra;
  int fr, fg, fb;
};

ColorMath color_math_setup(const Ppu *ppu) {
  ColorMath m;
  // As shade reads them, region 0 applies everywhere, 1 inside the colour window, 2 outside it and
  // 3 nowhere. For clipping, "applies" means the main colour is kept.
  m.clip_region = ppu->cgwsel >> 6;
  m.math_region = (ppu->cgwsel >> 4) & 3;
  m.add_sub = (ppu->cgwsel & PPU_CGWSEL_ADD_SUBSCREEN) != 0;
  m.half = (ppu->cgadsub & PPU_CGADSUB_HALF) != 0;
  m.subtract = (ppu->cgadsub & PPU_CGADSUB_SUBTRACT) != 0;
  m.sub_drawn = m.math_region != 3 && m.add_sub && (ppu->cgadsub & 0x3F) != 0 && ppu->ts != 0;
  m.extra = ppu->extra_object_count != 0;
  m.fr = ppu->coldata & 31;
  m.fg = (ppu->coldata >> 5) & 31;
  m.fb = (ppu->coldata >> 10) & 31;
  return m;
}

inline u16 word_color(const Ppu *ppu, u16 word, int idx, bool extra) {
  const int code = (word >> 8) & 15;
  if (extra && (code == PPU_CODE_OBJ_MATH || code == PPU_CODE_OBJ_NO_MATH) &&
      (ppu->extra_color_line[idx] & 0x8000))
    return ppu->extra_color_line[idx] & 0x7FFF;
  return ppu->cgram[word & 0xFF];
}

inline int bright(const u8 *table, int v) {
  // Component sums of colour math go up to 62; the tables hold 63 and 64 entries.
  return table[v > 62 ? 62 : v];
}

// One composed sample through the line job's colour rules.
u32 shade(const Ppu *ppu, const ColorMath &m, u16 main, u16 sub, int idx, bool inside) {
  const int code = (main >> 8) & 15;
  const bool keep =
      m.clip_region == 0 || (m.clip_region == 1 && inside) || (m.clip_region == 2 && !inside);
  const bool math_allowed =
      m.math_region == 0 || (m.math_region == 1 && inside) || (m.math_region == 2 && !inside);
  bool math = math_allowed && (ppu->cgadsub & 0x3F) != 0;
  // Adding or subtracting a zero fixed colour without halving changes nothing, so the plain path
  // gives the same result.
  if (math && ppu->coldata == 0 && !m.half && !m.sub_drawn) math = false;
  // Clipping blackens the main colour but does not stop the math: the second operand is still
  // added to black.
  const int cmask = keep ? 31 : 0;
  const u16 c = word_color(ppu, main, idx, m.extra);
  const int r = c & cmask, g = (c >> 5) & cmask, b = (c >> 10) & cmask;
  const u8 *bt = ppu->bright_table;
  if (!math || code > 5 || !((ppu->cgadsub >> code) & 1))
    return (u32)bt[r] << 16 | (u32)bt[g] << 8 | bt[b];
  int sr = m.fr, sg = m.fg, sb = m.fb;
  const u8 *t = m.half ? ppu->half_table : bt;
  if (m.add_sub) {
    // A sub-screen pixel with palette index 0 counts as transparent. The fixed colour then stands
    // in, and halving is dropped for that sample.
    if (m.sub_drawn && (sub & 0xFF)) {
      const u16 sc = word_color(ppu, sub, idx, m.extra);
      sr = sc & 31;
      sg = (sc >> 5) & 31;
      sb = (sc >> 10) & 31;
    } else {
      t = bt;
    }
  }
  int or_, og, ob;
  if (m.subtract) {
    or_ = r - sr < 0 ? 0 : r - sr;
    og = g - sg < 0 ? 0 : g - sg;
    ob = b - sb < 0 ? 0 : b - sb;
  } else {
    or_ = r + sr;
    og = g + sg;
    ob = b + sb;
  }
  return (u32)bright(t, or_) << 16 | (u32)bright(t, og) << 8 | bright(t, ob);
}

void render(Ppu *ppu, int line) {
  const u32 n = ppu->m7hd_scale;
  u8 flags[PPU_LINE_WIDTH];
  memset(flags, 0, sizeof flags);
  for (int screen = 0; screen < 2; screen++) {
    if (enabled(ppu, screen, 0))
      mark_spans(ppu, flags, line, 0, screen, screen ? HD_BG1_SUB : HD_BG1_MAIN);
    if (enabled(ppu, screen, 4))
      mark_spans(ppu, flags, line, PPU_WINDOW_OBJ, screen, screen ? HD_OBJ_SUB : HD_OBJ_MAIN);
  }
  mark_spans(ppu, flags, line, PPU_WINDOW_COLOR, 0, HD_COLOR_WINDOW);
  // shade reads both tables, so they must match the current brightness before the first sample.
  if ((ppu->inidisp & 0xF) != ppu->cached_brightness) ppu_rebuild_color_tables(ppu);
  const Plane p = plane_setup(ppu, line);
  const ColorMath m = color_math_setup(ppu);
  const int first = -ppu->extra_left, last = 255 + ppu->extra_right;
  const int e = ppu->extra_space;
  const double inv_n = 1.0 / n;
  for (u32 s = 0; s < n; s++) {
    u32 *row = hd_row(ppu, line, s);
    // Margin columns beyond extra_left and extra_right are not drawn below, so they stay zero.
    memset(row, 0, (size_t)ppu->m7hd_width * n * 4);
    const double rx = p.xa + s * inv_n * p.lx, ry = p.ya + s * inv_n * p.ly;
    // End points of the row decide whether plain truncation is exact.
    const double ex0 = rx + first * p.cx, ey0 = ry + first * p.cy;
    // Uses last + 1 because the final sample sits at last + (n - 1) / n. Positions are linear in
    // the column, so the whole row lies between the two end points.
    const double ex1 = rx + (last + 1) * p.cx, ey1 = ry + (last + 1) * p.cy;
    auto in32 = [](double v) { return v > -2147483647.0 && v < 2147483647.0; };
    const bool fast = in32(ex0) && in32(ey0) && in32(ex1) && in32(ey1);
    i64 prev_tx = INT64_MIN, prev_ty = INT64_MIN;
    u16 prev_word = PPU_PIXEL_BACKDROP;
    for (int x = first; x <= last; x++) {
      const int idx = x + PPU_LINE_ORIGIN;
      const u8 f = flags[idx];
      const u16 obj = ppu->obj_line[idx];
      u32 *out = row + (size_t)(x + e) * n;
      for (u32 j = 0; j < n; j++) {
        u16 bg = PPU_PIXEL_BACKDROP;
        if (f & (HD_BG1_MAIN | HD_BG1_SUB)) {
          const double t = x + j * inv_n;
          bool far = false;
          const i64 tx = texel_of(rx + t * p.cx, fast, &far);
          const i64 ty = texel_of(ry + t * p.cy, fast, &far);
          // Magnified neighbours often share a texel, so the previous word is reused. Far
          // coordinates were reduced modulo 1,024 and could pass for real ones, hence the
          // INT64_MIN key that no texel matches.
          if (!far && tx == prev_tx && ty == prev_ty) {
            bg = prev_word;
          } else {
            // Without the outside check the plane repeats, so -1 becomes 1023. With it, the
            // coordinate stays unwrapped so that sample_word can see it is outside.
            const i64 wx = far ? tx : (p.outside_check ? tx : (tx & 1023));
            const i64 wy = far ? ty : (p.outside_check ? ty : (ty & 1023));
            bg = sample_word(ppu, p, wx, wy, far && p.outside_check);
            prev_tx = far ? INT64_MIN : tx;
            prev_ty = ty;
            prev_word = bg;
          }
        }
        u16 main = (f & HD_BG1_MAIN) ? bg : PPU_PIXEL_BACKDROP;
        // Words compare as plain numbers, with priority in the top bits; on a tie the background
        // stays. The object word is the same for all n samples, so just the plane gains detail.
        if ((f & HD_OBJ_MAIN) && obj > main) main = obj;
        u16 sub = (f & HD_BG1_SUB) ? bg : PPU_PIXEL_BACKDROP;
        if ((f & HD_OBJ_SUB) && obj > sub) sub = obj;
        out[j] = shade(ppu, m, main, sub, idx, (f & HD_COLOR_WINDOW) != 0);
      }
    }
  }
}

}  // namespace

void PpuDrawMode7HdLine(Ppu *ppu, int line) {
  if (!ppu || !ppu->m7hd_pixels || line <= 0 || (u32)line > ppu->m7hd_height) return;
  const u32 n = ppu->m7hd_scale;
  // The copy and the object lookup rely on matching widths. On a mismatch the rows are blacked
  // rather than left with old contents.
  if (!ppu->out_pixels || ppu->m7hd_width != 256u + 2u * ppu->extra_space ||
      ppu->out_pitch < ppu->m7hd_width * 4) {
    for (u32 s = 0; s < n; s++) memset(hd_row(ppu, line, s), 0, (size_t)ppu->m7hd_width * n * 4);
    return;
  }
  if (n == 0) return;
  if (replicated(ppu, line)) {
    replicate(ppu, line);
    return;
  }
  render(ppu, line);
}
