// The Mods view under a virtual X server, over the mods runtime's fixture
// catalog: both pages and a search photographed, then PLAY with a provider
// that prepares in the background, whose commit holds until the
// "Preparing your game..." screen was photographed: a refused commit, "Disable
// all", and the launch after the second commit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <stb/stb_image.h>
#include <sys/wait.h>

#include "tests/launcher/launcher_fixture.h"

namespace {

namespace fs = std::filesystem;

struct Shot {
  int w = 0, h = 0;
  unsigned char *px = nullptr;
  explicit Shot(const std::string &path) {
    int n = 0;
    px = stbi_load(path.c_str(), &w, &h, &n, 3);
  }
  ~Shot() {
    if (px) stbi_image_free(px);
  }
  unsigned at(int x, int y) const {
    const unsigned char *p = px + 3 * (size_t(y) * size_t(w) + size_t(x));
    return (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
  }
  size_t colours(int x0, int y0, int x1, int y1) const {
    std::set<unsigned> seen;
    for (int y = y0; y < y1; y += 3)
      for (int x = x0; x < x1; x += 3) seen.insert(at(x, y));
    return seen.size();
  }
};

TEST(LauncherModsScreens, PagesAndTheWaitScreen) {
  if (system("xvfb-run -a -s '-screen 0 320x240x24' true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no X server could be started (xvfb-run failed)";
  ScratchDir dir;
  std::vector<u8> rom = synthetic_rom(9);
  write_bytes(dir.file("game.sfc"), rom);
  fs::copy_file(TWK_LAUNCHER_PROBE, dir.file("probe"));
  fs::path catalog = fs::path(__FILE__).parent_path() / ".." / "mods" / "fixtures" / "catalog";
  fs::copy(catalog, dir.file("mods"), fs::copy_options::recursive);
  const std::string script =
      "size:1100x1000;wait:2;clickitem:header_mods;wait:3;clickitem:mods_failures;wait:3;"
      "shot:features.png;clickitem:mod_search;wait:2;text:ms;wait:3;shot:search.png;"
      "clickitem:mods_packages;wait:3;shot:packages.png;clickitem:mods_features;wait:2;"
      "clickitem:play;wait:3;shot:wait.png;wait:3;shot:refused.png;clickitem:mod_disable_all;"
      "wait:2;clickitem:play;wait:5;quit";
  std::string cmd = "cd '" + dir.path() +
                    "' && timeout -k 5 120 xvfb-run -a -s '-screen 0 1280x1024x24' env "
                    "ASAN_OPTIONS=detect_leaks=0 LNG_SCRIPT='" +
                    script + "' ./probe --full --rom game.sfc --sha256 " + sha256_hex(rom) +
                    " --mods mods --async-mods wait.png > out.txt 2>&1";
  int rc = system(cmd.c_str());
  std::string out = read_text(dir.file("out.txt"));
  ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << out;
  EXPECT_EQ(out.find("no item named"), std::string::npos) << out;
  // The fixture's features do not fit this ROM: the first commit, run on its
  // thread behind the wait screen, is refused and the Mods view says why;
  // after "Disable all" the second one launches.
  EXPECT_NE(out.find("result=0 path=[game.sfc]"), std::string::npos) << out;
  for (const char *name :
       {"features.png", "search.png", "packages.png", "wait.png", "refused.png"}) {
    SCOPED_TRACE(name);
    Shot s(dir.file(name));
    ASSERT_NE(s.px, nullptr) << out;
    EXPECT_EQ(s.w, 1100);
    EXPECT_EQ(s.h, 1000);
    EXPECT_GT(s.colours(0, 0, s.w, s.h), 40u);
  }
  // The wait screen: a centred box over the backdrop, nothing at the edges.
  Shot wait(dir.file("wait.png"));
  ASSERT_NE(wait.px, nullptr);
  EXPECT_GT(wait.colours(340, 440, 760, 560), 20u);
  EXPECT_LT(wait.colours(0, 900, 300, 1000), 20u);
}

}  // namespace
