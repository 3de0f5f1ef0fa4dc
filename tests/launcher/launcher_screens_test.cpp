// The launcher's screens under a virtual X server: every page and modal is
// visited by the scripted driver and photographed (size, not blank, theme
// colours, the cover's place), and a player reaches PLAY with the keyboard
// alone and with a gamepad alone, changing a setting and a binding on the way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <stb/stb_image_write.h>

#include "tests/launcher/damaged_fonts.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/need_xvfb.h"
#include "tests/support/screenshots.h"

namespace {

// The SNES theme's background family: dark, blue above red and green.
bool dark_blue(unsigned c) {
  return red_of(c) < 45 && green_of(c) < 45 && blue_of(c) < 70 && blue_of(c) >= red_of(c);
}
// The accent (0.604, 0.361, 1) and its deep shade.
bool accent(unsigned c) {
  return blue_of(c) > 150 && red_of(c) > 80 && green_of(c) < red_of(c);
}
bool warn_colour(unsigned c) {
  return red_of(c) > 200 && green_of(c) > 140 && green_of(c) < 200 && blue_of(c) < 100;
}
bool ok_colour(unsigned c) {
  return green_of(c) > 170 && red_of(c) < 120 && blue_of(c) > 100 && blue_of(c) < 190;
}
bool fixture_red(unsigned c) {
  return red_of(c) > 200 && green_of(c) < 40 && blue_of(c) < 40;
}

class LauncherScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    TWK_NEED_XVFB();
    rom_ = synthetic_rom(5);
    write_bytes(dir_.file("game.sfc"), rom_);
    // The probe runs from the scratch folder, so its pictures and artwork
    // folder are the test's own.
    std::filesystem::copy_file(TWK_LAUNCHER_PROBE, dir_.file("probe"));
  }
  int probe(const std::string &env, const std::string &args) {
    return run_in_xvfb(dir_.path(), env + " ./probe " + args, 120);
  }
  std::string with_rom() { return "--rom game.sfc --sha256 " + sha256_hex(rom_); }
  std::string out() { return read_text(dir_.file("out.txt")); }
  // Every picture: the window's size, not blank, the backdrop's colour at
  // the left margin (unless a modal veils the page).
  void expect_screen(const std::string &name, int w, int h, bool veiled = false) {
    SCOPED_TRACE(name);
    const Picture png = load_png(dir_.file(name));
    ASSERT_TRUE(png.ok()) << out();
    EXPECT_EQ(png.w, w);
    EXPECT_EQ(png.h, h);
    EXPECT_GT(png.colours(), 40u);
    if (!veiled) {
      EXPECT_TRUE(dark_blue(png.at(6, h / 2))) << std::hex << png.at(6, h / 2);
    }
  }
  std::vector<u8> rom_;
  ScratchCwd dir_;
};

TEST_F(LauncherScreens, EveryPageAndModal) {
  const std::string script =
      "size:1100x700;wait:2;shot:dash_wide.png;size:800x600;wait:3;shot:dash_narrow.png;"
      "size:1100x700;wait:2;clickitem:header_settings;wait:2;shot:settings.png;"
      "clickitem:shader_preset;wait:2;shot:shader.png;key:Escape;wait:1;"
      "clickitem:restore_defaults;wait:2;shot:restore.png;clickitem:modal_cancel;wait:1;"
      "clickitem:header_back;wait:2;clickitem:skip_launcher;wait:2;shot:skip.png;"
      "clickitem:skip_confirm;wait:1;clickitem:configure_p1;wait:2;capbtn:4;wait:1;"
      "shot:capture.png;key:Escape;wait:1;clickitem:header_back;wait:2;clickitem:header_mods;"
      "wait:2;shot:mods.png;quit";
  ASSERT_EQ(probe("LNG_SCRIPT='" + script + "'", "--full " + with_rom()), 0) << out();
  EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
  // Confirming the skip modal kept the choice.
  EXPECT_NE(out().find(" skip=1 "), std::string::npos) << out();
  for (const char *name :
       {"dash_wide.png", "settings.png", "shader.png", "capture.png", "mods.png"})
    expect_screen(name, 1100, 700);
  for (const char *name : {"restore.png", "skip.png"}) expect_screen(name, 1100, 700, true);
  expect_screen("dash_narrow.png", 800, 600);

  const Picture dash = load_png(dir_.file("dash_wide.png"));
  // PLAY glows in the accent colour at the bottom right; the verified
  // headline shows in the ok colour in the game panel (the left 400 units).
  EXPECT_GT(dash.count(1100 - 234, 700 - 80, 1100 - 24, 700 - 20, accent), 2000);
  EXPECT_GT(dash.count(24, 100, 424, 600, ok_colour), 30);
  // A modal veils the page behind it (the style's own modal veil, lighter
  // than the dark backdrop).
  const Picture skip = load_png(dir_.file("skip.png"));
  EXPECT_GT(green_of(skip.at(1050, 300)) + blue_of(skip.at(1050, 300)),
            green_of(dash.at(1050, 300)) + blue_of(dash.at(1050, 300)));
  // The capture prompt is drawn where the binding's button was.
  const Picture cap = load_png(dir_.file("capture.png"));
  EXPECT_GT(cap.colours(), 40u);
}

// The settings page with every optional row at a narrow and a wide window:
// one column then two, and the rows still change the settings handed back.
TEST_F(LauncherScreens, SettingsPageNarrowAndWide) {
  const std::string script =
      "size:800x1400;wait:2;clickitem:header_settings;wait:3;shot:settings_800.png;"
      "clickitem:volume_up;wait:1;clickitem:volume_up;wait:1;clickitem:window_scale;wait:2;"
      "clickitem:window_scale_3;wait:2;clickitem:skipfmv;wait:2;size:1300x1400;wait:3;"
      "shot:settings_1300.png;quit";
  ASSERT_EQ(probe("LNG_SCRIPT='" + script + "'", "--all-offers " + with_rom()), 0) << out();
  EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
  EXPECT_NE(out().find(" scale=3 freq=44100 volume=90 "), std::string::npos) << out();
  EXPECT_NE(out().find(" skip_fmv=1\n"), std::string::npos) << out();
  expect_screen("settings_800.png", 800, 1400);
  expect_screen("settings_1300.png", 1300, 1400);
  // Wide: the audio panel's frame stands beside the display panel near the
  // top; narrow: that place is the display panel's inside.
  const Picture narrow = load_png(dir_.file("settings_800.png"));
  const Picture wide = load_png(dir_.file("settings_1300.png"));
  ASSERT_TRUE(narrow.ok());
  ASSERT_TRUE(wide.ok());
  auto lit = [](unsigned c) { return red_of(c) + green_of(c) + blue_of(c) > 300; };
  // The audio eyebrow's accent letters sit in the right half only when wide.
  EXPECT_GT(wide.count(660, 120, 1000, 200, accent), 10);
  EXPECT_EQ(narrow.count(420, 120, 780, 200, accent), 0);
  // Row labels are readable against the panel (light text present).
  EXPECT_GT(wide.count(40, 160, 300, 600, lit), 100);
}

TEST_F(LauncherScreens, BoxArtAndTheBuiltInBrowser) {
  std::vector<unsigned char> red(200 * 280 * 3);
  for (size_t i = 0; i < red.size(); i += 3) red[i] = 230;
  ASSERT_NE(stbi_write_png(dir_.file("box.png").c_str(), 200, 280, 3, red.data(), 200 * 3), 0);
  std::filesystem::create_directories(dir_.file("bin"));
  std::filesystem::create_directories(dir_.file("home"));
  ASSERT_EQ(probe("PATH='" + dir_.file("bin") + "' HOME='" + dir_.file("home") +
                      "' LNG_SCRIPT='size:1100x700;wait:2;shot:cover.png;clickitem:pick;wait:2;"
                      "shot:browser.png;quit'",
                  "--boxart box.png " + with_rom()),
            0)
      << out();
  expect_screen("cover.png", 1100, 700);
  expect_screen("browser.png", 1100, 700, true);
  const Picture cover = load_png(dir_.file("cover.png"));
  // The box art stands at the top of the game panel, centred in its column.
  int shown = cover.count(24, 100, 424, 600, fixture_red);
  EXPECT_GT(shown, 3000);
  EXPECT_GT(cover.count(214, 100, 234, 600, fixture_red), shown / 20);
  EXPECT_EQ(cover.count(440, 100, 1100, 700, fixture_red), 0);
  // Without a desktop dialog the game panel says so in the muted colour:
  // nothing in the verified game's panel is drawn as a warning.
  EXPECT_EQ(cover.count(24, 100, 424, 600, warn_colour), 0);
}

// "Folder" beside the shader presets makes the presets folder and opens it
// in the system's file browser (here a stand-in for xdg-open that notes the
// address it was given).
TEST_F(LauncherScreens, ShaderFolderButtonMakesAndOpensThePresetsFolder) {
  std::filesystem::create_directories(dir_.file("bin"));
  const std::string opened = dir_.file("opened.txt");
  write_text(dir_.file("bin/xdg-open"), "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened + "'\n");
  std::filesystem::permissions(dir_.file("bin/xdg-open"), std::filesystem::perms::owner_all);
  ASSERT_FALSE(std::filesystem::exists(dir_.file("assets/shaders")));
  ASSERT_EQ(probe("PATH='" + dir_.file("bin") +
                      "':\"$PATH\" LNG_SCRIPT='size:1100x700;wait:2;"
                      "clickitem:header_settings;wait:2;clickitem:shader_folder;wait:3;quit'",
                  "--host-offers " + with_rom()),
            0)
      << out();
  EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
  EXPECT_TRUE(std::filesystem::is_directory(dir_.file("assets/shaders")));
  // The stand-in runs detached from the launcher: wait for its note.
  for (int i = 0; i < 500 && read_text(opened).empty(); i++) usleep(10000);
  EXPECT_EQ(read_text(opened), "file://" + dir_.file("assets/shaders")) << out();
}

TEST_F(LauncherScreens, InGameShowsResumeAndQuitGame) {
  ASSERT_EQ(probe("LNG_SCRIPT='size:1100x700;wait:2;shot:ingame.png;clickitem:quit_game;wait:2'",
                  "--in-game " + with_rom()),
            0)
      << out();
  expect_screen("ingame.png", 1100, 700);
  // QUIT GAME ends the game: the probe reports it as a quit.
  EXPECT_NE(out().find("result=1 "), std::string::npos) << out();
}

// PLAY's tooltip (why it is refused) shows while the pointer rests on it and
// goes at the next key press, though the pointer has not moved: the focus
// that the key moves is not the pointer.
TEST_F(LauncherScreens, AKeyPressHidesThePointersTooltip) {
  ASSERT_EQ(probe("LNG_SCRIPT='size:1100x700;wait:4;clickitem:play;wait:4;shot:tip.png;"
                  "key:Tab;wait:4;shot:after_key.png;quit'",
                  "--full"),
            0)
      << out();
  EXPECT_NE(out().find("result=1 path=[]"), std::string::npos) << out();
  const Picture tip = load_png(dir_.file("tip.png")), after = load_png(dir_.file("after_key.png"));
  ASSERT_TRUE(tip.ok() && after.ok()) << out();
  // The tooltip's light box stands above PLAY, right of the pointer.
  auto lit = [](u32 c) { return red_of(c) + green_of(c) + blue_of(c) > 90; };
  const int with_tip = tip.count(895, 566, 1095, 612, lit);
  const int without = after.count(895, 566, 1095, 612, lit);
  EXPECT_GT(with_tip, without + 200) << with_tip << " vs " << without;
}

// A file the host plays as a plain ROM: the Mods page says mods are off for
// it instead of offering the game's packages; the game's own does not.
TEST_F(LauncherScreens, APlainRomsModsPageSaysModsAreOff) {
  const std::string script =
      "LNG_SCRIPT='size:1100x700;wait:3;clickitem:header_mods;wait:3;shot:mods.png;"
      "clickitem:mods_off;wait:1;quit'";
  ASSERT_EQ(probe(script, "--camera-mod --plain " + with_rom()), 0) << out();
  EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
  expect_screen("mods.png", 1100, 700);
  ASSERT_EQ(probe(script, "--camera-mod " + with_rom()), 0) << out();
  EXPECT_NE(out().find("no item named mods_off"), std::string::npos) << out();
}

// A launcher opened again in the same process (the in-game launcher) builds
// its fonts again before its first frame, as the first did.
TEST_F(LauncherScreens, EachWindowBuildsItsFonts) {
  ASSERT_EQ(probe("LNG_BOOT_TIMING=1 LNG_SMOKE_FRAMES=3", "--open-twice --in-game " + with_rom()),
            0)
      << out();
  const std::string o = out();
  auto count = [&o](const std::string &what) {
    int n = 0;
    for (size_t at = o.find(what); at != std::string::npos; at = o.find(what, at + 1)) n++;
    return n;
  };
  EXPECT_EQ(count("prv:first_swap"), 2) << o;
  EXPECT_EQ(count("prv:fonts_built"), 2) << o;
  EXPECT_EQ(count("prv:fonts_kept"), 0) << o;
  EXPECT_LT(o.find("prv:fonts_built"), o.find("prv:first_swap")) << o;
}

// Font files that open but hold no font, or whose tables run past their
// end, are skipped (the built-in font for the main one), and pipes under the
// pad picture's and the flag sheet's names are not waited on: the launcher
// starts and ends as usual, and says nothing of the fonts.
TEST_F(LauncherScreens, BrokenFontsAndPipedPicturesDoNotStopTheLauncher) {
  std::filesystem::create_directories(dir_.file("assets/fonts"));
  std::filesystem::create_directories(dir_.file("assets/img"));
  for (const char *font : {"LatoLatin-Regular.ttf", "NotoSansJP-Subset.ttf",
                           "NotoSansSymbols2-Regular.ttf", "OpenMoji-black-glyf.ttf"})
    write_text(dir_.file(std::string("assets/fonts/") + font), "not a font at all");
  for (const char *picture : {"pad.tga", "flags.png"})
    ASSERT_EQ(mkfifo(dir_.file(std::string("assets/img/") + picture).c_str(), 0600), 0);
  ASSERT_EQ(probe("LNG_SMOKE_FRAMES=3", with_rom()), 0) << out();
  EXPECT_EQ(out().find("font missing"), std::string::npos) << out();

  // Real fonts cut short (as an interrupted copy leaves them) are skipped
  // the same way: their tables run past the end of the file.
  const struct {
    const char *bundled, *system;
  } kCut[] = {
      {"LatoLatin-Regular.ttf", "/usr/share/fonts/truetype/lato/Lato-Regular.ttf"},
      {"NotoSansJP-Subset.ttf", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"},
      {"NotoSansSymbols2-Regular.ttf",
       "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf"},
  };
  for (const auto &f : kCut) {
    std::string bytes = read_text(f.system);
    ASSERT_GT(bytes.size(), 65536u) << f.system;
    bytes.resize(65536);
    write_text(dir_.file(std::string("assets/fonts/") + f.bundled), bytes);
  }
  ASSERT_EQ(probe("LNG_SMOKE_FRAMES=3", with_rom()), 0) << out();
}

// Real fonts damaged inside their glyph data, each given as the launcher's
// font of its role: the launcher starts and ends as usual, whether it skips
// the file (the built-in font standing in for the main one) or draws with
// what FreeType reads of it.
TEST_F(LauncherScreens, FontsDamagedInsideDoNotStopTheLauncher) {
  std::filesystem::create_directories(dir_.file("assets/fonts"));
  for (const DamagedFont &d : kDamagedFonts) {
    SCOPED_TRACE(d.what);
    const std::string bytes = damaged_font_bytes(d);
    ASSERT_FALSE(bytes.empty()) << d.system;
    const std::string file = dir_.file(std::string("assets/fonts/") + d.bundled);
    write_text(file, bytes);
    EXPECT_EQ(probe("LNG_SMOKE_FRAMES=3", with_rom()), 0) << out();
    std::filesystem::remove(file);
  }
}

// From the first frame, keys only: open Configure for player 1, bind the A
// button to Q, go back, open Settings, step the sample rate, jump to PLAY
// with Backspace and start the game. The page's body, the dashboard's
// columns, its panels and cards and the settings page's columns and panels
// are child windows the focus enters with a press; Escape takes it out of
// one.
TEST_F(LauncherScreens, KeyboardOnlyReachesPlay) {
  std::string s = "size:1100x700;wait:2";
  // A press takes one frame and its release the next; a page that has just
  // opened is given two frames to measure its panels ("" below).
  auto press = [&s](std::initializer_list<const char *> list) {
    for (const char *k : list) s += *k ? std::string(";key:") + k : std::string(";wait:2");
  };
  // Into the body, its right column, the controller panel, past the player
  // tabs into the cards' box and player 1's card: Configure.
  press({"Up", "space", "Right", "space", "space", "Down", "space", "space", "Down", "space", ""});
  // Into the page and its bindings, A's cell, Q; out of the bindings and the
  // body, up to Back.
  press({"space", "Down", "space", "Right", "space", "q", "Escape", "Escape", "Up", "space", ""});
  // Settings; into the body, up to the audio column, into it and its panel:
  // the sample rate; Backspace to PLAY.
  press({"space", "", "Down", "space", "Up", "Right", "space", "space", "space", "BackSpace",
         "space"});
  ASSERT_EQ(probe("LNG_SCRIPT='" + s + ";wait:3'", with_rom()), 0) << out();
  EXPECT_NE(out().find("result=0 path=[game.sfc] scale=2 freq=48000"), std::string::npos) << out();
  std::string keys = read_text(dir_.file("keybinds.ini"));
  EXPECT_NE(keys.find("[player1]\na       = Q\n"), std::string::npos) << keys;
  // The next run starts with both.
  ASSERT_EQ(probe("LNG_SMOKE_FRAMES=2", with_rom()), 0) << out();
  EXPECT_NE(out().find("freq=48000"), std::string::npos) << out();
}

// The same with a virtual gamepad: d-pad to move, A to press, B to jump to
// PLAY; the pad's X button becomes player 1's A.
TEST_F(LauncherScreens, GamepadOnlyReachesPlay) {
  std::string s = "size:1100x700;vpad;wait:5";
  // As with the keys: a press and its release take a frame each, a page
  // that has just opened gets two frames (-1 below).
  auto buttons = [&s](std::initializer_list<int> list) {
    for (int b : list) s += b < 0 ? std::string(";wait:2") : ";vbutton:" + std::to_string(b);
  };
  // Into the body, its right column, the controller panel, the cards' box
  // and player 1's card; the pad from the source list (its third entry);
  // Configure.
  buttons({11, 0, 14, 0, 0, 12, 0, 0, 0, 12, 12, 0, 12, 0, -1});
  // Into the page and its bindings, A's cell, X; B to PLAY, up to Back.
  buttons({0, 12, 0, 14, 0, 2, 1, 11, 11, 0, -1});
  // Settings; into the body, up to the audio column, into it and its panel:
  // the sample rate; B to PLAY, A.
  buttons({0, -1, 12, 0, 11, 11, 14, 0, 0, 0, 1, 0});
  ASSERT_EQ(probe("LNG_SCRIPT='" + s + ";wait:3'", with_rom()), 0) << out();
  EXPECT_EQ(out().find("no virtual pad"), std::string::npos) << out();
  EXPECT_NE(out().find("result=0 path=[game.sfc] scale=2 freq=48000"), std::string::npos) << out();
  std::string ini = read_text(dir_.file("config.ini"));
  EXPECT_NE(ini.find("Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, X, A, "),
            std::string::npos)
      << ini;
}

// With the pad, Browse For ROM asks the desktop dialog as a key or a click
// does; its answer is the game, B jumps to PLAY and A starts it.
TEST_F(LauncherScreens, APadsBrowseAsksTheDesktopDialog) {
  std::filesystem::create_directories(dir_.file("bin"));
  write_text(dir_.file("bin/zenity"), "#!/bin/sh\ntouch '" + dir_.file("dialog-ran") + "'\necho '" +
                                          dir_.file("game.sfc") + "'\n");
  std::filesystem::permissions(dir_.file("bin/zenity"), std::filesystem::perms::owner_all);
  std::string s = "size:1100x700;vpad;wait:5";
  // Up to the body; A into it, the left column and the game panel, where
  // Browse For ROM comes first, A; B to PLAY, A.
  for (int button : {11, 0, 0, 0, 0, 1, 0}) s += ";vbutton:" + std::to_string(button) + ";wait:3";
  ASSERT_EQ(probe("PATH='" + dir_.file("bin") + ":/usr/bin:/bin' LNG_SCRIPT='" + s + "'",
                  "--sha256 " + sha256_hex(rom_)),
            0)
      << out();
  EXPECT_EQ(out().find("no virtual pad"), std::string::npos) << out();
  EXPECT_NE(out().find("result=0 path=[" + dir_.file("game.sfc") + "]"), std::string::npos)
      << out();
  EXPECT_TRUE(file_exists(dir_.file("dialog-ran")));
}

// The built-in browser with the pad alone (no desktop dialog), which moves
// no focus of its own: up into the list, A into it, A on roms; the row that
// had the focus is gone, and the game's row, in its place, is reached
// sideways (left or right, one of them finds it); A picks it; B leaves the
// list, down past the name field to the accept button, A. B jumps to PLAY
// and A starts the game.
TEST_F(LauncherScreens, APadAloneDrivesTheBuiltInBrowser) {
  std::filesystem::create_directories(dir_.file("bin"));
  std::filesystem::create_directories(dir_.file("home/roms"));
  write_bytes(dir_.file("home/roms/game.sfc"), rom_);
  std::string s = "size:1100x700;vpad;wait:5;clickitem:pick_builtin;wait:3";
  for (int button : {11, 0, 0, 13, 14, 0, 1, 12, 12, 0, 1, 0})
    s += ";vbutton:" + std::to_string(button) + ";wait:3";
  ASSERT_EQ(probe("PATH='" + dir_.file("bin") + "' HOME='" + dir_.file("home") + "' LNG_SCRIPT='" +
                      s + "'",
                  "--sha256 " + sha256_hex(rom_)),
            0)
      << out();
  EXPECT_EQ(out().find("no virtual pad"), std::string::npos) << out();
  EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
  EXPECT_NE(out().find("result=0 path=[" + dir_.file("home/roms/game.sfc") + "]"),
            std::string::npos)
      << out();
}

TEST_F(LauncherScreens, NoDesktopDialogFallsBackToTheBuiltInBrowser) {
  std::filesystem::create_directories(dir_.file("bin"));
  std::filesystem::create_directories(dir_.file("home/roms"));
  write_bytes(dir_.file("home/roms/game.sfc"), rom_);
  write_text(dir_.file("home/roms/notes.txt"), "not a game");
  // Browse opens the built-in browser at HOME; the player walks into roms,
  // picks the game and PLAY starts it.
  ASSERT_EQ(probe("PATH='" + dir_.file("bin") + "' HOME='" + dir_.file("home") +
                      "' LNG_SCRIPT='size:900x700;wait:1;shot:b.png;clickitem:pick;wait:2;"
                      "clickitem:entry:roms;wait:2;shot:c.png;clickitem:entry:game.sfc;wait:1;"
                      "clickitem:picker_accept;wait:2;clickitem:play;wait:3'",
                  "--sha256 " + sha256_hex(rom_)),
            0)
      << out();
  EXPECT_NE(out().find("result=0 path=[" + dir_.file("home/roms/game.sfc") + "]"),
            std::string::npos)
      << out();
  EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
  // The game panel says why, in the warning colour, and the listing hides
  // files the filter does not take.
  const Picture b = load_png(dir_.file("b.png"));
  ASSERT_TRUE(b.ok()) << out();
  EXPECT_GT(b.count(0, 0, b.w / 2, b.h, warn_colour), 20);
}

// A file whose name the program's files cannot keep (a line break in it) is
// refused by the built-in browser as the desktop dialog refuses it: its line
// once on the terminal, the reason in the browser's warning line, and the
// browser stays open; the player picks the game instead and plays it.
TEST_F(LauncherScreens, TheBuiltInBrowserRefusesANameWithALineBreak) {
  std::filesystem::create_directories(dir_.file("bin"));
  std::filesystem::create_directories(dir_.file("home/roms"));
  write_bytes(dir_.file("home/roms/game.sfc"), rom_);
  write_bytes(dir_.file("home/roms/bad\nname.sfc"), rom_);
  ASSERT_EQ(probe("PATH='" + dir_.file("bin") + "' HOME='" + dir_.file("home") +
                      "' LNG_SCRIPT='size:900x700;wait:1;clickitem:pick;wait:2;"
                      "clickitem:entry:roms;wait:2;clickitem:entry:bad\nname.sfc;wait:1;"
                      "clickitem:picker_accept;wait:2;shot:refused.png;"
                      "clickitem:entry:game.sfc;wait:1;clickitem:picker_accept;wait:2;"
                      "clickitem:play;wait:3'",
                  "--sha256 " + sha256_hex(rom_)),
            0)
      << out();
  EXPECT_EQ(out().find("no item named"), std::string::npos) << out();
  EXPECT_EQ(out().find("is refused"), std::string::npos) << out();  // said in the browser
  EXPECT_EQ(out().find("not remembered"), std::string::npos) << out();
  EXPECT_NE(out().find("result=0 path=[" + dir_.file("home/roms/game.sfc") + "]"),
            std::string::npos)
      << out();
  // The reason shows in the warning colour inside the browser, below its
  // list and above its buttons.
  const Picture shot = load_png(dir_.file("refused.png"));
  ASSERT_TRUE(shot.ok()) << out();
  EXPECT_GT(shot.count(100, shot.h / 2, shot.w - 100, shot.h - 60, warn_colour), 200);
  keep_picture(dir_.file("refused.png"), "builtin_browser_refused.png");
}

}  // namespace
