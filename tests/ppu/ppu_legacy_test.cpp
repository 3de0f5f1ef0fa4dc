// The per-pixel path on its own: modes it alone draws, its window test and
// its widescreen behaviour.
#include <gtest/gtest.h>

#include "ppu_fixture.h"

namespace {

TEST(PpuPerPixel, HiresModeUsesOddColumnsOnTheMainScreen) {
  Scene s;  // per-line flag set: mode 5 still goes to the per-pixel path
  s.ppu->bgmode = 5;
  s.ppu->bgsc[0] = 0x04;
  s.ppu->bg12nba = 0x01;
  s.ppu->bg_vofs[0] = 0x3FF;
  s.ppu->tm = 0x01;
  u8 c[64];
  for (int i = 0; i < 64; i++) c[i] = (u8)((i & 7) + 1);
  put_char(s.ppu, 0x1000 + 16, 4, c);         // left half of the 16-wide tile
  put_solid_char(s.ppu, 0x1000 + 32, 4, 12);  // right half
  s.map(0, 0, 0, 1);
  s.render();
  EXPECT_EQ(s.index(0, 1), 2);   // column 1 of the 512-wide line
  EXPECT_EQ(s.index(3, 1), 8);   // column 7
  EXPECT_EQ(s.index(4, 1), 12);  // column 9: right half of the tile
}

// Modes 5 and 6 scroll in their own 512-column space: the horizontal scroll
// counts twice.
TEST(PpuPerPixel, HiresModesDoubleTheHorizontalScroll) {
  Scene s;
  s.ppu->bgmode = 5;
  s.ppu->bgsc[0] = 0x04;
  s.ppu->bg12nba = 0x01;
  s.ppu->bg_vofs[0] = 0x3FF;
  s.ppu->bg_hofs[0] = 4;  // 8 columns of the 512-wide line
  s.ppu->tm = 0x01;
  put_solid_char(s.ppu, 0x1000 + 16, 4, 1);  // tile 1: columns 0-15
  put_solid_char(s.ppu, 0x1000 + 32, 4, 1);
  put_solid_char(s.ppu, 0x1000 + 48, 4, 2);  // tile 3: columns 16-31
  put_solid_char(s.ppu, 0x1000 + 64, 4, 2);
  s.map(0, 0, 0, 1);
  s.map(0, 1, 0, 3);
  s.render();
  EXPECT_EQ(s.index(3, 1), 1);  // main-screen column 2*3+1, plus 8: 15, tile 0
  EXPECT_EQ(s.index(4, 1), 2);  // 2*4+1 + 8 = 17: tile 1 (an unscaled scroll gives 13)
}

// Interlaced hi-res draws every other background line, chosen by the field
// as on the console: line L shows line 2L + 1 of the layer on a frame whose
// STAT78 field bit reads 1, line 2L on the other.
TEST(PpuPerPixel, InterlacedHiresShowsTheFieldsLines) {
  for (u8 field : {0, 1}) {
    Scene s;
    s.ppu->bgmode = 5;
    s.ppu->setini = PPU_SETINI_INTERLACE;
    s.ppu->field = field;
    s.ppu->bgsc[0] = 0x04;
    s.ppu->bg12nba = 0x01;
    s.ppu->bg_vofs[0] = 0x3FE;  // line 1 reads layer line 2 + field - 2
    s.ppu->tm = 0x01;
    u8 rows[64];
    for (int i = 0; i < 64; i++) rows[i] = (u8)(i / 8 + 1);
    put_char(s.ppu, 0x1000 + 16, 4, rows);
    put_char(s.ppu, 0x1000 + 32, 4, rows);
    s.map(0, 0, 0, 1);
    s.render();
    EXPECT_EQ(s.index(0, 1), 1 + field) << (int)field;
    EXPECT_EQ(s.index(0, 2), 3 + field) << (int)field;
    EXPECT_EQ(s.index(0, 4), 7 + field) << (int)field;
  }
}

TEST(PpuPerPixel, ModeSevenOutsideBehaviour) {
  for (u8 sel : {0x80, 0xC0}) {
    Scene s(0, 0);  // per-pixel path
    s.ppu->bgmode = 7;
    s.ppu->tm = 0x01;
    for (int p = 0; p < 64; p++)
      s.ppu->vram[p] = (u16)(s.ppu->vram[p] | 0x0500);  // tile 0 colour 5
    s.ppu->vram[0] = 0x0501;                            // map (0,0) -> tile 1 (empty)
    s.ppu->m7a = s.ppu->m7d = 0x100;
    s.ppu->m7hofs = 0x1F00;  // -256: every column lies left of the plane
    s.ppu->m7sel = sel;
    s.render();
    EXPECT_EQ(s.index(10, 1), sel == 0xC0 ? 5 : 0) << (int)sel;
  }
}

TEST(PpuPerPixel, SubtractWithHalfClampsAtZero) {
  Scene s(0, 0);
  s.ppu->cgram[0] = bgr(10, 10, 10);
  s.ppu->coldata = bgr(20, 20, 20);
  s.ppu->cgadsub = 0xE0;  // subtract, half, backdrop
  s.render();
  EXPECT_EQ(s.pixel(0, 1), 0u);
}

TEST(PpuPerPixel, CentredPictureDrawsOnlyNativeColumns) {
  Scene s(0, 0);
  PpuSetExtraSpaceCentered(s.ppu, 64);
  s.render();
  EXPECT_EQ(s.frame.pixels[63], 0xDEADBEEFu);
  EXPECT_NE(s.frame.pixels[64], 0xDEADBEEFu);
  EXPECT_NE(s.frame.pixels[319], 0xDEADBEEFu);
  EXPECT_EQ(s.frame.pixels[320], 0xDEADBEEFu);
}

TEST(PpuPerPixel, DirectColourForEightBitLayers) {
  Scene s(0, 0);
  s.ppu->bgmode = 3;
  s.ppu->bgsc[0] = 0x04;
  s.ppu->bg12nba = 0x02;
  s.ppu->bg_vofs[0] = 0x3FF;
  s.ppu->tm = 0x01;
  s.ppu->cgwsel = PPU_CGWSEL_DIRECT_COLOR;
  put_solid_char(s.ppu, 0x2000 + 32, 8, 0xFF);
  s.map(0, 0, 0, 1 | 7 << 10);
  s.render();
  EXPECT_EQ(s.pixel(0, 1), rgb_out(bgr(30, 30, 28)));  // v = 0xFF, palette 7
}

TEST(PpuPerPixel, WindowContainsCombinesBothWindows) {
  PpuPtr p = make_ppu();
  p->w12sel = 0x0A;
  p->wh[0] = 10;
  p->wh[1] = 20;
  p->wh[2] = 15;
  p->wh[3] = 30;
  p->wbglog = 1;  // AND
  EXPECT_FALSE(ppu_window_contains(p.get(), 0, 12));
  EXPECT_TRUE(ppu_window_contains(p.get(), 0, 16));
  p->wbglog = 3;  // XNOR
  EXPECT_TRUE(ppu_window_contains(p.get(), 0, 40));
  p->w12sel = 0;
  EXPECT_FALSE(ppu_window_contains(p.get(), 0, 16));
}

}  // namespace
