// Course view margins and course sprite presentation on synthetic picture-unit
// and work-RAM fixtures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cpu_state.h"
#include "game/course_sprites.h"
#include "game/course_view.h"
#include "ppu/ppu.h"
#include "ppu/ws_shadow.h"
#include "tests/support/env_guard.h"

namespace {

struct Layout {
  u8 bg1sc, bg2sc, bg3sc;
  u16 nba;  // BG12NBA low byte, BG34NBA high byte
};
constexpr Layout kCourse = {0x51, 0x59, 0x3C, 0x0400};
constexpr Layout kWorldMap = {0x51, 0x59, 0x61, 0x0230};
constexpr Layout kTitle = {0x43, 0x53, 0x2C, 0x0200};
constexpr Layout kMirrorA = {0x40, 0x48, 0x58, 0x0500};
constexpr Layout kMirrorB = {0x50, 0x58, 0x3C, 0x0400};

class CourseFixture : public ::testing::Test {
 protected:
  Ppu *ppu = nullptr;
  std::vector<u8> wram = std::vector<u8>(WRAM_SIZE, 0);

  void SetUp() override {
    ppu = ppu_init();
    ASSERT_NE(ppu, nullptr);
    ppu_reset(ppu);
  }
  void TearDown() override {
    TwkResetSprites(ppu);
    WsShadowSetTileProvider(7, nullptr, nullptr);
    ppu_free(ppu);
  }
  void layout(const Layout &l, u8 bgmode = 0x01, u8 tm = 0x03) {
    ppu->bgmode = bgmode;
    ppu->bgsc[0] = l.bg1sc;
    ppu->bgsc[1] = l.bg2sc;
    ppu->bgsc[2] = l.bg3sc;
    ppu->bg12nba = u8(l.nba);
    ppu->bg34nba = u8(l.nba >> 8);
    ppu->tm = tm;
    ppu->ts = 0;
  }
  void w16(u32 offset, u16 v) {
    wram[offset] = u8(v);
    wram[offset + 1] = u8(v >> 8);
  }
  u16 tile(u32 layer, i32 x, i32 y, u16 hs, u16 def = 0xBEEF) {
    return CourseTile(layer, x, y, hs, def, TwkCourseViewContext());
  }
};

TEST_F(CourseFixture, ViewSettingsPerLayout) {
  struct Case {
    const char *what;
    Layout l;
    u8 bgmode, tm;
    u8 widen, clamp;
  };
  const Case cases[] = {
      {"course, BG2 shown", kCourse, 0x01, 0x03, 1, 0},
      {"course, BG2 off", kCourse, 0x01, 0x01, 1, 1},
      {"course, BGMODE bit 4", kCourse, 0x11, 0x03, 0, 1},
      {"course, BG12NBA set", {0x51, 0x59, 0x3C, 0x0401}, 0x01, 0x03, 0, 1},
      {"world map", kWorldMap, 0x01, 0x03, 1, 0},
      {"world map 0240", {0x51, 0x59, 0x61, 0x0240}, 0x01, 0x03, 1, 0},
      {"world map, BGMODE bit 6", kWorldMap, 0x41, 0x03, 0, 1},
      {"title", kTitle, 0x01, 0x03, 1, 3},
      {"title 0233", {0x43, 0x53, 0x2C, 0x0233}, 0x01, 0x03, 1, 3},
      {"title, BGMODE bit 5", kTitle, 0x21, 0x03, 0, 1},
      {"mirror A", kMirrorA, 0x01, 0x03, 0, 1},
      {"course registers, mode 3", kCourse, 0x03, 0x03, 0, 1},
  };
  for (const Case &c : cases) {
    layout(c.l, c.bgmode, c.tm);
    TwkPrepareCourseView(ppu, wram.data(), 64);
    EXPECT_EQ(ppu->bg3_widen_line, c.widen) << c.what;
    EXPECT_EQ(ppu->clamp_mask, c.clamp) << c.what;
    EXPECT_EQ(ppu->oam_history_on, 0) << c.what;
    EXPECT_EQ(ppu->left_hints_on, 1) << c.what;
    EXPECT_EQ(ppu->right_hints_on, 1) << c.what;
    EXPECT_TRUE(WsShadowHasTileProvider(0)) << c.what;
  }
  EXPECT_TRUE(TwkIsCourse(ppu) == false);
  layout(kCourse);
  EXPECT_TRUE(TwkIsCourse(ppu));
  ppu->tm = 0;
  ppu->ts = 2;
  EXPECT_TRUE(TwkIsCourse(ppu));
}

TEST_F(CourseFixture, NoMarginRestoresNativeSettings) {
  layout(kTitle);
  TwkPrepareCourseView(ppu, wram.data(), 64);
  TwkPrepareCourseView(ppu, wram.data(), 0);
  EXPECT_EQ(ppu->bg3_widen_line, 0);
  EXPECT_EQ(ppu->clamp_mask, 0);
  EXPECT_EQ(ppu->oam_history_on, 1);
  EXPECT_EQ(ppu->left_hints_on, 0);
  EXPECT_EQ(ppu->right_hints_on, 0);
  for (u32 l = 0; l < 3; l++) EXPECT_FALSE(WsShadowHasTileProvider(l));
}

TEST_F(CourseFixture, MirrorAReflectsTheVisibleTilemap) {
  layout(kMirrorA);
  TwkPrepareCourseView(ppu, wram.data(), 64);
  for (u32 i = 0; i < 0x400; i++) ppu->vram[0x4800 + i] = u16(i);
  // Row 20 (y = 160) reads itself; x = -8 -> column 0 mirrored, x = 256 -> column 31.
  EXPECT_EQ(tile(1, -8, 160, 0), u16((20 * 32 + 0) | 0x4000));
  EXPECT_EQ(tile(1, 256, 160, 0), u16((20 * 32 + 31) | 0x4000));
  EXPECT_EQ(tile(1, -16, 160, 0), u16((20 * 32 + 1) | 0x4000));
  // Rows up to 5 read row + 22; rows 6-16 read 33 - row flipped vertically.
  EXPECT_EQ(tile(1, -8, 8 * 3, 0), u16((25 * 32) | 0x4000));
  EXPECT_EQ(tile(1, -8, 8 * 10, 0), u16((23 * 32) | 0x4000 | 0x8000));
  // A scroll with a fine part widens the period to 33 columns.
  EXPECT_EQ(tile(1, -8, 160, 4), u16((20 * 32 + 0) | 0x4000));
  // Other layers and mosaic get the default.
  EXPECT_EQ(tile(0, -8, 160, 0), 0xBEEF);
  ppu->mosaic = 0x12;
  EXPECT_EQ(tile(1, -8, 160, 0), 0xBEEF);
}

TEST_F(CourseFixture, MirrorBLooksUpFixedObjects) {
  layout(kMirrorB);
  TwkPrepareCourseView(ppu, wram.data(), 64);
  for (u32 i = 0; i < 0x800; i++) ppu->vram[0x5800 + i] = u16(0x1000 + i);
  // Row 1 is outside the area: plain lookup.
  EXPECT_EQ(tile(1, 256, 8, 0), u16((0x1000 + 32 + 31) | 0x4000));
  // Column 31 mirrored at x = 256; row 2: inside the area but in no block -> $5800.
  EXPECT_EQ(tile(1, 272, 16, 0), u16(0x1000 | 0x4000));
  // Column 29, row 7 lies in the large block at (28, 6).
  EXPECT_EQ(tile(1, 264 + 8, 7 * 8, 0), u16((0x1000 + 0x2E1 + 1 * 32 + 1) | 0x4000));
}

TEST_F(CourseFixture, PackedCourseMap) {
  layout(kCourse);
  TwkPrepareCourseView(ppu, wram.data(), 64);
  w16(0x0086, 100);  // camera X
  w16(0x0088, 0);    // camera Y
  ppu->bg_vofs[0] = 0;
  // Row 2: columns 10..40 at offset 500.
  w16(0x93B0 + 4, 10);
  w16(0x9BB0 + 4, 40);
  w16(0x8BB0 + 4, 500);
  for (u32 i = 0; i < 40; i++) w16(0x13000 + 2 * (500 + i), u16(0x2000 + i));
  // World X = hs(100) + x; x = -20 -> world 80 -> column 10 (the first).
  EXPECT_EQ(tile(0, -20, 16, 100), 0x2000);
  EXPECT_EQ(tile(0, -12, 16, 100), 0x2001);
  // Below the row's first column: an empty tile, not the default.
  EXPECT_EQ(tile(0, -28, 16, 100), 0);
  // Past the last column and a negative world position: empty.
  EXPECT_EQ(tile(0, 300, 16, 100), 0);
  EXPECT_EQ(tile(0, -200, 16, 100), 0);
  // BG2 hidden: the default.
  ppu->tm = 1;
  EXPECT_EQ(tile(0, -20, 16, 100), 0xBEEF);
  ppu->tm = 3;
  // BG3 reads the work-RAM copy of its tilemap with the mirror.
  w16(0xDADC + 2 * (2 * 32 + 0), 0x0321);
  EXPECT_EQ(tile(2, -8, 16, 0), u16(0x0321 | 0x4000));
  // BG3 on another layout: the default.
  layout(kTitle);
  EXPECT_EQ(tile(2, -8, 16, 0), 0xBEEF);
}

TEST_F(CourseFixture, WorldMapThreeByThree) {
  layout(kWorldMap);
  TwkPrepareCourseView(ppu, wram.data(), 64);
  w16(0x0086, 0);
  w16(0x0088, 0);
  // Tile (33, 2) lies in screen (1, 0): index (1 * 1024 + 2 * 32 + 1).
  w16(0x15000 + 2 * (1 * 1024 + 2 * 32 + 1), 0x4567);
  EXPECT_EQ(tile(1, 264, 16, 0), 0x4567);
  // Outside the 96 x 96 map: empty.
  EXPECT_EQ(tile(1, 8 * 96, 16, 0), 0);
  EXPECT_EQ(tile(1, -8, 16, 0), 0);
  // BG3 uses video memory at $6000 with the mirror.
  ppu->vram[0x6000 + 2 * 32 + 0] = 0x0777;
  EXPECT_EQ(tile(2, -8, 16, 0), u16(0x0777 | 0x4000));
}

// ---- Sprites ----

class SpriteFixture : public CourseFixture {
 protected:
  CpuState cpu{};
  void SetUp() override {
    CourseFixture::SetUp();
    cpu.ram = wram.data();
    cpu.DB = 0x7E;
    cpu.D = 0;
    env_.unset("TWK_SPRITE_VIEW");
  }
  EnvGuard env_;
  // A one-piece description at $7E:addr: Y offset, attribute word, X offset, size/end.
  void piece(u16 addr, i8 dy, u16 attr, i8 dx, u8 size_end) {
    wram[addr] = u8(dy);
    w16(addr + 1, attr);
    wram[addr + 3] = u8(dx);
    wram[addr + 4] = size_end;
  }
  // One sprite pass with an object drawn now at screen (x, y).
  void pass_with_object(i16 x, i16 y, u16 desc) {
    TwkObserveSprites(&cpu, 0x808823);
    w16(0x36, u16(x));
    w16(0x38, u16(y));
    cpu.Y = desc;
    TwkObserveSprites(&cpu, 0x808A3D);
    TwkObserveSprites(&cpu, 0x8082CA);
  }
  void course_screen() {
    layout(kCourse);
    ppu->obsel = 0x00;  // sizes 8/16, tiles at word 0
    ppu->extra_left = ppu->extra_right = 64;
  }
};

TEST_F(SpriteFixture, ImmediateObjectExpandsAndDrawsOnlyMarginPixels) {
  course_screen();
  // A 16x16 piece (size bit 1), tile 0, palette 0, at screen x = -4.
  piece(0x1000, 0, 0x0000, 0, 0x81);
  for (u32 r = 0; r < 8; r++) ppu->vram[r] = 0x00FF;  // plane 0 set: colour 1
  ppu->cgram[129] = 0x1234;
  pass_with_object(-4, 10, 0x1000);
  ASSERT_EQ(TwkSpritesDisplayed()->count, 1u);
  EXPECT_EQ(TwkSpritesDisplayed()->invalid, 0);
  PrepareLine(ppu, 10, wram.data());
  ASSERT_EQ(ppu->extra_object_count, 1u);
  const PpuExtraObject &o = ppu->extra_objects[0];
  EXPECT_EQ(o.x, -4);
  EXPECT_EQ(o.y, 10);
  EXPECT_EQ(o.width, 16);
  EXPECT_EQ(o.key, 1u);
  for (int c = 0; c < 4; c++) EXPECT_EQ(o.pixels[c], 0x1234 | 0x8000) << c;
  for (int c = 4; c < 16; c++) EXPECT_EQ(o.pixels[c], 0) << c;
  EXPECT_EQ(TwkSpriteCountersGet()->left_pixels, 4u);
  EXPECT_EQ(ppu->extra_object_margins, 1);
  // Outside the piece's rows: nothing.
  PrepareLine(ppu, 30, wram.data());
  EXPECT_EQ(ppu->extra_object_count, 0u);
}

TEST_F(SpriteFixture, PieceInsideTheScreenMakesNoObject) {
  course_screen();
  piece(0x1000, 0, 0x0000, 0, 0x81);
  pass_with_object(100, 10, 0x1000);
  PrepareLine(ppu, 10, wram.data());
  EXPECT_EQ(ppu->extra_object_count, 0u);
  // Not a course screen: nothing either.
  pass_with_object(-4, 10, 0x1000);
  ppu->bgsc[0] = 0x40;
  PrepareLine(ppu, 10, wram.data());
  EXPECT_EQ(ppu->extra_object_count, 0u);
  EXPECT_EQ(ppu->extra_object_margins, 0);
}

TEST_F(SpriteFixture, InvalidLists) {
  course_screen();
  // A description that jumps to itself runs out of items.
  wram[0x1000] = 0x80;
  w16(0x1001, 0x1000);
  testing::internal::CaptureStderr();
  pass_with_object(-4, 10, 0x1000);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(TwkSpritesDisplayed()->invalid);
  PrepareLine(ppu, 10, wram.data());
  EXPECT_EQ(ppu->extra_object_count, 0u);

  // A queued request of level 10 marks the list invalid.
  TwkObserveSprites(&cpu, 0x808823);
  EXPECT_FALSE(TwkSpritesBuilding()->invalid);
  w16(0x9E, 0x7E);
  cpu.A = 10;
  TwkObserveSprites(&cpu, 0x808B09);
  EXPECT_TRUE(TwkSpritesBuilding()->invalid);

  // A data bank that does not reach low work RAM marks the list invalid.
  TwkObserveSprites(&cpu, 0x808823);
  cpu.DB = 0x40;
  cpu.A = 1;
  TwkObserveSprites(&cpu, 0x80E635);
  EXPECT_TRUE(TwkSpritesBuilding()->invalid);
}

TEST_F(SpriteFixture, QueuedRequestsAndEightBitMode) {
  course_screen();
  piece(0x1200, 2, 0x0001, -3, 0x80);
  w16(0x9E, 0x7E);    // bank byte
  w16(0xC0, 0x1200);  // description
  w16(0xC2, 40);      // X
  cpu.Y = 50;
  cpu.A = 3;
  TwkObserveSprites(&cpu, 0x808823);
  TwkObserveSprites(&cpu, 0x808B09);
  EXPECT_EQ(TwkSpriteRequestCount(), 1u);
  // 8-bit accumulator: the site adds nothing.
  cpu.m_flag = 1;
  TwkObserveSprites(&cpu, 0x808B09);
  EXPECT_EQ(TwkSpriteRequestCount(), 1u);
  cpu.m_flag = 0;
  TwkObserveSprites(&cpu, 0x808C12);
  EXPECT_EQ(TwkSpriteRequestCount(), 0u);
  ASSERT_EQ(TwkSpritesBuilding()->count, 1u);
  const TwkSpritePiece &p = TwkSpritesBuilding()->pieces[0];
  EXPECT_EQ(p.x, 37);
  EXPECT_EQ(p.y, 52);
  EXPECT_EQ(p.level, 3);
  EXPECT_EQ(p.attr, 0x0001);
  // An off-screen object at $E635 outside the box is queued with the flag.
  cpu.X = u16(-100);
  cpu.Y = 20;
  TwkObserveSprites(&cpu, 0x80E635);
  ASSERT_EQ(TwkSpriteRequestCount(), 1u);
  EXPECT_EQ(TwkSpriteRequests()[0].offscreen, 1);
  // Inside the box: nothing.
  cpu.X = 10;
  TwkObserveSprites(&cpu, 0x80E635);
  EXPECT_EQ(TwkSpriteRequestCount(), 1u);
}

TEST_F(SpriteFixture, SpriteViewSwitch) {
  EnvGuard env;
  course_screen();
  env.set("TWK_SPRITE_VIEW", "0");
  TwkPrepareSprites(ppu, wram.data(), 64);
  EXPECT_EQ(ppu->extra_object_provider, nullptr);
  env.set("TWK_SPRITE_VIEW", "00");
  TwkPrepareSprites(ppu, wram.data(), 64);
  EXPECT_NE(ppu->extra_object_provider, nullptr);
  TwkPrepareSprites(ppu, wram.data(), 0);
  EXPECT_EQ(ppu->extra_object_provider, nullptr);
  env.unset("TWK_SPRITE_VIEW");
}

}  // namespace
