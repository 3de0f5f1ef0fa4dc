// The rewind ring on a real machine: settings, the filmstrip, and a commit
// that goes on exactly as the uninterrupted run did.
#include "features/snes_rewind.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/features/feature_machine.h"
#include "tests/support/env_guard.h"

namespace {

const char kRom[] = "ppu/peterlemon/WaveHDMA.sfc";

u64 hash_of(const void *p, size_t n) {
  return std::hash<std::string>()(std::string((const char *)p, n));
}

class RewindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(feature_machine_load_rom(kRom, &error)) << error;
    snes_rewind_shutdown();
    snes_rewind_set_defaults(1, 60, 6);
  }
  void TearDown() override { snes_rewind_shutdown(); }
  // One frame as the host runs it: frame, picture, thumbnail, ring.
  Picture frame() {
    RtlRunFrame(0);
    Picture p = feature_draw();
    snes_rewind_note_framebuffer(p.data(), 256, 224);
    snes_rewind_note_frame();
    return p;
  }
  static const u32 *strip() {
    const u32 *px = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(snes_rewind_overlay_image(&px, &w, &h), 1);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 176);
    return px;
  }
};

TEST_F(RewindTest, SettingsAndEnvironment) {
  EnvGuard env;
  testing::internal::CaptureStderr();
  snes_rewind_configure();
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "[snes_rewind] 60 snapshots every 6 frames (6.0s of history)"),
            std::string::npos);
  const struct {
    const char *depth, *interval, *enabled;
    int want_depth, want_interval, want_enabled;
  } cases[] = {
      {"1000", "0", nullptr, 240, 1, 1},
      {"2", "61", nullptr, 4, 60, 1},
      {"", "", nullptr, 60, 6, 1},
      {nullptr, nullptr, "0", -1, -1, 0},
  };
  for (const auto &c : cases) {
    snes_rewind_shutdown();
    env.set("KORVANE_REWIND_DEPTH", c.depth);
    env.set("KORVANE_REWIND_INTERVAL", c.interval);
    env.set("KORVANE_REWIND", c.enabled);
    snes_rewind_configure();
    EXPECT_EQ(snes_rewind_enabled(), c.want_enabled);
    if (c.want_depth > 0) {
      EXPECT_EQ(snes_rewind_depth(), c.want_depth);
      EXPECT_EQ(snes_rewind_interval(), c.want_interval);
    }
  }
  // The host switching rewind off wins over a missing variable.
  snes_rewind_shutdown();
  env.unset("KORVANE_REWIND");
  snes_rewind_set_defaults(0, 0, 0);
  snes_rewind_configure();
  EXPECT_EQ(snes_rewind_enabled(), 0);
}

TEST_F(RewindTest, FilmstripOpensWithTwoSnapshotsAndShowsTheNewestRight) {
  snes_rewind_configure();
  for (int i = 0; i < 6; i++) frame();
  EXPECT_EQ(snes_rewind_count(), 1);
  EXPECT_EQ(snes_rewind_open(), 0);
  for (int i = 0; i < 12; i++) frame();
  ASSERT_EQ(snes_rewind_count(), 3);
  ASSERT_EQ(snes_rewind_open(), 1);
  EXPECT_EQ(snes_rewind_selected(), 0);
  const u32 *px = strip();
  // Cells 3-5 hold the three snapshots, the newest (selected, white frame)
  // at the far right; cells 0-2 stay background.
  for (int c = 0; c < 6; c++) {
    const int x = 11 + 78 * c;
    const u32 border = px[41 * 512 + x + 10];
    if (c < 3)
      EXPECT_EQ(border, 0xE0101014u) << c;
    else
      EXPECT_EQ(border, c == 5 ? 0xFFFFFFFFu : 0xFF404048u) << c;
  }
  // Thumbnails are opaque pictures, not the empty fill.
  EXPECT_NE(px[70 * 512 + 11 + 78 * 4 + 30], 0xFF202028u);
  EXPECT_EQ(px[70 * 512 + 11 + 78 * 4 + 30] >> 24, 0xFFu);
  // Stepping past either end keeps the selection.
  snes_rewind_step(+1);
  EXPECT_EQ(snes_rewind_selected(), 0);
  for (int i = 0; i < 5; i++) snes_rewind_step(-1);
  EXPECT_EQ(snes_rewind_selected(), 2);
  snes_rewind_close();
  EXPECT_EQ(snes_rewind_overlay_image(nullptr, nullptr, nullptr), 0);
}

TEST_F(RewindTest, TimeLabel) {
  snes_rewind_configure();
  for (int i = 0; i < 6 * 20; i++) frame();
  ASSERT_EQ(snes_rewind_open(), 1);
  for (int i = 0; i < 15; i++) snes_rewind_step(-1);
  EXPECT_FLOAT_EQ(snes_rewind_selected_seconds(), 1.5f);
  // "-1.5S" right-aligned at 500 - 16 * 5, scale 2.
  std::vector<u32> want(80 * 16, 0xE0101014u);
  snes_ovl_draw_text(want.data(), 80, 16, 0, 0, "-1.5S", 0xFFE2E5EB, 2);
  const u32 *px = strip();
  for (int r = 0; r < 16; r++)
    for (int c = 0; c < 80; c++) ASSERT_EQ(px[(10 + r) * 512 + 420 + c], want[r * 80 + c]) << r;
  snes_rewind_close();
}

// The strip is 512 x 176 for every picture; its footer holds its two badges
// and their labels, nothing more.
TEST_F(RewindTest, TheStripsFooter) {
  snes_rewind_configure();
  for (int i = 0; i < 12; i++) frame();
  ASSERT_EQ(snes_rewind_open(), 1);
  const u32 *px = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(snes_rewind_overlay_image(&px, &w, &h), 1);
  ASSERT_EQ(w, 512);
  ASSERT_EQ(h, 176);
  for (int y = 132; y < 176; y++)
    for (int x = 144 + 8 * 4; x < 512; x++)
      ASSERT_EQ(px[y * 512 + x], 0xFF171B25u) << x << "," << y;
  snes_rewind_close();
}

TEST_F(RewindTest, CommitAfter600FramesGoesOnLikeTheUninterruptedRun) {
  snes_rewind_configure();
  // The reference: pictures and work RAM of every frame.
  std::vector<u64> pictures(1, 0), wram(1, 0);
  for (int f = 1; f <= 600; f++) {
    Picture p = frame();
    pictures.push_back(hash_of(p.data(), p.size() * 4));
    wram.push_back(hash_of(headless_wram(), 131072));
  }
  EXPECT_EQ(snes_rewind_count(), 60);
  ASSERT_EQ(snes_rewind_open(), 1);
  const int k = 7;
  for (int i = 0; i < k; i++) snes_rewind_step(-1);
  snes_rewind_commit();
  EXPECT_EQ(snes_rewind_is_open(), 0);
  // Snapshots were taken after frames 6, 12, ..., 600: age k is frame 600 - 6k.
  const int at = 600 - 6 * k;
  EXPECT_EQ(snes_frame_counter, at);
  EXPECT_EQ(hash_of(headless_wram(), 131072), wram[at]);
  EXPECT_EQ(snes_rewind_count(), 60 - k);
  for (int f = at + 1; f <= 600; f++) {
    Picture p = frame();
    ASSERT_EQ(hash_of(p.data(), p.size() * 4), pictures[f]) << "frame " << f;
    ASSERT_EQ(hash_of(headless_wram(), 131072), wram[f]) << "frame " << f;
  }
}

TEST_F(RewindTest, CommitOfTwoOfTenLeavesEight) {
  snes_rewind_configure();
  for (int i = 0; i < 60; i++) frame();
  ASSERT_EQ(snes_rewind_count(), 10);
  ASSERT_EQ(snes_rewind_open(), 1);
  snes_rewind_step(-1);
  snes_rewind_step(-1);
  snes_rewind_commit();
  EXPECT_EQ(snes_rewind_count(), 8);
  EXPECT_EQ(snes_frame_counter, 48);
  ASSERT_EQ(snes_rewind_open(), 1);  // the loaded snapshot is the newest
  snes_rewind_commit();
  EXPECT_EQ(snes_frame_counter, 48);
  EXPECT_EQ(snes_rewind_count(), 8);
}

}  // namespace
