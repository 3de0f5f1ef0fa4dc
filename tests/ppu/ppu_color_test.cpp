// Colour output: brightness tables, colour math with the fixed colour and the
// sub screen, halving, clipping to black, forced blank.
#include <gtest/gtest.h>

#include <algorithm>

#include "ppu_fixture.h"

namespace {

TEST(PpuColor, BrightnessTables) {
  PpuPtr p = make_ppu();
  p->inidisp = 15;
  ppu_rebuild_color_tables(p.get());
  EXPECT_EQ(p->bright_table[31], 255);
  EXPECT_EQ(p->bright_table[16], 132);
  EXPECT_EQ(p->bright_table[62], 255);  // saturates
  EXPECT_EQ(p->half_table[62], p->bright_table[31]);
  p->inidisp = 8;
  ppu_rebuild_color_tables(p.get());
  EXPECT_EQ(p->bright_table[31], 136);
}

// The one brightness curve: floor(e(c) * b / 15), with the cases that show
// where it differs from the console's (about (b + 1) / 16).
TEST(PpuColor, BrightnessCurve) {
  struct Case {
    int b, c, out;
  } const kCases[] = {
      {15, 31, 255}, {15, 16, 132}, {15, 0, 0},    {8, 31, 136}, {1, 25, 13},
      {1, 31, 17},   {7, 31, 119},  {14, 31, 238}, {0, 31, 0},
  };
  for (const Case &k : kCases) EXPECT_EQ(kPpuBrightness[k.b][k.c], k.out) << k.b << " " << k.c;
  for (int b = 0; b < 16; b++) {
    for (int c = 1; c < 32; c++) EXPECT_LE(kPpuBrightness[b][c - 1], kPpuBrightness[b][c]);
    for (int c = 0; b > 0 && c < 32; c++) EXPECT_LE(kPpuBrightness[b - 1][c], kPpuBrightness[b][c]);
  }
}

// The line job's tables and the per-pixel path take every level from the curve.
TEST(PpuColor, EveryPathDimsByTheCurve) {
  for (int b = 0; b < 16; b++) {
    PpuPtr p = make_ppu();
    p->inidisp = (u8)b;
    ppu_rebuild_color_tables(p.get());
    for (int i = 0; i < 63; i++) EXPECT_EQ(p->bright_table[i], kPpuBrightness[b][std::min(i, 31)]);
    for (int i = 0; i < 64; i++) EXPECT_EQ(p->half_table[i], kPpuBrightness[b][i >> 1]);
    for (bool per_line : {true, false}) {
      Scene s(0, per_line ? PPU_RENDER_PER_LINE : 0);
      s.ppu->inidisp = (u8)b;
      s.ppu->cgram[0] = bgr(25, 16, 31);
      s.render();
      const u32 expected = (u32)kPpuBrightness[b][25] << 16 | (u32)kPpuBrightness[b][16] << 8 |
                           kPpuBrightness[b][31];
      EXPECT_EQ(s.pixel(100, 50), expected) << b << per_line;
    }
  }
}

// Main screen BG1 (index 1) over the left half, sub screen BG2 (index 33) on
// columns 0-7 and 128-135; backdrop index 0 elsewhere.
struct MathScene : Scene {
  MathScene() {
    ppu->bgmode = 0;
    ppu->bgsc[0] = 0x04;
    ppu->bgsc[1] = 0x08;
    ppu->bg12nba = 0x11;
    ppu->bg_vofs[0] = ppu->bg_vofs[1] = 0x3FF;
    put_solid_char(ppu, 0x1000 + 8, 2, 1);
    for (int c = 0; c < 16; c++) map(0, c, 0, 1);
    map(1, 0, 0, 1);
    map(1, 16, 0, 1);
    ppu->tm = 0x01;
    ppu->ts = 0x02;
    ppu->cgram[1] = bgr(20, 10, 4);
    ppu->cgram[33] = bgr(16, 30, 8);
    ppu->cgram[0] = bgr(1, 2, 3);
  }
};

struct MathCase {
  const char *name;
  u8 cgwsel, cgadsub;
  u16 coldata;
  int x;
  u16 expected;  // BGR555 before brightness
};

TEST(PpuColor, ColourMathTable) {
  const MathCase cases[] = {
      {"no math", 0x00, 0x00, bgr(5, 5, 5), 0, bgr(20, 10, 4)},
      {"add fixed", 0x00, 0x01, bgr(5, 5, 5), 0, bgr(25, 15, 9)},
      {"add fixed saturates", 0x00, 0x01, bgr(20, 30, 0), 0, bgr(31, 31, 4)},
      {"add fixed half", 0x00, 0x41, bgr(6, 6, 6), 0, bgr(13, 8, 5)},
      {"subtract fixed clamps at zero", 0x00, 0x81, bgr(25, 5, 5), 0, bgr(0, 5, 0)},
      {"add sub screen", 0x02, 0x01, bgr(9, 9, 9), 0, bgr(31, 31, 12)},
      {"add sub screen half", 0x02, 0x41, bgr(9, 9, 9), 0, bgr(18, 20, 6)},
      {"subtract sub screen", 0x02, 0x81, 0, 0, bgr(4, 0, 0)},
      {"transparent sub pixel uses fixed colour unhalved", 0x02, 0x41, bgr(3, 3, 3), 8,
       bgr(23, 13, 7)},
      {"backdrop math enable", 0x00, 0x20, bgr(2, 2, 2), 200, bgr(3, 4, 5)},
      {"layer without enable bit", 0x00, 0x02, bgr(5, 5, 5), 0, bgr(20, 10, 4)},
      {"prevent math always", 0x30, 0x01, bgr(5, 5, 5), 0, bgr(20, 10, 4)},
      {"clip always then add fixed", 0xC0, 0x01, bgr(7, 8, 9), 0, bgr(7, 8, 9)},
      {"clip always no math", 0xC0, 0x00, 0, 0, 0},
      // The console does not halve where the colour window forced black.
      {"clip always then half fixed: not halved", 0xC0, 0x41, bgr(7, 8, 9), 0, bgr(7, 8, 9)},
      {"clip always then half sub screen: not halved", 0xC2, 0x41, 0, 0, bgr(16, 30, 8)},
  };
  for (const MathCase &c : cases) {
    MathScene s;
    s.ppu->cgwsel = c.cgwsel;
    s.ppu->cgadsub = c.cgadsub;
    s.ppu->coldata = c.coldata;
    s.render();
    EXPECT_EQ(s.pixel(c.x, 1), rgb_out(c.expected)) << c.name;
    // The per-pixel path gives the same pixel.
    Scene *base = &s;
    base->ppu->render_flags = 0;
    base->render();
    EXPECT_EQ(s.pixel(c.x, 1), rgb_out(c.expected)) << c.name << " (per-pixel)";
  }
}

TEST(PpuColor, ColourWindowRegionsSelectClipAndMath) {
  MathScene s;
  s.ppu->wobjsel = 0x20;  // colour window: window 1 enabled
  s.ppu->wh[0] = 0;
  s.ppu->wh[1] = 63;
  s.ppu->cgadsub = 0x01;
  s.ppu->coldata = bgr(5, 5, 5);
  s.ppu->cgwsel = 0x10;  // math only inside the window
  s.render();
  EXPECT_EQ(s.pixel(10, 1), rgb_out(bgr(25, 15, 9)));
  EXPECT_EQ(s.pixel(70, 1), rgb_out(bgr(20, 10, 4)));
  s.ppu->cgwsel = 0x40;  // clip outside the window, no math outside? (prevent 0: math everywhere)
  s.ppu->cgadsub = 0;
  s.render();
  EXPECT_EQ(s.pixel(10, 1), rgb_out(bgr(20, 10, 4)));
  EXPECT_EQ(s.pixel(70, 1), 0u);
}

TEST(PpuColor, BrightnessAppliesToOutput) {
  MathScene s;
  s.ppu->inidisp = 8;
  s.render();
  EXPECT_EQ(s.pixel(0, 1), rgb_out(bgr(20, 10, 4), 8));
}

TEST(PpuColor, ForcedBlankZeroesTheWholeRowIncludingMargins) {
  Scene s(64);
  s.ppu->inidisp = 0x8F;
  s.ppu->cgram[0] = bgr(31, 31, 31);
  s.ppu->line_has_objects = 1;
  s.render();
  for (int x = -64; x < 320; x++) ASSERT_EQ(s.pixel(x, 5), 0u) << x;
  EXPECT_EQ(s.ppu->line_has_objects, 0);
}

TEST(PpuColor, LowPaletteSpritesNeverTakeColourMath) {
  for (int pal : {0, 4}) {
    Scene s;
    s.ppu->tm = 0x10;
    s.ppu->cgadsub = 0x50;  // objects, half
    s.ppu->coldata = bgr(10, 10, 10);
    put_solid_char(s.ppu, 0x0000, 4, 1);
    s.ppu->oam[0] = 0x0000;
    s.ppu->oam[1] = (u16)(0x3000 | pal << 9);
    for (int n = 1; n < 128; n++) s.ppu->oam[2 * n] = 0xF000;
    const u16 c = bgr(20, 20, 20);
    s.ppu->cgram[128 + pal * 16 + 1] = c;
    s.render();
    EXPECT_EQ(s.pixel(0, 1), rgb_out(pal == 0 ? c : bgr(15, 15, 15))) << pal;
    s.ppu->render_flags = 0;
    s.render();
    EXPECT_EQ(s.pixel(0, 1), rgb_out(pal == 0 ? c : bgr(15, 15, 15))) << pal << " per-pixel";
  }
}

}  // namespace
