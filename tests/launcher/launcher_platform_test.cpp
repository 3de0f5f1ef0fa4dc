// The pure parts of the launcher's platform files: the window's first fit,
// the usable-area text, the colour key and the pickers' filter rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/launcher_platform.h"

namespace {

TEST(WindowFit, FitsTheUsableArea) {
  struct {
    int w, h, uw, uh, ow, oh;
  } cases[] = {{1100, 880, 1366, 728, 830, 664},
               {1100, 880, 900, 700, 820, 636},
               {1100, 880, 1920, 1080, 1100, 880},
               {1100, 880, 60, 700, 1100, 880}};
  for (auto c : cases) {
    int w = 0, h = 0;
    launcher_window_fit(c.w, c.h, c.uw, c.uh, &w, &h);
    EXPECT_EQ(w, c.ow) << c.uw << "x" << c.uh;
    EXPECT_EQ(h, c.oh) << c.uw << "x" << c.uh;
  }
  int w, h;
  EXPECT_TRUE(launcher_parse_usable_bounds("1366x728", &w, &h));
  for (const char *bad : {"abc", "0x600", "800", "800x600x", ""})
    EXPECT_FALSE(launcher_parse_usable_bounds(bad, &w, &h)) << bad;
}

TEST(ColorKey, ToleranceAroundTheTopLeftColour) {
  std::vector<u8> px = {10, 200, 30, 255, 34, 176, 54, 255, 35, 200, 30, 255};
  launcher_colorkey_rgba(px.data(), 3, 1, 24);
  EXPECT_EQ(px[3], 0);     // the key pixel itself
  EXPECT_EQ(px[7], 0);     // every channel within 24
  EXPECT_EQ(px[11], 255);  // red 25 away
  std::vector<u8> one = {1, 2, 3, 255};
  launcher_colorkey_rgba(one.data(), 1, 1, 0);
  EXPECT_EQ(one[3], 0);
}

TEST(PickerFilter, ExtensionAfterTheLastDotOfTheName) {
  const char *roms[] = {"*.sfc", "*.smc"};
  EXPECT_TRUE(launcher_file_matches_patterns("/x/Title.SFC", roms, 2));
  EXPECT_FALSE(launcher_file_matches_patterns("/x/Title.sfc.bak", roms, 2));
  EXPECT_FALSE(launcher_file_matches_patterns("/a.b/README", roms, 2));
  const char *tar[] = {"*.tar.gz"};
  EXPECT_FALSE(launcher_file_matches_patterns("x.tar.gz", tar, 1));
  const char *any[] = {"*.cue", "*"};
  EXPECT_TRUE(launcher_file_matches_patterns("whatever", any, 2));
  char buf[16];
  EXPECT_EQ(launcher_try_pick_file(nullptr, roms, 2, nullptr, buf, 0), -1);
  EXPECT_EQ(launcher_try_pick_folder(nullptr, nullptr, 4), -1);
  EXPECT_EQ(launcher_try_pick_save_file(nullptr, roms, 2, nullptr, buf, 0), -1);
}

}  // namespace
