// Overlay drawing kit: software primitives over ARGB8888 surfaces (0xAARRGGBB,
// rows packed, stride = width) for the panels the player features hand to the
// host, and the two scaling operations the host composes them with. No state:
// every operation works on the surface it is given, clipping pixel by pixel.
#pragma once

#include "base/types.h"

// Bitmap font: 8 bytes per glyph, one per row from the top, bit 0 leftmost,
// codes 32-126.
extern const u8 FONT8X8[95][8];

// The glyph of a character code in the two faces the overlays use: capitals
// only (codes 32-90, lower case drawn as capitals, everything else as '?'),
// and the whole table (32-126, everything else as '?'). Both read the one
// table.
const u8 *snes_ovl_glyph8(u8 code);
const u8 *snes_ovl_glyph8x8(u8 code);

void snes_ovl_fill_rect(u32 *px, i32 w, i32 h, i32 x, i32 y, i32 rw, i32 rh, u32 color);
void snes_ovl_stroke_rect(u32 *px, i32 w, i32 h, i32 x, i32 y, i32 rw, i32 rh, u32 color);
void snes_ovl_fill_disc(u32 *px, i32 w, i32 h, i32 cx, i32 cy, i32 r, u32 color);
// Draws a glyph's set bits as scale x scale blocks.
void snes_ovl_draw_glyph(u32 *px, i32 w, i32 h, i32 x, i32 y, const u8 *glyph, u32 color,
                         i32 scale);
void snes_ovl_draw_char(u32 *px, i32 w, i32 h, i32 x, i32 y, u8 code, u32 color, i32 scale);
void snes_ovl_draw_text(u32 *px, i32 w, i32 h, i32 x, i32 y, const char *text, u32 color,
                        i32 scale);
// A 19 x 19 round button badge with a letter, bounding box at (x, y).
void snes_ovl_draw_button(u32 *px, i32 w, i32 h, i32 x, i32 y, char letter, u32 color);

// Nearest-neighbour resize of a whole picture; pitches in bytes.
void snes_ovl_upscale_frame(u32 *dst, i32 dst_pitch, i32 dst_w, i32 dst_h, const u32 *src,
                            i32 src_pitch, i32 src_w, i32 src_h);
// Scales a packed panel into the rectangle (x, y, rw, rh) of the destination
// with alpha: 0 keeps, 255 replaces, otherwise a per-channel mix whose result
// is opaque.
void snes_ovl_blit_panel_rect(u32 *dst, i32 dst_pitch, i32 dst_w, i32 dst_h, const u32 *src,
                              i32 src_w, i32 src_h, i32 x, i32 y, i32 rw, i32 rh);
// Fits the panel into the destination keeping its aspect ratio, centred.
void snes_ovl_blit_panel(u32 *dst, i32 dst_pitch, i32 dst_w, i32 dst_h, const u32 *src, i32 src_w,
                         i32 src_h);
// The fit rectangle of snes_ovl_blit_panel.
void snes_ovl_panel_fit(i32 dst_w, i32 dst_h, i32 src_w, i32 src_h, i32 *x, i32 *y, i32 *w, i32 *h);

// Thumbnails of the save-state browser and the rewind ring.
constexpr i32 SNES_THUMB_W = 128;
constexpr i32 SNES_THUMB_H = 112;
// Nearest-neighbour reduction of a picture (stride = w pixels) to 128 x 112
// with the alpha byte forced to 0xFF.
void snes_ovl_sample_thumb(u32 *thumb, const u32 *src, i32 w, i32 h);
// Draws a thumbnail scaled into the box (x, y, bw, bh), nearest neighbour,
// opaque.
void snes_ovl_draw_thumb(u32 *px, i32 w, i32 h, i32 x, i32 y, i32 bw, i32 bh, const u32 *thumb);
