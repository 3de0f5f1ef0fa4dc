// World shadow: capture of tilemap writes at world positions, margin
// lookups (hits, blank tile, periodic fold, default), prefill and force
// rules, the frame step's capture and vertical estimate, and margin tiles
// drawn from the shadow.
#include <gtest/gtest.h>

#include "base/machine_clock.h"
#include "ppu/ws_shadow.h"
#include "ppu_fixture.h"

namespace {

struct WsShadowTest : ::testing::Test {
  PpuPtr holder = make_ppu();
  Ppu *ppu = holder.get();
  void SetUp() override {
    WsShadowReset();
    g_ppu = ppu;
    ppu->bgmode = 1;
    ppu->bgsc[0] = 0x04;  // BG1 map at word $0400
  }
  void TearDown() override {
    WsShadowReset();
    g_ppu = nullptr;
  }
  u16 lookup(u32 slot, u32 col, u32 row) {
    u16 v = 0xDEAD;
    return WsShadowLookupWorldTile(slot, col, row, &v) ? v : 0xDEAD;
  }
};

TEST_F(WsShadowTest, InactiveSlotsCaptureNothingAndAnswerTheDefault) {
  WsShadowOnVramWrite(0x0405, 0x1234);
  EXPECT_EQ(lookup(0, 5, 0), 0xDEAD);
  EXPECT_EQ(WsShadowTile(0, -8, 0, 0, 0x400, 7), 7);
  WsShadowSetWorld(0, 512, 0);  // requested, not yet active
  EXPECT_EQ(WsShadowLayerActive(0), 0);
  WsShadowOnVramWrite(0x0405, 0x1234);
  EXPECT_EQ(lookup(0, 69, 0), 0xDEAD);
  u64 stats[12];
  WsShadowGetMarginStats(0, stats);
  for (u64 s : stats) EXPECT_EQ(s, 0u);
  WsShadowGetMarginStats(5, stats);
  EXPECT_EQ(stats[0], 0u);
}

TEST_F(WsShadowTest, GameWritesLandAtTheirWorldPosition) {
  WsShadowSetWorld(0, 0, 0);
  WsShadowSetWorld(0, 512, 40);  // moving east: direction +1
  WsShadowFrame(ppu);
  ASSERT_EQ(WsShadowLayerActive(0), 1);
  EXPECT_EQ(WsShadowWorldX(0), 512);
  EXPECT_EQ(WsShadowScrollY(0), 40);
  // Row 3 col 5 of the 32 x 32 map: world page 2 (512 >> 8), rows from 40 >> 3.
  WsShadowOnVramWrite(0x0400 + 3 * 32 + 5, 0x1234);
  EXPECT_EQ(lookup(0, 2 * 32 + 5, 5 + ((3 - 5) & 31)), 0x1234);
  EXPECT_EQ(WsShadowDebugCell(0, 69, 35, nullptr), 1);
  // Outside the map: ignored.
  WsShadowOnVramWrite(0x0400 + 1024, 0x5555);
  // A wide map: the other half goes to the neighbouring page in the
  // direction of travel.
  ppu->bgsc[0] = 0x05;
  WsShadowFrame(ppu);
  // Tilemap row 0 lies 27 rows below the world's top row 5: world row 32.
  WsShadowOnVramWrite(0x0400 + 1024 + 7, 0x4321);
  EXPECT_EQ(lookup(0, 3 * 32 + 7, 32), 0x4321);
  WsShadowOnVramWrite(0x0400 + 7, 0x2222);
  EXPECT_EQ(lookup(0, 2 * 32 + 7, 32), 0x2222);
  // A changed tilemap base empties the map.
  ppu->bgsc[0] = 0x08;
  WsShadowFrame(ppu);
  EXPECT_EQ(lookup(0, 2 * 32 + 7, 32), 0xDEAD);
}

TEST_F(WsShadowTest, MarginLookups) {
  WsShadowSetWorld(0, 1024, 0);
  WsShadowPrefillTile(0, (1024 - 8) >> 3, 2, 0x0111);
  WsShadowFrame(ppu);
  for (u16 &w : ppu->vram) w = 0;  // nothing captured but zeros
  struct Case {
    i32 x, y;
    u16 expect;
  };
  // Tile rows: world row = ((y - scroll_y) & 1023) + world_y, then >> 3.
  const Case cases[] = {
      {-8, 16, 0x0111},  // prefilled world tile (127, 2)
      {-1, 16, 0x0111},  // the same world column
      {0, 16, 9},        // inside the native screen: the default
      {248, 16, 9},      // 248 + 8 < 257: still inside
      {400, 16, 9},      // not known, no blank tile: default
  };
  for (const Case &c : cases) EXPECT_EQ(WsShadowTile(0, c.x, c.y, 0, 0x400, 9), c.expect) << c.x;
  WsShadowSetBlankTile(0, 0x0042);
  EXPECT_EQ(WsShadowTile(0, 400, 16, 0, 0x400, 9), 0x0042);
  WsShadowSetBlankTile(0, 0x10000);  // none
  EXPECT_EQ(WsShadowTile(0, 400, 16, 0, 0x400, 9), 9);
  EXPECT_EQ(WsShadowTile(2, -8, 16, 0, 0x400, 9), 9);  // layers 0-1 only
  u64 stats[12];
  WsShadowGetMarginStats(0, stats);
  EXPECT_EQ(stats[0], 2u);   // left hits
  EXPECT_GE(stats[3], 3u);   // right misses
  EXPECT_EQ(stats[7], 1u);   // right blank answers
  EXPECT_EQ(stats[9], 2u);   // right default answers
  EXPECT_EQ(stats[10], 1u);  // one new prefill
  // 16-pixel tiles: a tile starting at 241 reaches column 257.
  ppu->bgmode = 0x11;
  WsShadowFrame(ppu);
  WsShadowSetBlankTile(0, 5);
  EXPECT_EQ(WsShadowTile(0, 240, 600, 0, 0x400, 9), 9);
  EXPECT_EQ(WsShadowTile(0, 241, 600, 0, 0x400, 9), 5);  // world row 37: below the view
}

TEST_F(WsShadowTest, PrefillForceAndRespectForGameWrites) {
  // The view covers world columns 16-48: map column 10 lies outside it.
  WsShadowSetWorld(0, 128, 0);
  WsShadowFrame(ppu);
  WsShadowPrefillTile(0, 10, 1, 0x0A);
  EXPECT_EQ(WsShadowDebugCell(0, 10, 1, nullptr), 2);  // known, stale
  WsShadowPrefillTile(0, 10, 1, 0x0B);                 // still stale: overwritten
  EXPECT_EQ(lookup(0, 10, 1), 0x0B);
  WsShadowOnVramWrite(0x0400 + 32 + 10, 0x0C);  // the game confirms the cell
  EXPECT_EQ(WsShadowDebugCell(0, 10, 1, nullptr), 1);
  WsShadowPrefillTile(0, 10, 1, 0x0D);  // a game write is never prefilled over
  EXPECT_EQ(lookup(0, 10, 1), 0x0C);
  WsShadowForceTile(0, 10, 1, 0x0E);
  EXPECT_EQ(lookup(0, 10, 1), 0x0E);
  WsShadowSetRespectGameWrites(0, 300);  // clamped to 250
  snes_frame_counter = 100;
  WsShadowOnVramWrite(0x0400 + 32 + 10, 0x0F);
  snes_frame_counter = 340;
  WsShadowForceTile(0, 10, 1, 0x10);  // 240 frames old: kept
  EXPECT_EQ(lookup(0, 10, 1), 0x0F);
  snes_frame_counter = 100 + 251;
  WsShadowForceTile(0, 10, 1, 0x10);
  EXPECT_EQ(lookup(0, 10, 1), 0x10);
  snes_frame_counter = 0;
  WsShadowInvalidateTile(0, 10, 1);
  EXPECT_EQ(lookup(0, 10, 1), 0xDEAD);
  // Out of range cells and slots are ignored.
  WsShadowForceTile(0, 4096, 0, 1);
  WsShadowForceTile(2, 0, 0, 1);
  EXPECT_EQ(WsShadowDebugCell(0, 0, 512, nullptr), 0);
  // With retain_history only the west viewport forms act: left of the world
  // X's tile column (here 20), rows below 29.
  WsShadowSetRetainHistory(0, 1);
  WsShadowSetWorld(0, 160, 0);
  WsShadowForceTile(0, 3, 3, 0x33);
  EXPECT_EQ(lookup(0, 3, 3), 0xDEAD);
  WsShadowForceWestViewportTile(0, 3, 3, 0x33);
  EXPECT_EQ(lookup(0, 3, 3), 0x33);
  WsShadowForceWestViewportTile(0, 60, 3, 0x44);
  WsShadowForceWestViewportTile(0, 3, 29, 0x44);
  EXPECT_EQ(lookup(0, 60, 3), 0xDEAD);
  EXPECT_EQ(lookup(0, 3, 29), 0xDEAD);
  WsShadowPrefillWestViewportTile(0, 3, 3, 0x55);  // known: left alone
  WsShadowPrefillWestViewportTile(0, 4, 3, 0x55);
  EXPECT_EQ(lookup(0, 3, 3), 0x33);
  EXPECT_EQ(WsShadowDebugCell(0, 4, 3, nullptr), 2);
}

TEST_F(WsShadowTest, ResetEmptiesTheSlotsAndRemovesTheProvider) {
  WsShadowSetTileProvider(
      7, [](u32, i32, i32, u16, u16, void *) -> u16 { return 1; }, nullptr);
  WsShadowSetWorld(1, 64, 8);
  WsShadowSetPeriodicFold(1);
  WsShadowFrame(ppu);
  WsShadowForceTile(1, 1, 1, 0x77);
  ASSERT_EQ(lookup(1, 1, 1), 0x77);
  WsShadowReset();
  EXPECT_FALSE(WsShadowHasTileProvider(0));
  EXPECT_EQ(WsShadowLayerActive(1), 0);
  EXPECT_EQ(WsShadowWorldX(1), 0);
  EXPECT_EQ(lookup(1, 1, 1), 0xDEAD);
  EXPECT_EQ(WsShadowWorldX(7), 0);
  EXPECT_EQ(WsShadowPresentWorldY(9), 0);
}

TEST_F(WsShadowTest, PeriodicFoldRepeatsTheLiveRow) {
  // Row 2 of BG1's map repeats every 4 columns; row 3 does not repeat.
  for (int c = 0; c < 32; c++) {
    ppu->vram[0x400 + 2 * 32 + c] = (u16)(0x100 + c % 4);
    ppu->vram[0x400 + 3 * 32 + c] = (u16)(0x200 + c);
  }
  WsShadowSetPeriodicFold(0);
  WsShadowSetBlankTile(0, 0x99);
  WsShadowFrame(ppu);
  EXPECT_EQ(WsShadowLayerActive(0), 1);                                      // active without a map
  EXPECT_EQ(WsShadowTile(0, -8, 16, 0, 0x400 + 2 * 32 + 31, 9), 0x100 + 3);  // world col -1
  EXPECT_EQ(WsShadowTile(0, 264, 16, 0, 0x400 + 2 * 32 + 1, 9), 0x100 + 1);  // world col 33
  EXPECT_EQ(WsShadowTile(0, 264, 24, 0, 0x400 + 3 * 32 + 1, 9), 0x99);       // no period
}

// The frame step copies the live view into the map, and when the live
// tilemap shows the world shifted by whole rows, moves the world's Y.
TEST_F(WsShadowTest, FrameStepCapturesAndFollowsVerticalMotion) {
  auto world_entry = [](int col, int row) { return (u16)(((col * 7 + row * 13) % 200) + 1); };
  auto show = [&](int dy_rows) {
    for (int r = 0; r < 32; r++)
      for (int c = 0; c < 32; c++) ppu->vram[0x400 + r * 32 + c] = world_entry(c, r + dy_rows);
  };
  show(0);
  WsShadowSetWorld(0, 0, 0);
  WsShadowFrame(ppu);
  EXPECT_EQ(lookup(0, 5, 6), world_entry(5, 6));
  EXPECT_EQ(lookup(0, 32, 27), world_entry(0, 27));  // the 33rd column wraps the map
  // The world scrolled up two rows behind the shadow's back.
  show(2);
  WsShadowFrame(ppu);
  EXPECT_EQ(WsShadowWorldY(0), 16);
  EXPECT_EQ(lookup(0, 5, 30), world_entry(5, 30));  // the new bottom row, at its world row
  // Kept edges and the echo column are not captured.
  WsShadowReset();
  show(0);
  WsShadowSetWorld(0, 0, 0);
  WsShadowSetWestKeep(0, 40);  // clamped to 32
  WsShadowSetWestKeep(0, 2);
  WsShadowSetEastKeep(0, 1);
  WsShadowSetRejectEastEcho(0, 1);
  WsShadowFrame(ppu);
  EXPECT_EQ(lookup(0, 1, 0), 0xDEAD);
  EXPECT_EQ(lookup(0, 2, 0), world_entry(2, 0));
  EXPECT_EQ(lookup(0, 31, 0), world_entry(31, 0));
  EXPECT_EQ(lookup(0, 32, 0), 0xDEAD);
}

// BG1 (4bpp) margin tiles drawn from the shadow: a prefilled west tile, the
// captured view's east column, and the blank tile beyond.
TEST(WsShadowRender, MarginTilesComeFromTheWorldMap) {
  WsShadowReset();
  Scene s(64);
  Ppu *ppu = s.ppu;
  g_ppu = ppu;
  ppu->bgmode = 1;
  ppu->bgsc[0] = 0x04;
  ppu->bgsc[1] = 0x08;
  ppu->bg12nba = 0x11;
  for (int l = 0; l < 2; l++) ppu->bg_vofs[l] = 0x3FF;
  put_solid_char(ppu, 0x1000 + 16, 4, 1);
  put_solid_char(ppu, 0x1000 + 32, 4, 2);
  for (int c = 0; c < 32; c++)
    for (int r = 0; r < 32; r++) {
      s.map(0, c, r, 1);
      s.map(1, c, r, 2 | 1 << 10);
    }
  ppu->tm = 0x03;
  WsShadowSetWorld(0, 1024, 0);
  WsShadowSetScroll(0, 1024, 0x3FF);
  for (u32 col = 120; col < 128; col++)
    for (u32 row = 0; row < 32; row++) WsShadowPrefillTile(0, col, row, 2);
  WsShadowSetBlankTile(0, 0);
  WsShadowFrame(ppu);
  s.render();
  EXPECT_EQ(s.index(-64, 1), 2);  // prefilled: tile 2
  EXPECT_EQ(s.index(-1, 100), 2);
  EXPECT_EQ(s.index(0, 1), 1);     // native columns: the live map
  EXPECT_EQ(s.index(256, 1), 1);   // captured east column
  EXPECT_EQ(s.index(300, 1), 18);  // blank tile 0: BG2 shows through
  u64 stats[12];
  WsShadowGetMarginStats(0, stats);
  EXPECT_GT(stats[0], 0u);
  EXPECT_GT(stats[7], 0u);
  WsShadowReset();
  g_ppu = nullptr;
}

}  // namespace
