// The variant selector: input steps from the pad, what reaches the game, the
// switch request, and the strip's drawing calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mods/content_variant.h"
#include "mods/variant_selector.h"

namespace {

enum : u32 {
  B = 1u << 0,
  Y = 1u << 1,
  SELECT = 1u << 2,
  START = 1u << 3,
  UP = 1u << 4,
  DOWN = 1u << 5,
  LEFT = 1u << 6,
  RIGHT = 1u << 7,
  A = 1u << 8,
  X = 1u << 9,
  L = 1u << 10,
  R = 1u << 11,
};

constexpr u32 kWram = 0x1234;
constexpr u8 kMenu = 0x42;

class SelectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    snes_variant_reset_registry();
    ram_.assign(0x20000, 0);
    ram_[kWram] = kMenu;
  }
  void TearDown() override {
    snes_variant_reset_registry();
    snes_variant_selector_sync();
  }
  // Three variants of one group; the first is active and playing.
  void three(u32 wram = kWram) {
    snes_variant_register_builtin("stock", "Stock", nullptr, "g", 0, 1, wram, kMenu);
    snes_variant_register_builtin("easy", "Easy", nullptr, "g", 1, 1, wram, kMenu);
    SnesVariant pub = {};
    strcpy(pub.id, "locked");
    strcpy(pub.display_name, "Locked");
    strcpy(pub.selector_group, "g");
    pub.selector_order = 2;
    snes_variant_register_declared(&pub);  // not yet checked: not ready
    snes_variant_selector_sync();
  }
  // One frame with these buttons held; returns what the game sees.
  u32 frame(u32 pad) { return snes_variant_selector_filter_input(pad, ram_.data()); }
  std::vector<u8> ram_;
};

}  // namespace

TEST_F(SelectorTest, AGroupOfOneNeverShows) {
  snes_variant_register_builtin("only", nullptr, nullptr, nullptr, 0, 1, kWram, kMenu);
  snes_variant_selector_sync();
  EXPECT_EQ(frame(A | LEFT), A | LEFT);
  EXPECT_EQ(snes_variant_selector_visible(), 0);
}

TEST_F(SelectorTest, BrowsingProfilesAndWhatReachesTheGame) {
  three();
  const u32 seat2 = 0xABC000;
  EXPECT_EQ(frame(seat2), seat2);
  EXPECT_EQ(snes_variant_selector_visible(), 1);
  // Left from entry 0 wraps to the last entry, whose profile offer is 1.
  EXPECT_EQ(frame(LEFT | seat2), seat2);
  EXPECT_EQ(snes_variant_selector_highlight_index(), 2);
  EXPECT_EQ(snes_variant_selector_highlight_profile(), 1);
  // Held Left stays withheld; Select, L and R reach the game while browsing.
  EXPECT_EQ(frame(LEFT | SELECT | L | R), SELECT | L | R);
  EXPECT_EQ(frame(0), 0u);
  EXPECT_EQ(frame(UP), 0u);
  EXPECT_EQ(snes_variant_selector_highlight_profile(), 3);
  EXPECT_EQ(frame(DOWN), 0u);
  EXPECT_EQ(snes_variant_selector_highlight_profile(), 1);
  // A on a variant that cannot run asks for nothing, and A stays withheld
  // until released, even after the strip hides.
  EXPECT_EQ(frame(A), 0u);
  EXPECT_EQ(snes_variant_selector_take_switch(nullptr, nullptr), 0);
  ram_[kWram] = 0;
  EXPECT_EQ(frame(A | B), B);
  EXPECT_EQ(snes_variant_selector_visible(), 0);
  EXPECT_EQ(snes_variant_selector_highlight_index(), 0);  // back on the active entry
  EXPECT_EQ(frame(B), B);
  EXPECT_EQ(frame(A), A);
}

TEST_F(SelectorTest, BackButtonAndRequestingASwitch) {
  three();
  frame(0);
  EXPECT_EQ(frame(RIGHT), 0u);
  EXPECT_EQ(snes_variant_selector_highlight_index(), 1);
  // B returns to the playing variant; the press itself is withheld until
  // released, and the other buttons reach the game again.
  EXPECT_EQ(frame(B), 0u);
  EXPECT_EQ(snes_variant_selector_highlight_index(), 0);
  EXPECT_EQ(frame(B | UP | START), UP | START);
  EXPECT_EQ(frame(0), 0u);
  EXPECT_EQ(frame(RIGHT), 0u);
  EXPECT_EQ(frame(0), 0u);
  EXPECT_EQ(frame(DOWN), 0u);  // profile 2
  EXPECT_EQ(frame(START), 0u);
  SnesVariant *v = nullptr;
  int profile = 0;
  ASSERT_EQ(snes_variant_selector_take_switch(&v, &profile), 1);
  EXPECT_STREQ(v->id, "easy");
  EXPECT_EQ(profile, 2);
  EXPECT_EQ(snes_variant_selector_take_switch(&v, &profile), 0);
}

TEST_F(SelectorTest, AWorkRamAddressBeyondTheRamNeverShows) {
  three(0x20000);
  EXPECT_EQ(frame(LEFT), LEFT);
  EXPECT_EQ(snes_variant_selector_visible(), 0);
  // Without the RAM it never shows either.
  snes_variant_reset_registry();
  three();
  EXPECT_EQ(snes_variant_selector_filter_input(LEFT, nullptr), LEFT);
}

namespace {

// Pixels of one colour inside a rectangle of a surface of stride w.
int count(const std::vector<u32> &px, int w, int x0, int y0, int x1, int y1, u32 color) {
  int n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) n += px[size_t(y) * w + x] == color;
  return n;
}

}  // namespace

TEST_F(SelectorTest, StripDrawnWithTheOverlayKit) {
  three();
  std::vector<u32> px(512 * 224, 0);
  snes_variant_selector_draw(px.data(), 512 * 4, 480, 224);
  EXPECT_EQ(count(px, 512, 0, 0, 512, 224, 0), 512 * 224);  // hidden: nothing drawn
  frame(0);
  frame(RIGHT);
  // 480 columns of a 512-pixel surface: scale 1, the panel at rows 4-29.
  snes_variant_selector_draw(px.data(), 512 * 4, 480, 224);
  EXPECT_EQ(count(px, 512, 0, 0, 512, 4, 0), 512 * 4);
  EXPECT_EQ(count(px, 512, 480, 0, 512, 224, 0), 32 * 224);
  EXPECT_EQ(count(px, 512, 0, 30, 480, 224, 0), 480 * 194);
  EXPECT_EQ(px[5 * 512 + 2], 0xC0101018u);
  // "EASY" centred in white on the title row, yellow arrows beside it.
  const int title_x = (480 - 8 * 4) / 2;
  EXPECT_GT(count(px, 512, title_x, 7, title_x + 32, 15, 0xFFF0F0F0), 20);
  EXPECT_EQ(count(px, 512, 0, 7, title_x - 16, 15, 0xFFF0F0F0), 0);
  EXPECT_GT(count(px, 512, title_x - 16, 7, title_x - 8, 15, 0xFFFFD24D), 3);
  EXPECT_GT(count(px, 512, title_x + 40, 7, title_x + 48, 15, 0xFFFFD24D), 3);
  // The status line "PROFILE 1/3  A: PLAY  B: BACK", white, centred.
  const int status_x = (480 - 8 * 29) / 2;
  EXPECT_GT(count(px, 512, status_x, 17, status_x + 8 * 29, 25, 0xFFF0F0F0), 60);
  // Three dots, the highlighted middle one yellow.
  const int dots_x = (480 - 18) / 2;
  EXPECT_EQ(px[27 * 512 + dots_x], 0xFF8A8A96u);
  EXPECT_EQ(px[28 * 512 + dots_x + 6 + 3], 0xFFFFD24Du);
  EXPECT_EQ(px[27 * 512 + dots_x + 12], 0xFF8A8A96u);

  // On the variant that cannot run, its status in red; a 512-wide strip
  // doubles everything.
  frame(0);
  frame(RIGHT);
  std::fill(px.begin(), px.end(), 0);
  snes_variant_selector_draw(px.data(), 512 * 4, 512, 224);
  EXPECT_EQ(px[9 * 512 + 1], 0xC0101018u);
  EXPECT_EQ(px[59 * 512 + 1], 0xC0101018u);
  EXPECT_EQ(px[60 * 512 + 1], 0u);
  const int wide_status_x = (512 - 16 * 15) / 2;  // "NOT YET CHECKED"
  EXPECT_GT(count(px, 512, wide_status_x, 34, wide_status_x + 16 * 15, 50, 0xFFFF8A6B), 200);
}
