// The on-screen display: frame-rate meter, status line, toasts and the volume
// popup, on a clock the test moves.
#include "features/snes_osd.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "features/snes_overlay_draw.h"

namespace {

u64 s_counter;
u32 s_ms;

class OsdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_counter = 1000;
    s_ms = 0xFFFFF000u;  // near the tick counter's wrap
    snes_osd_set_clock([] { return s_counter; }, 60000, [] { return s_ms; });
    snes_osd_reset_for_test();
  }
  void TearDown() override { snes_osd_set_clock(nullptr, 0, nullptr); }
  void frames(int n) {
    for (int i = 0; i < n; i++) {
      s_counter += 1000;  // 1/60 s
      snes_osd_note_frame();
    }
  }
  static bool shown(int *w = nullptr, int *h = nullptr) {
    const u32 *px;
    return snes_osd_image(&px, w, h) != 0;
  }
};

TEST_F(OsdTest, TenFramesASixtiethApartRead60Fps) {
  snes_osd_set_fps_visible(1);
  frames(10);
  EXPECT_FLOAT_EQ(snes_osd_fps(), 60.0f);
  int w, h;
  ASSERT_TRUE(shown(&w, &h));
  EXPECT_EQ(w, 104);  // "60 FPS"
  EXPECT_EQ(h, 24);
  snes_osd_push("Slot 3 saved", 0);
  ASSERT_TRUE(shown(&w, &h));
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 42);
}

TEST_F(OsdTest, TurboAloneShowsTurboAndItsEndAsksForOneMorePresent) {
  snes_osd_set_turbo(1);
  int w, h;
  ASSERT_TRUE(shown(&w, &h));
  EXPECT_EQ(w, 16 * 5 + 8);
  snes_osd_set_turbo(0);
  EXPECT_FALSE(shown());
  EXPECT_EQ(snes_osd_needs_present(), 1);
  snes_osd_present_done();
  EXPECT_EQ(snes_osd_needs_present(), 0);
}

TEST_F(OsdTest, ToastLastsTwoSecondsAndANewOneRestartsIt) {
  snes_osd_push("A", 0);
  s_ms += 1999;
  EXPECT_TRUE(shown());
  snes_osd_push("B", 0);
  s_ms += 1999;
  EXPECT_TRUE(shown());
  s_ms += 1;
  EXPECT_FALSE(shown());
  EXPECT_EQ(snes_osd_needs_present(), 1);
  snes_osd_push("", 0);
  snes_osd_push(nullptr, 0);
  EXPECT_FALSE(shown());
}

// The toasts print the slot index they are given: the browser's SLOT 01 is
// index 0.
TEST_F(OsdTest, SlotToastsPrintTheIndexTheyAreGiven) {
  const struct {
    void (*push)(int);
    int slot;
    const char *text;
  } cases[] = {{snes_osd_push_slot_saved, 0, "Slot 0 saved"},
               {snes_osd_push_slot_loaded, 9, "Slot 9 loaded"},
               {snes_osd_push_slot_empty, 11, "Slot 11 empty"}};
  for (const auto &c : cases) {
    c.push(c.slot);
    EXPECT_STREQ(snes_osd_message(), c.text);
    int w, h;
    ASSERT_TRUE(shown(&w, &h));
    EXPECT_EQ(w, 16 * int(strlen(c.text)) + 8) << c.slot;
  }
}

// The image is as wide as the longer of its texts, whole; one line is 24
// pixels high, the status line over a toast 42.
TEST_F(OsdTest, AToastIsOneLineWhateverItsLength) {
  const char *const kTexts[] = {
      "Screenshot saved", "Widescreen: see the launcher's Mods page",
      "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm",  // cut at 63
  };
  for (bool status : {false, true}) {
    snes_osd_set_turbo(status);
    for (const char *text : kTexts) {
      snes_osd_push(text, 2000);
      const int n = std::min<int>(int(strlen(text)), 63);
      int w = 0, h = 0;
      ASSERT_TRUE(shown(&w, &h)) << text;
      EXPECT_EQ(w, 16 * n + 8) << text;
      EXPECT_EQ(h, status ? 42 : 24) << text;
    }
  }
}

// The label under the track sits at half-pixel ((30 - 8 * length) >> 1, 69):
// "100%" starts two pixels left of the popup and is clipped.
TEST_F(OsdTest, VolumeLabelSitsWhereItsPositionSays) {
  const struct {
    int percent, left;  // the label's first pixel column
  } cases[] = {{0, 2 * 7}, {5, 2 * 7}, {85, 2 * 3}, {100, -2}};
  for (const auto &c : cases) {
    snes_osd_note_volume(c.percent);
    const u32 *px;
    int w, h;
    ASSERT_EQ(snes_osd_volume_image(&px, &w, &h), 1);
    ASSERT_EQ(w, 60);
    const std::string label = std::to_string(c.percent) + "%";
    std::vector<u32> expect(size_t(w) * h, 0);
    for (size_t i = 0; i < label.size(); i++)
      snes_ovl_draw_glyph(expect.data(), w, h, c.left + 16 * int(i), 138,
                          snes_ovl_glyph8x8(u8(label[i])), 0xFFFFFFFFu, 2);
    for (int y = 138; y < 154; y++)
      for (int x = 0; x < w; x++)
        EXPECT_EQ(px[y * w + x] == 0xFFFFFFFFu, expect[size_t(y) * w + x] == 0xFFFFFFFFu)
            << c.percent << " at " << x << "," << y;
  }
}

TEST_F(OsdTest, VolumePopupTrackAndLifetime) {
  const u32 *px;
  int w, h;
  EXPECT_EQ(snes_osd_volume_image(&px, &w, &h), 0);
  EXPECT_EQ(px, nullptr);
  snes_osd_note_volume(150);
  ASSERT_EQ(snes_osd_volume_image(&px, &w, &h), 1);
  ASSERT_EQ(w, 60);
  ASSERT_EQ(h, 160);
  // The track, columns 22-37 over rows 4-131, whole; the ticks beside it.
  EXPECT_EQ(px[4 * 60 + 22], 0xFFFFFFFFu);
  EXPECT_EQ(px[131 * 60 + 37], 0xFFFFFFFFu);
  EXPECT_EQ(px[4 * 60 + 38], 0xC0202020u);
  EXPECT_EQ(px[0], 0xC0202020u);
  for (int row : {36, 68, 100})
    for (int x : {20, 21, 38, 39}) EXPECT_EQ(px[row * 60 + x], 0xFFC0C0C0u) << row << " " << x;
  snes_osd_note_volume(1);
  ASSERT_EQ(snes_osd_volume_image(&px, &w, &h), 1);
  EXPECT_EQ(px[131 * 60 + 30], 0xFFFFFFFFu);  // bottom two rows
  EXPECT_EQ(px[130 * 60 + 30], 0xFFFFFFFFu);
  EXPECT_EQ(px[129 * 60 + 30], 0xFF505050u);
  s_ms += 1499;
  EXPECT_EQ(snes_osd_volume_image(nullptr, nullptr, nullptr), 1);
  s_ms += 1;
  EXPECT_EQ(snes_osd_volume_image(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(snes_osd_needs_present(), 1);
}

}  // namespace
