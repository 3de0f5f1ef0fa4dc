// The setup wizard in the real launcher window under a virtual X server,
// with the probe's setup host: the build tools page, the progress modal of a
// running job, the SNES media page and a PlayStation disc set, photographed
// by the scripted driver (for looking at them), and a refused PLAY that
// brings setup back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/launcher/launcher_fixture.h"
#include "tests/support/need_xvfb.h"
#include "tests/support/screenshots.h"

namespace {

class SetupWizardScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    TWK_NEED_XVFB();
    std::filesystem::copy_file(TWK_LAUNCHER_PROBE, dir_.file("probe"));
  }
  int probe(const std::string &script, const std::string &args) {
    return run_in_xvfb(dir_.path(), "LNG_SCRIPT='" + script + "' ./probe " + args, 120);
  }
  std::string out() { return read_text(dir_.file("out.txt")); }
  // A picture of the window's size that is not blank.
  void expect_shot(const std::string &name) {
    SCOPED_TRACE(name);
    const Picture shot = load_png(dir_.file(name));
    ASSERT_TRUE(shot.ok()) << out();
    EXPECT_EQ(shot.w, 1100);
    EXPECT_EQ(shot.h, 700);
    const int lit = shot.count(0, 0, shot.w, shot.h,
                               [](u32 c) { return red_of(c) + green_of(c) + blue_of(c) > 300; });
    EXPECT_GT(lit, 2000);  // text and frames are drawn
  }
  ScratchCwd dir_;
};

TEST_F(SetupWizardScreens, BuildToolsProgressAndMediaPages) {
  // The update's job holds until its picture is taken.
  std::string script =
      "size:1100x700;wait:3;shot:setup_tools.png;clickitem:setup_tc_next;wait:4;"
      "shot:setup_progress.png;quit";
  ASSERT_EQ(probe(script, "--setup --setup-hold setup_progress.png"), 0) << out();
  EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
  expect_shot("setup_tools.png");
  expect_shot("setup_progress.png");
  script =
      "size:1100x700;wait:3;clickitem:setup_tc_skip;wait:3;shot:setup_media.png;"
      "clickitem:setup_quit;wait:2";
  ASSERT_EQ(probe(script, "--setup"), 0) << out();
  EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
  EXPECT_NE(out().find("result=1 "), std::string::npos) << out();  // Quit: the launcher quits
  expect_shot("setup_media.png");
}

TEST_F(SetupWizardScreens, PlayStationDiscSet) {
  std::filesystem::create_directory(dir_.file("discs"));
  write_text(dir_.file("discs/Velmora (Disc 1).cue"), "FILE");
  std::string script =
      "size:1100x700;wait:3;clickitem:setup_tc_skip;wait:3;shot:setup_psx.png;quit";
  ASSERT_EQ(probe(script, "--platform PlayStation --setup --setup-discs " + dir_.file("discs")), 0)
      << out();
  EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
  expect_shot("setup_psx.png");
}

TEST_F(SetupWizardScreens, RefusedPlayBringsSetupBack) {
  write_bytes(dir_.file("game.sfc"), synthetic_rom(9));
  // A game that does not verify: PLAY is refused and setup is not pending.
  std::string wrong(64, '0');
  std::string script =
      "size:1100x700;wait:3;clickitem:setup_quit;wait:1;clickitem:play;wait:3;"
      "shot:setup_again.png;clickitem:setup_quit;wait:2";
  ASSERT_EQ(probe(script, "--setup --rom game.sfc --sha256 " + wrong), 0) << out();
  std::string text = out();
  // The first Quit finds no wizard; the one after the refused PLAY does.
  size_t first = text.find("no item named setup_quit");
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find("no item named setup_quit", first + 1), std::string::npos) << text;
  EXPECT_NE(text.find("result=1 "), std::string::npos) << text;
  expect_shot("setup_again.png");
}

}  // namespace
