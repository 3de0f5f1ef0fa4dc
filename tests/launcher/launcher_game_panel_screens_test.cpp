// The game panel under a virtual X server, photographed at 1100 and 800
// units wide with fixture box art: the box art stands in the panel and the
// page does not scroll beside the controllers; a disc console shows the
// covers its serial names (enlarged by a click, stepped by the arrows), its
// verdict block and memory cards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

#include "tests/launcher/launcher_fixture.h"
#include "tests/support/need_xvfb.h"
#include "tests/support/screenshots.h"

namespace {

bool red(u32 c) {
  return red_of(c) > 200 && green_of(c) < 40 && blue_of(c) < 40;
}
bool blue(u32 c) {
  return blue_of(c) > 200 && red_of(c) < 40 && green_of(c) < 40;
}
bool green(u32 c) {
  return green_of(c) > 200 && red_of(c) < 40 && blue_of(c) < 40;
}

class GamePanelScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    TWK_NEED_XVFB();
    rom_ = synthetic_rom(9, 1 << 17);
    write_bytes(dir_.file("game.sfc"), rom_);
    std::filesystem::copy_file(TWK_LAUNCHER_PROBE, dir_.file("probe"));
    std::filesystem::create_directories(dir_.file("artwork/game"));
    picture("artwork/game/front.png", 230, 0, 0);
    picture("artwork/game/back.png", 0, 0, 230);
  }
  void picture(const char *name, unsigned char r, unsigned char g, unsigned char b) {
    std::vector<unsigned char> px(200 * 280 * 3);
    for (size_t i = 0; i < px.size(); i += 3) px[i] = r, px[i + 1] = g, px[i + 2] = b;
    ASSERT_NE(stbi_write_png(dir_.file(name).c_str(), 200, 280, 3, px.data(), 200 * 3), 0);
  }
  int probe(const std::string &script, const std::string &args) {
    return run_in_xvfb(dir_.path(), "LNG_SCRIPT='" + script + "' ./probe " + args, 120);
  }
  std::string out() { return read_text(dir_.file("out.txt")); }
  std::vector<u8> rom_;
  ScratchCwd dir_;
};

// A cartridge shows its one box-art picture (here the host's, green), never
// the covers of an artwork folder named like the file.
TEST_F(GamePanelScreens, BoxArtAndSaveRowAtBothWidths) {
  write_text(dir_.file("game.srm"), "battery");
  picture("box.png", 0, 230, 0);
  ASSERT_EQ(probe("size:1100x820;wait:3;shot:wide.png;size:800x760;wait:3;shot:narrow.png;quit",
                  "--full --boxart box.png --rom game.sfc --sha256 " + sha256_hex(rom_)),
            0)
      << out();
  EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
  const Picture wide = load_png(dir_.file("wide.png")), narrow = load_png(dir_.file("narrow.png"));
  ASSERT_TRUE(wide.ok() && narrow.ok()) << out();
  EXPECT_EQ(wide.w, 1100);
  EXPECT_EQ(narrow.w, 800);
  // The box art stands in the game panel (the left 400 units), centred; no
  // cover of the artwork folder shows anywhere.
  EXPECT_GT(wide.count(24, 100, 424, 700, green), 10000);
  EXPECT_GT(wide.count(214, 100, 234, 700, green), 1000);
  EXPECT_EQ(wide.count(0, 0, 1100, 820, red), 0);
  EXPECT_EQ(wide.count(0, 0, 1100, 820, blue), 0);
  // No scroll bar beside the controllers: the panel's fill runs to its
  // border on every row, as in its middle (the card's empty picture place,
  // between its title and its source).
  int same = 0, rows = 0;
  for (int y = 226; y < 298; y += 4, rows++) {
    const u32 a = wide.at(800, y), b = wide.at(1066, y);
    same += std::abs(red_of(a) - red_of(b)) + std::abs(green_of(a) - green_of(b)) +
                std::abs(blue_of(a) - blue_of(b)) <
            12;
  }
  EXPECT_GT(same, rows * 9 / 10) << same << " of " << rows;
  // One column at 800: the box art is still there, centred in the wider panel.
  EXPECT_GT(narrow.count(24, 100, 776, 700, green), 5000);
  EXPECT_GT(narrow.count(390, 100, 410, 700, green), 500);
}

// A disc console: the gallery of the folder its serial names (front, then
// back by the arrow, enlarged by a click), the verdict block and the memory
// cards.
TEST_F(GamePanelScreens, DiscConsoleGalleryVerdictAndMemoryCards) {
  ASSERT_EQ(probe("size:1400x900;wait:3;shot:disc.png;clickitem:cover_next;wait:2;"
                  "shot:next.png;clickitem:cover;wait:2;shot:enlarged.png;clickitem:cover_close;"
                  "wait:1;clickitem:memcard_enabled2;wait:2;shot:disc_off.png;quit",
                  "--platform PLAYSTATION --disc-serial game --rom game.sfc"),
            0)
      << out();
  EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
  const Picture disc = load_png(dir_.file("disc.png")), next = load_png(dir_.file("next.png")),
                enlarged = load_png(dir_.file("enlarged.png")),
                off = load_png(dir_.file("disc_off.png"));
  ASSERT_TRUE(disc.ok() && next.ok() && enlarged.ok() && off.ok()) << out();
  EXPECT_EQ(disc.w, 1400);
  // The gallery shows the front cover; the arrow shows the back cover in its
  // place; enlarged, a popup across most of the window.
  int shown = disc.count(24, 100, 424, 800, red);
  EXPECT_GT(shown, 10000);
  EXPECT_GT(next.count(24, 100, 424, 800, blue), 10000);
  EXPECT_EQ(next.count(24, 100, 424, 800, red), 0);
  EXPECT_GT(enlarged.count(0, 0, 1400, 900, blue), 4 * shown);
  // The saves panel has its two cards, and switching card 2 off dims its
  // block strip.
  auto accent = [](u32 c) { return blue_of(c) > 150 && red_of(c) > 80 && green_of(c) < red_of(c); };
  int before = disc.count(440, 300, 1400, 800, accent);
  int after = off.count(440, 300, 1400, 800, accent);
  EXPECT_GT(before, 0);
  EXPECT_LT(after, before);
}

// Keys alone, then a pad alone, on the PlayStation dashboard with four
// players and the Quick Mods cell: into the body, the left column and the
// game panel, where the cover is the first stop. Pressed, it opens the
// gallery, whose picture is its first stop (a press there leaves the gallery
// open) and Close the next. The arrow beside the cover shows the back cover.
// Then the right column: memory card 2 is switched off, and in the Quick
// Mods cell below the column's visible part (the column scrolls to it) the
// first feature is switched on.
TEST_F(GamePanelScreens, KeysAndAPadReachTheCoverTheCardsAndQuickMods) {
  struct Case {
    const char *what, *start;
    // A press, a move and a way out of a panel; "-" gives the page two frames.
    std::vector<std::string> into_cover, in_gallery, next_cover, to_card2, to_quick_mods;
  } cases[] = {
      {"keys",
       "",
       {"key:Up", "key:space", "key:space", "key:space", "key:space", "-"},
       {"key:space", "-"},
       {"key:Down", "key:space", "-", "key:Right", "key:space", "-"},
       {"key:Escape", "key:Escape", "key:Right", "key:space", "key:Down", "key:Right", "key:space",
        "key:space", "key:space"},
       {"key:Escape", "key:Escape", "key:Left", "key:Down", "key:space", "key:space", "key:space",
        "key:space", "-"}},
      // The pad's B goes to PLAY, from where Up is the body again.
      {"pad",
       "vpad;wait:5;",
       {"vbutton:11", "vbutton:0", "vbutton:0", "vbutton:0", "vbutton:0", "-"},
       {"vbutton:0", "-"},
       {"vbutton:12", "vbutton:0", "-", "vbutton:14", "vbutton:0", "-"},
       {"vbutton:1", "vbutton:11", "vbutton:0", "vbutton:14", "vbutton:0", "vbutton:12",
        "vbutton:14", "vbutton:0", "vbutton:0", "vbutton:0"},
       {"vbutton:1", "vbutton:11", "vbutton:0", "vbutton:0", "vbutton:13", "vbutton:12",
        "vbutton:0", "vbutton:0", "vbutton:0", "vbutton:0", "-"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string s = std::string("size:1100x768;") + c.start + "wait:3";
    auto add = [&s](const std::vector<std::string> &steps, const char *shot) {
      for (const std::string &step : steps) s += step == "-" ? ";wait:2" : ";" + step;
      s += std::string(";shot:") + shot;
    };
    add(c.into_cover, "enlarged.png");
    add(c.in_gallery, "still.png");
    add(c.next_cover, "next.png");
    add(c.to_card2, "card2.png");
    add(c.to_quick_mods, "quick.png");
    ASSERT_EQ(probe(s + ";quit",
                    "--platform PLAYSTATION --disc-serial game --rom game.sfc --players 4 "
                    "--multitap --quick-mods-in-saves --camera-mod"),
              0)
        << out();
    EXPECT_EQ(out().find("no virtual pad"), std::string::npos) << out();
    const Picture enlarged = load_png(dir_.file("enlarged.png")),
                  still = load_png(dir_.file("still.png")), next = load_png(dir_.file("next.png"));
    ASSERT_TRUE(enlarged.ok() && still.ok() && next.ok()) << out();
    // The front cover fills most of the window while the gallery is open.
    EXPECT_GT(enlarged.count(0, 0, 1100, 768, red), 100000);
    EXPECT_GT(still.count(0, 0, 1100, 768, red), 100000);
    // Closed, the back cover stands in the game panel.
    EXPECT_EQ(next.count(0, 0, 1100, 768, red), 0);
    EXPECT_GT(next.count(24, 100, 424, 700, blue), 5000);
    // Memory card 2 off, "Compact HUD" on; the other feature as it was.
    EXPECT_NE(out().find("memcard_on=1,0 features=1,1,0"), std::string::npos) << out();
  }
}

// Two players in a short window: the memory cards lie below the visible
// part of the page. Keys move down to the first card (which scrolls into
// view), right to the second, into it, and switch it off.
TEST_F(GamePanelScreens, KeysReachTheMemoryCardsBelowThePage) {
  ASSERT_EQ(probe("size:1100x600;wait:3;key:Up;wait:2;key:space;wait:2;key:Right;wait:2;"
                  "key:space;wait:2;key:Down;wait:3;key:Right;wait:2;key:space;wait:2;key:space;"
                  "wait:2;key:space;wait:2;quit",
                  "--platform PLAYSTATION --disc-serial game --rom game.sfc"),
            0)
      << out();
  EXPECT_NE(out().find("memcard_on=1,0 "), std::string::npos) << out();
}

}  // namespace

namespace {

bool magenta(u32 c) {
  return red_of(c) > 200 && blue_of(c) > 200 && green_of(c) < 40;
}

class HostPictures : public GamePanelScreens {
 protected:
  // A pad picture: magenta all round (the colour a key would take out), a
  // green body in the middle; comp 3 writes a 24-bit TGA, 4 a 32-bit one
  // whose magenta is opaque.
  void pad_picture(int comp) {
    std::filesystem::create_directories(dir_.file("assets/img"));
    const int w = 120, h = 78;
    std::vector<unsigned char> px(size_t(w) * h * size_t(comp));
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        unsigned char *p = &px[(size_t(y) * w + size_t(x)) * size_t(comp)];
        bool body = x > 30 && x < 90 && y > 20 && y < 58;
        p[0] = body ? 0 : 255, p[1] = body ? 230 : 0, p[2] = body ? 0 : 255;
        if (comp == 4) p[3] = 255;
      }
    ASSERT_NE(stbi_write_tga(dir_.file("assets/img/pad.tga").c_str(), w, h, comp, px.data()), 0);
  }
};

TEST_F(HostPictures, BoxArtAndCoversFromTheHostsPlaces) {
  std::filesystem::create_directories(dir_.file("host/covers/game"));
  picture("host/box.png", 0, 230, 0);
  picture("host/covers/game/front.png", 230, 0, 230);
  std::string args =
      "--boxart " + dir_.file("host/box.png") + " --artwork " + dir_.file("host/covers");
  ASSERT_EQ(probe("size:1100x820;wait:3;shot:none.png;quit", args), 0) << out();
  ASSERT_EQ(probe("size:1100x820;wait:3;shot:rom.png;quit",
                  args + " --rom game.sfc --sha256 " + sha256_hex(rom_)),
            0)
      << out();
  ASSERT_EQ(probe("size:1400x900;wait:3;shot:disc.png;quit",
                  args + " --platform PLAYSTATION --disc-serial game --rom game.sfc"),
            0)
      << out();
  const Picture none = load_png(dir_.file("none.png")), rom = load_png(dir_.file("rom.png")),
                disc = load_png(dir_.file("disc.png"));
  ASSERT_TRUE(none.ok() && rom.ok() && disc.ok()) << out();
  // No game yet, and a cartridge: the host's box art, not the launcher's own.
  EXPECT_GT(none.count(24, 100, 424, 700, green), 10000);
  EXPECT_GT(rom.count(24, 100, 424, 700, green), 10000);
  EXPECT_EQ(rom.count(24, 100, 424, 700, magenta), 0);
  // A disc's covers come from the host's folder; the folder beside the
  // program (red and blue pictures of the same name) is not looked at.
  EXPECT_GT(disc.count(24, 100, 424, 800, magenta), 10000);
  EXPECT_EQ(disc.count(24, 100, 424, 800, red), 0);
  EXPECT_EQ(disc.count(24, 100, 424, 800, blue), 0);
}

TEST_F(HostPictures, PadPictureKeyedUnlessItHasItsOwnAlpha) {
  for (int comp : {3, 4}) {
    SCOPED_TRACE(comp);
    pad_picture(comp);
    ASSERT_EQ(probe("size:1100x820;wait:3;shot:pad.png;quit", ""), 0) << out();
    const Picture shot = load_png(dir_.file("pad.png"));
    ASSERT_TRUE(shot.ok()) << out();
    // The card's picture stands in the right column under the tabs.
    EXPECT_GT(shot.count(440, 150, 1076, 400, green), 500);
    if (comp == 3)
      EXPECT_EQ(shot.count(440, 150, 1076, 400, magenta), 0);
    else
      EXPECT_GT(shot.count(440, 150, 1076, 400, magenta), 1500);
  }
}

}  // namespace
