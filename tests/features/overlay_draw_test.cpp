// The overlay drawing kit: glyph choice, clipping, badges, the alpha panel
// blit, nearest-neighbour scaling and the panel fit.
#include "features/snes_overlay_draw.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

// Pixels lie row by row without padding, so a surface's pitch is w * 4 bytes, the unit the blit
// and upscale calls take. at() checks no bounds, and count() matches all 32 bits, alpha included.
struct Surface {
  int w, h;
  std::vector<u32> px;
  Surface(int w_, int h_, u32 fill = 0) : w(w_), h(h_), px(size_t(w_) * h_, fill) {}
  u32 &at(int x, int y) { return px[size_t(y) * w + x]; }
  int count(u32 c) const {
    int n = 0;
    for (u32 p : px) n += p == c;
    return n;
  }
};

TEST(OverlayFont, LowerCaseDrawsCapitalsAndOtherCodesDrawQuestionMarks) {
  Surface a(40, 8), b(40, 8);
  snes_ovl_draw_text(a.px.data(), a.w, a.h, 0, 0, "abc", 0xFFFFFFFF, 1);
  snes_ovl_draw_text(b.px.data(), b.w, b.h, 0, 0, "ABC", 0xFFFFFFFF, 1);
  EXPECT_EQ(a.px, b.px);
  // Two blank surfaces would also compare equal, so this makes sure that something was drawn.
  EXPECT_GT(a.count(0xFFFFFFFF), 20);
  for (u8 code : {u8('{'), u8(200), u8('\n'), u8(91)})
    EXPECT_EQ(snes_ovl_glyph8(code), snes_ovl_glyph8('?')) << int(code);
  // The display font has its own lower case.
  EXPECT_NE(snes_ovl_glyph8x8('a'), snes_ovl_glyph8x8('A'));
  EXPECT_EQ(snes_ovl_glyph8x8(127), snes_ovl_glyph8x8('?'));
  // Bit 0 is the leftmost pixel: the stem of 'L' stands on the left, its
  // foot reaches further right.
  EXPECT_EQ(snes_ovl_glyph8('L')[3] & 0xF0, 0);
  EXPECT_NE(snes_ovl_glyph8('L')[3] & 0x0F, 0);
  EXPECT_NE(snes_ovl_glyph8('L')[6] & 0x70, 0);
  EXPECT_EQ(snes_ovl_glyph8(' ')[3], 0);
}

TEST(OverlayDraw, ShapesAreClippedToTheSurface) {
  // Guard columns around a 16 x 16 surface catch writes past its edges.
  std::vector<u32> mem(16 * 16 + 64, 0x12345678);
  // The surface starts 32 pixels in, which leaves two rows' worth of guard on either side: 32 +
  // 256 + 32 = 320.
  u32 *px = mem.data() + 32;
  std::fill(px, px + 256, 0);
  snes_ovl_draw_text(px, 16, 16, 10, 4, "WIDE TEXT", 0xFFFFFFFF, 2);
  // Covers columns -5 to 94 and rows -1 to 1, of which columns 0 to 15 of rows 0 and 1 remain. The
  // text starts at row 4 and the disc reaches up only to row 9, so neither disturbs the pixels
  // checked below.
  snes_ovl_fill_rect(px, 16, 16, -5, -1, 100, 3, 0xFF0000FF);
  snes_ovl_fill_disc(px, 16, 16, 15, 15, 6, 0xFF00FF00);
  for (int i = 0; i < 32; i++) {
    EXPECT_EQ(mem[i], 0x12345678u);
    EXPECT_EQ(mem[32 + 256 + i], 0x12345678u);
  }
  EXPECT_EQ(px[0], 0xFF0000FFu);
  EXPECT_EQ(px[16 * 1 + 9], 0xFF0000FFu);
  EXPECT_EQ(px[16 * 2], 0u);  // the rectangle ended at row 1
}

TEST(OverlayDraw, DiscRadiusZeroSetsOnePixelAndNegativeNone) {
  Surface s(9, 9);
  snes_ovl_fill_disc(s.px.data(), 9, 9, 4, 4, 0, 0xFFFFFFFF);
  EXPECT_EQ(s.count(0xFFFFFFFF), 1);
  EXPECT_EQ(s.at(4, 4), 0xFFFFFFFFu);
  snes_ovl_fill_disc(s.px.data(), 9, 9, 4, 4, -1, 0xFF000001);
  EXPECT_EQ(s.count(0xFF000001), 0);
  // By rows that is 1 + 3 + 5 + 3 + 1 = 13 pixels. The centre set by the first disc is
  // overwritten, so it counts too.
  snes_ovl_fill_disc(s.px.data(), 9, 9, 4, 4, 2, 0xFF000001);
  EXPECT_EQ(s.count(0xFF000001), 13);  // dx^2 + dy^2 <= 4
}

TEST(OverlayDraw, ButtonBadgeIsARingWithItsLetter) {
  Surface s(19, 19), cut(19, 19);
  snes_ovl_draw_button(s.px.data(), 19, 19, 0, 0, 'A', 0xFF6BE06B);
  EXPECT_EQ(s.at(9, 0), 0xFF6BE06Bu);  // ring
  EXPECT_EQ(s.at(9, 2), 0xFF171B25u);  // inside
  EXPECT_EQ(s.at(0, 0), 0u);           // outside the disc
  // At (-5, -5) only the lower-right part lands, shifted.
  snes_ovl_draw_button(cut.px.data(), 19, 19, -5, -5, 'A', 0xFF6BE06B);
  // Pixel (x + 5, y + 5) of the whole badge lands at (x, y), so 19 - 5 = 14 columns and rows are
  // left to compare.
  for (int y = 0; y < 14; y++)
    for (int x = 0; x < 14; x++) EXPECT_EQ(cut.at(x, y), s.at(x + 5, y + 5)) << x << "," << y;
  EXPECT_EQ(cut.at(18, 18), 0u);
}

struct BlitCase {
  const char *name;
  u32 src, dst, want;
};

TEST(OverlayBlit, AlphaTable) {
  // Colours are 0xAARRGGBB. In the first row alpha is 128 of 255: red gives 255 * 128 / 255 = 0x80
  // and blue keeps 255 * 127 / 255 = 0x7F. A blended pixel comes out opaque whatever alpha the
  // destination had, while a fully transparent source leaves even the destination's alpha alone.
  const BlitCase cases[] = {
      {"half red over blue", 0x80FF0000, 0x000000FF, 0xFF80007F},
      {"half red over opaque blue", 0x80FF0000, 0xFF0000FF, 0xFF80007F},
      {"transparent keeps", 0x00FFFFFF, 0x11223344, 0x11223344},
      {"opaque replaces", 0xFF102030, 0x00FFFFFF, 0xFF102030},
      {"one above zero", 0x01FFFFFF, 0x00000000, 0xFF010101},
  };
  for (const BlitCase &c : cases) {
    u32 d = c.dst;
    snes_ovl_blit_panel_rect(&d, 4, 1, 1, &c.src, 1, 1, 0, 0, 1, 1);
    EXPECT_EQ(d, c.want) << c.name;
  }
}

TEST(OverlayBlit, NearestNeighbourRepeatsAndDrops) {
  const u32 src[4] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};  // 2 x 2
  Surface big(4, 4);
  // Each source pixel fills a 2 x 2 block: (2, 1) falls in source column 1, row 0, hence the
  // second value.
  snes_ovl_blit_panel_rect(big.px.data(), 16, 4, 4, src, 2, 2, 0, 0, 4, 4);
  EXPECT_EQ(big.at(1, 1), 0xFF000001u);
  EXPECT_EQ(big.at(2, 1), 0xFF000002u);
  EXPECT_EQ(big.at(3, 3), 0xFF000004u);
  Surface small(1, 1);
  snes_ovl_blit_panel_rect(small.px.data(), 4, 1, 1, src, 2, 2, 0, 0, 1, 1);
  EXPECT_EQ(small.at(0, 0), 0xFF000001u);
  // Rows and columns outside the destination are skipped.
  Surface part(2, 2);
  // The target starts one row above the surface and one column in, so (1, 0) shows source column
  // 0, row 1, and column 0 stays untouched.
  snes_ovl_blit_panel_rect(part.px.data(), 8, 2, 2, src, 2, 2, 1, -1, 2, 2);
  EXPECT_EQ(part.at(1, 0), 0xFF000003u);
  EXPECT_EQ(part.at(0, 0), 0u);
}

TEST(OverlayBlit, PanelFitKeepsTheAspectAndCentres) {
  // Destination and source sizes, then the expected rectangle. The smaller of the two ratios sets
  // the scale: for 1600 x 448 and 512 x 176 the height limits it, 512 * 448 / 176 = 1303.3 gives
  // width 1303, and (1600 - 1303) / 2 gives x = 148. The expected sizes and offsets drop their
  // fractions.
  struct Fit {
    int dw, dh, sw, sh, x, y, w, h;
  } cases[] = {
      {1024, 448, 512, 448, 256, 0, 512, 448}, {512, 896, 512, 448, 0, 224, 512, 448},
      {512, 448, 512, 448, 0, 0, 512, 448},    {1600, 448, 512, 176, 148, 0, 1303, 447},
      {512, 1000, 512, 176, 0, 412, 512, 176},
  };
  for (const Fit &c : cases) {
    int x, y, w, h;
    snes_ovl_panel_fit(c.dw, c.dh, c.sw, c.sh, &x, &y, &w, &h);
    EXPECT_EQ(x, c.x) << c.dw << "x" << c.dh;
    EXPECT_EQ(y, c.y) << c.dw << "x" << c.dh;
    EXPECT_EQ(w, c.w) << c.dw << "x" << c.dh;
    EXPECT_EQ(h, c.h) << c.dw << "x" << c.dh;
  }
}

TEST(OverlayScale, UpscaleCopiesPixelsUnchangedAndShrinks) {
  const u32 src[6] = {1, 2, 3, 4, 5, 6};  // 3 x 2
  Surface up(6, 4);
  // The source values have zero alpha, so a blend would lose them; this call has to copy. (5, 3)
  // reads column 5 * 3 / 6 = 2, row 3 * 2 / 4 = 1, which holds 6.
  snes_ovl_upscale_frame(up.px.data(), 24, 6, 4, src, 12, 3, 2);
  EXPECT_EQ(up.at(0, 0), 1u);
  EXPECT_EQ(up.at(1, 1), 1u);
  EXPECT_EQ(up.at(5, 3), 6u);
  EXPECT_EQ(up.at(2, 2), 5u);
  Surface down(1, 1, 9);
  snes_ovl_upscale_frame(down.px.data(), 4, 1, 1, src, 12, 3, 2);
  EXPECT_EQ(down.at(0, 0), 1u);
  snes_ovl_upscale_frame(down.px.data(), 0, 1, 1, src, 12, 3, 2);  // bad pitch: nothing
  EXPECT_EQ(down.at(0, 0), 1u);
}

TEST(OverlayThumb, SamplingForcesAlphaAndPicksNearestPixels) {
  // Each pixel stores its own row in bits 8 to 15 and its column in bits 0 to 7, with alpha 0, so
  // a thumbnail pixel tells where it was sampled.
  std::vector<u32> frame(256 * 224);
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 256; x++) frame[y * 256 + x] = u32(y << 8 | x);
  std::vector<u32> t(SNES_THUMB_W * SNES_THUMB_H);
  snes_ovl_sample_thumb(t.data(), frame.data(), 256, 224);
  EXPECT_EQ(t[0], 0xFF000000u);
  // Thumbnail pixel (7, 5) comes from frame pixel (14, 10), every second one in both directions,
  // with alpha forced to 0xFF.
  EXPECT_EQ(t[5 * 128 + 7], 0xFF000000u | 10u << 8 | 14u);
  EXPECT_EQ(t[111 * 128 + 127], 0xFF000000u | 222u << 8 | 254u);
}

}  // namespace
