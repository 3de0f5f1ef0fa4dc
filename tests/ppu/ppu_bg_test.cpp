// Background layers: tilemap walks, characters, priorities, modes, mosaic,
// offset-per-tile, mode 7.
#include <gtest/gtest.h>

#include "ppu_fixture.h"

namespace {

// Mode 0 scene with BG1 on a 32-wide map at $0400, characters at $1000.
Scene &mode0(Scene &s) {
  s.ppu->bgmode = 0;
  s.ppu->bgsc[0] = 0x04;
  s.ppu->bg12nba = 0x01;
  s.ppu->tm = 0x01;
  s.ppu->bg_vofs[0] = 0x3FF;  // line 1 shows tilemap row 0
  return s;
}

TEST(PpuBackground, ThirtyTwoWideMapWrapsIntoBothMargins) {
  Scene s(64);
  mode0(s);
  put_solid_char(s.ppu, 0x1000 + 8, 2, 1);
  put_solid_char(s.ppu, 0x1000 + 16, 2, 2);
  s.map(0, 31, 0, 1);
  s.map(0, 0, 0, 2);
  s.render();
  EXPECT_EQ(s.index(-1, 1), 1);  // column 255's tile
  EXPECT_EQ(s.index(255, 1), 1);
  EXPECT_EQ(s.index(256, 1), 2);  // column 0's tile
  EXPECT_EQ(s.index(0, 1), 2);
  EXPECT_EQ(s.index(8, 1), 0);  // transparent: backdrop
}

TEST(PpuBackground, SixtyFourWideMapShowsRightScreenLeftOfZero) {
  Scene s(64);
  mode0(s);
  s.ppu->bgsc[0] = 0x05;  // 64 wide
  put_solid_char(s.ppu, 0x1000 + 8, 2, 3);
  s.map(0, 63, 0, 1);
  s.render();
  EXPECT_EQ(s.index(-8, 1), 3);
  EXPECT_EQ(s.index(-1, 1), 3);
  EXPECT_EQ(s.index(255, 1), 0);  // tilemap column 31 is empty
}

TEST(PpuBackground, FlippedTileDrawsBottomRowReversedOnFirstLine) {
  Scene s;
  s.ppu->bgmode = 1;
  s.ppu->bgsc[0] = 0x04;
  s.ppu->bg12nba = 0x01;
  s.ppu->tm = 0x01;
  s.ppu->bg_vofs[0] = 0x3FF;
  u8 colors[64];
  for (int i = 0; i < 64; i++) colors[i] = (u8)(i % 15 + 1);
  put_char(s.ppu, 0x1000 + 16, 4, colors);
  s.map(0, 0, 0, 0xC000 | 1 | (2 << 10));  // both flips, palette 2
  s.map(0, 1, 0, 1);
  s.render();
  for (int c = 0; c < 8; c++) {
    EXPECT_EQ(s.index(c, 1), 32 + colors[7 * 8 + (7 - c)]) << c;
    EXPECT_EQ(s.index(8 + c, 1), colors[c]) << c;
    EXPECT_EQ(s.index(c, 8), 32 + colors[7 - c]) << c;  // last line of the tile: top row reversed
  }
}

TEST(PpuBackground, SixteenBySixteenTilesUseFourCharacters) {
  for (int bpp : {2, 4}) {
    Scene s;
    s.ppu->bgmode = (u8)((bpp == 2 ? 0 : 1) | 0x10);  // BG1 16x16
    s.ppu->bgsc[0] = 0x04;
    s.ppu->bg12nba = 0x01;
    s.ppu->tm = 0x01;
    s.ppu->bg_vofs[0] = 0x3FF;
    const u32 words = bpp * 4;
    put_solid_char(s.ppu, 0x1000 + 4 * words, bpp, 1);   // top left
    put_solid_char(s.ppu, 0x1000 + 5 * words, bpp, 2);   // top right
    put_solid_char(s.ppu, 0x1000 + 20 * words, bpp, 3);  // bottom left
    put_solid_char(s.ppu, 0x1000 + 21 * words, bpp, 1);  // bottom right
    s.map(0, 0, 0, 4);
    s.map(0, 1, 0, 4 | 0x4000);  // horizontally flipped copy
    s.render();
    EXPECT_EQ(s.index(0, 1), 1) << bpp;
    EXPECT_EQ(s.index(8, 1), 2) << bpp;
    EXPECT_EQ(s.index(0, 9), 3) << bpp;
    EXPECT_EQ(s.index(16, 1), 2) << bpp;  // flipped: right half first
    EXPECT_EQ(s.index(24, 1), 1) << bpp;
    EXPECT_EQ(s.index(16, 16), 1) << bpp;
  }
}

TEST(PpuBackground, MainAndSubScreenEnablesAreSeparate) {
  Scene s;
  mode0(s);
  s.ppu->tm = 0;
  s.ppu->ts = 1;
  put_solid_char(s.ppu, 0x1000 + 8, 2, 1);
  s.map(0, 0, 0, 1);
  ppu_runFrameStart(s.ppu);
  ppu_fill_backdrop(s.ppu, s.ppu->main_line);
  ppu_fill_backdrop(s.ppu, s.ppu->sub_line);
  PpuDrawBackgrounds(s.ppu, 1, 0);
  PpuDrawBackgrounds(s.ppu, 1, 1);
  EXPECT_EQ(s.ppu->main_line[PPU_LINE_ORIGIN], PPU_PIXEL_BACKDROP);
  EXPECT_EQ(s.ppu->sub_line[PPU_LINE_ORIGIN], 0x8000 + 1);
}

TEST(PpuBackground, ModeZeroLayersSortByPriorityWord) {
  // BG3 and BG4 high tiles share level 3: BG3 stays in front; BG1 low beats both.
  Scene s;
  s.ppu->bgmode = 0;
  for (int l = 0; l < 4; l++) {
    s.ppu->bgsc[l] = (u8)(0x04 + 4 * l);
    s.ppu->bg_vofs[l] = 0x3FF;
  }
  s.ppu->bg12nba = 0x11;
  s.ppu->bg34nba = 0x11;
  put_solid_char(s.ppu, 0x1000 + 8, 2, 1);
  s.ppu->tm = 0x0C;
  s.map(2, 0, 0, 0x2000 | 1);
  s.map(3, 0, 0, 0x2000 | 1);
  s.map(3, 1, 0, 0x2000 | 1);
  s.map(0, 2, 0, 1);
  s.map(3, 2, 0, 0x2000 | 1);
  s.render();
  EXPECT_EQ(s.index(0, 1), 64 + 1);  // BG3 palette base 64
  EXPECT_EQ(s.index(8, 1), 96 + 1);  // BG4 alone, palette base 96
  s.ppu->tm = 0x0F;
  s.render();
  EXPECT_EQ(s.index(16, 1), 1);  // BG1 low (0x8000) is in front of BG4 high (0x3160)
}

TEST(PpuBackground, ColourZeroNeverCoversLowerLayers) {
  Scene s;
  mode0(s);
  s.ppu->bgsc[1] = 0x08;
  s.ppu->bg12nba = 0x11;
  s.ppu->bg_vofs[1] = 0x3FF;
  s.ppu->tm = 0x03;
  u8 stripes[64];
  for (int i = 0; i < 64; i++) stripes[i] = (i & 1) ? 0 : 3;
  put_char(s.ppu, 0x1000 + 8, 2, stripes);
  put_solid_char(s.ppu, 0x1000 + 16, 2, 2);
  s.map(0, 0, 0, 0x2000 | 1);
  s.map(1, 0, 0, 2);
  s.render();
  EXPECT_EQ(s.index(0, 1), 3);
  EXPECT_EQ(s.index(1, 1), 32 + 2);
  EXPECT_EQ(s.index(9, 1), 0);
}

TEST(PpuBackground, ModeOneBg3PriorityBitPutsHudInFrontOfSprites) {
  for (bool bit3 : {false, true}) {
    Scene s;
    s.ppu->bgmode = (u8)(1 | (bit3 ? 0x08 : 0));
    s.ppu->bgsc[2] = 0x04;
    s.ppu->bg34nba = 0x01;
    s.ppu->bg_vofs[2] = 0x3FF;
    s.ppu->tm = 0x14;
    put_solid_char(s.ppu, 0x1000 + 8, 2, 1);
    s.map(2, 0, 0, 0x2000 | 1);
    // Sprite 0: 8x8 at (0, 0), priority 3, palette 0, character 0 at $0000.
    put_solid_char(s.ppu, 0x0000, 4, 5);
    s.ppu->oam[0] = 0x0000;
    s.ppu->oam[1] = 0x3000;
    for (int n = 1; n < 128; n++) s.ppu->oam[2 * n] = 0xF000;
    s.render();
    EXPECT_EQ(s.index(0, 1), bit3 ? 1 : 128 + 5) << bit3;  // mode 1 BG3: no palette base
  }
}

TEST(PpuBackground, MosaicBlocksSampleTheirFirstColumn) {
  Scene s(64);
  mode0(s);
  s.ppu->mosaic = 0x31;  // size 4, BG1
  s.ppu->bg_vofs[0] = 0;
  u8 ramp[64];
  for (int i = 0; i < 64; i++) ramp[i] = (u8)(i % 3 + 1);
  put_char(s.ppu, 0x1000 + 8, 2, ramp);
  for (int c = 0; c < 64; c++) s.map(0, c, 0, 1);
  s.render();
  const int sample = s.index(-20, 1);
  for (int x = -20; x <= 3; x++) EXPECT_EQ(s.index(x, 1), sample) << x;
  for (int b = 4; b < 256; b += 4)
    for (int x = b; x < b + 4; x++) EXPECT_EQ(s.index(x, 1), s.index(b, 1)) << x;
  EXPECT_NE(s.index(4, 1), s.index(8, 1));
  // Vertical: blocks count from line 1, so lines 2-4 repeat line 1 and line 5
  // starts the next block.
  for (int x = 0; x < 8; x++) {
    for (int y = 2; y <= 4; y++) EXPECT_EQ(s.index(x & ~3, y), s.index(x & ~3, 1)) << y;
  }
  EXPECT_NE(s.index(0, 5), s.index(0, 4));
}

TEST(PpuBackground, MosaicSpanStartingRightOfNativeColumnsTerminates) {
  // Window expansion can start a drawn span beyond column 255.
  Scene s(64);
  mode0(s);
  s.ppu->mosaic = 0x31;
  s.ppu->bg_vofs[0] = 0;
  put_solid_char(s.ppu, 0x1000 + 8, 2, 2);
  for (int c = 0; c < 32; c++) s.map(0, c, 0, 1);
  s.ppu->tmw = 0x01;
  s.ppu->w12sel = 0x02;
  s.ppu->wh[0] = 200;
  s.ppu->wh[1] = 210;
  PpuSetWidescreenWindowExpansion(s.ppu, 0x01, 0x01);
  ppu_runFrameStart(s.ppu);
  ppu_fill_backdrop(s.ppu, s.ppu->main_line);
  PpuDrawBackground_2bpp_mosaic(s.ppu, s.ppu->main_line, 1, 0, 0, 0xC000, 0x8000);
  // Window covers 136..274; the span 275..319 is drawn block by block.
  EXPECT_EQ(s.ppu->main_line[275 + PPU_LINE_ORIGIN], 0x8000 + 2);
  EXPECT_EQ(s.ppu->main_line[319 + PPU_LINE_ORIGIN], 0x8000 + 2);
  EXPECT_EQ(s.ppu->main_line[200 + PPU_LINE_ORIGIN], PPU_PIXEL_BACKDROP);
}

TEST(PpuBackground, OffsetPerTileWithoutApplyBitsDrawsAsPlainScroll) {
  Lcg rng{7};
  Scene a, b;
  for (Scene *s : {&a, &b}) {
    Lcg r{11};
    for (u16 &w : s->ppu->vram) w = (u16)r.next();
    for (int i = 0; i < 256; i++) s->ppu->cgram[i] = (u16)i;
    s->ppu->bgsc[0] = 0x10;
    s->ppu->bgsc[1] = 0x14;
    s->ppu->bgsc[2] = 0x18;
    s->ppu->bg12nba = 0x42;
    s->ppu->bg_hofs[0] = 13;
    s->ppu->bg_vofs[0] = 5;
    s->ppu->bg_hofs[1] = 300;
    s->ppu->bg_vofs[1] = 77;
    s->ppu->tm = 0x03;
  }
  (void)rng;
  // BG3 tilemap entries without bits 13 and 14.
  for (int i = 0; i < 1024; i++) a.ppu->vram[0x1800 + i] &= 0x9FFF;
  a.ppu->bgmode = 2;
  b.ppu->bgmode = 1;  // same BG1/BG2 4bpp layers without offsets (BG3 disabled)
  a.render();
  b.render();
  for (int y = 1; y <= 224; y += 37)
    for (int x = 0; x < 256; x++) ASSERT_EQ(a.pixel(x, y), b.pixel(x, y)) << x << "," << y;
}

// Mode 2's offset-per-tile layers are drawn without mosaic: the MOSAIC
// register changes nothing on them, columns or lines.
TEST(PpuBackground, OffsetPerTileLayersTakeNoMosaic) {
  Scene plain, mosaic;
  for (Scene *s : {&plain, &mosaic}) {
    fill_random_scene(s->ppu, 5, 2);
    s->ppu->tm = 0x03;
  }
  mosaic.ppu->mosaic = 0x33;  // size 4 on BG1 and BG2
  plain.render();
  mosaic.render();
  for (int y = 1; y <= 224; y++)
    for (int x = 0; x < 256; x++) ASSERT_EQ(mosaic.pixel(x, y), plain.pixel(x, y)) << x << "," << y;
}

TEST(PpuBackground, OffsetPerTileReplacesScrollOfLaterTileColumns) {
  Scene s;
  s.ppu->bgmode = 2;
  s.ppu->bgsc[0] = 0x04;
  s.ppu->bgsc[2] = 0x08;
  s.ppu->bg12nba = 0x01;
  s.ppu->tm = 0x01;
  s.ppu->bg_vofs[0] = 0x3FF;  // line 1 shows tilemap row 0
  s.ppu->bg_hofs[2] = 8;      // offsets from BG3 column 1 on
  s.ppu->bg_vofs[2] = 16;     // horizontal offsets in BG3 row 2, vertical in row 3
  put_solid_char(s.ppu, 0x1000 + 16, 4, 1);
  put_solid_char(s.ppu, 0x1000 + 32, 4, 2);
  put_solid_char(s.ppu, 0x1000 + 48, 4, 3);
  for (int c = 0; c < 32; c++) s.map(0, c, 0, 1);
  s.map(0, 5, 0, 2);
  s.map(0, 2, 4, 3);
  // Screen tile column 1 reads BG3 column 1 of row 2: horizontal scroll 32,
  // so screen columns 8..15 show tilemap column 5.
  s.ppu->vram[0x0800 + 2 * 32 + 1] = 0x2000 | 32;
  // Screen tile column 2 reads BG3 column 2 of row 3: vertical scroll 31, so
  // line 1 shows tilemap row 4 there.
  s.ppu->vram[0x0800 + 3 * 32 + 2] = 0x2000 | 31;
  // Column 3's entry lacks BG1's bit: BG2's offsets leave BG1 alone.
  s.ppu->vram[0x0800 + 2 * 32 + 3] = 0x4000 | 32;
  s.render();
  EXPECT_EQ(s.index(0, 1), 1);
  EXPECT_EQ(s.index(8, 1), 2);
  EXPECT_EQ(s.index(16, 1), 3);
  EXPECT_EQ(s.index(24, 1), 1);
}

TEST(PpuBackground, ModeThreeEightBitLayer) {
  Scene s;
  s.ppu->bgmode = 3;
  s.ppu->bgsc[0] = 0x04;
  s.ppu->bg12nba = 0x02;
  s.ppu->tm = 0x01;
  s.ppu->bg_vofs[0] = 0x3FF;
  u8 c[64];
  for (int i = 0; i < 64; i++) c[i] = (u8)(200 + (i & 7));
  put_char(s.ppu, 0x2000 + 32, 8, c);
  s.map(0, 0, 0, 1);
  s.render();
  for (int x = 0; x < 8; x++) EXPECT_EQ(s.index(x, 1), 200 + x);
  EXPECT_EQ(s.index(8, 1), 0);
}

// Mode 7 plane: tile t at map (tx, ty) filled with colour t.
void mode7_plane(Ppu *ppu) {
  for (int ty = 0; ty < 128; ty++)
    for (int tx = 0; tx < 128; tx++) ppu->vram[ty * 128 + tx] = (u16)((tx + ty * 3) & 0xFF);
  for (int t = 0; t < 256; t++)
    for (int p = 0; p < 64; p++) {
      u16 &w = ppu->vram[t * 64 + p];
      w = (u16)((w & 0xFF) | (t << 8));
    }
}

TEST(PpuBackground, ModeSevenIdentityAndScaledMatrix) {
  Scene s;
  s.ppu->bgmode = 7;
  s.ppu->tm = 0x01;
  mode7_plane(s.ppu);
  s.ppu->m7a = 0x100;
  s.ppu->m7d = 0x100;
  s.render();
  // Identity: screen (x, y) shows plane (x, y) -> tile (x>>3, y>>3).
  for (int y : {1, 50, 200})
    for (int x : {0, 9, 100, 255}) EXPECT_EQ(s.index(x, y), ((x >> 3) + (y >> 3) * 3) & 0xFF);
  s.ppu->m7a = 0x200;  // twice as far per column
  s.render();
  for (int x : {0, 9, 100}) EXPECT_EQ(s.index(x, 20), ((x * 2 >> 3) + (20 >> 3) * 3) & 0xFF);
}

TEST(PpuBackground, ModeSevenOutsideThePlane) {
  for (u8 sel : {0x00, 0x80, 0xC0}) {
    Scene s;
    s.ppu->bgmode = 7;
    s.ppu->tm = 0x01;
    mode7_plane(s.ppu);
    for (int p = 0; p < 64; p++) s.ppu->vram[p] = (u16)((s.ppu->vram[p] & 0xFF) | 0x0900);
    s.ppu->m7a = 0x100;
    s.ppu->m7d = 0x100;
    s.ppu->m7sel = sel;
    s.ppu->m7hofs = 1020;  // columns 4.. lie beyond x = 1023
    s.ppu->m7x = 0;
    s.render();
    const int x = 20;                   // plane x 1040
    int expected = (1040 & 1023) >> 3;  // the plane repeats: tile 2
    if (sel == 0x80) expected = 0;      // transparent: backdrop
    if (sel == 0xC0) expected = 9;      // tile 0
    EXPECT_EQ(s.index(x, 1), expected) << (int)sel;
  }
}

}  // namespace

namespace {

// Direct colour takes an 8-bit BG1 pixel (and in mode 3 its tile's palette
// bits) as the colour itself, on the per-line path as on the per-pixel one.
TEST(PpuBackground, DirectColourInModesThreeAndSeven) {
  for (u32 flags : {PPU_RENDER_PER_LINE, 0u}) {
    Scene s(0, flags);
    s.ppu->bgmode = 3;
    s.ppu->bgsc[0] = 0x04;
    s.ppu->bg12nba = 0x02;
    s.ppu->bg_vofs[0] = 0x3FF;
    s.ppu->tm = 0x01;
    s.ppu->cgwsel = PPU_CGWSEL_DIRECT_COLOR;
    put_solid_char(s.ppu, 0x2000 + 32, 8, 0xFF);
    s.map(0, 0, 0, 1 | 7 << 10);
    s.render();
    EXPECT_EQ(s.pixel(0, 1), rgb_out(bgr(30, 30, 28))) << flags;  // v = 0xFF, palette 7

    Scene m(0, flags);
    m.ppu->bgmode = 7;
    m.ppu->tm = 0x01;
    m.ppu->m7a = m.ppu->m7d = 0x100;
    m.ppu->cgwsel = PPU_CGWSEL_DIRECT_COLOR;
    for (int p = 0; p < 64; p++) m.ppu->vram[p] = 0x5A00;  // tile 0, pixel 0x5A
    m.render();
    EXPECT_EQ(m.pixel(0, 1), rgb_out(bgr(8, 12, 8))) << flags;  // BBGGGRRR = 01 011 010
  }
}

// EXTBG: mode 7's BG2 shows the same plane, bit 7 of a pixel its priority
// (with it, in front of BG1 and OBJ priority 1) and bits 0-6 its colour.
TEST(PpuBackground, ModeSevenExtbgLayerSortsByItsPriorityBit) {
  for (u32 flags : {PPU_RENDER_PER_LINE, 0u}) {
    Scene s(0, flags);
    s.ppu->bgmode = 7;
    s.ppu->setini = PPU_SETINI_EXTBG;
    s.ppu->tm = 0x02;
    s.ppu->m7a = s.ppu->m7d = 0x100;
    // Line y shows plane row y: row 1 with the priority bit, the others without.
    for (int p = 0; p < 64; p++) s.ppu->vram[p] = (u16)((p / 8 == 1 ? 0x85 : 0x05) << 8);
    s.render();
    EXPECT_EQ(s.index(0, 1), 5) << flags;
    EXPECT_EQ(s.index(0, 2), 5) << flags;
    s.ppu->tm = 0x01;  // BG1 shows pixel 0x85 itself
    s.render();
    EXPECT_EQ(s.index(0, 1), 0x85) << flags;
    s.ppu->tm = 0x03;  // BG2 with its priority bit lies in front of BG1
    s.render();
    EXPECT_EQ(s.index(0, 1), 5) << flags;
  }
}

// A layer whose mosaic turns on between frames' lines starts its block
// count with the new size at once: the line after the write repeats the line
// one block further on.
TEST(PpuBackground, MosaicTurnedOnDuringTheFrameStartsABlockAhead) {
  Scene s;
  mode0(s);
  s.ppu->bg_vofs[0] = 0x3FF;  // line y shows tilemap row y - 1
  for (int r = 0; r < 32; r++) {
    put_solid_char(s.ppu, 0x1000 + 8 * (u32)(r + 1), 2, 1 + (r & 1));
    for (int c = 0; c < 32; c++) s.map(0, c, r, (u16)((r + 1) | (r & 1 ? 0 : 1 << 10)));
  }
  ppu_runFrameStart(s.ppu);
  for (int line = 1; line <= 32; line++) {
    if (line == 9) s.ppu->mosaic = 0x71;  // size 8 on BG1 from line 9 on
    s.line(line);
  }
  // Lines 1-8 are unchanged; line 9 repeats line 16 (the block count moved
  // on by the new size), and so do lines 10-16.
  EXPECT_NE(s.index(0, 8), s.index(0, 9));
  for (int y = 9; y <= 16; y++) EXPECT_EQ(s.pixel(0, y), s.pixel(0, 9)) << y;
  EXPECT_NE(s.pixel(0, 17), s.pixel(0, 16));
}

// A mosaic size written during the frame takes effect from the next line:
// its blocks start and sample where the new size puts them.
TEST(PpuBackground, MosaicSizeChangedDuringTheFrameCutsNewBlocks) {
  Scene s;
  mode0(s);
  u8 ramp[64];
  for (int i = 0; i < 64; i++) ramp[i] = (u8)((i & 7) % 3 + 1);
  put_char(s.ppu, 0x1000 + 8, 2, ramp);
  for (int c = 0; c < 32; c++)
    for (int r = 0; r < 32; r++) s.map(0, c, r, 1);
  s.ppu->mosaic = 0x21;  // size 3
  ppu_runFrameStart(s.ppu);
  for (int line = 1; line <= 16; line++) {
    if (line == 10) s.ppu->mosaic = 0x31;  // size 4
    s.line(line);
  }
  EXPECT_EQ(s.index(4, 5), 1);   // block 3..5 shows column 3
  EXPECT_EQ(s.index(4, 12), 2);  // block 4..7 shows column 4
  EXPECT_EQ(s.index(3, 12), 1);  // block 0..3 shows column 0
}

// A mosaic block cut by a window keeps the colour of its first column.
TEST(PpuBackground, MosaicBlockCutByAWindowSamplesItsFirstColumn) {
  Scene s;
  mode0(s);
  s.ppu->mosaic = 0x31;  // size 4
  u8 ramp[64];
  for (int i = 0; i < 64; i++) ramp[i] = (u8)((i & 7) % 3 + 1);
  put_char(s.ppu, 0x1000 + 8, 2, ramp);
  for (int c = 0; c < 32; c++) s.map(0, c, 0, 1);
  s.ppu->tmw = 0x01;
  s.ppu->w12sel = 0x02;  // window 1 masks BG1 on columns 0-1
  s.ppu->wh[0] = 0;
  s.ppu->wh[1] = 1;
  s.render();
  EXPECT_EQ(s.index(2, 1), 1);  // column 0's colour, not column 2's (3)
  EXPECT_EQ(s.index(3, 1), 1);
}

}  // namespace
