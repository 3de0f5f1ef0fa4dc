// Widescreen present: the row copy and the numbered bitmap series (dump
// settings are read once, on the first present).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "base/machine_clock.h"
#include "core/widescreen.h"
#include "tests/support/env_guard.h"
#include "tests/support/scratch_dir.h"

namespace {

TEST(WidescreenPresent, CopiesRowsAndWritesTheSeriesWithCatchUp) {
  EnvGuard env;
  const ScratchDir scratch("present");
  const std::filesystem::path dir = scratch.path();
  env.set("KORVANE_FRAME_BMP_DIR", dir.c_str());
  env.set("KORVANE_FRAME_BMP_START", "100");
  env.set("KORVANE_FRAME_BMP_STEP", "1");
  env.unset("KORVANE_FRAME_BMP");

  const u32 width = 300;
  const int height = 4;
  std::vector<u32> src(width * height);
  for (size_t i = 0; i < src.size(); i++) src[i] = (u32)i;
  std::vector<u32> dst(512 * height, 0xFFFFFFFF);
  snes_frame_counter = 99;
  RtlWidescreenPresent(dst.data(), 512 * 4, src.data(), width, height);
  for (int y = 0; y < height; y++) {
    EXPECT_EQ(dst[y * 512], (u32)(y * width));
    EXPECT_EQ(dst[y * 512 + width - 1], (u32)(y * width + width - 1));
    EXPECT_EQ(dst[y * 512 + width], 0xFFFFFFFFu);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  snes_frame_counter = 103;
  RtlWidescreenPresent(dst.data(), 512 * 4, src.data(), width, height);
  for (int f = 100; f <= 103; f++) {
    char name[32];
    snprintf(name, sizeof(name), "frame_%06d.bmp", f);
    const auto path = dir / name;
    ASSERT_TRUE(std::filesystem::exists(path)) << name;
    EXPECT_EQ(std::filesystem::file_size(path), 54u + width * height * 4);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "frame_000104.bmp"));
}

}  // namespace
