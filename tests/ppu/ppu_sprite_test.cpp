// Sprites: per-line limits and STAT77 flags, priority rotation, wrap,
// interlace-free rows, widescreen hints, side history and edge clip.
#include <gtest/gtest.h>

#include <algorithm>

#include "ppu_fixture.h"

namespace {

// Sprites use name base 0; character c is solid colour (c & 15) | 1.
struct SpriteScene : Scene {
  explicit SpriteScene(int margin = 0, u8 obsel = 0x00) : Scene(margin) {
    ppu->obsel = obsel;
    ppu->tm = 0x10;
    for (int c = 0; c < 512; c++) put_solid_char(ppu, (u32)c * 16, 4, (c & 15) | 1);
    hide_all();
  }
  void hide_all() {
    for (int n = 0; n < 128; n++) ppu->oam[2 * n] = 0xE000;  // Y 224: below the visible lines
    memset(ppu->oam_high_table, 0, sizeof(ppu->oam_high_table));
  }
  void sprite(int n, int x, int y, int chr, int pal = 0, int prio = 0, bool large = false,
              u16 flips = 0) {
    ppu->oam[2 * n] = (u16)((x & 0xFF) | (y & 0xFF) << 8);
    ppu->oam[2 * n + 1] = (u16)((chr & 0x1FF) | pal << 9 | prio << 12 | flips);
    u8 &h = ppu->oam_high_table[n >> 2];
    const int sh = 2 * (n & 3);
    h = (u8)((h & ~(3 << sh)) | (((x >> 8) & 1) | (large ? 2 : 0)) << sh);
  }
};

TEST(PpuSprites, ThirtyThirdSpriteSetsRangeOver) {
  for (bool unlimited : {false, true}) {
    SpriteScene s;
    if (unlimited) s.ppu->render_flags |= PPU_RENDER_NO_SPRITE_LIMITS;
    for (int n = 0; n < 33; n++) s.sprite(n, n * 7, 0, n == 32 ? 2 : 4);
    s.render();
    EXPECT_EQ(s.ppu->obj_range_over, unlimited ? 0 : 1);
    EXPECT_EQ(s.ppu->obj_time_over, 0);
    // Sprite 32 at x 224 shows colour 3 only without limits.
    EXPECT_EQ(s.index(226, 1), unlimited ? 128 + 3 : 0);
  }
}

TEST(PpuSprites, ThirtyFifthSliverSetsTimeOver) {
  SpriteScene s(0, 0xA0);  // 32/64
  for (int n = 0; n < 5; n++) s.sprite(n, n * 48, 0, n * 8, 0, 0, true);
  s.render();
  EXPECT_EQ(s.ppu->obj_time_over, 1);
  EXPECT_EQ(s.ppu->obj_range_over, 0);
  // 34 slivers counted from the last listed sprite: sprites 4..1 take 32, sprite 0 only 2.
  EXPECT_EQ(s.index(8, 1), 128 + 1);  // sprite 0's second sliver
  EXPECT_EQ(s.index(16, 1), 0);       // its third is beyond the limit
  EXPECT_EQ(s.index(48, 1), 128 + 9);
}

// A sprite at X = 256 draws nothing but is in range and fetches every sliver;
// one at 257 is off screen and takes no part in either limit.
TEST(PpuSprites, SpriteAtX256CountsAgainstBothLimits) {
  for (int parked_x : {256, 257}) {
    SpriteScene s(0, 0xA0);  // 32/64
    // Sprites 0-3: 32 slivers on screen; sprite 4 large at the parked position.
    for (int n = 0; n < 4; n++) s.sprite(n, n * 48, 0, n * 8, 0, 0, true);
    s.sprite(4, parked_x, 0, 40, 0, 0, true);
    s.render();
    const bool counted = parked_x == 256;
    EXPECT_EQ(s.ppu->obj_time_over, counted ? 1 : 0) << parked_x;
    // Counted from the last listed sprite: the parked one takes 8 slivers,
    // sprites 3..1 take 24, sprite 0 only 2 when the parked one counts.
    EXPECT_EQ(s.index(16, 1), counted ? 0 : 128 + 3) << parked_x;
    EXPECT_EQ(s.index(8, 1), 128 + 1) << parked_x;
    for (int x = 248; x < 256; x++) EXPECT_EQ(s.index(x, 1), 0) << parked_x;
  }
}

TEST(PpuSprites, FrameStartClearsFlags) {
  SpriteScene s;
  s.ppu->obj_range_over = 1;
  s.ppu->obj_time_over = 1;
  ppu_runFrameStart(s.ppu);
  EXPECT_EQ(s.ppu->obj_range_over, 0);
  EXPECT_EQ(s.ppu->obj_time_over, 0);
  const u8 field = s.ppu->field;
  ppu_runFrameStart(s.ppu);
  EXPECT_EQ(s.ppu->field, field);  // the beam owns the field flag
}

TEST(PpuSprites, PriorityRotationPutsFirstScannedOnTop) {
  SpriteScene s;
  s.sprite(16, 10, 0, 2);
  s.sprite(17, 10, 0, 4);
  s.render();
  EXPECT_EQ(s.index(10, 1), 128 + 3);  // sprite 16 is found first
  s.ppu->oamaddl = 0x22;
  s.ppu->oamaddh = 0x80;  // scan starts at sprite 17
  s.render();
  EXPECT_EQ(s.index(10, 1), 128 + 5);
}

// A sprite moved through the OAM port between two lines of one pass is drawn
// where it now stands on the lines after the write.
TEST(PpuSprites, OamWrittenDuringAPassMovesTheSpriteOnLaterLines) {
  SpriteScene s;
  s.sprite(0, 10, 0, 4);  // rows on lines 1-8
  ppu_runFrameStart(s.ppu);
  s.line(1);
  EXPECT_EQ(s.index(12, 1), 128 + 5);
  ppu_write(s.ppu, 0x02, 0x00);  // OAM address 0
  ppu_write(s.ppu, 0x03, 0x00);
  ppu_write(s.ppu, 0x04, 10);  // X
  ppu_write(s.ppu, 0x04, 40);  // Y: rows on lines 41-48
  for (int y = 2; y <= 48; y++) s.line(y);
  EXPECT_EQ(s.index(12, 2), 0);
  EXPECT_EQ(s.index(12, 8), 0);
  EXPECT_EQ(s.index(12, 41), 128 + 5);
  EXPECT_EQ(s.index(12, 48), 128 + 5);
}

TEST(PpuSprites, LargeYWrapsToTheTop) {
  SpriteScene s(0, 0x60);  // 16/32
  u8 rows[64];
  put_solid_char(s.ppu, 0, 4, 1);
  for (int i = 0; i < 64; i++) rows[i] = (u8)(i / 8 + 1);
  put_char(s.ppu, 16 * 16, 4, rows);  // character 16: second row of the 16x16 sprite
  s.sprite(0, 0, 250, 0);
  s.render();
  // Line 1 shows row 6 of the sprite (tile row 0, pixel row 6).
  EXPECT_EQ(s.index(0, 1), 128 + 1);
  EXPECT_EQ(s.index(0, 3), 128 + 1);  // row 8 -> character 16, pixel row 0
  EXPECT_EQ(s.index(0, 10), 128 + 8);
  EXPECT_EQ(s.index(0, 11), 0);
}

// The undocumented size pairs are tall: 16x32 small (6 and 7), 32x64 (6)
// and 32x32 (7) large. Vertical flip mirrors each square half in place.
// The rows of a large sprite go down its 256-character table in steps of 16
// characters and wrap inside the table: a sprite on character row 15 takes
// its second row from row 0 of the same table, not from the next table.
TEST(PpuSprites, LargeSpriteRowsWrapInsideTheirTable) {
  SpriteScene s;                            // sizes 8 and 16
  put_solid_char(s.ppu, 0x103 * 16, 4, 7);  // what running past the table would show
  s.sprite(0, 0, 0, 0xF3, 0, 0, true);
  s.render();
  EXPECT_EQ(s.index(0, 1), 128 + 3);  // character $F3
  EXPECT_EQ(s.index(0, 9), 128 + 3);  // character $03, not $103
  EXPECT_EQ(s.index(8, 9), 128 + 5);  // character $04 | 1
}

TEST(PpuSprites, TallSizesCoverTheirFullHeight) {
  struct Case {
    u8 obsel;
    bool large, vflip;
    int width, height;
  };
  const Case cases[] = {
      {0xC0, false, false, 16, 32}, {0xC0, true, false, 32, 64}, {0xE0, false, false, 16, 32},
      {0xE0, true, false, 32, 32},  {0xC0, false, true, 16, 32}, {0xA0, true, true, 64, 64},
  };
  for (const Case &c : cases) {
    SpriteScene s(0, c.obsel);
    // Column 0 of tile row t is character 16 t, solid colour t + 2.
    for (int t = 0; t < 8; t++) put_solid_char(s.ppu, (u32)(16 * t) * 16, 4, t + 2);
    s.sprite(0, 0, 0, 0, 0, 0, c.large, c.vflip ? 0x8000 : 0);
    s.render();
    const int square = std::min(c.width, c.height);
    for (int line = 1; line <= c.height; line++) {
      int r = line - 1;
      if (c.vflip) r ^= square - 1;
      EXPECT_EQ(s.index(0, line), 128 + r / 8 + 2)
          << "OBSEL " << (int)c.obsel << (c.large ? " large" : " small") << " line " << line;
    }
    if (c.height < 224) {
      EXPECT_EQ(s.index(0, c.height + 1), 0) << (int)c.obsel;
    }
    EXPECT_NE(s.index(c.width - 1, 1), 0) << (int)c.obsel;
    EXPECT_EQ(s.index(c.width, 1), 0) << (int)c.obsel;
  }
}

TEST(PpuSprites, SpriteDrawnAmongLayersByPriority) {
  SpriteScene s;
  s.ppu->bgmode = 7;
  s.ppu->tm = 0x11;
  s.ppu->m7a = s.ppu->m7d = 0x100;
  s.ppu->vram[0] = 1;  // tile 1 at map (0,0)
  for (int p = 0; p < 64; p++) s.ppu->vram[64 + p] = (u16)((s.ppu->vram[64 + p] & 0xFF) | 0x700);
  s.sprite(0, 0, 0, 2, 0, 0);
  s.sprite(1, 8, 0, 2, 0, 1);
  s.render();
  EXPECT_EQ(s.index(0, 1), 7);        // BG1 in front of OBJ priority 0
  EXPECT_EQ(s.index(9, 1), 128 + 3);  // OBJ priority 1 in front of BG1
}

TEST(PpuSprites, RightMarginAndRightHints) {
  SpriteScene s(64);
  s.sprite(0, 300, 0, 2);
  s.render();
  EXPECT_EQ(s.index(300, 1), 128 + 3);
  const u64 none[2] = {0, 0};
  PpuWsSetOamRightHints(s.ppu, none);
  EXPECT_EQ(ppu_sprite_x(s.ppu, 0), -212);
  s.render();
  EXPECT_EQ(s.index(300, 1), 0);
}

TEST(PpuSprites, LeftHintsAndSideHistoryGateMarginSprites) {
  SpriteScene s(64, 0x60);
  const u64 none[2] = {0, 0};
  PpuWsSetOamLeftHints(s.ppu, none);
  s.sprite(0, 512 - 40, 0, 2);  // X = -40, 16 wide
  s.render();
  EXPECT_EQ(s.index(-40, 1), 0);
  s.ppu->history_hold[0] = 2;  // moving recently
  s.render();
  EXPECT_EQ(s.index(-40, 1), 128 + 3);
  s.ppu->history_hold[0] = 0;
  const u64 hinted[2] = {1, 0};
  PpuWsSetOamLeftHints(s.ppu, hinted);
  s.render();
  EXPECT_EQ(s.index(-40, 1), 128 + 3);
}

TEST(PpuSprites, EdgeClipCutsUnhintedSpritesAtColumnZero) {
  SpriteScene s(64, 0x60);
  const u64 none[2] = {0, 0};
  PpuWsSetOamLeftHints(s.ppu, none);
  s.sprite(0, 512 - 4, 0, 2);
  s.render();
  ASSERT_TRUE(ppu_ws_edge_clip_on());  // KORVANE_WS_OBJ_EDGE_CLIP unset
  EXPECT_EQ(s.index(-1, 1), 0);
  EXPECT_EQ(s.index(0, 1), 128 + 3);
  EXPECT_EQ(s.index(11, 1), 128 + 3);
  EXPECT_EQ(s.index(12, 1), 0);
}

TEST(PpuSprites, ObjWindowOverNativeScreenReachesThroughMargins) {
  SpriteScene s(64);
  s.sprite(0, 300, 0, 2);
  s.sprite(1, 10, 0, 2);
  s.ppu->tmw = 0x10;
  s.ppu->wobjsel = 0x02;
  s.ppu->wh[0] = 0;
  s.ppu->wh[1] = 255;
  s.render();
  EXPECT_EQ(s.index(300, 1), 0);
  EXPECT_EQ(s.index(10, 1), 0);
}

TEST(PpuSprites, SideHistoryHoldCountsDown) {
  PpuPtr p = make_ppu();
  auto frame = [&](int x) {
    p->oam[0] = (u16)(x & 0xFF);
    p->history_line = -1;
    ppu_update_sprite_history(p.get());
  };
  frame(10);
  EXPECT_EQ(p->history_hold[0], 0);
  frame(12);
  EXPECT_EQ(p->history_hold[0], 4);
  frame(14);
  EXPECT_EQ(p->history_hold[0], 4);
  for (int expect : {3, 2, 1, 0, 0}) {
    frame(14);
    EXPECT_EQ(p->history_hold[0], expect);
  }
  frame(16);
  frame(56);  // a jump counts as a stop
  EXPECT_EQ(p->history_hold[0], 3);
  p->oam[1] = 0x0001;  // new tile: signature changes
  frame(58);
  EXPECT_EQ(p->history_hold[0], 0);
}

TEST(PpuSprites, ExtraObjectsLayerByLevelAndKey) {
  std::vector<u16> red(16, 0x8000 | 31), blue(16, 0x8000 | (31 << 10));
  u16 obj_line[64], color_line[64];
  u64 key_line[64];
  for (int i = 0; i < 64; i++) {
    obj_line[i] = PPU_PIXEL_BACKDROP;
    color_line[i] = 0;
    key_line[i] = ~0ull;
  }
  key_line[5] = (u64)3 << 32;  // sprite 3 drawn at index 5
  key_line[6] = (u64)9 << 32;  // sprite 9 drawn at index 6
  PpuExtraObject objs[2] = {{0, 0, 16, 1, 16, 2, 1, 5, 7, blue.data()},
                            {0, 0, 16, 1, 16, 2, 0, 5, 4, red.data()}};
  EXPECT_TRUE(PpuComposeExtraObjects(objs, 2, 0, 0, 64, 0, obj_line, color_line, key_line));
  EXPECT_EQ(color_line[0], 0x8000 | 31);  // lower key wins whatever the order
  EXPECT_EQ(obj_line[0], (2 << 14) | 0x2680);
  EXPECT_EQ(color_line[5], 0);            // sprite 3 stays in front of level 5
  EXPECT_EQ(color_line[6], 0x8000 | 31);  // level 5 in front of sprite 9
  PpuExtraObject clipped = {-300, 0, 40, 1, 40, 0, 0, 0, 1, red.data()};
  std::vector<u16> wide(40, 0x8001);
  clipped.pixels = wide.data();
  u16 ol[800], cl[800];
  u64 kl[800];
  for (int i = 0; i < 800; i++) kl[i] = ~0ull;
  memset(cl, 0, sizeof(cl));
  EXPECT_TRUE(PpuComposeExtraObjects(&clipped, 1, 0, -272, 800, 0, ol, cl, kl));
  EXPECT_EQ(cl[11], 0x8001);
  EXPECT_EQ(cl[12], 0);
  PpuExtraObject bad = {0, 0, 16, 1, 8, 0, 0, 0, 1, red.data()};  // stride < width
  EXPECT_FALSE(PpuComposeExtraObjects(&bad, 1, 0, 0, 64, 0, obj_line, color_line, key_line));
}

TEST(PpuSprites, ExtraObjectColourReachesTheOutput) {
  SpriteScene s;
  std::vector<u16> px(8 * 4, 0x8000 | bgr(3, 4, 5));
  PpuExtraObject obj = {20, 0, 8, 4, 8, 3, 0, 0, 1, px.data()};
  PpuSetExtraObjects(s.ppu, &obj, 1);
  s.render();
  EXPECT_EQ(s.pixel(20, 1), rgb_out(bgr(3, 4, 5)));
  EXPECT_EQ(s.pixel(20, 5), rgb_out(s.ppu->cgram[0]));
  EXPECT_EQ(s.pixel(28, 1), rgb_out(s.ppu->cgram[0]));
}

}  // namespace

namespace {

TEST(PpuSprites, ObjInterlaceReadsEveryOtherRowByField) {
  for (bool vflip : {false, true}) {
    for (u8 field : {0, 1}) {
      SpriteScene s(0, 0x00);
      u8 rows[64];
      for (int i = 0; i < 64; i++) rows[i] = (u8)(i / 8 + 1);
      put_char(s.ppu, 0, 4, rows);
      put_char(s.ppu, 16 * 16, 4, rows);
      s.sprite(0, 0, 0, 0, 0, 0, true, vflip ? 0x8000 : 0);  // 16x16, half height on screen
      s.ppu->setini = PPU_SETINI_OBJ_INTERLACE;
      s.ppu->field = field;
      s.render();
      // As on the console: line 1 shows row `field` (row 1 on a frame whose
      // STAT78 field bit reads 1), line 2 row 2 + field; flipped, row 15 - field
      // and 13 - field.
      const auto colour = [&](int row) { return 128 + (vflip ? 15 - row : row) % 8 + 1; };
      EXPECT_EQ(s.index(0, 1), colour(field)) << vflip << (int)field;
      EXPECT_EQ(s.index(0, 2), colour(2 + field)) << vflip << (int)field;
      EXPECT_EQ(s.index(0, 8), colour(14 + field)) << vflip << (int)field;
      EXPECT_EQ(s.index(0, 9), 0) << vflip << (int)field;
    }
  }
}

// The small 16x32 sprites of size pairs 6 and 7 are 16 rows tall under
// object interlace: 8 lines on screen, as the square pairs' 16x16 ones.
TEST(PpuSprites, ObjInterlaceShortensTheSmallTallSprites) {
  for (u8 obsel : {0xC0, 0xE0}) {
    for (bool interlace : {false, true}) {
      SpriteScene s(0, obsel);
      s.sprite(0, 0, 0, 0);
      s.ppu->setini = interlace ? PPU_SETINI_OBJ_INTERLACE : 0;
      s.render();
      EXPECT_NE(s.index(0, 8), 0) << (int)obsel << interlace;
      EXPECT_EQ(s.index(0, 9) != 0, !interlace) << (int)obsel << interlace;
      EXPECT_EQ(s.index(0, 32) != 0, !interlace) << (int)obsel << interlace;
      EXPECT_EQ(s.index(0, 33), 0) << (int)obsel << interlace;
    }
  }
}

}  // namespace
