// Colour emoji in the launcher window under a virtual X server: a game title
// with emoji is drawn with colour glyphs in the header (checked by colour in
// the screenshot), and the start-up log names the emoji source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <stb/stb_image.h>
#include <sys/wait.h>

#include "tests/launcher/launcher_fixture.h"

namespace {

class EmojiScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (system("xvfb-run -a -s '-screen 0 320x240x24' true >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "no X server could be started (xvfb-run failed)";
    std::filesystem::copy_file(TWK_LAUNCHER_PROBE, dir_.file("probe"));
  }
  int probe(const std::string &env, const std::string &args) {
    std::string cmd = "cd '" + dir_.path() +
                      "' && timeout -k 5 120 xvfb-run -a -s '-screen 0 1280x1024x24' env "
                      "ASAN_OPTIONS=detect_leaks=0 " +
                      env + " ./probe " + args + " > out.txt 2>&1";
    int rc = system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  std::string out() { return read_text(dir_.file("out.txt")); }
  ScratchDir dir_;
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

  int w = 0, h = 0, n = 0;
  unsigned char *px = stbi_load(dir_.file("emoji.png").c_str(), &w, &h, &n, 3);
  ASSERT_NE(px, nullptr) << log;
  // The header band: the theme draws no saturated yellow or red there, the
  // emoji glyphs do.
  int yellow = 0, red = 0;
  for (int y = 0; y < 80 && y < h; y++)
    for (int x = 0; x < w; x++) {
      const unsigned char *p = px + 3 * (size_t(y) * size_t(w) + size_t(x));
      if (p[0] > 200 && p[1] > 150 && p[2] < 90) yellow++;
      if (p[0] > 180 && p[1] < 60 && p[2] < 80) red++;
    }
  stbi_image_free(px);
  EXPECT_GT(yellow, 40);
  EXPECT_GT(red, 40);
}

}  // namespace
