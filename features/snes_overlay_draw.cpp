/*
 * Draws shapes, text, thumbnails and scaled pictures into 32-bit ARGB buffers on the CPU. Strokes
 * and glyphs are built from snes_ovl_fill_rect, while discs and thumbnails plot through put; both
 * clip to the buffer. Those calls take rows packed w pixels apart, whereas the frame and panel
 * copies take a destination pitch in bytes. Panel copies blend by source alpha; the other calls
 * overwrite the pixel, alpha included.
 */
#include "features/snes_overlay_draw.h"

namespace {

inline void put(u32 *px, i32 w, i32 h, i32 x, i32 y, u32 color) {
  if (x >= 0 && y >= 0 && x < w && y < h) px[i64(y) * w + x] = color;
}

// Exact (s * a + d * (255 - a)) / 255 for 0 <= value <= 65025, through a
// reciprocal multiply.
inline u32 div255(u32 v) {
  // At the top value 65025 the product is 2139127425, which still fits in 32 bits and gives 255.
  return (v * 0x8081u) >> 23;
}

// Source colours are not premultiplied. The destination's own alpha is ignored and the result is
// opaque. The weights a and na add up to 255, which keeps each sum within div255's range.
inline u32 mix(u32 s, u32 d) {
  const u32 a = s >> 24;
  if (a == 0) return d;
  if (a == 255) return s;
  const u32 na = 255 - a;
  u32 r = div255(((s >> 16) & 0xFF) * a + ((d >> 16) & 0xFF) * na);
  u32 g = div255(((s >> 8) & 0xFF) * a + ((d >> 8) & 0xFF) * na);
  u32 b = div255((s & 0xFF) * a + (d & 0xFF) * na);
  return 0xFF000000u | r << 16 | g << 8 | b;
}

}  // namespace

const u8 *snes_ovl_glyph8(u8 code) {
  // Lower case shares the capitals' glyphs: 'a' is 97 - 64 = 33, the same index as 'A', 65 - 32.
  if (code >= 97 && code <= 122) return FONT8X8[code - 64];
  if (code >= 32 && code <= 90) return FONT8X8[code - 32];
  return FONT8X8['?' - 32];
}

// Unlike snes_ovl_glyph8, this keeps lower case and the punctuation from 91 to 96 and 123 to 126.
const u8 *snes_ovl_glyph8x8(u8 code) {
  if (code >= 32 && code <= 126) return FONT8X8[code - 32];
  return FONT8X8['?' - 32];
}

void snes_ovl_fill_rect(u32 *px, i32 w, i32 h, i32 x, i32 y, i32 rw, i32 rh, u32 color) {
  if (!px || rw <= 0 || rh <= 0) return;
  i32 x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  // The far edges are computed in 64 bits so that x + rw cannot overflow. A rectangle wholly
  // outside leaves an empty range and draws nothing.
  i64 x1 = i64(x) + rw > w ? w : i64(x) + rw, y1 = i64(y) + rh > h ? h : i64(y) + rh;
  for (i64 yy = y0; yy < y1; yy++)
    for (i64 xx = x0; xx < x1; xx++) px[yy * w + xx] = color;
}

void snes_ovl_stroke_rect(u32 *px, i32 w, i32 h, i32 x, i32 y, i32 rw, i32 rh, u32 color) {
  if (!px || rw <= 0 || rh <= 0) return;
  snes_ovl_fill_rect(px, w, h, x, y, rw, 1, color);
  snes_ovl_fill_rect(px, w, h, x, y + rh - 1, rw, 1, color);
  snes_ovl_fill_rect(px, w, h, x, y, 1, rh, color);
  snes_ovl_fill_rect(px, w, h, x + rw - 1, y, 1, rh, color);
}

// The disc is 2r + 1 pixels across, and r = 0 plots a single pixel.
void snes_ovl_fill_disc(u32 *px, i32 w, i32 h, i32 cx, i32 cy, i32 r, u32 color) {
  if (!px || r < 0) return;
  for (i32 dy = -r; dy <= r; dy++)
    for (i32 dx = -r; dx <= r; dx++)
      if (dx * dx + dy * dy <= r * r) put(px, w, h, cx + dx, cy + dy, color);
}

void snes_ovl_draw_glyph(u32 *px, i32 w, i32 h, i32 x, i32 y, const u8 *glyph, u32 color,
                         i32 scale) {
  if (!px || !glyph || scale <= 0) return;
  // Rows run from the top, and bit 0 is the leftmost column.
  for (i32 r = 0; r < 8; r++)
    for (i32 c = 0; c < 8; c++)
      if (glyph[r] & (1u << c))
        snes_ovl_fill_rect(px, w, h, x + c * scale, y + r * scale, scale, scale, color);
}

void snes_ovl_draw_char(u32 *px, i32 w, i32 h, i32 x, i32 y, u8 code, u32 color, i32 scale) {
  snes_ovl_draw_glyph(px, w, h, x, y, snes_ovl_glyph8(code), color, scale);
}

void snes_ovl_draw_text(u32 *px, i32 w, i32 h, i32 x, i32 y, const char *text, u32 color,
                        i32 scale) {
  if (!text) return;
  // Text stays on one line; a newline has no glyph of its own and shows as '?'. The u8 cast keeps
  // bytes above 127 from turning negative.
  for (; *text; text++, x += 8 * scale) snes_ovl_draw_char(px, w, h, x, y, u8(*text), color, scale);
}

void snes_ovl_draw_button(u32 *px, i32 w, i32 h, i32 x, i32 y, char letter, u32 color) {
  // The smaller disc covers all but a thin ring of the first, so the order matters. The button
  // spans 19 pixels each way.
  snes_ovl_fill_disc(px, w, h, x + 9, y + 9, 9, color);
  snes_ovl_fill_disc(px, w, h, x + 9, y + 9, 8, 0xFF171B25u);
  snes_ovl_draw_char(px, w, h, x + 5, y + 5, u8(letter), color, 1);
}

void snes_ovl_upscale_frame(u32 *dst, i32 dst_pitch, i32 dst_w, i32 dst_h, const u32 *src,
                            i32 src_pitch, i32 src_w, i32 src_h) {
  if (!dst || !src || dst_pitch <= 0 || dst_w <= 0 || dst_h <= 0 || src_pitch <= 0 || src_w <= 0 ||
      src_h <= 0)
    return;
  for (i32 i = 0; i < dst_h; i++) {
    u32 *d = (u32 *)((u8 *)dst + i64(i) * dst_pitch);
    // Nearest-neighbour sampling: going from 224 to 448 rows, output row 3 reads source row 1.
    // Both pitches are in bytes, hence the byte pointers.
    const u32 *s = (const u32 *)((const u8 *)src + i64(i64(i) * src_h / dst_h) * src_pitch);
    for (i32 j = 0; j < dst_w; j++) d[j] = s[i64(j) * src_w / dst_w];
  }
}

void snes_ovl_blit_panel_rect(u32 *dst, i32 dst_pitch, i32 dst_w, i32 dst_h, const u32 *src,
                              i32 src_w, i32 src_h, i32 x, i32 y, i32 rw, i32 rh) {
  if (!dst || !src || dst_pitch <= 0 || dst_w <= 0 || dst_h <= 0 || src_w <= 0 || src_h <= 0 ||
      rw <= 0 || rh <= 0)
    return;
  for (i32 i = 0; i < rh; i++) {
    const i64 dy = i64(y) + i;
    // Clipping skips pixels instead of shrinking the rectangle, so a panel partly off screen keeps
    // its scale.
    if (dy < 0 || dy >= dst_h) continue;
    u32 *d = (u32 *)((u8 *)dst + dy * dst_pitch);
    // The division must truncate to a whole row before the multiplication by src_w, or the pointer
    // would land in mid-row.
    const u32 *s = src + i64(i) * src_h / rh * src_w;
    for (i32 j = 0; j < rw; j++) {
      const i64 dx = i64(x) + j;
      if (dx < 0 || dx >= dst_w) continue;
      d[dx] = mix(s[i64(j) * src_w / rw], d[dx]);
    }
  }
}

// Finds the largest centred rectangle that keeps the source's shape; sizes must be positive. For
// 256 x 224 in 1920 x 1080, height limits: w = 1234, h = 1079, x = 343, y = 0. The height comes
// from the truncated width, so it can fall a pixel short.
void snes_ovl_panel_fit(i32 dst_w, i32 dst_h, i32 src_w, i32 src_h, i32 *x, i32 *y, i32 *w,
                        i32 *h) {
  i64 fw, fh, fy;
  if (i64(src_h) * dst_w >= i64(src_w) * dst_h) {
    fw = i64(src_w) * dst_h / src_h;
    fh = i64(src_h) * fw / src_w;
  } else {
    fw = dst_w;
    fh = i64(src_h) * dst_w / src_w;
  }
  if (fh > dst_h) {
    fw = i64(src_w) * dst_h / src_h;
    fh = dst_h;
    fy = 0;
  } else {
    fy = (dst_h - fh) / 2;
  }
  *x = i32((dst_w - fw) / 2);
  *y = i32(fy);
  *w = i32(fw);
  *h = i32(fh);
}

void snes_ovl_blit_panel(u32 *dst, i32 dst_pitch, i32 dst_w, i32 dst_h, const u32 *src, i32 src_w,
                         i32 src_h) {
  // Checked before the fit, which divides by the source sizes; null pointers are left to
  // snes_ovl_blit_panel_rect.
  if (src_w <= 0 || src_h <= 0 || dst_w <= 0 || dst_h <= 0) return;
  i32 x, y, w, h;
  snes_ovl_panel_fit(dst_w, dst_h, src_w, src_h, &x, &y, &w, &h);
  snes_ovl_blit_panel_rect(dst, dst_pitch, dst_w, dst_h, src, src_w, src_h, x, y, w, h);
}

// Takes one source pixel per thumbnail pixel, without averaging, and forces it opaque. Source rows
// must be packed w pixels apart.
void snes_ovl_sample_thumb(u32 *thumb, const u32 *src, i32 w, i32 h) {
  for (u32 y = 0; y < u32(SNES_THUMB_H); y++) {
    const u32 *row = src + u64(y * u32(h) / u32(SNES_THUMB_H)) * u32(w);
    for (u32 x = 0; x < u32(SNES_THUMB_W); x++)
      thumb[y * SNES_THUMB_W + x] = row[x * u32(w) / u32(SNES_THUMB_W)] | 0xFF000000u;
  }
}

void snes_ovl_draw_thumb(u32 *px, i32 w, i32 h, i32 x, i32 y, i32 bw, i32 bh, const u32 *thumb) {
  // A box size of zero or less skips the loops, so the divisions by bw and bh are not reached.
  for (i32 v = 0; v < bh; v++)
    for (i32 u = 0; u < bw; u++)
      put(px, w, h, x + u, y + v,
          thumb[(v * SNES_THUMB_H / bh) * SNES_THUMB_W + u * SNES_THUMB_W / bw] | 0xFF000000u);
}
