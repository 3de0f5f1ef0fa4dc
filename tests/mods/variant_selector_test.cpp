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

struct Call {
  std::string what;  // "rect" or the text
  i32 x, y, w, h, scale;
  u32 color;
};
std::vector<Call> s_calls;

void record_rect(u32 *, i32, i32, i32 x, i32 y, i32 w, i32 h, u32 color) {
  s_calls.push_back({"rect", x, y, w, h, 0, color});
}
void record_text(u32 *, i32, i32, i32 x, i32 y, const char *text, u32 color, i32 scale) {
  s_calls.push_back({text, x, y, 0, 0, scale, color});
}

class SelectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    snes_variant_reset_registry();
    ram_.assign(0x20000, 0);
    ram_[kWram] = kMenu;
    static const SnesVariantSelectorPainter painter = {record_rect, record_text};
    snes_variant_selector_set_painter(&painter);
  }
  void TearDown() override {
    snes_variant_reset_registry();
    snes_variant_selector_sync();
    snes_variant_selector_set_painter(nullptr);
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

TEST_F(SelectorTest, StripDrawingCalls) {
  three();
  std::vector<u32> pixels(512 * 16);
  snes_variant_selector_draw(pixels.data(), 480 * 4, 480, 224);
  EXPECT_TRUE(s_calls.empty());  // hidden
  frame(0);
  frame(RIGHT);
  s_calls.clear();
  snes_variant_selector_draw(pixels.data(), 512 * 4, 480, 224);
  ASSERT_EQ(s_calls.size(), 8u);
  const Call &panel = s_calls[0];
  EXPECT_EQ(panel.what, "rect");
  EXPECT_EQ(panel.y, 4);
  EXPECT_EQ(panel.w, 480);
  EXPECT_EQ(panel.h, 26);
  EXPECT_EQ(panel.color, 0xC0101018u);
  const Call &title = s_calls[1];
  EXPECT_EQ(title.what, "EASY");
  EXPECT_EQ(title.x, (480 - 8 * 4) / 2);
  EXPECT_EQ(title.y, 7);
  EXPECT_EQ(title.scale, 1);
  EXPECT_EQ(title.color, 0xFFF0F0F0u);
  EXPECT_EQ(s_calls[2].what, "<");
  EXPECT_EQ(s_calls[2].x, title.x - 16);
  EXPECT_EQ(s_calls[3].what, ">");
  EXPECT_EQ(s_calls[3].x, title.x + 32 + 8);
  EXPECT_EQ(s_calls[4].what, "PROFILE 1/3  A: PLAY  B: BACK");
  EXPECT_EQ(s_calls[4].y, 17);
  EXPECT_EQ(s_calls[4].color, 0xFFF0F0F0u);
  for (int j = 0; j < 3; j++) {
    const Call &dot = s_calls[5 + j];
    EXPECT_EQ(dot.x, (480 - 18) / 2 + 6 * j);
    EXPECT_EQ(dot.y, 4 + 26 - 3);
    EXPECT_EQ(dot.color, j == 1 ? 0xFFFFD24Du : 0xFF8A8A96u);
  }
  // The variant that cannot run shows its status; a 512-wide strip doubles.
  frame(0);
  frame(RIGHT);
  s_calls.clear();
  snes_variant_selector_draw(pixels.data(), 512 * 4, 512, 224);
  EXPECT_EQ(s_calls[1].what, "LOCKED");
  EXPECT_EQ(s_calls[1].scale, 2);
  EXPECT_EQ(s_calls[1].y, 14);
  EXPECT_EQ(s_calls[4].what, "NOT YET CHECKED");
  EXPECT_EQ(s_calls[4].color, 0xFFFF8A6Bu);
  EXPECT_EQ(s_calls[0].h, 52);
}
