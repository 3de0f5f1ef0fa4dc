// Widescreen present: the row copy and the numbered bitmap series (dump
// settings are read once, on the first present).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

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

// Only -1 means that no single-file frame was given: any other frame, below
// zero included, is written once, at the first present that has reached it.
// The settings are read once per process, so each case runs in a child.
TEST(WidescreenPresent, OnlyMinusOneMeansNoSingleFrame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ScratchDir scratch("single");
  const std::string path = scratch.path() + "/shot.bmp";
  struct Case {
    const char *frame;
    int written_after_one;  // exit code: 1 when the first present wrote the file
  } cases[] = {{"-5", 1}, {"0", 1}, {"-1", 0}};
  for (const Case &c : cases) {
    std::filesystem::remove(path);
    EXPECT_EXIT(
        {
          setenv("KORVANE_FRAME_BMP", path.c_str(), 1);
          setenv("KORVANE_FRAME_BMP_FRAME", c.frame, 1);
          unsetenv("KORVANE_FRAME_BMP_DIR");
          std::vector<u32> src(8 * 2, 0x123456);
          snes_frame_counter = 0;
          RtlWidescreenPresent(nullptr, 0, src.data(), 8, 2);
          _exit(std::filesystem::exists(path) ? 1 : 0);
        },
        testing::ExitedWithCode(c.written_after_one), "")
        << c.frame;
  }
}

// A series file's name is written whole up to 511 characters; a longer one
// is skipped whole (as a file that does not open), never cut into the name
// of another file. Run in a fresh process (the settings are read once per
// process), which starts the test again: the folders have fixed names.
TEST(WidescreenPresent, ASeriesNameOver511CharactersIsSkippedWhole) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string root = testing::TempDir() + "twk_series_names";
  // "/frame_000007.bmp" is 17 characters.
  const std::string fits = folder_of_length(root + "/a", 511 - 17);
  const std::string over = folder_of_length(root + "/b", 512 - 17);
  for (const std::string &dir : {fits, over}) {
    // Exit code: 1 for the whole name written, 2 for any other file.
    EXPECT_EXIT(
        {
          setenv("KORVANE_FRAME_BMP_DIR", dir.c_str(), 1);
          setenv("KORVANE_FRAME_BMP_START", "7", 1);
          setenv("KORVANE_FRAME_BMP_STEP", "1", 1);
          unsetenv("KORVANE_FRAME_BMP");
          std::vector<u32> src(8 * 2, 0x123456);
          snes_frame_counter = 7;
          RtlWidescreenPresent(nullptr, 0, src.data(), 8, 2);
          int code = 0;
          for (const auto &e : std::filesystem::directory_iterator(dir))
            code |= e.path().filename() == "frame_000007.bmp" ? 1 : 2;
          _exit(code);
        },
        testing::ExitedWithCode(dir == fits ? 1 : 0), "")
        << dir.size();
  }
  std::filesystem::remove_all(root);
}

}  // namespace
