// The controller screens under a virtual X server with two SDL virtual
// gamepads: both pads are listed on the player cards (one per player, the
// other player's pad disabled), auto map fills the SNES table in its order,
// a capture rebinds one button, and the bindings and the pad profile are on
// disk at once. The assist tools page binds a shortcut key. Every page is
// photographed at 1100 and 800 units wide.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/launcher/launcher_fixture.h"
#include "tests/support/need_xvfb.h"
#include "tests/support/screenshots.h"

namespace {

class ControllerScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    TWK_NEED_XVFB();
    rom_ = synthetic_rom(9);
    write_bytes(dir_.file("game.sfc"), rom_);
    std::filesystem::copy_file(TWK_LAUNCHER_PROBE, dir_.file("probe"));
  }
  int probe(const std::string &script, const std::string &args) {
    return run_in_xvfb(dir_.path(),
                       "LNG_SCRIPT='" + script + "' ./probe --full --rom game.sfc --sha256 " +
                           sha256_hex(rom_) + " " + args,
                       300);
  }
  std::string out() { return read_text(dir_.file("out.txt")); }
  // The value printed after "key=[" up to "]".
  std::string field(const std::string &key) {
    std::string o = out();
    size_t at = o.find(" " + key + "=[");
    if (at == std::string::npos) return "?";
    at += key.size() + 3;
    return o.substr(at, o.find(']', at) - at);
  }
  // A picture of the window's size with more than a backdrop in it.
  void expect_screen(const std::string &name, int w, int h) {
    SCOPED_TRACE(name);
    const Picture shot = load_png(dir_.file(name));
    ASSERT_TRUE(shot.ok()) << out();
    EXPECT_EQ(shot.w, w);
    EXPECT_EQ(shot.h, h);
    EXPECT_GT(shot.colours(7), 40u);
  }
  std::vector<u8> rom_;
  ScratchCwd dir_;
};

TEST_F(ControllerScreens, TwoPadsAutoMapCaptureAndProfile) {
  std::string s =
      "size:1100x700;vpad;vpad2;wait:4;shot:dash_wide.png;"
      // Player 1 takes the first pad.
      "clickitem:source_p1;wait:2;shot:sources.png;clickitem:source_pad0;wait:2;"
      // Player 2's list shows it disabled: the click changes nothing, the
      // second pad is taken instead.
      "clickitem:ptab2;wait:2;clickitem:source_p2;wait:2;shot:sources_p2.png;"
      "clickitem:source_pad0;wait:2;clickitem:source_pad1;wait:2;clickitem:ptab1;wait:2;"
      "clickitem:configure_p1;wait:2;shot:config_wide.png;clickitem:automap_all;wait:2";
  // Up, Down, Left, Right, A, B, X, Y, L, R, Start, Select.
  for (int b : {11, 12, 13, 14, 0, 1, 2, 3, 9, 10, 6, 4})
    s += ";vbutton:" + std::to_string(b) + ";wait:2";
  s += ";wait:2;shot:automapped.png;quit";
  ASSERT_EQ(probe(s, ""), 0) << out();
  EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
  EXPECT_EQ(out().find("no virtual pad"), std::string::npos) << out();
  EXPECT_EQ(out().find("no second virtual pad"), std::string::npos) << out();
  std::string guid1 = field("guid1"), guid2 = field("guid2");
  EXPECT_EQ(guid1.size(), 32u) << out();
  EXPECT_EQ(guid2.size(), 32u) << out();
  EXPECT_NE(guid1, guid2);
  EXPECT_NE(out().find("source2=2 "), std::string::npos) << out();

  // The game's order of the pad map: Up, Down, Left, Right, Select, Start,
  // A, B, X, Y, L, R.
  std::string ini = read_text(dir_.file("config.ini"));
  EXPECT_NE(ini.find("[GamepadMap]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, "
                     "Start, A, B, X, Y, Lb, Rb\n"),
            std::string::npos)
      << ini;

  // The next run starts from the file: a capture rebinds A to the pad's X
  // button, the rest stays, and the profile is saved under the pad's GUID.
  ASSERT_EQ(probe("size:1100x700;vpad;wait:4;clickitem:source_p1;wait:2;clickitem:source_pad0;"
                  "wait:2;clickitem:configure_p1;wait:2;clickitem:bind_pad4;wait:2;"
                  "shot:capture.png;vbutton:2;wait:2;clickitem:profile_save;wait:2;"
                  "size:800x600;wait:3;shot:config_narrow.png;clickitem:header_back;wait:3;"
                  "shot:dash_narrow.png;quit",
                  ""),
            0)
      << out();
  EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
  EXPECT_EQ(field("guid1"), guid1);
  ini = read_text(dir_.file("config.ini"));
  const std::string controls =
      "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, X, B, X, Y, Lb, Rb\n";
  EXPECT_NE(ini.find("[GamepadMap]\n" + controls), std::string::npos) << ini;
  EXPECT_NE(ini.find("[Controller." + guid1 + "]\n" + controls), std::string::npos) << ini;
  EXPECT_NE(ini.find("Name = script pad\n"), std::string::npos) << ini;

  for (const char *name : {"dash_wide.png", "sources.png", "sources_p2.png", "config_wide.png",
                           "automapped.png", "capture.png"})
    expect_screen(name, 1100, 700);
  expect_screen("config_narrow.png", 800, 600);
  expect_screen("dash_narrow.png", 800, 600);
}

// Player 1 chose the pad in one run and starts the next without it: the card
// marks the player's source as it does with the pad (a green dot and
// "connected" beside Configure), never in the warning colour.
TEST_F(ControllerScreens, AChosenPadMarksThePlayerConnectedWithOrWithoutIt) {
  auto ok_green = [](u32 c) {
    return green_of(c) > 170 && red_of(c) < 120 && blue_of(c) > 100 && blue_of(c) < 190;
  };
  auto warn = [](u32 c) {
    return red_of(c) > 200 && green_of(c) > 140 && green_of(c) < 200 && blue_of(c) < 100;
  };
  ASSERT_EQ(probe("size:1100x700;vpad;wait:4;clickitem:source_p1;wait:2;clickitem:source_pad0;"
                  "wait:3;shot:with_pad.png;quit",
                  ""),
            0)
      << out();
  ASSERT_EQ(field("guid1").size(), 32u) << out();
  ASSERT_EQ(probe("size:1100x700;wait:4;shot:without_pad.png;quit", ""), 0) << out();
  const Picture with = load_png(dir_.file("with_pad.png"));
  const Picture without = load_png(dir_.file("without_pad.png"));
  ASSERT_TRUE(with.ok() && without.ok()) << out();
  // The status beside Configure: the right half of the player card's row.
  EXPECT_GT(with.count(780, 295, 1040, 460, ok_green), 30);
  EXPECT_GT(without.count(780, 295, 1040, 460, ok_green), 30);
  EXPECT_EQ(without.count(780, 295, 1040, 460, warn), 0);
}

TEST_F(ControllerScreens, AssistToolsPageBindsAShortcut) {
  ASSERT_EQ(probe("size:1100x700;wait:2;clickitem:header_assist;wait:2;shot:assist_wide.png;"
                  "clickitem:assist_enable;wait:1;clickitem:assist_key0;wait:1;key:F5;wait:2;"
                  "size:800x600;wait:3;shot:assist_narrow.png;clickitem:header_back;wait:2;"
                  "clickitem:configure_p1;wait:2;shot:config_shortcuts.png;"
                  "size:1100x700;wait:3;shot:config_shortcuts_wide.png;quit",
                  "--assist --host-binds"),
            0)
      << out();
  EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
  // F5's scancode; the pad default stays.
  EXPECT_NE(out().find(" assist_on=1 ff=10 ff_toggle=0 assist_key0=62 assist_pad0=10"),
            std::string::npos)
      << out();
  expect_screen("assist_wide.png", 1100, 700);
  expect_screen("config_shortcuts_wide.png", 1100, 700);
  expect_screen("assist_narrow.png", 800, 600);
  expect_screen("config_shortcuts.png", 800, 600);
}

}  // namespace
