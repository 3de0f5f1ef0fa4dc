// Colour emoji in the launcher window under a virtual X server: a game title
// with emoji is drawn with colour glyphs in the header (checked by colour in
// the screenshot), and the start-up log names the emoji source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/launcher/launcher_fixture.h"
#include "tests/support/need_xvfb.h"
#include "tests/support/screenshots.h"

namespace {

class EmojiScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    TWK_NEED_XVFB();
    std::filesystem::copy_file(TWK_LAUNCHER_PROBE, dir_.file("probe"));
  }
  int probe(const std::string &env, const std::string &args) {
    return run_in_xvfb(dir_.path(), env + " ./probe " + args, 120);
  }
  std::string out() { return read_text(dir_.file("out.txt")); }
  ScratchCwd dir_;
};

TEST_F(EmojiScreen, TitleEmojiDrawnInColour) {
  // A grinning face (yellow), a red heart with VS16, and a flag of Japan.
  const std::string title =
      "Probe \xF0\x9F\x98\x80 Game \xE2\x9D\xA4\xEF\xB8\x8F \xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";
  ASSERT_EQ(
      probe("LNG_SCRIPT='size:900x600;wait:3;shot:emoji.png;quit'", "--title '" + title + "'"), 0)
      << out();
  std::string log = out();
  EXPECT_NE(log.find("[prv] color emoji backend: "), std::string::npos) << log;
  bool have_font = std::filesystem::exists("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf");
  if (!have_font) GTEST_SKIP() << "fonts-noto-color-emoji is not installed";
  EXPECT_NE(log.find("backend: freetype"), std::string::npos) << log;

  const Picture shot = load_png(dir_.file("emoji.png"));
  ASSERT_TRUE(shot.ok()) << log;
  // The header band: the theme draws no saturated yellow or red there, the
  // emoji glyphs do.
  const int yellow = shot.count(0, 0, shot.w, 80, [](u32 c) {
    return red_of(c) > 200 && green_of(c) > 150 && blue_of(c) < 90;
  });
  const int red = shot.count(0, 0, shot.w, 80, [](u32 c) {
    return red_of(c) > 180 && green_of(c) < 60 && blue_of(c) < 80;
  });
  EXPECT_GT(yellow, 40);
  EXPECT_GT(red, 40);
}

}  // namespace
