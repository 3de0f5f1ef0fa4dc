// Frame blending and the flash guard, as tables of pixel cases.
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "features/vezodo_flash_guard.h"
#include "features/vezodo_frame_blend.h"

namespace {

TEST(FrameBlend, PixelTable) {
  struct {
    u32 a, b, want;
  } cases[] = {
      {0xFF000000, 0xFFFFFFFF, 0xFF7F7F7F},
      {0x01010101, 0x00000000, 0x00000000},
      {0x10203040, 0x10203040, 0x10203040},
      {0xFF000003, 0x00FF0001, 0x7F7F0002},
  };
  for (const auto &c : cases) EXPECT_EQ(vezodo_frame_blend_pixel(c.a, c.b), c.want);
}

TEST(FrameBlend, FirstApplyStoresSecondBlendsAndSizeChangeStoresAgain) {
  VezodoFrameBlend *b = vezodo_frame_blend_create();
  ASSERT_NE(b, nullptr);
  // Rows of 3 pixels in a pitch of 4: the padding word stays untouched.
  std::vector<u32> black = {0xFF000000, 0xFF000000, 0xFF000000, 7,
                            0xFF000000, 0xFF000000, 0xFF000000, 7};
  std::vector<u32> white = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 7,
                            0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 7};
  std::vector<u32> p = black;
  EXPECT_EQ(vezodo_frame_blend_apply(b, p.data(), 3, 2, 16), 0);
  EXPECT_EQ(p, black);
  p = white;
  EXPECT_EQ(vezodo_frame_blend_apply(b, p.data(), 3, 2, 16), 1);
  EXPECT_EQ(p[0], 0xFF7F7F7Fu);
  EXPECT_EQ(p[3], 7u);
  // The same frame again blends against what is held without replacing it.
  std::vector<u32> q = white, r = white;
  EXPECT_EQ(vezodo_frame_blend_apply_holding(b, q.data(), 3, 2, 16), 1);
  EXPECT_EQ(vezodo_frame_blend_apply_holding(b, r.data(), 3, 2, 16), 1);
  EXPECT_EQ(q, r);
  EXPECT_EQ(q[0], 0xFFFFFFFFu);  // held is the white picture now
  p = black;
  EXPECT_EQ(vezodo_frame_blend_apply(b, p.data(), 3, 2, 16), 1);
  EXPECT_EQ(p[0], 0xFF7F7F7Fu);
  // A new width only stores.
  p = white;
  EXPECT_EQ(vezodo_frame_blend_apply(b, p.data(), 2, 2, 16), 0);
  EXPECT_EQ(p, white);
  vezodo_frame_blend_reset(b);
  p = black;
  EXPECT_EQ(vezodo_frame_blend_apply(b, p.data(), 2, 2, 16), 0);
  EXPECT_EQ(vezodo_frame_blend_apply(b, nullptr, 2, 2, 16), 0);
  EXPECT_EQ(vezodo_frame_blend_apply(b, p.data(), 3, 2, 8), 0);  // pitch too small
  vezodo_frame_blend_destroy(b);
  vezodo_frame_blend_destroy(nullptr);
}

class FlashGuardTest : public ::testing::Test {
 protected:
  static constexpr int W = 16, H = 8;
  void SetUp() override { g_ = vezodo_flash_guard_create(); }
  void TearDown() override { vezodo_flash_guard_destroy(g_); }
  // Applies a uniform picture of grey level v; the output level and result.
  int apply(int v, int *out_level) {
    std::vector<u32> p(W * H, 0xFF000000u | u32(v) * 0x010101u);
    int r = vezodo_flash_guard_apply(g_, p.data(), W, H, W * 4);
    *out_level = int(p[5] & 0xFF);
    for (u32 px : p) EXPECT_EQ(px, p[0]);
    return r;
  }
  VezodoFlashGuard *g_;
};

TEST_F(FlashGuardTest, LimitClampsAndZeroDisables) {
  EXPECT_EQ(vezodo_flash_guard_get_limit(g_), 12);
  vezodo_flash_guard_set_limit(g_, 300);
  EXPECT_EQ(vezodo_flash_guard_get_limit(g_), 255);
  vezodo_flash_guard_set_limit(g_, -5);
  EXPECT_EQ(vezodo_flash_guard_get_limit(g_), 0);
  int level;
  EXPECT_EQ(apply(0, &level), 0);
  EXPECT_EQ(apply(255, &level), 0);
  EXPECT_EQ(level, 255);
  EXPECT_EQ(vezodo_flash_guard_get_limit(nullptr), 0);
}

TEST_F(FlashGuardTest, ACutFromBlackToWhiteIsEasedOverTwoPictures) {
  int level;
  EXPECT_EQ(apply(0, &level), 0);  // the first picture is never changed
  EXPECT_EQ(apply(255, &level), 1);
  EXPECT_EQ(level, 11);  // alpha 12*256/255 = 12: 0 + (255*12 >> 8)
  EXPECT_EQ(apply(255, &level), 1);
  EXPECT_GT(level, 11);
  EXPECT_LE(level, 11 + 12);
  EXPECT_EQ(apply(255, &level), 0);  // the third passes unchanged
  EXPECT_EQ(level, 255);
  VezodoFlashGuardStats st;
  vezodo_flash_guard_get_stats(g_, &st);
  EXPECT_EQ(st.frames, 4u);
  EXPECT_EQ(st.limited, 2u);
  EXPECT_EQ(st.flashes, 0u);
  EXPECT_EQ(st.max_delta, 255u);
}

TEST_F(FlashGuardTest, AlternatingBlackAndWhiteCountsOneFlashAndLimitsEveryPicture) {
  int level, prev = 0;
  EXPECT_EQ(apply(0, &level), 0);
  for (int i = 1; i <= 60; i++) {
    const int v = i % 2 ? 255 : 0;
    const int r = apply(v, &level);
    // Each picture moves at most about the limit from the previous output,
    // and stays between the held level and the new one.
    EXPECT_LE(std::abs(level - prev), 13) << i;
    EXPECT_TRUE(v > prev ? (level >= prev && level <= v) : (level <= prev && level >= v)) << i;
    EXPECT_EQ(r, std::abs(v - prev) > 12 ? 1 : 0) << i;
    prev = level;
  }
  VezodoFlashGuardStats st;
  vezodo_flash_guard_get_stats(g_, &st);
  EXPECT_EQ(st.flashes, 1u);
  EXPECT_EQ(st.in_flash_window, 1u);
  // A reset forgets the picture: the next one passes.
  vezodo_flash_guard_reset(g_);
  EXPECT_EQ(apply(255, &level), 0);
  EXPECT_EQ(level, 255);
}

TEST_F(FlashGuardTest, ASizeChangeStartsAgain) {
  int level;
  apply(0, &level);
  std::vector<u32> p(8 * 4, 0xFFFFFFFF);
  EXPECT_EQ(vezodo_flash_guard_apply(g_, p.data(), 8, 4, 32), 0);
  EXPECT_EQ(p[0], 0xFFFFFFFFu);
  VezodoFlashGuardStats st;
  vezodo_flash_guard_get_stats(nullptr, &st);
  EXPECT_EQ(st.frames, 0u);
}

}  // namespace
