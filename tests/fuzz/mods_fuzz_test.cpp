// Replays the mods fuzz targets on their seeds and on damaged copies of them,
// so the targets build and stay sound in every build.
#include <gtest/gtest.h>

#include "tests/fuzz/mods_fuzz_target.h"

TEST(ModsFuzzTargets, SeedsAreAcceptedAndDamagedCopiesAreSurvived) {
  for (int kind = 0; kind < MODS_FUZZ_KINDS; kind++) {
    const auto seeds = twk_mods_fuzz_seeds(kind);
    ASSERT_FALSE(seeds.empty()) << twk_mods_fuzz_name(kind);
    int accepted = 0;
    EXPECT_EQ(twk_mods_fuzz_one(kind, seeds[0].data(), seeds[0].size()), 1)
        << twk_mods_fuzz_name(kind);
    for (const std::vector<u8> &seed : seeds) {
      u32 x = 2024;
      for (int i = 0; i < 400; i++) {
        std::vector<u8> b = seed;
        x = x * 1103515245u + 12345u;
        b[(x >> 4) % b.size()] ^= u8(1 + (x & 0x7F));
        if (i & 1) b.insert(b.begin() + (x >> 9) % b.size(), u8(x >> 3));
        accepted += twk_mods_fuzz_one(kind, b.data(), b.size());
        b.resize((x >> 8) % b.size());
        twk_mods_fuzz_one(kind, b.data(), b.size());
      }
    }
    EXPECT_GT(accepted, 0) << twk_mods_fuzz_name(kind);
  }
}
