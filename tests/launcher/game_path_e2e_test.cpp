// The game path end to end through the real game program under a virtual X
// server, on the synthetic image of the game (tests/support/game_rom.h): the
// launcher's PLAY, the game layer (compiled routines, game hooks, widescreen
// margins), the mods runtime's commit, a save slot, the in-game launcher and
// RESUME, a restart that keeps the process; the launcher's file handling
// for plain ROMs and files that are no ROM; and the desktop file dialog (a
// stand-in zenity) run by the launcher and by the ROM picker of
// --no-launcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/crc32.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/env_guard.h"
#include "tests/support/game_rom.h"
#include "tests/support/need_xvfb.h"
#include "tests/support/permissions_bind.h"
#include "tests/support/rom_builder.h"
#include "tests/support/screenshots.h"
#include "tests/support/shell_wait.h"

namespace {

// RESUME or PLAY, then two frames for the click to land.
const std::string kPlay = "clickitem:play;wait:3";

// The OpenGL screenshot: a 32-bit BMP stored bottom-up, as the window reads
// back; the picture is symmetric top to bottom here, so rows keep file order.
Picture load_screenshot(const std::string &path) {
  const std::string bytes = read_text(path);
  Picture p;
  if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0) return p;
  auto le32 = [&](size_t at) {
    return u32(u8(bytes[at])) | u32(u8(bytes[at + 1])) << 8 | u32(u8(bytes[at + 2])) << 16 |
           u32(u8(bytes[at + 3])) << 24;
  };
  const int w = int(le32(18)), h = int(le32(22));
  if (w <= 0 || h <= 0 || bytes.size() < 54 + size_t(w) * size_t(h) * 4) return p;
  p.w = w;
  p.h = h;
  p.px.resize(size_t(w) * size_t(h));
  for (size_t i = 0; i < p.px.size(); i++) {
    const size_t at = 54 + i * 4;
    p.px[i] = u32(u8(bytes[at + 2])) << 16 | u32(u8(bytes[at + 1])) << 8 | u8(bytes[at]);
  }
  return p;
}

// The settings the programs take from the environment, as the shell of the
// one running the tests may have them (TWK_PLAIN_ROMS=1, say): each test
// names its own on its command lines. The test's own switches stay.
void unset_program_environment(EnvGuard &env) {
  static const char *const kPrefixes[] = {"KORVANE_", "TWK_", "LNG_", "VEZODO_", "SDL_"};
  static const char *const kTestSwitches[] = {"TWK_REQUIRE_XVFB", "TWK_KEEP_PICTURES"};
  std::vector<std::string> names;
  for (char **e = environ; *e; e++) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool program = false;
    for (const char *prefix : kPrefixes) program |= name.rfind(prefix, 0) == 0;
    for (const char *own : kTestSwitches) program &= name != own;
    if (program) names.push_back(name);
  }
  for (const std::string &name : names) env.unset(name.c_str());
}

class GamePath : public ::testing::Test {
 protected:
  void SetUp() override {
    TWK_NEED_XVFB();
    unset_program_environment(env_);
    std::filesystem::copy_file(TWK_TUMBLEWICK, dir_.file("tumblewick"));
    write_bytes(dir_.file("game.sfc"), build_game_rom());
    RomBuilder plain(RomMap::LoRom, 0x40000);
    plain.fill_pattern();
    write_bytes(dir_.file("plain.sfc"), plain.build());
    // OpenGL for the in-game launcher drill's screenshot; the 16:9 view
    // aspect widens the frame.
    write_text(dir_.file("config.ini"),
               "[Graphics]\nOutputMethod = OpenGL\nWindowScale = 2\nWidescreen = 1\n"
               "[Sound]\nEnableAudio = 0\n");
    write_text(dir_.file("twk-widescreen.cfg"), "16:9\n");
  }
  int run_in_x(const std::string &script) {
    write_text(dir_.file("run.sh"), script + "\n");
    return run_in_xvfb(dir_.path(), "sh run.sh", 240);
  }
  std::string out() { return read_text(dir_.file("out.txt")); }
  bool has(const std::string &text) { return out().find(text) != std::string::npos; }
  // What the run report notes beyond the terminal.
  bool noted(const std::string &text) {
    return read_text(dir_.file("last_run_report.json")).find(text) != std::string::npos;
  }
  // A stand-in desktop dialog, bin/zenity, running the given shell lines; the
  // program finds it through PATH.
  void fake_zenity(const std::string &body) {
    std::filesystem::create_directories(dir_.file("bin"));
    write_text(dir_.file("bin/zenity"), "#!/bin/sh\n" + body);
    std::filesystem::permissions(dir_.file("bin/zenity"), std::filesystem::perms::owner_all);
  }
  std::string path_env() { return "PATH='" + dir_.file("bin") + "':\"$PATH\" "; }
  // Shell lines that wait for the file `name` for half a minute at most and
  // touch "outlived" when it never came (a stand-in that was not stopped).
  static std::string wait_for_file_or_outlive(const std::string &name) {
    return "i=0; while [ ! -e " + name + " ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done; " +
           "[ -e " + name + " ] || touch outlived";
  }
  // A stand-in dialog that answers the lines of `answers` in turn, one per
  // call, and counts the calls in "calls".
  void answer_in_turn(const std::string &answers) {
    write_text(dir_.file("answers"), answers);
    fake_zenity("echo call >> calls\nsed -n \"$(wc -l < calls)p\" answers\n");
  }
  // Starts the program (shell words: `program`) with --no-launcher and no
  // ROM, so that its ROM picker opens the stand-in dialog; once the game has
  // run its first frame, runs the shell lines `then` and stops the program
  // with SIGTERM. Its status.
  int pick_and_stop(const std::string &then = "", const std::string &program = "./tumblewick") {
    write_text(dir_.file("run.sh"),
               path_env() + program + " --no-launcher &\n" +
                   shell_wait_for_line("out.txt", "first frame simulated", 1, "$!") + then +
                   "kill -TERM $!\nwait $!\n");
    return run_in_xvfb(dir_.path(), "sh run.sh", 120);
  }
  // True when the process whose id the stand-in wrote into `file` is gone.
  bool dialog_gone(const std::string &file) {
    const std::string pid = read_text(dir_.file(file));
    return !pid.empty() && kill(pid_t(std::stol(pid)), 0) != 0;
  }
  EnvGuard env_;
  ScratchCwd dir_;
};

// PLAY in the launcher starts the game with its game layer; the mods plan is
// committed; the browser drill saves a slot; the in-game launcher opens over
// the game and RESUME applies live, after which its drill photographs the
// widened picture.
TEST_F(GamePath, PlayRunsTheGameLayerAndResumeComesBack) {
  ASSERT_EQ(run_in_x("LNG_SCRIPT='size:800x600;wait:3;shot:launcher.png;" + kPlay +
                     ";shot:ingame.png;" + kPlay +
                     "' KORVANE_INGAME_LAUNCHER_SELFTEST=30 KORVANE_OVERLAY_SELFTEST=80 "
                     "KORVANE_OVERLAY_SELFTEST_SAVEONLY=1 KORVANE_RUN_FRAMES=120 "
                     "./tumblewick game.sfc"),
            0)
      << out();
  EXPECT_TRUE(has("launcher: action=0 rom=" + dir_.file("game.sfc"))) << out();
  EXPECT_TRUE(noted("so it plays with its game layer") || noted("): it plays with its game layer"));
  EXPECT_FALSE(has("plays with its game layer")) << out();
  EXPECT_TRUE(noted("mods: ready for tumblewick-usa"));
  EXPECT_TRUE(noted("mods: plan committed"));
  EXPECT_FALSE(has("Not the Tumblewick image")) << out();
  EXPECT_EQ(read_text(dir_.file("rom.cfg")), dir_.file("game.sfc") + "\n");
  // The in-game launcher and RESUME.
  EXPECT_TRUE(has("[ingame_launcher_selftest] opening the launcher at frame 30")) << out();
  EXPECT_TRUE(has("in-game launcher: action=0 rom=" + dir_.file("game.sfc"))) << out();
  EXPECT_TRUE(has("in-game launcher CLOSED - settings applied, guest resuming")) << out();
  // A save slot from the browser.
  EXPECT_TRUE(has("[overlay_selftest] pumped 30 present passes, closed: ok")) << out();
  EXPECT_TRUE(std::filesystem::exists(dir_.file("saves/save0.sav"))) << out();
  EXPECT_TRUE(has("exit: RUN_FRAMES reached after 120 frames")) << out();
  // Both launcher pictures were taken; the game's picture after RESUME is
  // letterboxed 16:9 in the 4:3 window: a widened frame.
  EXPECT_TRUE(load_png(dir_.file("launcher.png")).ok());
  EXPECT_TRUE(load_png(dir_.file("ingame.png")).ok());
  keep_picture(dir_.file("launcher.png"), "launcher_game_verified.png");
  std::string shot;
  for (const auto &e : std::filesystem::directory_iterator(dir_.file("screenshots")))
    shot = e.path().string();
  const Picture game = load_screenshot(shot);
  ASSERT_TRUE(game.ok()) << out();
  int top = 0;  // black rows above the picture
  while (top < game.h / 2 && game.at(game.w / 2, top) == 0) top++;
  const double aspect = double(game.w) / double(game.h - 2 * top);
  EXPECT_NEAR(aspect, 16.0 / 9.0, 0.06) << game.w << "x" << game.h << " top " << top;
  EXPECT_GT(game.colours(), 3u);
}

// A normal run, from the launcher (with a pad plugged in) to the game, the
// in-game launcher and back, says on the terminal where the files are
// anchored, which keybinds.ini was read, the launcher's SDL and emoji back
// end, the pad it opened and the ROM it runs.
TEST_F(GamePath, ANormalRunSaysItsStartLines) {
  write_text(dir_.file("keybinds.ini"), "[player1]\na = X\n");
  write_text(dir_.file("run.sh"), "LNG_SCRIPT='vpad;wait:3;" + kPlay + ";" + kPlay +
                                      "' KORVANE_INGAME_LAUNCHER_SELFTEST=10 "
                                      "KORVANE_RUN_FRAMES=40 ./tumblewick game.sfc\n");
  ASSERT_EQ(run_in_xvfb(dir_.path(), "sh run.sh", 240), 0) << out();
  for (const std::string &line :
       {"[Launcher] Config/saves anchored to '" + dir_.path() + "/'.\n",
        "[Keybinds] Loaded " + dir_.file("keybinds.ini") + "\n",
        std::string("[launcher] SDL runtime "), std::string("[prv] color emoji backend: "),
        std::string("[launcher] gamepad opened: id="), std::string("[snes_load] name=")})
    EXPECT_NE(out().find(line), std::string::npos) << line << "\n" << out();
}

// A start with a configuration file of its own (--config) keeps the
// launcher's size beside that file, where the next such start opens the
// window at it. A normal start names no configuration file and keeps no
// size: a size file beside the program is neither read nor written.
TEST_F(GamePath, TheLauncherOpensAtTheSizeItWasLeftAt) {
  const std::string kHeading = "# Launcher dimensions in logical UI units.\n";
  std::filesystem::create_directories(dir_.file("profile"));
  std::filesystem::copy_file(dir_.file("config.ini"), dir_.file("profile/mine.ini"));
  ASSERT_EQ(run_in_x("LNG_SCRIPT='size:900x700;wait:2;quit' "
                     "./tumblewick --config profile/mine.ini game.sfc"),
            0)
      << out();
  EXPECT_EQ(read_text(dir_.file("profile/launcher-window.ini")),
            kHeading + "logical_width=900\nlogical_height=700\n");
  EXPECT_FALSE(std::filesystem::exists(dir_.file("launcher-window.ini")));
  ASSERT_EQ(run_in_x("LNG_SCRIPT='wait:2;shot:again.png;quit' "
                     "./tumblewick --config profile/mine.ini game.sfc"),
            0)
      << out();
  const Picture again = load_png(dir_.file("again.png"));
  ASSERT_TRUE(again.ok()) << out();
  EXPECT_EQ(again.w, 900);
  EXPECT_EQ(again.h, 700);

  const std::string mine = kHeading + "logical_width=900\nlogical_height=700\n";
  write_text(dir_.file("launcher-window.ini"), mine);
  ASSERT_EQ(run_in_x("LNG_SCRIPT='wait:2;shot:plain.png;size:800x600;wait:1;quit' "
                     "./tumblewick game.sfc"),
            0)
      << out();
  const Picture plain = load_png(dir_.file("plain.png"));
  ASSERT_TRUE(plain.ok()) << out();
  EXPECT_EQ(plain.w, 1100);
  EXPECT_EQ(plain.h, 880);
  EXPECT_EQ(read_text(dir_.file("launcher-window.ini")), mine);
}

// A launcher fitted to a small screen (1664x1042 at a pixel ratio of 2: the
// window is clamped to 800x489 of its 1100x880) remembers the size it closed
// at, the fitted one: the next start opens at it.
TEST_F(GamePath, AWindowFittedToASmallScreenRemembersItsSize) {
  std::filesystem::create_directories(dir_.file("profile"));
  std::filesystem::copy_file(dir_.file("config.ini"), dir_.file("profile/mine.ini"));
  ASSERT_EQ(run_in_x("LNG_FORCE_USABLE_BOUNDS=1664x1042 LNG_FORCE_SCALE=2 "
                     "LNG_SCRIPT='wait:2;shot:small.png;quit' "
                     "./tumblewick --config profile/mine.ini game.sfc"),
            0)
      << out();
  const Picture small = load_png(dir_.file("small.png"));
  ASSERT_TRUE(small.ok()) << out();
  EXPECT_EQ(small.w, 1600);  // 800x489 logical units, at twice the pixels
  EXPECT_EQ(small.h, 978);
  EXPECT_EQ(read_text(dir_.file("profile/launcher-window.ini")),
            "# Launcher dimensions in logical UI units.\nlogical_width=800\nlogical_height=489\n");
  ASSERT_EQ(run_in_x("LNG_SCRIPT='wait:2;shot:again.png;quit' "
                     "./tumblewick --config profile/mine.ini game.sfc"),
            0)
      << out();
  const Picture again = load_png(dir_.file("again.png"));
  ASSERT_TRUE(again.ok()) << out();
  EXPECT_EQ(again.w, 800);
  EXPECT_EQ(again.h, 489);
}

// What writes killed half-way left of the program's own files goes at start,
// in every folder the program writes on its own, a plain ROM's saves among
// them (with the numbered backups the Save row keeps there); a player's file
// that only looks like one stays.
TEST_F(GamePath, StartRemovesUnfinishedTemporaryFiles) {
  const char *const leftovers[] = {"config.ini.tmp.Ab12Cd",
                                   "saves/save.srm.tmp.zz99ZZ",
                                   "saves/save.srm.12.bak.tmp.Zz34Yy",
                                   "saves/rom-1234ABCD/save0.sav.tmp.xxxxxx",
                                   "saves/rom-1234ABCD/save.srm.3.bak.tmp.Ab12Cd",
                                   "saves/rom-1234ABCD/save.srm.99.bak.tmp.q1W2e3",
                                   "mods/preloaded/state.toml.tmp.Qq11Ww"};
  const char *const players[] = {"notes.tmp.txt",
                                 "notes.tmp.backup",
                                 "report.tmp.2024ab",
                                 "x.tmp.abcdef",
                                 "saves/rom-1234ABCD/x.tmp.abcdef",
                                 "saves/rom-1234ABCD/save.srm.0.bak.tmp.abcdef",
                                 "saves/rom-1234ABCD/save.srm.100.bak.tmp.abcdef"};
  for (const char *name : leftovers) {
    std::filesystem::create_directories(std::filesystem::path(dir_.file(name)).parent_path());
    write_text(dir_.file(name), "half a file");
  }
  for (const char *name : players) write_text(dir_.file(name), "the player's");
  ASSERT_EQ(run_in_x("KORVANE_RUN_FRAMES=5 ./tumblewick --no-launcher game.sfc"), 0) << out();
  for (const char *name : leftovers) EXPECT_FALSE(std::filesystem::exists(dir_.file(name))) << name;
  for (const char *name : players) EXPECT_TRUE(std::filesystem::exists(dir_.file(name))) << name;
  EXPECT_TRUE(noted("removed 1 unfinished temporary file(s) in " + dir_.file("mods/preloaded")));
  // A configuration file of its own (--config) is the program's in its own
  // folder, under its own name only: that folder is no folder of the
  // program's otherwise.
  std::filesystem::create_directories(dir_.file("profile"));
  write_text(dir_.file("profile/mine.ini"), "[Sound]\nEnableAudio = 0\n");
  write_text(dir_.file("profile/mine.ini.tmp.Ab12Cd"), "half a file");
  write_text(dir_.file("profile/keybinds.ini.tmp.Ab12Cd"), "the player's");
  ASSERT_EQ(run_in_x("KORVANE_RUN_FRAMES=5 ./tumblewick --no-launcher --config profile/mine.ini "
                     "game.sfc"),
            0)
      << out();
  EXPECT_FALSE(std::filesystem::exists(dir_.file("profile/mine.ini.tmp.Ab12Cd")));
  EXPECT_TRUE(std::filesystem::exists(dir_.file("profile/keybinds.ini.tmp.Ab12Cd")));
}

// A folder of the program's that is a link leads to a folder that is not
// the program's: the start removes nothing there.
TEST_F(GamePath, StartRemovesNothingThroughALinkedFolder) {
  ScratchDir outside("outside");
  std::filesystem::create_directories(outside.file("preloaded"));
  const std::string leftovers[] = {outside.file("preloaded/state.toml.tmp.Qq11Ww"),
                                   outside.file("save0.sav.tmp.xxxxxx")};
  for (const std::string &name : leftovers) write_text(name, "half a file");
  std::filesystem::create_directory_symlink(outside.path(), dir_.file("mods"));
  std::filesystem::create_directories(dir_.file("saves"));
  std::filesystem::create_directory_symlink(outside.path(), dir_.file("saves/rom-89ABCDEF"));
  ASSERT_EQ(run_in_x("KORVANE_RUN_FRAMES=5 ./tumblewick --no-launcher game.sfc"), 0) << out();
  for (const std::string &name : leftovers) EXPECT_TRUE(std::filesystem::exists(name)) << name;
  EXPECT_FALSE(noted("unfinished temporary file"));
}

// A link planted at the mods runtime's own state file that leads out of its
// folder gives way to the new file at start; the file it named is left as
// it is.
TEST_F(GamePath, StartNeverWritesThroughALinkOutOfTheModsFolder) {
  ScratchDir outside("outside");
  write_text(outside.file("victim"), "precious");
  std::filesystem::create_directories(dir_.file("mods/preloaded"));
  std::filesystem::create_symlink(outside.file("victim"), dir_.file("mods/preloaded/state.toml"));
  EXPECT_EQ(run_in_x("KORVANE_RUN_FRAMES=5 ./tumblewick --no-launcher game.sfc"), 0) << out();
  EXPECT_EQ(read_text(outside.file("victim")), "precious");
  EXPECT_FALSE(std::filesystem::is_symlink(dir_.file("mods/preloaded/state.toml")));
  EXPECT_FALSE(has("plan rejected")) << out();
}

// A keyboard or pad player's first press: Space or the pad's A on the PLAY
// the launcher opens with its focus ring on starts the game, without a
// direction first.
TEST_F(GamePath, TheFirstPressOnTheFocusedPlayStartsTheGame) {
  for (const char *press : {"key:space", "vpad;wait:3;vbutton:0"}) {
    SCOPED_TRACE(press);
    ASSERT_EQ(run_in_x(std::string("LNG_SCRIPT='wait:3;") + press +
                       ";wait:3' KORVANE_RUN_FRAMES=5 ./tumblewick game.sfc"),
              0)
        << out();
    EXPECT_TRUE(has("launcher: action=0 rom=" + dir_.file("game.sfc"))) << out();
    EXPECT_TRUE(has("exit: RUN_FRAMES reached after 5 frames")) << out();
  }
}

// Whether two pictures hold the same pixels inside [x0, x1) x [y0, y1).
bool same_area(const Picture &a, const Picture &b, int x0, int y0, int x1, int y1) {
  if (!a.ok() || !b.ok() || a.w != b.w || a.h != b.h) return false;
  for (int y = y0; y < y1 && y < a.h; y++)
    for (int x = x0; x < x1 && x < a.w; x++)
      if (a.at(x, y) != b.at(x, y)) return false;
  return true;
}

// The same pad carries the same name in the launcher before the game and in
// the one opened over it (the pad stays plugged in: the script attaches its
// pad again once SDL has started anew for the game): the pad's own, on the
// player card and as the controller page's input source.
TEST_F(GamePath, ThePadKeepsItsOwnNameOverTheGame) {
  write_text(dir_.file("config.ini"),
             "[Graphics]\nOutputMethod = OpenGL\n[Sound]\nEnableAudio = 0\n"
             "[GamepadMap]\nEnableGamepad1 = true\n");
  const std::string pages =
      "vpad;wait:6;shot:%1.png;clickitem:configure_p1;wait:3;shot:%1_conf.png;" + kPlay;
  auto named = [&](const std::string &name) {
    std::string s = pages;
    for (size_t at; (at = s.find("%1")) != std::string::npos;) s.replace(at, 2, name);
    return s;
  };
  ASSERT_EQ(
      run_in_x("LNG_SCRIPT='size:1100x700;" + named("first") + ";size:1100x700;" + named("ingame") +
               "' KORVANE_INGAME_LAUNCHER_SELFTEST=30 KORVANE_RUN_FRAMES=60 "
               "./tumblewick game.sfc"),
      0)
      << out();
  EXPECT_TRUE(has("in-game launcher CLOSED - settings applied, guest resuming")) << out();
  for (const char *n : {"first.png", "first_conf.png", "ingame.png", "ingame_conf.png"})
    keep_picture(dir_.file(n), n);
  // The player card's source line, and the controller page's source box.
  EXPECT_TRUE(same_area(load_png(dir_.file("first.png")), load_png(dir_.file("ingame.png")), 480,
                        240, 1040, 290));
  EXPECT_TRUE(same_area(load_png(dir_.file("first_conf.png")),
                        load_png(dir_.file("ingame_conf.png")), 160, 165, 380, 210));
}

// The game's launcher shows frame blending, which a ToggleFrameBlend key
// may have switched on, as a settings row that switches it back off; the
// run-ahead setting the game never offers is left as the configuration has
// it.
TEST_F(GamePath, FrameBlendingIsOnTheSettingsPage) {
  write_text(dir_.file("config.ini"),
             "[General]\nRunAhead = 2\n[Graphics]\nOutputMethod = OpenGL\nFrameBlend = 1\n"
             "[Sound]\nEnableAudio = 0\n");
  ASSERT_EQ(run_in_x("LNG_SCRIPT='size:1100x1000;wait:3;clickitem:header_settings;wait:3;"
                     "shot:settings.png;clickitem:frame_blend;wait:2;" +
                     kPlay + "' KORVANE_RUN_FRAMES=5 ./tumblewick game.sfc"),
            0)
      << out();
  keep_picture(dir_.file("settings.png"), "settings.png");
  EXPECT_FALSE(has("no item named")) << out();
  EXPECT_TRUE(has("exit: RUN_FRAMES reached after 5 frames")) << out();
  const std::string ini = read_text(dir_.file("config.ini"));
  EXPECT_NE(ini.find("FrameBlend = 0"), std::string::npos) << ini;
  EXPECT_NE(ini.find("RunAhead = 2"), std::string::npos) << ini;
}

// A config.ini the program refused to read (over the bound of a settings
// file) is the player's: opening the launcher and closing it without a change
// leaves every byte of it; the terminal names the file, the run report the
// reason.
TEST_F(GamePath, ALauncherClosedUnchangedKeepsAConfigItCouldNotRead) {
  const std::string config = "[Graphics]\nOutputMethod = OpenGL\n[General]\nRunAhead = 3\n" +
                             std::string(1 << 20, '#') + "\n[Sound]\nEnableAudio = 0\n";
  write_text(dir_.file("config.ini"), config);
  ASSERT_EQ(run_in_x("LNG_SCRIPT='wait:3;quit' ./tumblewick game.sfc"), 0) << out();
  EXPECT_TRUE(read_text(dir_.file("config.ini")) == config);
  EXPECT_TRUE(has("Warning: Unable to read config file config.ini\n")) << out();
  EXPECT_TRUE(has("Warning: unable to write config file config.ini\n")) << out();
  EXPECT_TRUE(noted("config.ini is not read: 1048657 bytes is too large for a settings file"));
}

// A stop signal while the in-game launcher is open ends the program, as it
// does from the game itself: the launcher closes, the game does not run on,
// and the run ends through the main loop's own exit (which writes the
// battery save and the report).
TEST_F(GamePath, AStopSignalEndsTheProgramFromTheInGameLauncher) {
  // (A shell's background job ignores SIGINT from its start, and so does the
  // program then: SIGTERM stands for both here.)
  for (const char *signal : {"TERM"}) {
    std::filesystem::remove_all(dir_.file("saves"));
    write_text(dir_.file("run.sh"),
               "KORVANE_INGAME_LAUNCHER_SELFTEST=10 "
               "./tumblewick --no-launcher game.sfc &\n" +
                   shell_wait_for_line("out.txt", "in-game launcher OPEN", 1, "$!") + "kill -" +
                   signal + " $!\nwait $!\n");
    ASSERT_EQ(run_in_xvfb(dir_.path(), "sh run.sh", 120), 0) << signal << "\n" << out();
    const std::string crumbs = out();
    EXPECT_NE(crumbs.find(std::string("exit: SIG") + signal + " after "), std::string::npos)
        << crumbs;
    EXPECT_EQ(crumbs.find("in-game launcher CLOSED"), std::string::npos) << crumbs;
  }
}

// Where no window manager hands a new window the keyboard (here one that
// announces itself and never does, with the pointer off every window), the
// in-game launcher takes the keys when it opens and the game's window when it
// closes: a key typed in the launcher binds the button it waits for, and
// Ctrl+L typed in the game opens the launcher again (whose finished script
// then ends the run).
TEST_F(GamePath, TheInGameLauncherAndTheGameTakeTheKeys) {
  write_text(dir_.file("run.sh"),
             std::string(TWK_X11_IDLE_WM) + " > wm.txt &\nWM=$!\n" +
                 shell_wait_for_line("wm.txt", "ready", 1, "$WM") +
                 "xdotool mousemove 1279 1023\n" +
                 "KORVANE_INGAME_LAUNCHER_SELFTEST=10 "
                 "LNG_SCRIPT='wait:3;view:controller;capbtn:4;wait:2;shot:capturing.png;"
                 "wait:200;clickitem:play;wait:3' timeout -k 5 100 ./tumblewick --no-launcher "
                 "game.sfc &\nGAME=$!\n" +
                 shell_wait_for_file("capturing.png", "$GAME") + "xdotool key q\n" +
                 shell_wait_for_line("out.txt", "in-game launcher: action=", 1, "$GAME") +
                 "xdotool key ctrl+l\nwait $GAME\nrc=$?\nkill $WM\nexit $rc\n");
  ASSERT_EQ(run_in_xvfb(dir_.path(), "sh run.sh", 200), 0) << out();
  const std::string crumbs = out();
  const size_t first = crumbs.find("in-game launcher OPEN");
  ASSERT_NE(first, std::string::npos) << crumbs;
  EXPECT_NE(crumbs.find("in-game launcher OPEN", first + 1), std::string::npos) << crumbs;
  EXPECT_NE(crumbs.find("exit: player quit from the in-game launcher"), std::string::npos)
      << crumbs;
  const std::string keys = read_text(dir_.file("keybinds.ini"));
  EXPECT_NE(keys.find("[player1]\na       = Q\n"), std::string::npos) << keys << out();
}

// Under a window manager that frames windows (6-pixel borders, a 30-pixel
// title bar; it moves a window that hides and shows again down and right by
// its frame), Ctrl+Up and Ctrl+Down centre the resized window on the mouse
// pointer, kept inside the screen by the frame's sides (the left and top
// bound winning over the right and bottom one); after the in-game launcher
// and RESUME the window is back where it was. Each step waits for the window
// to settle as expected (the helper's status is 6 when it never does). The
// pointer stays where it is: SDL reads it from the X server once and then
// only follows raw pointer motion, which moves made by a test tool do not
// give.
TEST_F(GamePath, ScaleChangesCentreTheWindowOnThePointer) {
  write_text(dir_.file("config.ini"),
             "[Graphics]\nWindowScale = 1\n[Sound]\nEnableAudio = 0\n[KeyMap]\n"
             "WindowBigger = Ctrl+Up\nWindowSmaller = Ctrl+Down\nOpenLauncher = Ctrl+L\n");
  const std::string key = std::string(TWK_X11_KEY) + " Tumblewick ";
  write_text(
      dir_.file("run.sh"),
      std::string(TWK_X11_FRAME_WM) + " > wm.txt &\nWM=$!\n" +
          shell_wait_for_line("wm.txt", "ready", 1, "$WM") + "xdotool mousemove 900 700\n" +
          "ctrl() { " + key + "Control_L press; " + key + "$1 press; " + key + "$1 release; " +
          key + "Control_L release; }\n" +
          // A step's name, the helper's status and the window's place and size.
          "step() { name=$1; shift; g=$(" + TWK_X11_GEOMETRY +
          " Tumblewick \"$@\"); echo \"$name $? $g\" >> steps.txt; }\n" + "LNG_SCRIPT='wait:3;" +
          kPlay + "' timeout -k 5 200 ./tumblewick --no-launcher game.sfc &\nGAME=$!\n" +
          shell_wait_for_line("out.txt", "first frame simulated", 1, "$GAME") + TWK_X11_GEOMETRY +
          " Tumblewick > start.txt\n"
          // The picture's centre: the pointer's place, held off the edges.
          "ctrl Up; step on_the_pointer 640 480 900 700\n"
          "ctrl Up; step right_and_bottom_bound 960 720 788 628\n"
          "ctrl Down; step on_the_pointer_again 640 480 900 700\n"
          "ctrl l\n" +
          shell_wait_for_line("out.txt", "in-game launcher CLOSED", 1, "$GAME") +
          "step resumed 640 480 900 700\n"
          "ctrl Up; ctrl Up; ctrl Up; step left_and_top_bound 1280 960 646 510\n"
          "kill -TERM $GAME\nwait $GAME\nkill $WM\n");
  ASSERT_EQ(run_in_xvfb(dir_.path(), "sh run.sh", 300), 0) << out();
  const std::string start = read_text(dir_.file("start.txt"));
  ASSERT_EQ(start.substr(start.find(' ', start.find(' ') + 1)), " 320 240\n") << start;
  const std::string steps = read_text(dir_.file("steps.txt"));
  std::istringstream lines(steps);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    SCOPED_TRACE(line + ", from " + start);
    std::istringstream words(line);
    std::string name;
    int status = -1;
    words >> name >> status;
    EXPECT_EQ(status, 0);
    count++;
  }
  EXPECT_EQ(count, 5) << steps << out();
}

// Asked for, another SNES ROM plays as a plain ROM from the launcher with the
// mods off, and RESUME works for it as for the game.
TEST_F(GamePath, APlainRomPlaysFromTheLauncherAndResumes) {
  ASSERT_EQ(run_in_x("LNG_SCRIPT='size:800x600;wait:3;shot:plain.png;" + kPlay + ";" + kPlay +
                     "' KORVANE_INGAME_LAUNCHER_SELFTEST=10 KORVANE_RUN_FRAMES=40 "
                     "TWK_PLAIN_ROMS=1 ./tumblewick plain.sfc"),
            0)
      << out();
  EXPECT_TRUE(has("launcher: action=0 rom=" + dir_.file("plain.sfc"))) << out();
  EXPECT_TRUE(has("[main] Not the Tumblewick image: running it as a plain SNES ROM")) << out();
  EXPECT_TRUE(has("in-game launcher CLOSED - settings applied, guest resuming")) << out();
  EXPECT_FALSE(has("plan rejected")) << out();
  EXPECT_FALSE(noted("mods: plan committed"));
  EXPECT_TRUE(has("exit: RUN_FRAMES reached after 40 frames")) << out();
  EXPECT_EQ(read_text(dir_.file("rom.cfg")), dir_.file("plain.sfc") + "\n");
}

// Import on a fresh install (no saves folder yet) with a plain ROM chosen puts
// the save where that ROM's run reads it: the ROM's reset adds one to the
// first byte of its battery-backed RAM, so the save the run writes back holds
// the imported bytes with that byte one higher. The game's own save is left
// alone.
TEST_F(GamePath, ImportWithAPlainRomFillsThatRomsSaveForItsRun) {
  RomBuilder rom(RomMap::LoRom, 0x40000);
  rom.title("SAVE COUNTER").chipset(0x02).ram_size(1);  // 2 KiB, battery-backed
  rom.bytes(0x008000, {0xAF, 0x00, 0x00, 0x70,          // LDA $70:0000
                       0x1A,                            // INC A
                       0x8F, 0x00, 0x00, 0x70,          // STA $70:0000
                       0x80, 0xFE});                    // BRA *
  const std::vector<u8> image = rom.build();
  write_bytes(dir_.file("counter.sfc"), image);
  std::vector<u8> save(2048);
  for (size_t i = 0; i < save.size(); i++) save[i] = u8(i * 7 + 0x41);
  write_bytes(dir_.file("imported.srm"), save);
  std::filesystem::create_directories(dir_.file("bin"));
  write_text(dir_.file("bin/zenity"), "#!/bin/sh\necho '" + dir_.file("imported.srm") + "'\n");
  std::filesystem::permissions(dir_.file("bin/zenity"), std::filesystem::perms::owner_all);
  ASSERT_FALSE(std::filesystem::exists(dir_.file("saves")));
  ASSERT_EQ(run_in_x("PATH='" + dir_.file("bin") +
                     ":/usr/bin:/bin' LNG_SCRIPT='size:1100x800;wait:3;shot:fresh.png;"
                     "clickitem:save_import;wait:2;settle;wait:2;shot:imported.png;" +
                     kPlay + "' KORVANE_RUN_FRAMES=5 TWK_PLAIN_ROMS=1 ./tumblewick counter.sfc"),
            0)
      << out();
  keep_picture(dir_.file("fresh.png"), "save_row_plain_fresh.png");
  keep_picture(dir_.file("imported.png"), "save_row_plain_imported.png");
  EXPECT_FALSE(has("no item named")) << out();
  EXPECT_TRUE(has("exit: RUN_FRAMES reached after 5 frames")) << out();
  char folder[32];
  snprintf(folder, sizeof folder, "saves/rom-%08x", crc32_compute(image.data(), image.size()));
  EXPECT_TRUE(has(std::string("saves in ") + folder)) << out();
  std::vector<u8> after = save;
  after[0]++;
  const std::string written = read_text(dir_.file(std::string(folder) + "/save.srm"));
  ASSERT_EQ(written.size(), after.size());
  EXPECT_EQ(u8(written[0]), after[0]);  // the imported byte, counted by the run
  EXPECT_TRUE(written == std::string(after.begin(), after.end()));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("saves/save.srm")));
}

// Files that are no ROM, and another ROM unless plain ROMs are asked for,
// never start and are never remembered; a ROM named on the command line that
// is not there gives way to the remembered one.
TEST_F(GamePath, TheLauncherRefusesFilesThatAreNoRom) {
  write_text(dir_.file("text.sfc"), "This is a text file, not a cartridge.\n");
  std::filesystem::create_directory(dir_.file("folder.sfc"));
  for (const char *file : {"text.sfc", "folder.sfc", "plain.sfc"}) {
    ASSERT_EQ(run_in_x(std::string("LNG_SCRIPT='size:800x600;wait:3;shot:") + file + ".png;" +
                       kPlay + "' ./tumblewick " + file),
              0)
        << out();
    EXPECT_TRUE(has("launcher: action=1 rom=(none)")) << file << out();
    EXPECT_FALSE(std::filesystem::exists(dir_.file("rom.cfg"))) << file;
    keep_picture(dir_.file(std::string(file) + ".png"), std::string("refused_") + file + ".png");
  }
  write_text(dir_.file("rom.cfg"), dir_.file("game.sfc") + "\n");
  ASSERT_EQ(run_in_x("LNG_SCRIPT='size:800x600;wait:3;shot:missing.png;" + kPlay +
                     "' KORVANE_RUN_FRAMES=3 ./tumblewick missing.sfc"),
            0)
      << out();
  EXPECT_TRUE(has("launcher: action=0 rom=" + dir_.file("game.sfc"))) << out();
  EXPECT_EQ(read_text(dir_.file("rom.cfg")), dir_.file("game.sfc") + "\n");
}

// A setting a running game cannot take restarts the game in place: the same
// process (the shell's child ends only after the restarted game), resumed
// from the moment it left.
TEST_F(GamePath, ARestartKeepsTheProcess) {
  ASSERT_EQ(run_in_x("LNG_SCRIPT='wait:3;" + kPlay +
                     "' KORVANE_INGAME_LAUNCHER_SELFTEST=20 "
                     "KORVANE_INGAME_LAUNCHER_SELFTEST_RESTART=1 KORVANE_RUN_FRAMES=50 "
                     "./tumblewick --no-launcher game.sfc & pid=$!\n"
                     "wait $pid; echo \"status=$?\" > status.txt\n"
                     "pgrep -f \"$PWD/tumblewick\" > alive.txt; true"),
            0)
      << out();
  EXPECT_EQ(read_text(dir_.file("status.txt")), "status=0\n");
  // Nothing of this folder's program is left running on its own (a detached
  // restart would be, under the program's absolute path).
  EXPECT_EQ(read_text(dir_.file("alive.txt")), "");
  EXPECT_TRUE(
      has("in-game launcher: the self-test changed, which a running game cannot take; "
          "restarting from this moment"))
      << out();
  EXPECT_TRUE(has("] in-game launcher: restarted\n")) << out();
  // The restarted game's report, written before the shell's wait returned.
  const std::string report = read_text(dir_.file("last_run_report.json"));
  EXPECT_NE(report.find("resume state loaded"), std::string::npos) << report;
  EXPECT_NE(report.find("RUN_FRAMES reached"), std::string::npos) << report;
  EXPECT_FALSE(std::filesystem::exists(dir_.file("saves/resume.sav")));
}

// The ROM picker of --no-launcher takes the dialog's answer when the dialog
// ends, as the launcher does: a child of the dialog that keeps its output
// open (until the game has run its first frame) does not hold the game back.
TEST_F(GamePath, TheRomPickerTakesTheAnswerWhenTheDialogEnds) {
  fake_zenity("(" + wait_for_file_or_outlive("go") + ") &\necho '" + dir_.file("game.sfc") + "'\n");
  ASSERT_EQ(pick_and_stop("touch go\n"), 0) << out();
  EXPECT_FALSE(std::filesystem::exists(dir_.file("outlived"))) << out();
  EXPECT_EQ(read_text(dir_.file("rom.cfg")), dir_.file("game.sfc") + "\n");
}

// A picked path with a line break is refused with its reason and the dialog
// opens again; one with a tab is taken and remembered as it is. A ROM named
// with a line break on the command line plays but is not remembered,
// without a word: rom.cfg keeps one path as its one line.
TEST_F(GamePath, APathWithALineBreakIsNeverRemembered) {
  const std::string bad = dir_.file("bad\nname.sfc"), tab = dir_.file("tab\tname.sfc");
  std::filesystem::copy_file(dir_.file("game.sfc"), bad);
  std::filesystem::copy_file(dir_.file("game.sfc"), tab);
  fake_zenity("if [ -e asked ]; then echo '" + tab + "'; else touch asked; " + "echo '" + bad +
              "'; fi\n");
  ASSERT_EQ(pick_and_stop(), 0) << out();
  EXPECT_TRUE(has("name.sfc\" is refused. The path picked holds a line break, which")) << out();
  EXPECT_EQ(read_text(dir_.file("rom.cfg")), tab + "\n");

  ASSERT_EQ(run_in_x("KORVANE_RUN_FRAMES=3 ./tumblewick --no-launcher 'bad\nname.sfc'"), 0)
      << out();
  EXPECT_TRUE(has("exit: RUN_FRAMES reached after 3 frames")) << out();
  EXPECT_FALSE(has("not remembered")) << out();  // a cache it cannot write is ignored
  EXPECT_EQ(read_text(dir_.file("rom.cfg")), tab + "\n");
}

// A dialog that prints without end is closed once its output is longer than
// a path, and its answer refused: the picker ends with no ROM.
TEST_F(GamePath, TheRomPickerRefusesEndlessOutput) {
  fake_zenity("echo $$ > dialog.pid\nexec yes '" + dir_.file("game.sfc") + "'\n");
  EXPECT_EQ(run_in_x(path_env() + "timeout -k 5 60 ./tumblewick --no-launcher"), 1) << out();
  EXPECT_TRUE(
      has("File dialog: it printed more than 4096 bytes, more than a path can be; it "
          "was closed and its answer refused."))
      << out();
  EXPECT_TRUE(has("No ROM selected - exiting")) << out();
  EXPECT_TRUE(dialog_gone("dialog.pid"));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("rom.cfg")));
}

// A stop signal while the ROM picker of --no-launcher waits on its dialog
// ends the program as it always did, and the dialog with it (one that
// ignores SIGTERM too): none is left open behind the program.
TEST_F(GamePath, AStopSignalClosesTheRomPickersDialog) {
  fake_zenity("trap '' TERM\necho $$ > dialog.pid\n" + wait_for_file_or_outlive("never") + "\n");
  write_text(dir_.file("run.sh"), path_env() + "./tumblewick --no-launcher &\n" +
                                      shell_wait_for_file(dir_.file("dialog.pid"), "$!") +
                                      "kill -TERM $!\nwait $!\necho $? > status\n");
  ASSERT_EQ(run_in_xvfb(dir_.path(), "sh run.sh", 120), 0) << out();
  EXPECT_EQ(read_text(dir_.file("status")), "143\n");
  EXPECT_TRUE(dialog_gone("dialog.pid"));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("outlived")));
}

// A picked path the program cannot use (gone, a folder, too long for the
// program to keep) is refused with a line naming it, and the ROM picker of
// --no-launcher opens the dialog again; the ROM picked next starts.
TEST_F(GamePath, TheRomPickerAsksAgainAfterAPathItCannotUse) {
  std::filesystem::create_directory(dir_.file("folder.sfc"));
  std::string deep = dir_.path();
  while (deep.size() < 1100) deep += "/" + std::string(200, 'd');
  std::filesystem::create_directories(deep);
  const std::string too_long = deep + "/game.sfc";
  std::filesystem::copy_file(dir_.file("game.sfc"), too_long);
  // Each refused answer with the reason its line gives (after the path); a
  // path too long is refused by the rule for every picked path.
  std::vector<std::pair<std::string, std::string>> refused = {
      {dir_.file("missing.sfc"), ": it does not exist; pick another file."},
      {dir_.file("folder.sfc"), ": it is a folder, not a file; pick another file."},
      {too_long, ". The path picked is " + std::to_string(too_long.size()) +
                     " bytes long, longer than the program keeps (1023 bytes). Move it to a "
                     "shorter path and pick it again."},
  };
  std::string answers;
  for (const auto &[path, why] : refused) answers += path + "\n";
  answer_in_turn(answers + dir_.file("game.sfc") + "\n");
  ASSERT_EQ(pick_and_stop(), 0) << out();
  const std::string calls = read_text(dir_.file("calls"));
  EXPECT_EQ(size_t(std::count(calls.begin(), calls.end(), '\n')), refused.size() + 1) << out();
  for (const auto &[path, why] : refused)
    EXPECT_TRUE(has("File dialog: \"" + path + "\" is refused" + why + "\n")) << out();
  EXPECT_FALSE(has("No ROM selected")) << out();
  EXPECT_EQ(read_text(dir_.file("rom.cfg")), dir_.file("game.sfc") + "\n");
}

// The refusal box shows where the identity check refuses a file, which it
// does only in a build that names the game's digest: these runs take the
// desktop test host, the same host with the digest given, so that they hold
// in every build. Shell words that start it as "./host", after `prefix`.
std::string host_with_a_digest(const ScratchCwd &dir, const std::string &prefix = "") {
  std::filesystem::copy_file(TWK_DESKTOP_HOST, dir.file("host"));
  const std::string image = read_text(dir.file("game.sfc"));
  return rom_digest_env(std::vector<u8>(image.begin(), image.end())) + " " + prefix + "./host";
}

// A picked file the program may not read is the identity check's to refuse,
// with the lines it has for a remembered one and no box (the file does not
// open); the ROM picker of --no-launcher opens the dialog again and the ROM
// picked next starts.
TEST_F(GamePath, TheIdentityCheckRefusesAPickedFileItMayNotRead) {
  std::filesystem::copy_file(dir_.file("game.sfc"), dir_.file("locked.sfc"));
  std::filesystem::permissions(dir_.file("locked.sfc"), std::filesystem::perms::none);
  answer_in_turn(dir_.file("locked.sfc") + "\n" + dir_.file("game.sfc") + "\n");
  // The program runs where a file's mode binds root too.
  ASSERT_EQ(pick_and_stop("", host_with_a_digest(dir_, permissions_bind_shell())), 0) << out();
  EXPECT_EQ(read_text(dir_.file("calls")), "call\ncall\n") << out();
  EXPECT_TRUE(has("[Launcher] ROM unreadable: '" + dir_.file("locked.sfc") +
                  "'\n[Launcher] This file could not be read."))
      << out();
  EXPECT_FALSE(has("File dialog:")) << out();
  EXPECT_EQ(read_text(dir_.file("rom.cfg")), dir_.file("game.sfc") + "\n");
}

// A stop signal while the refusal box of --no-launcher waits (for a file
// that is no ROM) ends the program and the box with it, even a box that
// ignores SIGTERM; the refusal line said before the box reaches the
// terminal, not lost in the program's buffer.
TEST_F(GamePath, AStopSignalClosesTheRefusalBoxAndKeepsItsLine) {
  const std::string junk = dir_.file("notes.sfc");
  write_text(junk, std::string(5000, 'n'));
  fake_zenity("if [ \"$1\" = --file-selection ]; then echo '" + junk + "'; exit 0; fi\n" +
              "trap '' TERM\necho $$ > box.pid\n" + wait_for_file_or_outlive("never") + "\n");
  write_text(dir_.file("run.sh"), path_env() + host_with_a_digest(dir_) + " --no-launcher &\n" +
                                      shell_wait_for_file(dir_.file("box.pid"), "$!") +
                                      "kill -TERM $!\nwait $!\necho $? > status\n");
  ASSERT_EQ(run_in_xvfb(dir_.path(), "sh run.sh", 120), 0) << out();
  EXPECT_EQ(read_text(dir_.file("status")), "143\n");
  EXPECT_TRUE(dialog_gone("box.pid"));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("outlived")));
  EXPECT_TRUE(has("[Launcher] ROM not recognized: '" + junk + "'")) << out();
}

// The same without zenity (none on PATH): SDL's own box, which SDL draws
// from a process it starts, ends with the program too, and nothing that was
// started for it is left running. The remembered file is refused at start,
// so no file dialog is needed to reach the box.
TEST_F(GamePath, AStopSignalClosesSdlsRefusalBoxWhereNoZenityIs) {
  const std::string junk = dir_.file("notes.sfc");
  write_text(junk, std::string(5000, 'n'));
  write_text(dir_.file("rom.cfg"), junk + "\n");
  std::filesystem::create_directories(dir_.file("nothing"));
  // The box's processes (every descendant of the program's) are noted while
  // it is open; those still there once the program has ended, after it.
  write_text(dir_.file("run.sh"),
             "PATH='" + dir_.file("nothing") + "' " + host_with_a_digest(dir_) +
                 " --no-launcher &\nP=$!\n" +
                 // (The box names itself in a way xdotool does not read.)
                 "i=0; while ! xwininfo -root -tree 2>/dev/null | "
                 "grep -q -F '\"ROM not recognized\"'" +
                 shell_while_running("$P") +
                 " && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done\n"
                 "below() { for c in $(ps -o pid= --ppid \"$1\"); do echo $c; below $c; done; }\n"
                 "below $P > box.pids\nkill -TERM $P\nwait $P\necho $? > status\n"
                 "for p in $(cat box.pids); do [ -e /proc/$p ] && cat /proc/$p/stat >> left; done\n"
                 "true\n");
  ASSERT_EQ(run_in_xvfb(dir_.path(), "sh run.sh", 120), 0) << out();
  EXPECT_EQ(read_text(dir_.file("status")), "143\n") << out();
  EXPECT_NE(read_text(dir_.file("box.pids")), "") << out();
  EXPECT_EQ(read_text(dir_.file("left")), "");
  EXPECT_TRUE(has("[Launcher] ROM not recognized: '" + junk + "'")) << out();
}

// The launcher's dialog: one that ignores SIGTERM does not keep a stop
// signal from ending the program (it is killed after a short grace, not left
// behind); one that prints without end is closed and refused; a path with a
// line break is refused and never becomes the ROM.
TEST_F(GamePath, TheLaunchersDialogIsStoppedAndItsAnswerChecked) {
  const std::string open_launcher =
      "LNG_SCRIPT='size:800x600;wait:3;clickitem:pick;wait:100000' ./tumblewick > log.txt 2>&1 &\n";
  fake_zenity("trap '' TERM\necho $$ > dialog.pid\n" + wait_for_file_or_outlive("never") + "\n");
  write_text(dir_.file("run.sh"), path_env() + open_launcher +
                                      shell_wait_for_file(dir_.file("dialog.pid"), "$!") +
                                      "kill -TERM $!\nwait $!\n");
  ASSERT_EQ(run_in_xvfb(dir_.path(), "sh run.sh", 120), 0) << read_text(dir_.file("log.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("outlived")));
  EXPECT_TRUE(dialog_gone("dialog.pid"));

  // The launcher closes the endless dialog and prints nothing of it.
  fake_zenity("echo $$ > endless.pid\nexec yes '" + dir_.file("game.sfc") + "'\n");
  write_text(dir_.file("run.sh"), path_env() + open_launcher +
                                      shell_wait_for_end_of(dir_.file("endless.pid"), "$!") +
                                      "kill -TERM $!\nwait $!\n");
  ASSERT_EQ(run_in_xvfb(dir_.path(), "sh run.sh", 180), 0) << read_text(dir_.file("log.txt"));
  EXPECT_EQ(read_text(dir_.file("log.txt")).find("File dialog"), std::string::npos)
      << read_text(dir_.file("log.txt"));
  EXPECT_TRUE(dialog_gone("endless.pid"));

  std::filesystem::copy_file(dir_.file("game.sfc"), dir_.file("bad\nname.sfc"));
  fake_zenity("echo '" + dir_.file("bad\nname.sfc") + "'\n");
  ASSERT_EQ(run_in_x(path_env() + "LNG_SCRIPT='size:800x600;wait:3;clickitem:pick;wait:2;settle;" +
                     kPlay + "' KORVANE_RUN_FRAMES=30 ./tumblewick"),
            0)
      << out();
  EXPECT_FALSE(has("is refused")) << out();  // the launcher says it in its window
  EXPECT_TRUE(has("launcher: action=1 rom=(none)")) << out();
  EXPECT_FALSE(std::filesystem::exists(dir_.file("rom.cfg")));
}

}  // namespace
