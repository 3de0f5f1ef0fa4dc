// The Mods view under a virtual X server, over the mods runtime's fixture
// catalog: both pages and a search photographed, then PLAY with a provider
// that prepares in the background, whose commit holds until the
// "Preparing your game..." screen was photographed: a refused commit, "Disable
// all", and the launch after the second commit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/launcher/launcher_fixture.h"
#include "tests/support/need_xvfb.h"
#include "tests/support/screenshots.h"

namespace {

namespace fs = std::filesystem;

// Runs the probe in dir over a copy of the mods runtime's fixture catalog,
// with a game file and a provider whose commit holds until the picture
// hold_for exists; returns its exit status.
int run_over_catalog(const ScratchCwd &dir, const std::string &env, const std::string &script,
                     const char *hold_for) {
  std::vector<u8> rom = synthetic_rom(9);
  write_bytes(dir.file("game.sfc"), rom);
  fs::copy_file(TWK_LAUNCHER_PROBE, dir.file("probe"));
  fs::path catalog = fs::path(TWK_TESTS_DIR) / "mods" / "fixtures" / "catalog";
  fs::copy(catalog, dir.file("mods"), fs::copy_options::recursive);
  return run_in_xvfb(dir.path(),
                     env + " LNG_SCRIPT='" + script + "' ./probe --full --rom game.sfc --sha256 " +
                         sha256_hex(rom) + " --mods mods --async-mods " + hold_for,
                     120);
}

TEST(LauncherModsScreens, PagesAndTheWaitScreen) {
  TWK_NEED_XVFB();
  ScratchCwd dir;
  const std::string script =
      "size:1100x1000;wait:2;clickitem:header_mods;wait:3;shot:features.png;"
      "clickitem:mod_search;wait:2;text:ms;wait:3;shot:search.png;"
      "clickitem:mods_packages;wait:3;shot:packages.png;clickitem:mods_features;wait:2;"
      "clickitem:play;wait:3;shot:wait.png;settle;wait:3;shot:refused.png;"
      "clickitem:mod_disable_all;wait:2;clickitem:play;wait:2;settle;wait:600;quit";
  const int rc = run_over_catalog(dir, "", script, "wait.png");
  std::string out = read_text(dir.file("out.txt"));
  ASSERT_EQ(rc, 0) << out;
  EXPECT_EQ(out.find("no item named"), std::string::npos) << out;
  // The fixture's features do not fit this ROM: the first commit, run on its
  // thread behind the wait screen, is refused and the Mods view says why;
  // after "Disable all" the second one launches.
  EXPECT_NE(out.find("result=0 path=[game.sfc]"), std::string::npos) << out;
  for (const char *name :
       {"features.png", "search.png", "packages.png", "wait.png", "refused.png"}) {
    SCOPED_TRACE(name);
    const Picture s = load_png(dir.file(name));
    ASSERT_TRUE(s.ok()) << out;
    EXPECT_EQ(s.w, 1100);
    EXPECT_EQ(s.h, 1000);
    EXPECT_GT(s.colours(0, 0, s.w, s.h, 3), 40u);
  }
  // The wait screen: a centred box over the backdrop, nothing at the edges.
  const Picture wait = load_png(dir.file("wait.png"));
  ASSERT_TRUE(wait.ok());
  EXPECT_GT(wait.colours(340, 440, 760, 560, 3), 20u);
  EXPECT_LT(wait.colours(0, 900, 300, 1000, 3), 20u);
}

// Lines of light text in the body of the 1100 x 1000 wait screen's box; a
// gap of a row or two (the dot over an "i") stays inside its line.
int wait_box_text_lines(const Picture &p) {
  auto light = [](u32 c) {
    return (c >> 16 & 0xFF) > 150 && (c >> 8 & 0xFF) > 150 && (c & 0xFF) > 150;
  };
  int lines = 0, dark_rows = 3;
  for (int y = 465; y < 620; y++) {
    if (p.count(360, y, 740, y + 1, light) == 0) {
      dark_rows++;
      continue;
    }
    if (dark_rows > 2) lines++;
    dark_rows = 0;
  }
  return lines;
}

// Closing while PLAY's commit runs: the wait screen says the launcher closes
// when preparation finishes, the commit is not abandoned (it holds until that
// screen was photographed), and the launcher then ends without launching,
// although the commit was asked to launch (here it is refused).
TEST(LauncherModsScreens, ClosingWhileACommitRunsWaitsForIt) {
  TWK_NEED_XVFB();
  ScratchCwd dir;
  // The frame limit closes the window on frame 41, well after PLAY's click
  // started the commit and well before the closing screen is photographed.
  const std::string script =
      "size:1100x1000;wait:2;clickitem:play;wait:2;shot:open.png;wait:100;shot:closing.png;"
      "wait:600;quit";
  const int rc = run_over_catalog(dir, "LNG_SMOKE_FRAMES=40", script, "closing.png");
  std::string out = read_text(dir.file("out.txt"));
  ASSERT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("result=1 path=[]"), std::string::npos) << out;
  const Picture open = load_png(dir.file("open.png"));
  const Picture closing = load_png(dir.file("closing.png"));
  ASSERT_TRUE(open.ok()) << out;
  ASSERT_TRUE(closing.ok()) << out;
  // Both are the wait screen (the box in the middle, nothing at the edges).
  for (const Picture *p : {&open, &closing}) {
    EXPECT_GT(p->colours(340, 440, 760, 560, 3), 20u);
    EXPECT_LT(p->colours(0, 900, 300, 1000, 3), 20u);
  }
  // Under "Preparing your game..." the two-line note ("Checking and
  // preparing your selected content. Please wait.") became the one-line
  // "Closing when preparation finishes.".
  EXPECT_EQ(wait_box_text_lines(open), 3);
  EXPECT_EQ(wait_box_text_lines(closing), 2);
}

}  // namespace
