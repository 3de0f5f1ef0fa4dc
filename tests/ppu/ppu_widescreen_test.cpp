// Widescreen margins: the native columns stay unchanged at every margin, the
// clamp and BG3 widen policies, the other margin policies, the margin tile
// provider, and the settings interface.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ppu/ws_shadow.h"
#include "ppu_fixture.h"
#include "tests/support/env_guard.h"

namespace {

// PpuSetExtraSpace clears the layer clamp and the repeat bands, so a policy set before this call
// does not reach the picture. A test that wants one has to set it after the margin and render by
// itself.
void render_margin(Ppu *ppu, Frame &f, int margin) {
  bind(ppu, f, PPU_RENDER_PER_LINE);
  PpuSetExtraSpace(ppu, (u16)margin);
  render_lines(ppu);
}

// One chip is drawn first without margins and then at each margin, so the first frame is the
// reference. Native column x is read at offset 0 there and at the margin's offset in the wide
// frame.
TEST(PpuWidescreen, MarginsKeepTheNativeColumnsIdentical) {
  for (int mode : {0, 1, 2, 3, 7}) {
    for (u32 seed : {5u, 6u}) {
      PpuPtr p = make_ppu();
      fill_random_scene(p.get(), seed + (u32)mode * 31, mode);
      Lcg rng{seed};
      if (mode == 7) {
        // The masks keep the matrix moderate: m7a and m7d stay below 4.0 in 8.8 fixed point, m7b
        // below 1.0, and m7c between 0 and just above -1.0. 0xC3 keeps the two flip bits and the
        // two screen-over bits of M7SEL.
        p->m7a = (i16)(rng.next() & 0x3FF);
        p->m7b = (i16)(rng.next() & 0xFF);
        p->m7c = (i16) - (i16)(rng.next() & 0xFF);
        p->m7d = (i16)(rng.next() & 0x3FF);
        p->m7sel = (u8)(rng.next() & 0xC3);
      }
      // Window 1 covers columns 0 to 90 and window 2 covers 60 to 255, so they overlap and touch
      // both native edges, where a margin could most easily disturb the native columns.
      if (seed == 6) {  // windows and colour math
        p->tmw = 0x13;
        p->w12sel = 0x2A;
        p->wobjsel = 0x23;
        p->wh[0] = 0;
        p->wh[1] = 90;
        p->wh[2] = 60;
        p->wh[3] = 255;
        p->ts = 0x06;
        p->cgwsel = 0x12;
        p->cgadsub = 0x43;
        p->coldata = 0x1234;
      }
      Frame native;
      render_margin(p.get(), native, 0);
      for (int margin : {16, 64, 272}) {
        Frame wide;
        render_margin(p.get(), wide, margin);
        // Counting the differences gives one failure per margin instead of up to 256 * 224
        // separate messages.
        int diffs = 0;
        for (int y = 1; y <= 224; y++)
          for (int x = 0; x < 256; x++) diffs += native.at(0, x, y) != wide.at(margin, x, y);
        EXPECT_EQ(diffs, 0) << "mode " << mode << " seed " << seed << " margin " << margin;
      }
    }
  }
}

// Mode 1: BG1 stripes of index 1, BG2 solid index 16 + 2, BG3 solid 4 + 3.
struct LayeredScene : Scene {
  // The maps lie at words 0x400, 0x800 and 0xC00. BG1 and BG2 take characters from 0x1000 at 16
  // words each, BG3 from 0x2000 at 8 words each. Character 0 is left alone. Each map is 32 tiles
  // wide and so repeats every 256 pixels, which gives the margins the same content as the native
  // columns.
  explicit LayeredScene(int margin) : Scene(margin) {
    ppu->bgmode = 1;
    ppu->bgsc[0] = 0x04;
    ppu->bgsc[1] = 0x08;
    ppu->bgsc[2] = 0x0C;
    ppu->bg12nba = 0x11;
    ppu->bg34nba = 0x02;
    for (int l = 0; l < 3; l++) ppu->bg_vofs[l] = 0x3FF;
    put_solid_char(ppu, 0x1000 + 16, 4, 1);
    put_solid_char(ppu, 0x1000 + 32, 4, 2);
    put_solid_char(ppu, 0x2000 + 8, 2, 3);
    for (int c = 0; c < 32; c++)
      for (int r = 0; r < 32; r++) {
        map(0, c, r, 1);
        map(1, c, r, 2 | 1 << 10);
        map(2, c, r, 1 | 1 << 10);
      }
    ppu->tm = 0x07;
  }
};

// Bit n of the clamp mask stands for layer n. Columns -1 and 256 are the first ones outside the
// picture, so together with 0 and 255 they pin down the exact edge of the clamp.
TEST(PpuWidescreen, ClampedLayerLeavesTheMarginsToLowerLayers) {
  LayeredScene s(64);
  s.render();
  EXPECT_EQ(s.index(-64, 1), 1);
  EXPECT_EQ(s.index(300, 1), 1);
  // The order matters: the clamp has to follow this call, which would otherwise wipe it.
  PpuSetExtraSpace(s.ppu, 64);
  PpuSetWidescreenLayerClamp(s.ppu, 0x01);
  s.render();
  EXPECT_EQ(s.index(0, 1), 1);
  EXPECT_EQ(s.index(255, 1), 1);
  EXPECT_EQ(s.index(-1, 1), 16 + 2);
  EXPECT_EQ(s.index(256, 1), 16 + 2);
  PpuSetWidescreenLayerClamp(s.ppu, 0x03);
  s.render();
  EXPECT_EQ(s.index(-1, 1), 0);  // BG3 is not widened (widen line 0): backdrop
  PpuSetExtraSpace(s.ppu, 64);   // a new frame's setting clears the clamp
  s.render();
  EXPECT_EQ(s.index(-1, 1), 1);
}

TEST(PpuWidescreen, Bg3WidensFromItsWidenLine) {
  LayeredScene s(64);
  s.ppu->tm = 0x04;
  PpuSetWidescreenBg3Widen(s.ppu, 100);
  s.render();
  EXPECT_EQ(s.index(-10, 99), 0);
  EXPECT_EQ(s.index(10, 99), 4 + 3);
  EXPECT_EQ(s.index(-10, 100), 4 + 3);
  EXPECT_EQ(s.index(300, 200), 4 + 3);
}

// BG2 of mode 1 with a different (palette, colour) in most native columns.
struct ColumnScene : Scene {
  explicit ColumnScene(int margin) : Scene(margin) {
    ppu->bgmode = 1;
    ppu->bgsc[1] = 0x08;
    ppu->bg12nba = 0x10;
    ppu->bg_vofs[1] = 0x3FF;
    ppu->tm = 0x02;
    for (int c = 0; c < 32; c++) {
      u8 px[64];
      for (int i = 0; i < 64; i++) px[i] = (u8)((c * 8 + (i & 7)) % 15 + 1);
      put_char(ppu, 0x1000 + (u32)(c + 1) * 16, 4, px);
      map(1, c, 0, (u16)((c + 1) | (c % 8) << 10));
    }
  }
  // Reads the line buffer of the last line run, before colours are looked up. The origin offset
  // makes negative x, the left margin, a valid index.
  u16 entry(int x) const { return ppu->main_line[x + PPU_LINE_ORIGIN]; }
  void draw_line() {
    ppu_runFrameStart(ppu);
    ppu_runLine(ppu, 1);
  }
};

// Mirror reflects around the edge column without repeating it: -1 gives 1, and 256 gives 510 - 256
// = 254. Repeat wraps at 256. Stretch spreads 256 columns over 384, so column 128 reads (128 + 64)
// * 256 / 384 = 128 and the centre stays put.
TEST(PpuWidescreen, MirrorRepeatAndStretchPolicies) {
  ColumnScene native(0);
  native.draw_line();
  u16 col[256];
  for (int x = 0; x < 256; x++) col[x] = native.entry(x);

  ColumnScene m(64);
  PpuSetWidescreenLayerMirror(m.ppu, 0x02);
  m.draw_line();
  EXPECT_EQ(m.entry(-1), col[1]);
  EXPECT_EQ(m.entry(-64), col[64]);
  EXPECT_EQ(m.entry(256), col[254]);
  EXPECT_EQ(m.entry(319), col[191]);
  EXPECT_EQ(m.entry(100), col[100]);

  ColumnScene r(64);
  PpuSetWidescreenLayerRepeat(r.ppu, 0x02);
  r.draw_line();
  EXPECT_EQ(r.entry(-1), col[255]);
  EXPECT_EQ(r.entry(256), col[0]);

  ColumnScene st(64);
  PpuSetWidescreenLayerStretchBand(st.ppu, 1, 0, 10);
  st.draw_line();
  EXPECT_EQ(st.entry(-64), col[0]);
  EXPECT_EQ(st.entry(319), col[255]);
  EXPECT_EQ(st.entry(128), col[128]);
}

// Unlike the plain mirror, the world mirror repeats the edge column: -1 shows column 0 and 256
// shows column 255.
TEST(PpuWidescreen, WorldMirrorElasticAndMarginGap) {
  ColumnScene native(64);
  native.draw_line();  // continues the tilemap into the margins
  // The offset of 272, the largest margin, keeps the index from going negative; 800 entries hold
  // columns -272 to 527.
  u16 col[800];
  for (int x = -64; x < 320; x++) col[x + 272] = native.entry(x);
  auto at = [&](int x) { return col[x + 272]; };

  ColumnScene w(64);
  PpuSetWidescreenLayerWorldMirrorBand(w.ppu, 1, 0, 10, 0, 256);
  w.draw_line();
  EXPECT_EQ(w.entry(-1), at(0));
  EXPECT_EQ(w.entry(256), at(255));

  ColumnScene e(64);
  // Source columns 0 to 255 are spread over -64 to 319, sampled at pixel centres. The last output
  // column is number 383, and 767 * 256 / 768 rounds down to 255.
  const PpuElasticSegment seg[1] = {{0, 256, -64, 320}};
  PpuSetWidescreenLayerElasticBand(e.ppu, 1, 0, 10, seg, 1);
  e.draw_line();
  EXPECT_EQ(e.entry(-64), at((1 * 256) / (2 * 384)));
  EXPECT_EQ(e.entry(319), at(((2 * 383 + 1) * 256) / (2 * 384)));

  ColumnScene g(64);
  PpuSetWidescreenLayerMarginGap(g.ppu, 1, 16, 0);
  g.draw_line();
  // The left margin shows the tilemap 16 columns further left (32-wide map wraps).
  EXPECT_EQ(g.entry(-1), at(-17));
  EXPECT_EQ(g.entry(0), at(0));
}

// Mode 1 BG3 (2 bits per pixel) with a different entry in most columns.
struct HudScene : Scene {
  // BG3 characters take 8 words here and start at 0x1000. The colours run from 1 to 3 and are
  // never transparent, so a backdrop entry marks a real gap in the layer.
  explicit HudScene(int margin) : Scene(margin) {
    ppu->bgmode = 1;
    ppu->bgsc[2] = 0x0C;
    ppu->bg34nba = 0x01;
    ppu->bg_vofs[2] = 0x3FF;
    ppu->tm = 0x04;
    for (int c = 0; c < 32; c++) {
      u8 px[64];
      for (int i = 0; i < 64; i++) px[i] = (u8)((c + (i & 7)) % 3 + 1);
      put_char(ppu, 0x1000 + (u32)(c + 1) * 8, 2, px);
      map(2, c, 0, (u16)((c + 1) | (c % 8) << 10));
    }
  }
  u16 entry(int x) const { return ppu->main_line[x + PPU_LINE_ORIGIN]; }
  void draw_line() {
    ppu_runFrameStart(ppu);
    ppu_runLine(ppu, 1);
  }
};

// With splits at 64 and 192 and a margin of 32, native columns 0 to 63 move left by 32 and 192 to
// 255 move right by 32. The middle stays, leaving a 32-column gap on each side of it.
TEST(PpuWidescreen, HudSplitMovesHudPartsIntoTheMargins) {
  HudScene native(0);
  native.draw_line();
  HudScene s(32);
  PpuSetWidescreenHudSplit(s.ppu, 8, 64, 192);
  s.draw_line();
  for (int x = -32; x < 32; x++) EXPECT_EQ(s.entry(x), native.entry(x + 32)) << x;
  for (int x = 32; x < 64; x++) EXPECT_EQ(s.entry(x), PPU_PIXEL_BACKDROP) << x;
  for (int x = 64; x < 192; x++) EXPECT_EQ(s.entry(x), native.entry(x)) << x;
  for (int x = 192; x < 224; x++) EXPECT_EQ(s.entry(x), PPU_PIXEL_BACKDROP) << x;
  for (int x = 224; x < 288; x++) EXPECT_EQ(s.entry(x), native.entry(x - 32)) << x;
  EXPECT_EQ(s.index(-32, 1), native.index(0, 1));  // and the output shows it there
  // Below the split line the layer is clamped to the native columns.
  ppu_runLine(s.ppu, 9);
  EXPECT_EQ(s.entry(-1), PPU_PIXEL_BACKDROP);
}

// The same split on BG2 with uneven parts: 40 columns move left by 16 and 56 move right by 16, so
// the gaps are as wide as the margin.
TEST(PpuWidescreen, AnchorBandSplitsAFourBitLayer) {
  ColumnScene native(0);
  native.draw_line();
  ColumnScene s(16);
  PpuSetWidescreenLayerAnchorBand(s.ppu, 1, 0, 10, 40, 200);
  s.draw_line();
  for (int x = -16; x < 24; x++) EXPECT_EQ(s.entry(x), native.entry(x + 16)) << x;
  for (int x = 24; x < 40; x++) EXPECT_EQ(s.entry(x), PPU_PIXEL_BACKDROP) << x;
  for (int x = 40; x < 200; x++) EXPECT_EQ(s.entry(x), native.entry(x)) << x;
  for (int x = 200; x < 216; x++) EXPECT_EQ(s.entry(x), PPU_PIXEL_BACKDROP) << x;
  for (int x = 216; x < 272; x++) EXPECT_EQ(s.entry(x), native.entry(x - 16)) << x;
}

// The provider is registered with a null user pointer, so its answer and its call record live in
// globals. A test has to set them before it renders, or it sees values from an earlier one.
u16 g_provider_entry;
int g_provider_calls;
int g_provider_min_x, g_provider_max_x;
u16 provider(u32, i32 x, i32, u16, u16, void *) {
  g_provider_calls++;
  g_provider_min_x = std::min(g_provider_min_x, x);
  g_provider_max_x = std::max(g_provider_max_x, x);
  return g_provider_entry;
}

TEST(PpuWidescreen, TileProviderFillsMarginTiles) {
  LayeredScene s(64);
  s.ppu->tm = 0x01;
  put_solid_char(s.ppu, 0x1000 + 5 * 16, 4, 9);
  g_provider_entry = 5;
  g_provider_calls = 0;
  // Both start values lie beyond any column in the picture, so the first call replaces them.
  g_provider_min_x = 1000;
  g_provider_max_x = -1000;
  WsShadowSetTileProvider(0x01, provider, nullptr);
  s.render();
  // The registration takes no Ppu and would outlive this scene, so it is removed here. The checks
  // below read the frame already drawn.
  WsShadowReset();
  EXPECT_GT(g_provider_calls, 0);
  EXPECT_EQ(g_provider_min_x, -64);
  // The last tile starts at 320 - 8 = 312.
  EXPECT_EQ(g_provider_max_x, 312);
  EXPECT_EQ(s.index(-64, 1), 9);
  EXPECT_EQ(s.index(-1, 1), 9);
  EXPECT_EQ(s.index(0, 1), 1);
  EXPECT_EQ(s.index(255, 1), 1);
  EXPECT_EQ(s.index(256, 1), 9);
  EXPECT_FALSE(WsShadowHasTileProvider(0));
}

// The last argument is the entry returned when the provider is not asked. With an offset of 3 the
// tile edges fall at -11, -3 and 5, so on the left only a tile wholly outside the picture goes to
// the provider.
TEST(PpuWidescreen, TileProviderAskRule) {
  g_provider_entry = 0x77;
  WsShadowSetTileProvider(0x01, provider, nullptr);
  EXPECT_EQ(WsShadowResolveTile8x8(0, -8, 0, 0, 0, 1), 0x77);
  EXPECT_EQ(WsShadowResolveTile8x8(0, 0, 0, 0, 0, 1), 1);
  EXPECT_EQ(WsShadowResolveTile8x8(0, -5, 0, 3, 0, 1), 0x77);
  EXPECT_EQ(WsShadowResolveTile8x8(0, -4, 0, 3, 0, 1), 0x77);  // tile -11..-4
  EXPECT_EQ(WsShadowResolveTile8x8(0, -3, 0, 3, 0, 1), 1);     // tile -3..4 reaches in
  EXPECT_EQ(WsShadowResolveTile8x8(0, 256, 0, 5, 0, 1), 0x77);
  EXPECT_EQ(WsShadowResolveTile8x8(1, -8, 0, 0, 0, 1), 1);  // BG2 not in the mask
  EXPECT_EQ(WsShadowResolveTile8x8(2, -8, 0, 0, 0, 1), 1);  // BG3 without provider: default
  EXPECT_EQ(WsShadowResolveTile8x8(3, -8, 0, 0, 0, 1), 1);
  WsShadowReset();
}

// Out-of-range values are either cut to the limit or switch the setting off. The steps share one
// chip, so later expectations depend on earlier calls: the right side space of 400 is cut to 100
// because the extra space was set to 100 just before.
TEST(PpuWidescreen, SettingsClampAndValidate) {
  PpuPtr p = make_ppu();
  PpuSetWidescreenLayerClamp(p.get(), 3);
  PpuSetWidescreenLayerRepeatBand(p.get(), 1, 5, 9);
  PpuSetExtraSpace(p.get(), 300);
  EXPECT_EQ(p->extra_left, 272);
  EXPECT_EQ(p->extra_right, 272);
  EXPECT_EQ(p->extra_space, 272);
  EXPECT_EQ(p->clamp_mask, 0);
  EXPECT_EQ(p->repeat_band_end[1], 0);
  PpuSetExtraSpaceCentered(p.get(), 64);
  EXPECT_EQ(p->extra_space, 64);
  EXPECT_EQ(p->extra_left, 0);
  PpuSetExtraSpace(p.get(), 100);
  PpuSetExtraSideSpace(p.get(), -5, 400, 20);
  EXPECT_EQ(p->extra_left, 0);
  EXPECT_EQ(p->extra_right, 100);
  EXPECT_EQ(p->obj_side_margin, 16);
  PpuSetWsHudOamShiftRange(p.get(), 120, 20);
  // 120 + 20 would pass the 128 sprites of OAM, so the count is cut to 8. The second range starts
  // at 130, beyond the table, and is dropped entirely.
  EXPECT_EQ(p->oam_band1_count, 8);
  PpuSetWsHudOamShiftRange2(p.get(), 130, 2);
  EXPECT_EQ(p->oam_band2_first, 0);
  EXPECT_EQ(p->oam_band2_count, 0);
  PpuSetWidescreenLayerAnchorBand(p.get(), 0, 0, 50, 0, 10);
  EXPECT_EQ(p->anchor_band_end[0][0], 0);
  PpuSetWidescreenLayerAnchorBand(p.get(), 4, 0, 50, 5, 10);  // layer out of range
  const PpuElasticSegment good[2] = {{0, 128, -100, 128}, {128, 256, 128, 356}};
  PpuSetWidescreenLayerElasticBandSlot(p.get(), 2, 1, 0, 50, good, 2);
  EXPECT_EQ(p->elastic_count[2][1], 2);
  // The second piece starts at output column 100, inside the first one's 0 to 128. The rejected
  // list also erases the good segments stored in that slot.
  const PpuElasticSegment bad[2] = {{0, 128, 0, 128}, {128, 256, 100, 356}};
  PpuSetWidescreenLayerElasticBandSlot(p.get(), 2, 1, 0, 50, bad, 2);
  EXPECT_EQ(p->elastic_count[2][1], 0);
  EXPECT_EQ(p->elastic_segments[2][1][0].src_x1, 0);
  EXPECT_TRUE(PpuSetWidescreenLayerElasticSplitBandSlot(p.get(), 0, 0, 0, 100, 32, 64, 192, 224));
  // Four split points cut the 256 columns into five segments; the call below fails because its
  // points do not ascend.
  EXPECT_EQ(p->elastic_count[0][0], 5);
  EXPECT_FALSE(PpuSetWidescreenLayerElasticSplitBandSlot(p.get(), 0, 0, 0, 100, 64, 32, 100, 224));
  // One bit per sprite: bit 63 of the second word is sprite 127, stored as bit 7 of byte 15.
  const u64 hints[2] = {0x5, 1ull << 63};
  PpuWsSetOamLeftHints(p.get(), hints);
  EXPECT_EQ(p->left_hints_on, 1);
  EXPECT_EQ(p->left_hints[0], 0x5);
  EXPECT_EQ(p->left_hints[15], 0x80);
  PpuWsSetOamLeftHints(p.get(), nullptr);
  EXPECT_EQ(p->left_hints_on, 0);
  EXPECT_EQ(p->left_hints[0], 0);
  EXPECT_FALSE(PpuBindOverlaySurface(p.get(), 5, nullptr, 0));
  EXPECT_FALSE(PpuSetOverlayCapture(p.get(), 0, 0, 0, 0, 10, false));
  EXPECT_FALSE(PpuSetOverlayOamRange(p.get(), 0, 10));  // object capture has no rectangle
}

// 500 is cut to 272, and that first result is kept, so the later value of 10 has no effect. The
// kept value also outlasts this test within the process.
TEST(PpuWidescreen, ExtraOverrideReadsTheEnvironmentOnce) {
  EnvGuard env;
  env.set("KORVANE_WS_EXTRA", "500");
  EXPECT_EQ(PpuWsExtraOverride(), 272);
  env.set("KORVANE_WS_EXTRA", "10");
  EXPECT_EQ(PpuWsExtraOverride(), 272);
  env.unset("KORVANE_WS_EXTRA");
}

// The native picture occupies pixels 64 to 319 of the row. The pixels on either side must keep the
// fill value, which shows that nothing was written there.
TEST(PpuWidescreen, CentredPictureWritesOnlyTheNativeColumns) {
  Scene s;
  PpuSetExtraSpaceCentered(s.ppu, 64);
  s.margin = 64;
  s.ppu->cgram[0] = bgr(1, 1, 1);
  s.render();
  EXPECT_EQ(s.frame.pixels[63], 0xDEADBEEFu);
  EXPECT_EQ(s.frame.pixels[64], rgb_out(bgr(1, 1, 1)));
  EXPECT_EQ(s.frame.pixels[319], rgb_out(bgr(1, 1, 1)));
  EXPECT_EQ(s.frame.pixels[320], 0xDEADBEEFu);
}

}  // namespace

namespace {

TEST(PpuWidescreen, HudLinesAreFullWidthButBlackOutsideTheDrawnMargins) {
  HudScene native(0);
  // A backdrop other than black lets the test tell a blacked-out column from one that shows the
  // backdrop.
  native.ppu->cgram[0] = bgr(2, 2, 2);
  native.render();
  for (bool always : {false, true}) {
    HudScene s(64);
    s.ppu->cgram[0] = bgr(2, 2, 2);
    // The drawn margin shrinks to 16 while the extra space stays 64, and the HUD parts still move
    // by the full 64: column -16 shows native column 48.
    PpuSetExtraSideSpace(s.ppu, 16, 16, 0);
    PpuSetWidescreenBg3Widen(s.ppu, 1);
    PpuSetWidescreenHudSplit(s.ppu, 10, 64, 192);
    PpuSetWidescreenHudAlwaysVisible(s.ppu, always);
    s.render();
    // HUD line: columns -64..-1 carry native columns 0..63 of BG3; the drawn
    // margin is 16, so column -40 shows only while the HUD is always visible.
    EXPECT_EQ(s.pixel(-16, 5), native.pixel(48, 5)) << always;
    EXPECT_EQ(s.pixel(-40, 5), always ? native.pixel(24, 5) : 0u) << always;
    // Below the HUD the normal line starts at the drawn margin.
    EXPECT_EQ(s.pixel(-40, 20), 0xDEADBEEFu) << always;
  }
}

}  // namespace
