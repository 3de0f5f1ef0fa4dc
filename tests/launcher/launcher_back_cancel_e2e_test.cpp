// Leaving dialogs and pages by keyboard and pad, under a virtual X server:
// Escape and the pad's B close none of the skip confirmation, the restore
// confirmation, the built-in file browser, the cover gallery or the rename
// dialog, a confirmation's focus starts on its harmless choice, and Escape
// leaves neither the Settings nor the controller page. A modal veils the window behind it, so the
// strip at the window's right edge (outside every dialog) tells whether one is still open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <stb/stb_image_write.h>

#include "tests/launcher/launcher_fixture.h"
#include "tests/support/need_xvfb.h"
#include "tests/support/screenshots.h"

namespace {

class BackAndCancel : public ::testing::Test {
 protected:
  void SetUp() override {
    TWK_NEED_XVFB();
    rom_ = synthetic_rom(11);
    write_bytes(dir_.file("game.sfc"), rom_);
    std::filesystem::copy_file(TWK_LAUNCHER_PROBE, dir_.file("probe"));
    std::filesystem::create_directories(dir_.file("artwork/game"));
    std::vector<unsigned char> px(200 * 280 * 3, 0);
    for (size_t i = 2; i < px.size(); i += 3) px[i] = 230;
    ASSERT_NE(stbi_write_png(dir_.file("artwork/game/front.png").c_str(), 200, 280, 3, px.data(),
                             200 * 3),
              0);
  }
  // Each run starts from the defaults: the skip choice of a run before is
  // forgotten. A disc console (whose serial names the artwork folder) shows
  // the cover gallery in a taller window.
  int probe(const std::string &script, const std::string &env = "", bool disc = false) {
    std::filesystem::remove(dir_.file("config.ini"));
    std::string args = disc ? "--platform PLAYSTATION --disc-serial game --rom game.sfc"
                            : "--full --rom game.sfc --sha256 " + sha256_hex(rom_);
    return run_in_xvfb(dir_.path(),
                       env + " LNG_SCRIPT='size:1100x" + (disc ? "900" : "700") + ";wait:3;" +
                           script + "' ./probe " + args,
                       120);
  }
  std::string out() { return read_text(dir_.file("out.txt")); }
  // The summed brightness of the strip along the window's right edge.
  long edge_light(const std::string &name) {
    const Picture p = load_png(dir_.file(name));
    EXPECT_TRUE(p.ok()) << name << "\n" << out();
    long sum = 0;
    for (int y = 120; y < 560 && p.ok(); y += 2)
      for (int x = 1000; x < 1090; x += 2) {
        const u32 c = p.at(x, y);
        sum += red_of(c) + green_of(c) + blue_of(c);
      }
    return sum;
  }
  // True when the picture's edge is as light as the page's with no modal.
  bool no_modal(const std::string &name, long page) {
    long l = edge_light(name);
    return l > page * 95 / 100 && l < page * 105 / 100;
  }
  std::vector<u8> rom_;
  ScratchCwd dir_;
};

// Each modal opens (the veil lightens the edge), then one press of a key or
// button closes it (the edge is as light as before) or leaves it open: the
// confirmations, the cover gallery and the rename dialog close only through
// their buttons.
TEST_F(BackAndCancel, EscapeAndPadBCloseOnlyTheModalsThatTakeThem) {
  const char *kControllerPage =
      "clickitem:source_p1;wait:2;clickitem:source_pad0;wait:2;clickitem:configure_p1;wait:3;";
  struct Case {
    const char *what, *page, *open, *close;
    bool disc, closes;
  } cases[] = {
      {"skip confirmation, Escape", "", "clickitem:skip_launcher", "key:Escape", false, false},
      {"skip confirmation, B", "", "clickitem:skip_launcher", "vbutton:1", false, false},
      {"restore confirmation, Escape", "clickitem:header_settings;wait:3;",
       "clickitem:restore_defaults", "key:Escape", false, false},
      {"restore confirmation, B", "clickitem:header_settings;wait:3;", "clickitem:restore_defaults",
       "vbutton:1", false, false},
      {"cover gallery, Escape", "", "clickitem:cover", "key:Escape", true, false},
      {"cover gallery, B", "", "clickitem:cover", "vbutton:1", true, false},
      // Keys reach the gallery's Close button.
      {"cover gallery, Down and Space", "", "clickitem:cover", "key:Down;wait:2;key:space", true,
       true},
      {"rename controller, Escape", kControllerPage, "clickitem:profile_rename", "key:Escape",
       false, false},
      {"rename controller, B", kControllerPage, "clickitem:profile_rename", "vbutton:1", false,
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(probe(std::string("vpad;wait:4;") + c.page + "shot:page.png;" + c.open +
                        ";wait:3;shot:open.png;" + c.close + ";wait:3;shot:closed.png;quit",
                    "", c.disc),
              0)
        << out();
    EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
    EXPECT_EQ(out().find("no virtual pad"), std::string::npos) << out();
    const long page = edge_light("page.png");
    EXPECT_GT(edge_light("open.png"), page * 120 / 100);
    if (c.closes)
      EXPECT_TRUE(no_modal("closed.png", page)) << edge_light("closed.png") << " vs " << page;
    else
      EXPECT_GT(edge_light("closed.png"), page * 120 / 100);
    // Cancelled: the launcher still shows on every start.
    EXPECT_NE(out().find(" skip=0 "), std::string::npos) << out();
  }
}

// The skip confirmation's focus starts on Cancel: Space at once, or after
// Down (which has nowhere to go in one row of buttons), keeps the launcher;
// Skip on Boot takes a move to the right.
TEST_F(BackAndCancel, SkipConfirmationFocusStartsOnCancel) {
  struct Case {
    const char *keys, *skip;
  } cases[] = {
      {"key:space", " skip=0 "},
      {"key:Down;wait:2;key:Down;wait:2;key:space", " skip=0 "},
      // The pad's first press wakes its navigation; Down, Down, A.
      {"vbutton:12;wait:2;vbutton:12;wait:2;vbutton:0", " skip=0 "},
      {"key:Right;wait:2;key:space", " skip=1 "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keys);
    ASSERT_EQ(
        probe(std::string("vpad;wait:4;clickitem:skip_launcher;wait:3;") + c.keys + ";wait:3;quit"),
        0)
        << out();
    EXPECT_NE(out().find(c.skip), std::string::npos) << out();
  }
}

// Escape on the Settings page and on the controller page stays there: the
// page's "< Back" is still there to press (the dashboard has none), and only
// after it the footer's skip box is there to tick.
TEST_F(BackAndCancel, EscapeStaysOnTheSettingsAndControllerPages) {
  for (const char *open :
       {"clickitem:header_settings;wait:3;key:Escape", "clickitem:configure_p1;wait:3;key:Escape",
        "clickitem:header_settings;wait:3;clickitem:shader_preset;wait:3;"
        "key:Escape;wait:3;key:Escape"}) {
    SCOPED_TRACE(open);
    ASSERT_EQ(probe(std::string(open) +
                    ";wait:3;clickitem:header_back;wait:3;clickitem:skip_launcher;wait:3;"
                    "clickitem:skip_confirm;wait:3;quit"),
              0)
        << out();
    EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
    EXPECT_NE(out().find(" skip=1 "), std::string::npos) << out();
  }
}

// A player with only a pad leaves a hotkey's capture on the Settings page
// with B: nothing is bound, so the K typed next binds nothing either (without
// the B it binds). The same B does nothing else: the focus stays on the
// hotkey's box (A opens its capture again, and K then binds) rather than
// jumping to PLAY, which A would have started. The window is tall enough to
// show the hotkeys.
TEST_F(BackAndCancel, PadBLeavesAHotkeyCaptureAndDoesNothingElse) {
  const std::string open =
      "size:1200x1000;wait:3;vpad;wait:4;clickitem:header_settings;wait:3;clickitem:hk5;wait:2;";
  struct Case {
    const char *then;
    bool bound;
  } cases[] = {
      {"key:k", true},
      {"vbutton:1;wait:3;key:k", false},
      {"vbutton:1;wait:3;vbutton:0;wait:3;key:k", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.then);
    ASSERT_EQ(probe(open + c.then + ";wait:3;quit"), 0) << out();
    EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
    EXPECT_EQ(out().find("no virtual pad"), std::string::npos) << out();
    EXPECT_EQ(read_text(dir_.file("config.ini")).find("WindowBigger = K") != std::string::npos,
              c.bound)
        << read_text(dir_.file("config.ini"));
    EXPECT_NE(out().find("result=1 path=[]"), std::string::npos) << out();
  }
}

// With the pad, the built-in Browse (no desktop dialog here) opens the
// built-in browser; the pad's B and Escape leave it open: only its Cancel
// closes it.
TEST_F(BackAndCancel, PadBAndEscapeLeaveTheBuiltInBrowserOpen) {
  const std::string s =
      "vpad;wait:5;shot:page.png;clickitem:pick_builtin;wait:3;shot:open.png;vbutton:1;"
      "wait:3;key:Escape;wait:3;shot:still.png;clickitem:picker_cancel;wait:3;shot:closed.png;quit";
  ASSERT_EQ(probe(s, "PATH=/nowhere HOME='" + dir_.path() + "'"), 0) << out();
  EXPECT_EQ(out().find("no virtual pad"), std::string::npos) << out();
  EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
  const long page = edge_light("page.png");
  EXPECT_GT(edge_light("open.png"), page * 120 / 100);
  EXPECT_GT(edge_light("still.png"), page * 120 / 100);
  EXPECT_TRUE(no_modal("closed.png", page)) << edge_light("closed.png") << " vs " << page;
}

}  // namespace
