// The launcher hand-off in the host's own process: the settings record filled
// from the configuration and read back into it, the in-game launcher's
// same-ROM rule and restart reasons, the live apply, the mods provider the
// launcher gets and the SPC player factory.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/common_rtl.h"
#include "core/game_info.h"
#include "core/headless_machine.h"
#include "features/snes_osd.h"
#include "host/desktop.h"
#include "host/host_desktop.h"
#include "host/game_host.h"
#include "host/gamepad.h"
#include "host/host_launcher.h"
#include "host/host_main.h"
#include "host/host_paths.h"
#include "host/host_report.h"
#include "host/keybinds.h"
#include "host/platform.h"
#include "host/renderer.h"
#include "host/ruk_config.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_util.h"
#include "mods/mod_runtime.h"
#include "tests/support/capture_output.h"
#include "tests/support/child_run.h"
#include "tests/support/env_guard.h"
#include "tests/support/rom_builder.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/virtual_pad.h"

namespace {

const RtlGameInfo kInfo = {.name = "test"};

VezodoLauncherCModProvider s_game_provider;
VezodoLauncherCModProvider *game_provider() {
  return &s_game_provider;
}

// Puts the host's globals back as a fresh process has them.
class HostLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_program_ = g_program_path;
    memcpy(saved_keybinds_, g_keybinds_path, sizeof saved_keybinds_);
    game_ = GameHost{};
    game_.display_name = "Test Game";
    game_.game_info = &kInfo;
    game_.pad_seats = 2;
    game_.offer_display_aspect = 1;
    saved_game_ = host_set_game(&game_);
    ConfigResetForTest();
    host_set_mods_ready(0);
    // The program lives in program/ of the scratch folder.
    std::filesystem::create_directory("program");
    korvane_set_exe_path_for_test(dir_.file("program/game").c_str());
  }
  void TearDown() override {
    korvane_set_exe_path_for_test(nullptr);
    host_set_game(saved_game_);
    host_set_program_path(saved_program_);
    memcpy(g_keybinds_path, saved_keybinds_, sizeof saved_keybinds_);
    host_set_mods_ready(0);
    ConfigResetForTest();
    keybinds_init_at(nullptr);
  }
  GameHost game_;
  const GameHost *saved_game_ = nullptr;
  const char *saved_program_ = nullptr;
  char saved_keybinds_[sizeof g_keybinds_path];
  ScratchCwd dir_;
};

// The record as the host fills it from the configuration, and what it reads
// back: one row per field.
TEST_F(HostLauncherTest, SettingsFieldsMapToTheConfiguration) {
  Config &c = g_config;
  c.OutputMethod = 2;
  c.WindowScale = 0;  // 0 shows as 2
  c.Fullscreen = 1;
  c.AudioFreq = 44100;
  c.Volume = 55;
  c.DisplayAspect = 7;  // above 2 shows as 0
  c.VSync = 0;
  c.FrameBlend = 1;
  c.RunAhead = 2;
  c.GamepadDeadzone = 3277;
  VezodoLauncherCSettings s;
  VezodoLauncherCDescriptor d;
  BuildLauncherModel(&s, &d, nullptr, 0);
  struct Row {
    const char *field;
    i32 got, want;
  } filled[] = {
      {"OutputMethod", s.OutputMethod, 2},
      {"WindowScale", s.WindowScale, 2},
      {"Fullscreen", s.Fullscreen, 1},
      {"AudioFreq", s.AudioFreq, 44100},
      {"Volume", s.Volume, 55},
      {"DisplayAspect", s.DisplayAspect, 0},
      {"VSync", s.VSync, 2},
      {"FrameBlend", s.FrameBlend, 1},
      {"RunAhead", s.RunAhead, 2},
      {"Deadzone", s.Deadzone[0], 10},
  };
  for (const Row &r : filled) EXPECT_EQ(r.got, r.want) << r.field;
  // The file may hold any dead zone: the largest shows as its percentage.
  c.GamepadDeadzone = 2147483647;
  BuildLauncherModel(&s, &d, nullptr, 0);
  EXPECT_EQ(s.Deadzone[0], 6553800);  // (2^31 - 1) * 100 / 32767, rounded
  EXPECT_STREQ(d.title, "Test Game");
  // The launcher's SNES profile keeps its keys in keybinds.ini of the
  // working folder: the host names no file for it.
  EXPECT_EQ(d.keybinds_path, nullptr);
  EXPECT_STREQ(d.platform_name, "SUPER NINTENDO");
  EXPECT_STREQ(d.media_noun, "ROM");
  EXPECT_EQ(d.max_players, 2);
  EXPECT_EQ(d.in_game, 0);

  s.WindowScale = 4;
  s.Volume = 130;  // clamped to 100
  s.VSync = 3;     // adaptive: VSync 2
  s.DisplayAspect = 2;
  s.Deadzone[0] = 20;
  s.EnableAudio = 1;
  ApplyLauncherSettings(&s, nullptr);
  struct Back {
    const char *field;
    int got, want;
  } back[] = {
      {"WindowScale", c.WindowScale, 4},
      {"Volume", c.Volume, 100},
      {"VSync", c.VSync, 2},
      {"DisplayAspect", c.DisplayAspect, 2},
      {"GamepadDeadzone", c.GamepadDeadzone, 6553},
      {"AudioFreq", c.AudioFreq, 44100},
  };
  for (const Back &r : back) EXPECT_EQ(r.got, r.want) << r.field;
  EXPECT_NE(read_text("config.ini").find("Volume = 100"), std::string::npos);
}

// The game's default configuration: player 1 on the keyboard with a pad
// allowed too, player 2 off. Opening the launcher and resuming changes none
// of it (the pad once moved to player 2 here).
TEST_F(HostLauncherTest, SeatsTheLauncherLeftAloneKeepTheirConfiguration) {
  write_text("config.ini",
             "[Controller]\nSourceP1 = 1\nSourceP2 = 0\n[GamepadMap]\nEnableGamepad1 = true\n"
             "EnableGamepad2 = true\n");
  ParseConfigFile(nullptr);
  ASSERT_TRUE(g_config.EnableGamepad[0]);
  VezodoLauncherCSettings s;
  VezodoLauncherCDescriptor d;
  BuildLauncherModel(&s, &d, nullptr, 1);
  EXPECT_EQ(s.Source[0], 1);
  EXPECT_EQ(s.Source[1], 0);
  ApplyLauncherSettings(&s, nullptr);
  EXPECT_EQ(g_config.SourceP[0], 1);
  EXPECT_EQ(g_config.SourceP[1], 0);
  EXPECT_TRUE(g_config.EnableGamepad[0]);
  const std::string ini = read_text("config.ini");
  EXPECT_NE(ini.find("SourceP2 = 0"), std::string::npos) << ini;
  EXPECT_NE(ini.find("EnableGamepad1 = true"), std::string::npos) << ini;
  // A seat the player changed follows the choice.
  s.Source[1] = 2;
  s.Source[0] = 2;
  ApplyLauncherSettings(&s, nullptr);
  EXPECT_EQ(g_config.SourceP[1], 2);
  EXPECT_TRUE(g_config.EnableGamepad[1]);
  s.Source[0] = 1;
  ApplyLauncherSettings(&s, nullptr);
  EXPECT_EQ(g_config.SourceP[0], 1);
  EXPECT_FALSE(g_config.EnableGamepad[0]);
}

// A seat shown as "Gamepad" takes pads, whatever its pad key said: its key
// is set when the launcher hands the seat back unchanged, before the game
// and in game, and the file says so. A seat left on the keyboard keeps its
// key.
TEST_F(HostLauncherTest, ASeatShownAsGamepadTakesPads) {
  for (const int in_game : {0, 1}) {
    SCOPED_TRACE(in_game ? "in game" : "before the game");
    ConfigResetForTest();
    write_text("config.ini",
               "[Controller]\nSourceP1 = 2\nSourceP2 = 1\n[GamepadMap]\n"
               "EnableGamepad1 = false\nEnableGamepad2 = false\n");
    ParseConfigFile(nullptr);
    VezodoLauncherCSettings s;
    VezodoLauncherCDescriptor d;
    BuildLauncherModel(&s, &d, nullptr, in_game);
    ASSERT_EQ(s.Source[0], 2);
    ASSERT_EQ(s.Source[1], 1);
    ApplyLauncherSettings(&s, nullptr);
    EXPECT_TRUE(g_config.EnableGamepad[0]);
    EXPECT_FALSE(g_config.EnableGamepad[1]);
    const std::string ini = read_text("config.ini");
    EXPECT_NE(ini.find("EnableGamepad1 = true"), std::string::npos) << ini;
    EXPECT_NE(ini.find("EnableGamepad2 = false"), std::string::npos) << ini;
  }
  // A pad plugged in is player 1's.
  ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK), 0) << SDL_GetError();
  struct SdlQuit {
    ~SdlQuit() { SDL_Quit(); }
  } quit;
  gamepad_reset_seats();
  const int index = attach_virtual_pad("test pad");
  ASSERT_GE(index, 0) << SDL_GetError();
  const std::string out = capture_stdout([] { OpenAllGamepads(); });
  EXPECT_NE(out.find("Found controller 'test pad' assigning to player 1\n"), std::string::npos)
      << out;
  SDL_JoystickDetachVirtual(index);
  capture_stdout([] { host_reopen_gamepads(); });  // closes it: no pad is left open
}

// A seat the configuration gives no "SourceP" line is shown from its pad key
// and written back as shown: the next start shows what the launcher showed.
// A source chosen in the launcher is shown again by the next launcher of
// the same run.
TEST_F(HostLauncherTest, ASeatWithoutASourceLineIsWrittenAsShown) {
  write_text("config.ini", "[Sound]\nVolume = 50\n");
  ParseConfigFile(nullptr);
  VezodoLauncherCSettings s;
  VezodoLauncherCDescriptor d;
  BuildLauncherModel(&s, &d, nullptr, 0);
  ASSERT_EQ(s.Source[0], 2);  // EnableGamepad1 is on by default
  ASSERT_EQ(s.Source[1], 2);
  ApplyLauncherSettings(&s, nullptr);
  const std::string ini = read_text("config.ini");
  EXPECT_NE(ini.find("SourceP1 = 2"), std::string::npos) << ini;
  EXPECT_NE(ini.find("SourceP2 = 2"), std::string::npos) << ini;
  ConfigResetForTest();
  ParseConfigFile(nullptr);
  BuildLauncherModel(&s, &d, nullptr, 0);
  EXPECT_EQ(s.Source[0], 2);
  EXPECT_EQ(s.Source[1], 2);

  s.Source[0] = 0;
  ApplyLauncherSettings(&s, nullptr);
  BuildLauncherModel(&s, &d, nullptr, 1);
  EXPECT_EQ(s.Source[0], 0);
}

// Resuming from the in-game launcher withholds every pad bit still held, as
// closing the browser or the filmstrip does: the keyboard word, the pads'
// bits and the first stick. A gamepad's button numbers are no pad bits (pad
// B is bit 1, the bit of Y; Select and L3 are 4 and 7, Up and Right).
TEST_F(HostLauncherTest, ResumingWithholdsEveryHeldPadBit) {
  EnvGuard env("SDL_VIDEODRIVER", "dummy");  // the launcher's window cannot open
  const bool sdl_was_up = SDL_WasInit(0) != 0;
  const u32 input = g_input_state, pad = g_pad_buttons, mask = g_overlay_release_mask;
  const GamepadSeat seat = g_gamepad[0];
  g_input_state = 0x100;                            // A on the keyboard
  g_pad_buttons = 0x001;                            // B on a pad
  g_gamepad[0].held = 1u << 1 | 1u << 4 | 1u << 7;  // pad B, Select and L3 held
  g_gamepad[0].stick_dpad = 0x40;                   // the stick held left
  g_overlay_release_mask = 0;
  bool running = true;
  const char *reason = nullptr;
  capture_stderr([&] { RunInGameLauncher(&running, &reason); });
  const u32 withheld = g_overlay_release_mask;
  g_input_state = input;
  g_pad_buttons = pad;
  g_overlay_release_mask = mask;
  g_gamepad[0] = seat;
  if (!sdl_was_up) SDL_Quit();
  EXPECT_TRUE(running);
  EXPECT_EQ(withheld, 0x141u);
}

// Choosing the same file under another path is the same ROM; another file,
// or one that cannot be read, is a different ROM; an empty choice keeps it.
TEST_F(HostLauncherTest, TheSameRomUnderAnotherPathIsTheSameRom) {
  write_text("game.sfc", std::string(40000, 'g'));
  std::filesystem::create_directory("copy");
  std::filesystem::copy_file("game.sfc", "copy/game.sfc");
  std::filesystem::create_symlink(std::filesystem::absolute("game.sfc"), "link.sfc");
  write_text("other.sfc", std::string(40000, 'o'));
  const std::string current = std::filesystem::absolute("game.sfc").string();
  struct Case {
    const char *chosen;
    bool other;
  } cases[] = {
      {"", false},
      {"game.sfc", false},       // the same file by a relative path
      {"copy/game.sfc", false},  // the same bytes elsewhere
      {"link.sfc", false},       // a link to it
      {"other.sfc", true},       // other bytes
      {"missing.sfc", true},     // cannot be read
  };
  for (const Case &c : cases)
    EXPECT_EQ(host_ingame_other_rom(c.chosen, current.c_str()), c.other) << c.chosen;
  EXPECT_FALSE(host_ingame_other_rom("other.sfc", ""));
}

// The player's files the in-game launcher reads (the chosen ROM and the
// running one, the mods selection) are opened as regular files only and
// without waiting: a pipe at a name is a file that differs and never holds
// the game (a stuck child ends by its alarm).
TEST_F(HostLauncherTest, APipeAtAPlayersFileNeverHoldsTheGame) {
  write_text("game.sfc", std::string(40000, 'g'));
  ASSERT_EQ(mkfifo("pipe.sfc", 0600), 0);
  ASSERT_EQ(mkfifo("state.toml", 0600), 0);
  EXPECT_TRUE(in_child([] {
    return host_ingame_other_rom("pipe.sfc", "game.sfc") &&
           host_ingame_other_rom("game.sfc", "pipe.sfc");
  }));
  EXPECT_TRUE(in_child([] {
    setenv("SDL_VIDEODRIVER", "dummy", 1);  // the launcher's window cannot open
    snprintf(g_mod_state_path, sizeof g_mod_state_path, "state.toml");
    bool running = true;
    const char *reason = nullptr;
    capture_stderr([&] { RunInGameLauncher(&running, &reason); });
    return running;
  }));
}

// The launcher remembers the picked ROM in the program's rom.cfg, the one
// the host reads, whatever the working folder (that of a --config run) is
// and however long the program's folder's path is: it reads none there and
// writes none there.
TEST_F(HostLauncherTest, TheLaunchersRomMemoryIsTheProgramsRomCfg) {
  RomBuilder rom(RomMap::LoRom, 0x40000);
  rom.fill_pattern();
  const std::vector<u8> image = rom.build();
  write_text("picked.sfc", std::string(image.begin(), image.end()));
  const std::string deep = folder_of_length(dir_.file("deep"), 1200);
  const struct {
    std::string program, remembered;
  } kCases[] = {
      {dir_.file("program"), dir_.file("program/plain.sfc")},
      // The remembered file itself in a folder the selection can hold.
      {deep, dir_.file("plain.sfc")},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.program.size());
    const std::string &program = c.program;
    korvane_set_exe_path_for_test((program + "/game").c_str());
    lm_set_sidecar_dir_for_test(program.c_str());
    write_text(c.remembered, std::string(image.begin(), image.end()));
    write_text(program + "/rom.cfg", c.remembered + "\n");
    write_text("rom.cfg", dir_.file("picked.sfc") + "\n");  // the working folder's: not read

    VezodoLauncherCSettings s;
    VezodoLauncherCDescriptor d;
    BuildLauncherModel(&s, &d, nullptr, 0);
    EXPECT_STREQ(d.rom_cache_name, (program + "/rom.cfg").c_str());
    auto *m = new LauncherModel();
    launcher_model_init(m, &s, &d, nullptr);
    EXPECT_EQ(std::string(launcher_model_rom_path(m)), c.remembered);
    std::filesystem::remove("rom.cfg");
    launcher_model_set_rom(m, "picked.sfc");
    launcher_model_commit(m, &s);
    launcher_model_finish_jobs(m);
    delete m;
    lm_set_sidecar_dir_for_test(nullptr);
    EXPECT_EQ(read_text(program + "/rom.cfg"), dir_.file("picked.sfc") + "\n");
    EXPECT_FALSE(std::filesystem::exists("rom.cfg"));
  }
}

// A config.ini the game refused to read (too large for settings) keeps every
// byte through the launcher's apply, the widescreen toggle and a hotkey's
// change saved at the end; each says on screen, with a toast naming the
// file, that the change is not saved.
TEST_F(HostLauncherTest, ARefusedConfigIsKeptAndTheChangeSaysItIsNotSaved) {
  const std::string config =
      "[Graphics]\nOutputMethod = OpenGL\n[General]\nRunAhead = 3\n" + std::string(1 << 20, ';');
  write_text("config.ini", config);
  capture_stderr([] { ParseConfigFile("config.ini"); });
  const char *const kToast = "Not saved: config.ini could not be read";
  const struct {
    const char *change;
    void (*make)();
  } kChanges[] = {
      {"launcher apply",
       [] {
         VezodoLauncherCSettings s;
         VezodoLauncherCDescriptor d;
         BuildLauncherModel(&s, &d, "config.ini", 0);
         s.WindowScale = 4;
         ApplyLauncherSettings(&s, "config.ini");
       }},
      {"widescreen", [] { korvane_desktop_set_widescreen(1); }},
      {"hotkey",
       [] {
         g_config_dirty = true;
         host_tell_unsaved_config_change();
       }},
  };
  const char *saved_config = g_active_config_file;
  g_active_config_file = "config.ini";
  for (const auto &c : kChanges) {
    SCOPED_TRACE(c.change);
    snes_osd_reset_for_test();
    capture_stderr(c.make);
    EXPECT_STREQ(snes_osd_message(), kToast);
    EXPECT_TRUE(read_text("config.ini") == config);
  }
  g_active_config_file = saved_config;
  g_config_dirty = false;
  snes_osd_reset_for_test();
}

// The launcher's window scale is the setting (2 when the setting is 0),
// before the game and over it: the window keys change the window, not the
// setting, and the in-game launcher hands back what it was shown.
TEST_F(HostLauncherTest, TheLaunchersWindowScaleIsTheSetting) {
  const u8 saved_scale = g_current_window_scale;
  const struct {
    u8 setting, window;
    i32 in_game, shown;
  } kCases[] = {{1, 2, 1, 1}, {1, 2, 0, 1}, {2, 4, 1, 2}, {2, 4, 0, 2},
                {0, 3, 1, 2}, {0, 3, 0, 2}, {5, 5, 1, 5}};
  for (const auto &c : kCases) {
    g_config.WindowScale = c.setting;
    g_current_window_scale = c.window;
    VezodoLauncherCSettings s;
    VezodoLauncherCDescriptor d;
    BuildLauncherModel(&s, &d, nullptr, c.in_game);
    EXPECT_EQ(s.WindowScale, c.shown) << int(c.setting) << " " << int(c.window) << " " << c.in_game;
    EXPECT_EQ(g_current_window_scale, c.window);
  }
  g_current_window_scale = saved_scale;
}

// After RESUME the keyboard bindings come back from the file the game reads,
// by its full path, however the program was started.
TEST_F(HostLauncherTest, LiveApplyReloadsTheBindingsTheGameReads) {
  write_text("keybinds.ini", "[player1]\na       = Q\n");
  snprintf(g_keybinds_path, sizeof g_keybinds_path, "%s/keybinds.ini",
           std::filesystem::current_path().c_str());
  host_set_program_path("build/tumblewick");  // relative, as started from the checkout
  keybinds_init_at(nullptr);
  Config before = g_config;
  g_config.Volume = before.Volume == 50 ? 60 : 50;
  g_config.FrameBlend = !before.FrameBlend;
  ApplyLiveSettings(before);
  EXPECT_STREQ(keybinds_path(), g_keybinds_path);
  EXPECT_FALSE(std::filesystem::exists("build"));
}

// No provider from the game: the mods runtime's, once it started; else none.
// Closing the launcher re-reads the key and pad maps as start-up read them:
// config.ini with the files it includes (each name beside the including
// file, which then goes on in its own section), then config.local.ini with
// its includes. Every key and pad button set in any of them still runs its
// command afterwards, and a key past the include limits still runs nothing.
TEST_F(HostLauncherTest, TheLaunchersApplyKeepsTheKeysOfIncludedFilesAndTheLocalFile) {
  std::filesystem::create_directories("cfg/more");
  write_text("cfg/config.ini",
             "[KeyMap]\nPause = Q\n!include more/keys.ini\nReset = Y\n[Features]\n"
             "!include \"more/pad map.ini\"\n");
  write_text("cfg/more/keys.ini", "[KeyMap]\nScreenshot = K\n!include keys.ini\n");
  write_text("cfg/more/pad map.ini", "[GamepadMap]\nControls = B\n");
  write_text("config.local.ini", "[KeyMap]\nToggleRunAhead = U\n!include local.ini\n");
  write_text("local.ini", "[KeyMap]\nRewind = H\n!include c1.ini\n");
  for (int i = 1; i <= 11; i++)
    write_text("c" + std::to_string(i) + ".ini", "!include c" + std::to_string(i + 1) + ".ini\n");
  write_text("c12.ini", "[KeyMap]\nDisplayPerf = J\n");
  const struct {
    const char *key;
    int cmd;
  } kKeys[] = {{"q", kCmdPause},          {"k", kCmdScreenshot}, {"y", kCmdReset},
               {"u", kCmdToggleRunAhead}, {"h", kCmdRewind},     {"j", 0},
               {"f", kCmdDisplayPerf}};
  const auto expect_maps = [&](const char *when) {
    SCOPED_TRACE(when);
    for (const auto &k : kKeys)
      EXPECT_EQ(FindCmdForSdlKey(platform_key_from_name(k.key), 0), k.cmd) << k.key;
    EXPECT_EQ(FindCmdForGamepadButton(1, 1u << 1), kCmdSeat1First);  // B: Up
    EXPECT_EQ(FindCmdForGamepadButton(11, 1u << 11), 0);             // DpadUp: nothing
  };
  capture_stderr([] { ParseConfigFile("cfg/config.ini"); });
  expect_maps("at start");
  VezodoLauncherCSettings s;
  VezodoLauncherCDescriptor d;
  BuildLauncherModel(&s, &d, "cfg/config.ini", 1);
  capture_stderr([&] { ApplyLauncherSettings(&s, "cfg/config.ini"); });
  expect_maps("after the launcher");
}

TEST_F(HostLauncherTest, ANullProviderFallsBackToTheModsRuntime) {
  EXPECT_EQ(host_launcher_mod_provider(&game_), nullptr);
  host_set_mods_ready(1);
  EXPECT_EQ(host_launcher_mod_provider(&game_), snes_mod_runtime_launcher_provider_c());
  game_.launcher_provider = game_provider;
  EXPECT_EQ(host_launcher_mod_provider(&game_), &s_game_provider);
}

struct FakeSpcPlayer {
  void *first;
  void *second;
  void (*start)(void *self);
  int started;
};
FakeSpcPlayer s_player;
void start_player(void *self) {
  static_cast<FakeSpcPlayer *>(self)->started++;
}
void *make_player() {
  s_player = {nullptr, nullptr, start_player, 0};
  return &s_player;
}
void *make_nothing() {
  return nullptr;
}

// The factory's object is started through its third field, with itself.
TEST_F(HostLauncherTest, TheSpcPlayerFactoryStartsItsObject) {
  host_install_services();
  host_report_reset_for_test();
  game_.spc_player_factory = make_nothing;
  host_start_spc_player(&game_);
  game_.spc_player_factory = make_player;
  host_start_spc_player(&game_);
  struct ForgetPlayer {
    ~ForgetPlayer() { RtlStartSpcPlayer(nullptr); }
  } forget;
  EXPECT_EQ(s_player.started, 1);
  // The machine's reset starts the host's player again.
  RomBuilder rom(RomMap::LoRom, 0x8000);
  std::string error;
  ASSERT_TRUE(headless_machine_load(rom.build(), &error)) << error;
  RtlReset(1);
  EXPECT_EQ(s_player.started, 2);
  FILE *f = tmpfile();
  host_report_dump_json(f);
  rewind(f);
  std::string json;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) json.append(buf, n);
  fclose(f);
  size_t at = json.find("SPC player initialized");
  EXPECT_NE(at, std::string::npos);
  EXPECT_EQ(json.find("SPC player initialized", at + 1), std::string::npos);  // once
  host_report_reset_for_test();
}

}  // namespace
