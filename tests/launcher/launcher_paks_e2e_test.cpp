// The controller pak, camera, PSX table and Quick Mods screens under a
// virtual X server, reached through the other consoles' profiles the
// launcher serves: an N64 launcher with transfer paks and a mod that adds
// camera input, and a PSX launcher whose keyboard table marks a key bound
// twice, clears a binding with a right click and shows Quick Mods beside
// the memory cards. Every page is photographed at 1100 and 800 units wide.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/launcher/launcher_fixture.h"
#include "tests/support/need_xvfb.h"
#include "tests/support/screenshots.h"

namespace {

class PakScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    TWK_NEED_XVFB();
    std::filesystem::copy_file(TWK_LAUNCHER_PROBE, dir_.file("probe"));
    write_text(dir_.file("red_cart.gb"), "cartridge");
  }
  int probe(const std::string &script, const std::string &args) {
    return run_in_xvfb(dir_.path(), "LNG_SCRIPT='" + script + "' ./probe " + args, 300);
  }
  std::string out() { return read_text(dir_.file("out.txt")); }
  // A picture of the window's size with more than a backdrop in it.
  void expect_screen(const std::string &name, int w, int h) {
    SCOPED_TRACE(name);
    const Picture shot = load_png(dir_.file(name));
    ASSERT_TRUE(shot.ok()) << out();
    EXPECT_EQ(shot.w, w);
    EXPECT_EQ(shot.h, h);
    EXPECT_GT(shot.colours(7), 40u);
  }
  ScratchDir dir_;
};

TEST_F(PakScreens, N64TransferPaksAndCameraKeys) {
  // Player 1 has a cartridge, players 2 and 3 an empty pak.
  std::string args =
      "--platform 'NINTENDO 64' --paks --camera-mod --tpak " + dir_.file("red_cart.gb");
  ASSERT_EQ(probe("size:1100x700;wait:4;shot:n64_dash_wide.png;"
                  "clickitem:configure_p1;wait:3;shot:n64_config_wide.png;"
                  "size:1100x1000;wait:3;clickitem:camera_key0;wait:2;shot:n64_camera_capture.png;"
                  "key:Escape;wait:2;size:1100x700;wait:3;"
                  // Remove empties the pak but keeps it plugged in.
                  "clickitem:tpak_remove1;wait:2;shot:n64_removed.png;size:800x600;wait:3;"
                  "shot:n64_config_narrow.png;clickitem:header_back;wait:3;size:1100x700;wait:3;"
                  // Player 2 pulls the pak out with the kind picker.
                  "clickitem:ptab2;wait:2;clickitem:pakkind2;wait:2;clickitem:pakkind2_0;wait:2;"
                  "size:800x600;wait:3;shot:n64_dash_narrow.png;quit",
                  args),
            0)
      << out();
  EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
  EXPECT_NE(out().find("tpak0=[] tpak_save0=[] tpak_on=1,-1,1,0"), std::string::npos) << out();
  for (const char *name : {"n64_dash_wide.png", "n64_config_wide.png", "n64_removed.png"})
    expect_screen(name, 1100, 700);
  expect_screen("n64_camera_capture.png", 1100, 1000);
  expect_screen("n64_config_narrow.png", 800, 600);
  expect_screen("n64_dash_narrow.png", 800, 600);
}

TEST_F(PakScreens, PsxKeyTableDuplicatesAndQuickModsCell) {
  // The saves panel with its Quick Mods cell, and the camera section above
  // the tables.
  ASSERT_EQ(probe("size:1100x700;wait:4;shot:psx_dash_wide.png;size:800x600;wait:3;"
                  "shot:psx_dash_narrow.png;size:1100x1000;wait:3;clickitem:configure_p1;wait:3;"
                  "shot:psx_camera.png;quit",
                  "--platform PLAYSTATION --camera-mod --quick-mods-in-saves"),
            0)
      << out();
  EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
  expect_screen("psx_dash_wide.png", 1100, 700);
  expect_screen("psx_dash_narrow.png", 800, 600);
  expect_screen("psx_camera.png", 1100, 1000);
  ASSERT_EQ(probe("size:1100x700;wait:4;clickitem:configure_p1;wait:3;"
                  // K on Cross (primary) and on Circle (alternate): both marked.
                  "clickitem:psx_key6_0;wait:2;key:K;wait:2;clickitem:psx_key5_1;wait:2;key:K;"
                  "wait:2;shot:psx_keys_wide.png;"
                  // A right click clears L1's key.
                  "rclickitem:psx_key8_0;wait:2;size:800x600;wait:3;shot:psx_keys_narrow.png;quit",
                  "--platform PLAYSTATION"),
            0)
      << out();
  EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
  std::string keys = read_text(dir_.file("keybinds.ini"));
  EXPECT_NE(keys.find("circle    = S, K\n"), std::string::npos) << keys;
  EXPECT_NE(keys.find("cross     = K\n"), std::string::npos) << keys;
  EXPECT_NE(keys.find("l1        = None\n"), std::string::npos) << keys;
  expect_screen("psx_keys_wide.png", 1100, 700);
  expect_screen("psx_keys_narrow.png", 800, 600);
}

TEST_F(PakScreens, HiddenBindingsLeaveNoTable) {
  ASSERT_EQ(probe("size:1100x700;wait:4;clickitem:configure_p1;wait:3;clickitem:bind_key4;wait:2;"
                  "shot:hidden.png;quit",
                  "--platform 'NINTENDO 64' --bindings-hidden"),
            0)
      << out();
  EXPECT_NE(out().find("no item named bind_key4"), std::string::npos) << out();
  expect_screen("hidden.png", 1100, 700);
}

}  // namespace
