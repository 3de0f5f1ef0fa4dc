// The keyboard binds file, the INI key writer, the settings rows of the
// configuration file and the SNES binding facade, read back by the game's own
// readers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "base/settings_file.h"
#include "base/text.h"
#include "host/keybinds.h"
#include "host/platform.h"
#include "host/ruk_config.h"
#include "launcher/keybinds.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_binds_internal.h"
#include "launcher/launcher_pad_info.h"
#include "launcher/launcher_settings_store.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/file_size_limit.h"

namespace {

const char kFreshKeybinds[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n"
    "[player1]\n"
    "a       = X\nb       = Z\nx       = S\ny       = A\nl       = C\nr       = V\n"
    "start   = Return\nselect  = Right Shift\nup      = Up\ndown    = Down\n"
    "left    = Left\nright   = Right\nl2      = Q\nr2      = E\nl3      = None\nr3      = None\n"
    "\n"
    "[player2]\n"
    "a       = X\nb       = Z\nx       = S\ny       = A\nl       = C\nr       = V\n"
    "start   = Return\nselect  = Right Shift\nup      = Up\ndown    = Down\n"
    "left    = Left\nright   = Right\nl2      = Q\nr2      = E\nl3      = None\nr3      = None\n"
    "\n";

class BindsTest : public ::testing::Test {
 protected:
  void SetUp() override { pravik_keybinds_reset_for_test(); }
  void TearDown() override { pravik_keybinds_reset_for_test(); }
  ScratchCwd dir_;
};

TEST_F(BindsTest, FreshKeybindsFileIsTheGoldenText) {
  ASSERT_EQ(pravik_keybinds_init(nullptr), 1);
  EXPECT_EQ(read_text("keybinds.ini"), kFreshKeybinds);
}

// A reset puts back every one of the sixteen keys a fresh file has, the
// deeper set's included.
TEST_F(BindsTest, ResetPlayersSaveTheFreshRowsAgain) {
  write_text("keybinds.ini", "[player1]\na = K\nl2 = None\nr3 = F\n[player2]\nstart = Tab\n");
  ASSERT_EQ(pravik_keybinds_init(nullptr), 1);
  ASSERT_EQ(pravik_keybinds_get_button(2, 6), 43);
  pravik_keybinds_reset_player(1);
  pravik_keybinds_reset_player(2);
  ASSERT_EQ(pravik_keybinds_save(), 1);
  EXPECT_EQ(read_text("keybinds.ini"), kFreshKeybinds);
}

TEST_F(BindsTest, KeybindsReaderAliasesAndSections) {
  write_text("keybinds.ini",
             "[player1]\nStart = rshift\na = None\nb=\n[Player2]\nx = Q\n[player2]\ny = ESC\n"
             "[player5]\na = K\n");
  ASSERT_EQ(pravik_keybinds_init(nullptr), 1);
  EXPECT_EQ(pravik_keybinds_get_button(1, 6), 229);  // alias, any case
  EXPECT_EQ(pravik_keybinds_get_button(1, 0), 0);
  EXPECT_EQ(pravik_keybinds_get_button(1, 1), 0);
  EXPECT_EQ(pravik_keybinds_get_button(2, 2), 22);  // [Player2] selects nothing
  EXPECT_EQ(pravik_keybinds_get_button(2, 3), 41);
  pravik_keybinds_reset_player(3);  // any number but 2 is player 1
  EXPECT_EQ(pravik_keybinds_get_button(1, 6), 40);
  u8 keys[512] = {};
  keys[4] = 1;  // A: button y of the defaults
  EXPECT_EQ(pravik_keybinds_read_player(keys, 1), 1u << 10);
  // A save keeps the game's own sections for seats 3 to 8.
  ASSERT_EQ(pravik_keybinds_save(), 1);
  EXPECT_NE(read_text("keybinds.ini").find("[player5]\na = K\n"), std::string::npos);
}

struct KvCase {
  const char *name, *before, *section, *key, *value, *after;
};

class KvWrite : public BindsTest, public ::testing::WithParamInterface<KvCase> {};

TEST_P(KvWrite, Golden) {
  const KvCase &c = GetParam();
  if (c.before) write_text("c.ini", c.before);
  ASSERT_TRUE(launcher_ini_kv_write("c.ini", c.section, c.key, c.value));
  EXPECT_EQ(read_text("c.ini"), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KvWrite,
    ::testing::Values(
        KvCase{"MissingFile", nullptr, "GamepadMap", "Controls", "A",
               "[GamepadMap]\nControls = A\n"},
        KvCase{"ReplaceKeepingOthers", "# top\n[Graphics]\nWindowScale=2 \r\n\n[KeyMap]\nReset = R",
               "graphics", "windowscale", "3",
               "# top\n[Graphics]\nwindowscale = 3\n\n[KeyMap]\nReset = R\n"},
        KvCase{"UncommentsTheKey", "[GamepadMap]\n#  Controls = old\nOther = 1\n", "GamepadMap",
               "Controls", "B", "[GamepadMap]\nControls = B\nOther = 1\n"},
        KvCase{"PrefixIsNotTheKey", "[GamepadMap]\nControlsP2 = X\n\n[Next]\n", "GamepadMap",
               "Controls", "Y", "[GamepadMap]\nControlsP2 = X\nControls = Y\n\n[Next]\n"},
        KvCase{"BlanksInBracketsMakeANewSection", "[ GamepadMap ]\nA = 1", "GamepadMap", "A", "2",
               "[ GamepadMap ]\nA = 1\n\n[GamepadMap]\nA = 2\n"},
        KvCase{"EmptyValue", "[S]\nK = v\n", "S", "K", nullptr, "[S]\nK = \n"},
        // Blanks are spaces and tabs: a "\v" or "\f" is part of the line,
        // header, key or comment it stands in.
        KvCase{"SpacesAndTabsAreBlanks", "\t[GamepadMap] \t\n \tControls\t= A \t\n#\t Other = 2\n",
               "GamepadMap", "Controls", "B", "\t[GamepadMap] \t\nControls = B\n#\t Other = 2\n"},
        KvCase{"AFormFeedBeforeTheHeaderMakesNone", "\f[GamepadMap]\nControls = A\n", "GamepadMap",
               "Controls", "B", "\f[GamepadMap]\nControls = A\n\n[GamepadMap]\nControls = B\n"},
        KvCase{"AVerticalTabOrFormFeedBesideTheKeyMakesAnother",
               "[GamepadMap]\n\vControls = A\nControls\f= A\n", "GamepadMap", "Controls", "B",
               "[GamepadMap]\n\vControls = A\nControls\f= A\nControls = B\n"},
        KvCase{"ACommentedKeyAfterAFormFeedStaysAComment", "[GamepadMap]\n#\fControls = A\n",
               "GamepadMap", "Controls", "B", "[GamepadMap]\n#\fControls = A\nControls = B\n"},
        KvCase{"AVerticalTabLineIsNotBlank", "[GamepadMap]\nOther = 1\n\v\n\n[Next]\n",
               "GamepadMap", "Controls", "B",
               "[GamepadMap]\nOther = 1\n\v\nControls = B\n\n[Next]\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BindsTest, LineBreaksAreRefused) {
  write_text("c.ini", "[S]\nK = v\n");
  EXPECT_FALSE(launcher_ini_kv_write("c.ini", "S", "K", "a\n[KeyMap]\nReset = F1"));
  EXPECT_FALSE(launcher_ini_kv_write("c.ini", "S\r", "K", "a"));
  EXPECT_EQ(read_text("c.ini"), "[S]\nK = v\n");
}

TEST_F(BindsTest, SettingsRowsLoad) {
  write_text("config.ini",
             "Volume = 5\n[graphics]\nvsync = adaptive ;comment\nShader = a;b.glslp\n"
             "WindowScale = 9\nFullscreen = 2x\noutputmethod = opengl\nDisplayAspect=SquarePixels\n"
             "[Sound]\nAudioFreq = 48000\nVolume = 101\nMsu1Dir = /m\n[Rewind]\nInterval = 30\n"
             "[Controller]\nSourceP2 = 2\nGuidP1 = 0300abcd\n[GamepadMap]\nDeadzone = 25\n");
  SnesDescriptor desc;
  desc.d.offers_vsync = desc.d.offers_shader = desc.d.offers_display_aspect = 1;
  VezodoLauncherCSettings s = {};
  s.WindowScale = 2;
  s.Fullscreen = 1;
  s.Volume = 70;
  s.RewindInterval = 4;
  launcher_settings_load(&s, &desc.d);
  EXPECT_EQ(s.VSync, 3);
  EXPECT_STREQ(s.Shader, "a;b.glslp");
  EXPECT_EQ(s.WindowScale, 2);
  EXPECT_EQ(s.Fullscreen, 1);
  EXPECT_EQ(s.OutputMethod, 2);
  EXPECT_EQ(s.DisplayAspect, 1);
  EXPECT_EQ(s.AudioFreq, 48000);
  EXPECT_EQ(s.Volume, 70);
  EXPECT_STREQ(s.Msu1Dir, "");     // not offered
  EXPECT_EQ(s.RewindInterval, 4);  // not offered
  EXPECT_EQ(s.Source[1], 2);
  EXPECT_STREQ(s.Guid[0], "0300abcd");
  EXPECT_EQ(s.Deadzone[0], 25);
  desc.d.platform_name = "Other";
  s.AudioFreq = 1;
  launcher_settings_load(&s, &desc.d);
  EXPECT_EQ(s.AudioFreq, 1);
}

// The launcher reads a section where the game reads it and where its own
// writer puts the key: "[ Graphics ]" is not [Graphics] to any of them. A line
// the 2,047-character reader cannot hold with its line feed is dropped whole,
// and none of its tail is read as a line.
TEST_F(BindsTest, SettingsSectionsReadAsTheGameReadsThem) {
  write_text("config.ini", "[ Graphics ]\nWindowScale = 4\n[Sound]\nAudioFreq = 22050" +
                               std::string(2100, ' ') + "# a long note\n");
  SnesDescriptor desc;
  VezodoLauncherCSettings s = {};
  s.WindowScale = 2;
  s.AudioFreq = 1;
  launcher_settings_load(&s, &desc.d);
  EXPECT_EQ(s.WindowScale, 2);
  EXPECT_EQ(s.AudioFreq, 1);
  ASSERT_TRUE(launcher_ini_kv_write("config.ini", "Graphics", "WindowScale", "5"));
  EXPECT_NE(read_text("config.ini").find("\n[Graphics]\nWindowScale = 5\n"), std::string::npos);

  struct Case {
    const char *name;
    std::string text;
    int scale;
  };
  const Case cases[] = {
      {"2,100 blanks, then the key", "[Graphics]\n" + std::string(2100, ' ') + "WindowScale = 4\n",
       2},
      {"2,046 characters and the line feed",
       "[Graphics]\n" + std::string(2046 - 15, ' ') + "WindowScale = 4\n", 4},
      {"2,047 characters and the line feed",
       "[Graphics]\n" + std::string(2047 - 15, ' ') + "WindowScale = 4\n", 2},
      {"2,047 characters at the end of the file",
       "[Graphics]\n" + std::string(2047 - 15, ' ') + "WindowScale = 4", 4},
      {"2,046 characters, a carriage return and the line feed",
       "[Graphics]\n" + std::string(2046 - 15, ' ') + "WindowScale = 4\r\n", 2},
      {"a long header keeps the section before it",
       "[Graphics]\n[" + std::string(2100, 'x') + "]\nWindowScale = 6\n", 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write_text("config.ini", c.text);
    s.WindowScale = 2;
    launcher_settings_load(&s, &desc.d);
    EXPECT_EQ(s.WindowScale, c.scale);
  }
}

// The settings rows are found by whole names, as their writer finds them:
// "[Graphics\0x]" and "WindowScale\0x" are no row's, so a change written to
// the real key is the one read back.
TEST_F(BindsTest, SettingsNamesAreComparedWhole) {
  using namespace std::string_literals;
  write_text("config.ini",
             "[Graphics]\nWindowScale = 4\n[Graphics\0x]\nWindowScale = 5\n[Graphics]\n"
             "WindowScale\0x = 6\n"s);
  SnesDescriptor desc;
  VezodoLauncherCSettings s = {};
  launcher_settings_load(&s, &desc.d);
  EXPECT_EQ(s.WindowScale, 4);
  ASSERT_TRUE(launcher_ini_kv_write("config.ini", "Graphics", "WindowScale", "3"));
  launcher_settings_load(&s, &desc.d);
  EXPECT_EQ(s.WindowScale, 3);
}

// The settings rows take spaces and tabs for blanks, as the game's reader
// and the writer do: a "\v" or "\f" beside a key or before a header makes
// no Volume line of [Sound], so a change the writer puts on the real line
// is the one read back, by the launcher and by the game.
TEST_F(BindsTest, SettingsTakeOnlySpacesAndTabsForBlanks) {
  struct ConfigGuard {
    ConfigGuard() { ConfigResetForTest(); }
    ~ConfigGuard() { ConfigResetForTest(); }
  } guard;
  const std::string head = "[Sound]\nVolume = 60\n[Graphics]\nWindowScale = 2\n";
  const std::string kTails[] = {
      "[Sound]\n\vVolume = 60\n",
      "[Sound]\nVolume\f = 60\n",
      "\f[Sound]\nVolume = 60\n",
      "\v[Sound]\nVolume = 60\n",
  };
  SnesDescriptor desc;
  for (const std::string &tail : kTails) {
    SCOPED_TRACE(terminal_escaped(tail));
    write_text("config.ini", head + tail);
    VezodoLauncherCSettings start = {};
    start.Volume = 50;  // the host's value
    launcher_settings_load(&start, &desc.d);
    EXPECT_EQ(start.Volume, 60);
    VezodoLauncherCSettings live = start;
    live.Volume = 65;
    launcher_settings_save(&live, &start, &desc.d);
    EXPECT_EQ(read_text("config.ini"),
              "[Sound]\nVolume = 65\n[Graphics]\nWindowScale = 2\n" + tail);
    VezodoLauncherCSettings again = {};
    launcher_settings_load(&again, &desc.d);
    EXPECT_EQ(again.Volume, 65);
    ConfigResetForTest();
    capture_stderr([] { ParseConfigFile("config.ini"); });
    EXPECT_EQ(g_config.Volume, 65);
  }
  // A value keeps a "\v" at its end too: "true\v" is no boolean to either.
  write_text("config.ini", "[Graphics]\nLinearFiltering = true\v # on\n");
  VezodoLauncherCSettings s = {};
  launcher_settings_load(&s, &desc.d);
  EXPECT_EQ(s.LinearFiltering, 0);
  ConfigResetForTest();
  capture_stderr([] { ParseConfigFile("config.ini"); });
  EXPECT_EQ(g_config.LinearFiltering, 0);
}

// A '[' line without ']' opens no section to the game's reader and to the
// launcher's alike: neither takes the keys under it, and the launcher's
// change goes into a whole header the game reads.
TEST_F(BindsTest, AnUnclosedHeaderIsNoSectionToTheGameOrTheLauncher) {
  struct ConfigGuard {
    ConfigGuard() { ConfigResetForTest(); }
    ~ConfigGuard() { ConfigResetForTest(); }
  } guard;
  write_text("config.ini", "[Graphics\nWindowScale = 5\n[GamepadMap\nControls = A, B\n");
  std::string err = capture_stderr([] { ParseConfigFile("config.ini"); });
  EXPECT_NE(err.find("config.ini:1: Invalid .ini section [Graphics\n"), std::string::npos) << err;
  EXPECT_EQ(g_config.WindowScale, 0);  // the default
  SnesDescriptor desc;
  VezodoLauncherCSettings s = {};
  s.WindowScale = 2;  // the host's value
  launcher_settings_load(&s, &desc.d);
  EXPECT_EQ(s.WindowScale, 2);
  char slots[12][48];
  snes_gamepad_read_config_order(0, slots);
  EXPECT_STREQ(slots[0], "DpadUp");  // the default, as the game has it

  ASSERT_TRUE(launcher_ini_kv_write("config.ini", "Graphics", "WindowScale", "4"));
  EXPECT_EQ(read_text("config.ini"),
            "[Graphics\nWindowScale = 5\n[GamepadMap\nControls = A, B\n\n[Graphics]\n"
            "WindowScale = 4\n");
  ConfigResetForTest();
  capture_stderr([] { ParseConfigFile("config.ini"); });
  EXPECT_EQ(g_config.WindowScale, 4);
  launcher_settings_load(&s, &desc.d);
  EXPECT_EQ(s.WindowScale, 4);
}

TEST_F(BindsTest, SettingsSaveWritesWhatChanged) {
  write_text("config.ini", "[Graphics]\nVSync = 1\n[Sound]\nAudioFreq = 44100\n");
  SnesDescriptor desc;
  desc.d.offers_vsync = 1;
  VezodoLauncherCSettings start = {}, live = {};
  start.VSync = 1;
  start.AudioFreq = 44100;
  live = start;
  live.VSync = 2;
  live.Source[0] = 2;
  snprintf(live.Guid[1], sizeof live.Guid[1], "bad\nline");
  launcher_settings_save(&live, &start, &desc.d);
  EXPECT_EQ(read_text("config.ini"),
            "[Graphics]\nVSync = 0\n[Sound]\nAudioFreq = 44100\n\n[Controller]\nSourceP1 = 2\n\n"
            "[GamepadMap]\nEnableGamepad1 = true\n");
}

// Where config.ini sets a key twice, the launcher's change goes to the line
// its readers take: the last for the settings rows (the launcher's and the
// game's readers both let a later line win) and the hotkeys; the first for
// the pad order, whose reader stops there.
TEST_F(BindsTest, TheChangeGoesToTheLineItsReaderTakes) {
  write_text("config.ini",
             "[Sound]\nVolume = 50\n[Graphics]\nWindowScale = 2\n[Sound]\nVolume = 60\n"
             "[KeyMap]\nReset = Ctrl+R\nReset = Ctrl+T\n[GamepadMap]\nControls = A\n"
             "Controls = B\n");
  SnesDescriptor desc;
  VezodoLauncherCSettings start = {};
  launcher_settings_load(&start, &desc.d);
  ASSERT_EQ(start.Volume, 60);
  VezodoLauncherCSettings live = start;
  live.Volume = 65;
  launcher_settings_save(&live, &start, &desc.d);
  VezodoLauncherCSettings again = {};
  launcher_settings_load(&again, &desc.d);
  EXPECT_EQ(again.Volume, 65);
  ConfigResetForTest();
  capture_stderr([] { ParseConfigFile("config.ini"); });
  EXPECT_EQ(g_config.Volume, 65);
  ConfigResetForTest();

  ModelBox m;
  launcher_model_init(m, nullptr, &desc.d, nullptr);
  launcher_binds_load(m, nullptr, nullptr);
  EXPECT_STREQ(m->hotkey_labels[1], "Ctrl+T");
  EXPECT_STREQ(m->pad_labels[0][0], "A");
  launcher_binds_set_hotkey(m, 1, 'y', 0x0040);
  launcher_binds_set_pad_button(m, 1, 0, 1, 11, 0);  // Up on the d-pad's up
  launcher_binds_load(m, nullptr, nullptr);
  EXPECT_STREQ(m->hotkey_labels[1], "Ctrl+Y");
  EXPECT_STREQ(m->pad_labels[0][0], "D-Pad Up");
  const std::string text = read_text("config.ini");
  EXPECT_NE(text.find("Reset = Ctrl+R\nReset = Ctrl+Y\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nControls = B\n"), std::string::npos) << text;
}

// The file's lines name its path with the control bytes escaped.
TEST_F(BindsTest, KeybindsLinesEscapeTheirPath) {
  std::filesystem::create_directories("dir\x1b[2J\t");
  std::string out = capture_stdout([] { pravik_keybinds_init("dir\x1b[2J\t/game"); });
  EXPECT_EQ(out, "[Keybinds] Wrote dir\\u001b[2J\\t/keybinds.ini\n");
  EXPECT_TRUE(file_exists("dir\x1b[2J\t/keybinds.ini"));
  out = capture_stdout([] { pravik_keybinds_init("dir\x1b[2J\t/game"); });
  EXPECT_EQ(out, "[Keybinds] Loaded dir\\u001b[2J\\t/keybinds.ini\n");
}

TEST_F(BindsTest, KeysReachTheGamesReaderWhereItReadsThem) {
  // The game reads keybinds.ini in the working folder, wherever the
  // configuration file is; the launcher keeps the keys there whatever
  // keybinds path the host names.
  std::filesystem::create_directories("bin");
  std::filesystem::create_directories("elsewhere");
  SnesDescriptor desc;
  desc.d.config_path = "elsewhere/my.ini";
  desc.d.keybinds_path = "bin/keybinds.ini";
  ModelBox m;
  launcher_model_init(m, nullptr, &desc.d, nullptr);
  const std::string out =
      capture_stdout([&] { launcher_binds_load(m, desc.d.config_path, desc.d.keybinds_path); });
  EXPECT_EQ(out, "[Keybinds] Wrote keybinds.ini\n");
  EXPECT_TRUE(file_exists("keybinds.ini"));
  EXPECT_FALSE(file_exists("bin/keybinds.ini"));
  launcher_binds_set_button(m, 1, 4, 20);  // SNES A on Q
  EXPECT_STREQ(m->key_labels[0][4], "Q");
  launcher_binds_set_button(m, 2, 0, 0);  // player 2 Up unbound
  // A mouse button cannot live in the file: refused and said so.
  launcher_binds_set_button(m, 1, 5, 513);
  EXPECT_STREQ(m->key_labels[0][5], "Z");
  EXPECT_NE(std::string(m->status_text).find("Mouse"), std::string::npos);
  keybinds_init_at((std::filesystem::current_path() / "keybinds.ini").c_str());
  EXPECT_EQ(keybinds_get_button(1, 0), 20u);  // host button 0 is a
  EXPECT_EQ(keybinds_get_button(1, 1), 29u);
  EXPECT_EQ(keybinds_get_button(2, 8), 0u);  // host button 8 is up
}

TEST_F(BindsTest, PadTokensAndHotkeysReachTheGamesConfiguration) {
  SnesDescriptor desc;
  ModelBox m;
  launcher_model_init(m, nullptr, &desc.d, nullptr);
  launcher_binds_load(m, nullptr, nullptr);
  launcher_binds_set_pad_button(m, 1, 8, 2, 4, 1);   // L on the left trigger
  launcher_binds_set_pad_button(m, 1, 9, 1, 9, 0);   // R on the left shoulder
  launcher_binds_set_pad_button(m, 1, 0, 2, 1, -1);  // a stick: refused
  launcher_binds_set_pad_button(m, 1, 11, 0, 0, 0);  // Select unbound
  EXPECT_STREQ(m->pad_labels[0][8], "L2");
  EXPECT_STREQ(m->pad_labels[0][9], "L1");
  EXPECT_STREQ(m->pad_labels[0][11], "(unbound)");
  EXPECT_EQ(read_text("config.ini"),
            "[GamepadMap]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, , Start, B, A, Y, X, "
            "L2, Lb\n");
  launcher_binds_set_hotkey(m, 1, 'r', 0x0040 | 0x0001);
  EXPECT_STREQ(m->hotkey_labels[1], "Ctrl+Shift+R");
  launcher_binds_set_hotkey(m, 2, 0, 0);
  EXPECT_STREQ(m->hotkey_labels[2], "(unbound)");
  ConfigResetForTest();
  std::string log = capture_stderr([] { ParseConfigFile("config.ini"); });
  EXPECT_EQ(log.find("Unknown gamepad button"), std::string::npos) << log;
  EXPECT_EQ(log.find("Can't parse"), std::string::npos) << log;
  EXPECT_EQ(FindCmdForSdlKey('r', 0x0040 | 0x0001), 66);  // Reset
  // A second load reads the hotkeys back.
  launcher_binds_load(m, nullptr, nullptr);
  EXPECT_STREQ(m->hotkey_labels[1], "Ctrl+Shift+R");
  EXPECT_STREQ(m->hotkey_labels[2], "(unbound)");
  ConfigResetForTest();
}

// The launcher reads the game's key map as the game reads it: config.ini
// and config.local.ini, only whole "[KeyMap]" headers (any case), values cut
// at '#', "Null" reserving a key, named rows replacing their defaults and the
// defaults the host's switches choose. Every key, with and without Shift,
// Ctrl or Alt, runs a hotkey for the launcher exactly when it does for the
// game.
TEST_F(BindsTest, TheLauncherReadsTheGamesKeyMapAsTheGameDoes) {
  write_text("config.ini",
             "[keymap]\nScreenshot = K # the picture key\nLoad = F1,,F3\nNull = F4\n"
             "[Graphics]\nPause = Z\n[KeyMap] old\nReset = Y\n[KeyMap]\nSave = F2\n");
  write_text("config.local.ini", "[KeyMap]\nToggleRunAhead = U\n");
  const char *const kKeys[] = {"k",   "u", "F1", "F2", "F3", "F4", "F5", "F7", "F8", "F11",
                               "F12", "z", "y",  "r",  "l",  "p",  "w",  "j",  "x",  "Return"};
  const u32 kMods[] = {0, 0x0001, 0x0040, 0x0100};
  for (const bool state_menu : {false, true}) {
    SCOPED_TRACE(state_menu ? "save-state browser on F7" : "plain defaults");
    SnesDescriptor desc;
    desc.d.offers_in_game_launcher = 1;
    desc.d.state_menu_defaults = state_menu;
    ModelBox m;
    launcher_model_init(m, nullptr, &desc.d, nullptr);
    launcher_binds_load(m, "config.ini", nullptr);
    ConfigResetForTest();
    ConfigUseInGameLauncherDefaults();
    if (state_menu) ConfigUseStateMenuDefaults();
    capture_stderr([] { ParseConfigFile("config.ini"); });
    int hotkeys = 0;
    for (const char *name : kKeys)
      for (const u32 mods : kMods) {
        const i32 key = platform_key_from_name(name);
        ASSERT_NE(key, 0) << name;
        const bool game = CmdIsHotkey(FindCmdForSdlKey(key, mods));
        char said[64] = "";
        EXPECT_EQ(launcher_binds_game_hotkey(m, key, int(mods), -1, said, sizeof said), game)
            << name << " with modifiers " << mods;
        hotkeys += game;
      }
    EXPECT_GE(hotkeys, 12);
  }
  ConfigResetForTest();
}

// Files c1.ini, c2.ini ... in dir, each including the next and binding its
// own Load slot.
void write_include_chain(const std::string &dir, int files) {
  for (int i = 1; i < files; i++)
    write_text(dir + "/c" + std::to_string(i) + ".ini",
               "[KeyMap]\nLoad = " + std::string(size_t(i), ',') + "F" +
                   std::to_string(i % 12 + 1) + "\n!include c" + std::to_string(i + 1) + ".ini\n");
}

// A config.ini in dir including `files` files, each giving Screenshot one
// more key.
void write_include_fan_out(const std::string &dir, int files) {
  std::string main = "[Sound]\n";
  for (int i = 0; i < files; i++) {
    const std::string name = "f" + std::to_string(i) + ".ini";
    main += "!include " + name + "\n";
    const char *mods[] = {"", "Shift+", "Ctrl+"};
    write_text(dir + "/" + name, "[KeyMap]\nScreenshot = " + std::string(mods[i / 26 % 3]) +
                                     char('a' + i % 26) + "\n");
  }
  write_text(dir + "/config.ini", main);
}

// The files config.ini and config.local.ini include are part of the game's
// key map: names beside the including file (quoted or not, from any
// section, the including file going on in its own section), include loops
// cut, chains followed eleven files deep and at most 64 files read in all.
// For each layout every key, with and without Shift, Ctrl or Alt, runs a
// hotkey for the launcher exactly when it does for the game.
TEST_F(BindsTest, TheLauncherFollowsTheGamesIncludes) {
  const struct {
    const char *layout;
    const char *config;  // the path the launcher and the game are given
    void (*make)();
  } kLayouts[] = {
      {"beside the including file", "cfg/config.ini",
       [] {
         std::filesystem::create_directories("cfg/more/keys");
         write_text("cfg/config.ini",
                    "[KeyMap]\nPause = Q\n!include \"more/hot keys.ini\"\nReset = Y\n"
                    "[Features]\n!include more/keys/late.ini\n");
         write_text("cfg/more/hot keys.ini",
                    "Screenshot = Z\n[KeyMap]\nScreenshot = K\n!include keys/run.ini # note\n");
         write_text("cfg/more/keys/run.ini", "[KeyMap]\nToggleRunAhead = U\n");
         write_text("cfg/more/keys/late.ini", "[keymap]\nRewind = W\n[KeyMap] x\nTurbo = J\n");
         write_text("config.local.ini", "[KeyMap]\n!include local.ini\n");
         write_text("local.ini", "[KeyMap]\nDisplayPerf = G\n");
       }},
      {"loops", "config.ini",
       [] {
         write_text("config.ini", "[KeyMap]\n!include config.ini\n!include a.ini\nReset = Y\n");
         write_text("a.ini", "[KeyMap]\nPause = Q\n!include b.ini\n");
         write_text("b.ini", "[KeyMap]\nScreenshot = K\n!include a.ini\n!include config.ini\n");
         write_text("config.local.ini", "!include config.local.ini\n!include a.ini\n");
       }},
      {"a chain deeper than eleven", "config.ini",
       [] {
         std::filesystem::create_directory("deep");
         write_include_chain("deep", 14);
         write_text("config.ini", "!include deep/c1.ini\n");
       }},
      {"more than 64 files", "many/config.ini",
       [] {
         std::filesystem::create_directory("many");
         write_include_fan_out("many", 70);
         write_text("config.local.ini", "[KeyMap]\nToggleRunAhead = U\n!include many/f69.ini\n");
       }},
  };
  std::vector<std::string> keys;
  for (char c = 'a'; c <= 'z'; c++) keys.push_back(std::string(1, c));
  for (int f = 1; f <= 12; f++) keys.push_back("F" + std::to_string(f));
  const u32 kMods[] = {0, 0x0001, 0x0040, 0x0100};
  for (const auto &l : kLayouts) {
    SCOPED_TRACE(l.layout);
    ScratchCwd dir;
    l.make();
    SnesDescriptor desc;
    ModelBox m;
    launcher_model_init(m, nullptr, &desc.d, nullptr);
    launcher_binds_load(m, l.config, nullptr);
    ConfigResetForTest();
    capture_stderr([&] { ParseConfigFile(l.config); });
    int differ = 0, hotkeys = 0;
    for (const std::string &name : keys)
      for (const u32 mods : kMods) {
        const i32 key = platform_key_from_name(name.c_str());
        const bool game = CmdIsHotkey(FindCmdForSdlKey(key, mods));
        const bool launcher = launcher_binds_game_hotkey(m, key, int(mods), -1, nullptr, 0);
        differ += game != launcher;
        if (game != launcher) ADD_FAILURE() << name << " with modifiers " << mods;
        hotkeys += game;
      }
    EXPECT_EQ(differ, 0);
    EXPECT_GE(hotkeys, 20);
  }
  ConfigResetForTest();
}

// The launcher writes the files the game reads by the game's rules: a
// symbolic link keeps pointing at its file, which gets the change; a file
// its owner made read-only is left as it is, without a word.
TEST_F(BindsTest, LinkedAndReadOnlyFilesKeepTheirOwnersChoice) {
  std::filesystem::create_directory("dotfiles");
  ASSERT_EQ(pravik_keybinds_init(nullptr), 1);
  std::filesystem::rename("keybinds.ini", "dotfiles/keybinds.ini");
  std::filesystem::create_symlink("dotfiles/keybinds.ini", "keybinds.ini");
  pravik_keybinds_reset_for_test();
  SnesDescriptor desc;
  ModelBox m;
  launcher_model_init(m, nullptr, &desc.d, nullptr);
  launcher_binds_load(m, nullptr, nullptr);
  launcher_binds_set_button(m, 1, 4, 13);  // A on J
  EXPECT_TRUE(std::filesystem::is_symlink("keybinds.ini"));
  EXPECT_NE(read_text("dotfiles/keybinds.ini").find("a       = J\n"), std::string::npos);

  const std::string mine = "[KeyMap]\nReset = Ctrl+R\n";
  write_text("config.ini", mine);
  std::filesystem::permissions(
      "config.ini", std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  const std::string log = capture_stderr([&] { launcher_binds_set_hotkey(m, 1, 'r', 0x0040); });
  EXPECT_EQ(read_text("config.ini"), mine);
  EXPECT_EQ(log, "");
}

// The game and the launcher read and write keybinds.ini through one module:
// what either wrote, the other reads the same. The launcher's save keeps the
// sections of players 3 to 8, which the game reads, and no other section.
TEST_F(BindsTest, TheGameAndTheLauncherShareTheKeybindsFile) {
  write_text("keybinds.ini", "[player1]\nA = K\nl2 = W\n[player5]\nstart = P\n[camera]\nup = I\n");
  ASSERT_EQ(pravik_keybinds_init(nullptr), 1);
  EXPECT_EQ(pravik_keybinds_get_button(1, 0), 14);   // K
  EXPECT_EQ(pravik_keybinds_get_button(1, 12), 26);  // W
  pravik_keybinds_set_button(2, 1, 16);              // player 2 b on M
  ASSERT_EQ(pravik_keybinds_save(), 1);
  const std::string launcher_wrote = read_text("keybinds.ini");
  EXPECT_NE(launcher_wrote.find("[player5]\nstart = P\n"), std::string::npos) << launcher_wrote;
  EXPECT_EQ(launcher_wrote.find("[camera]"), std::string::npos) << launcher_wrote;

  keybinds_init_at("keybinds.ini");
  for (int b = 0; b < 12; b++) {
    SCOPED_TRACE(b);
    EXPECT_EQ(int(keybinds_get_button(1, b)), pravik_keybinds_get_button(1, b));
    EXPECT_EQ(int(keybinds_get_button(2, b)), pravik_keybinds_get_button(2, b));
  }
  EXPECT_EQ(keybinds_get_button(5, 6), 19u);  // P
  keybinds_set_button(1, 2, 7);               // player 1 x on D
  keybinds_save();
  const std::string game_wrote = read_text("keybinds.ini");
  EXPECT_NE(game_wrote.find("[player5]\na       = None\n"), std::string::npos) << game_wrote;

  pravik_keybinds_reset_for_test();
  ASSERT_EQ(pravik_keybinds_init(nullptr), 1);
  EXPECT_EQ(pravik_keybinds_get_button(1, 2), 7);  // D, as the game saved it
  EXPECT_EQ(pravik_keybinds_get_button(2, 1), 16);
}

// Files the launcher refused to read (too large for settings) keep every
// byte through every writer: the settings rows, a hotkey, a pad button, a
// key and a player reset; each change the player makes says on the status
// line that it was not saved, with the file and the reason.
TEST_F(BindsTest, RefusedFilesAreNeverWrittenAndTheStatusLineSaysSo) {
  settings_file_forget_refusals_for_test();
  const std::string padding = std::string(kSettingsFileMaxBytes, '#') + "\n";
  const std::string config =
      "[Graphics]\nOutputMethod = OpenGL\n[General]\nRunAhead = 3\n" + padding;
  const std::string keys = "[player1]\na = K\n" + padding;
  write_text("config.ini", config);
  write_text("keybinds.ini", keys);
  SnesDescriptor desc;
  desc.d.offers_run_ahead = 1;
  VezodoLauncherCSettings start = {}, live = {};
  launcher_settings_load(&start, &desc.d);
  EXPECT_EQ(start.OutputMethod, 0);  // the file was not read
  live = start;
  live.OutputMethod = 2;
  live.RunAhead = 1;
  capture_stderr([&] { launcher_settings_save(&live, &start, &desc.d); });
  EXPECT_TRUE(read_text("config.ini") == config);

  ModelBox m;
  launcher_model_init(m, nullptr, &desc.d, nullptr);
  // Loading says nothing of the refused file; each change below says it.
  std::string log = capture_stderr([&] { launcher_binds_load(m, nullptr, nullptr); });
  EXPECT_EQ(log, "");
  const std::string config_refusal =
      "Not saved to config.ini: it could not be read (1048633 bytes is too large for a settings "
      "file), so it is left unchanged";
  const std::string keys_refusal =
      "Not saved to keybinds.ini: it could not be read (1048593 bytes is too large for a "
      "settings file), so it is left unchanged";
  const struct {
    const char *change;
    void (*make)(LauncherModel *);
    const std::string &status;
  } kChanges[] = {
      {"hotkey", [](LauncherModel *m) { launcher_binds_set_hotkey(m, 1, 'r', 0x0040); },
       config_refusal},
      {"pad button", [](LauncherModel *m) { launcher_binds_set_pad_button(m, 1, 8, 1, 9, 0); },
       config_refusal},
      {"key", [](LauncherModel *m) { launcher_binds_set_button(m, 1, 4, 13); }, keys_refusal},
      {"reset", [](LauncherModel *m) { launcher_binds_reset_player(m, 1); }, config_refusal},
  };
  for (const auto &c : kChanges) {
    SCOPED_TRACE(c.change);
    m->status_text[0] = 0;
    capture_stderr([&] { c.make(m); });
    EXPECT_EQ(std::string(m->status_text), c.status);
    EXPECT_TRUE(read_text("config.ini") == config);
    EXPECT_TRUE(read_text("keybinds.ini") == keys);
  }
  settings_file_forget_refusals_for_test();
}

// The GBA profile keeps no pads in the configuration file: a reset says
// nothing of a config.ini it could not read, as a key does not.
TEST_F(BindsTest, AGbaResetLeavesTheConfigurationFileAlone) {
  settings_file_forget_refusals_for_test();
  const std::string config = "[KeyMap]\n" + std::string(kSettingsFileMaxBytes, '#') + "\n";
  write_text("config.ini", config);
  SnesDescriptor desc;
  ModelBox m;
  launcher_model_init(m, nullptr, &desc.d, nullptr);
  m->system_profile = &kSystemProfileGba;
  capture_stdout([&] { launcher_binds_load(m, nullptr, nullptr); });
  launcher_binds_set_button(m, 1, 4, 20);  // GBA A on Q
  EXPECT_STREQ(m->status_text, "");
  launcher_binds_reset_player(m, 1);
  EXPECT_STREQ(m->status_text, "");
  EXPECT_STREQ(m->key_labels[0][4], "X");
  EXPECT_TRUE(read_text("config.ini") == config);
  settings_file_forget_refusals_for_test();
}

// The three readers of the configuration file (the pad order, the hotkeys
// and the pad profiles) take spaces and tabs for blanks, and no other white
// space: a "\v" or "\f" at a line's start or beside "=" makes another key,
// one at a value's end stays in the value, one before a header makes none.
TEST_F(BindsTest, TheReadersTakeOnlySpacesAndTabsForBlanks) {
  const struct {
    const char *file, *up, *reset, *name;
  } kCases[] = {
      {"\t[GamepadMap] \t\r\n \tControls\t=\t DpadDown \t\r, B\r\n[KeyMap]\n"
       "Reset = Ctrl+T \t# note\n[Controller.03abc]\n\tName\t= \tPad \t\n",
       "D-Pad Down", "Ctrl+T", "Pad"},
      {"\v[GamepadMap]\nControls = DpadDown\n\f[KeyMap]\nReset = Ctrl+T\n\f[Controller.03abc]\n"
       "Name = Pad\n",
       "D-Pad Up", "Ctrl+R", ""},
      {"[GamepadMap]\n\vControls = DpadDown\n[KeyMap]\n\fReset = Ctrl+T\n[Controller.03abc]\n"
       "\vName = Pad\n",
       "D-Pad Up", "Ctrl+R", ""},
      {"[GamepadMap]\nControls\f= DpadDown\n[KeyMap]\nReset\v = Ctrl+T\n[Controller.03abc]\n"
       "Name\f = Pad\n",
       "D-Pad Up", "Ctrl+R", ""},
      {"[GamepadMap]\nControls =\fDpadDown\n[KeyMap]\nReset =\vCtrl+T\n[Controller.03abc]\n"
       "Name =\vPad\n",
       "\fDpadDown", "\vCtrl+T", "\vPad"},
      {"[GamepadMap]\nControls = DpadDown\v, B\n[KeyMap]\nReset = None\f # cleared\n"
       "[Controller.03abc]\nName = Pad\f\n",
       "DpadDown\v", "None\f", "Pad\f"},
      // A header's name runs to its first ']'.
      {"[GamepadMap]\v\nControls = DpadDown\n[KeyMap]\f\nReset = Ctrl+T\n[Controller.03abc]\v\n"
       "Name = Pad\n",
       "D-Pad Down", "Ctrl+T", "Pad"},
  };
  SnesDescriptor desc;
  ModelBox m;
  launcher_model_init(m, nullptr, &desc.d, nullptr);
  for (const auto &c : kCases) {
    SCOPED_TRACE(terminal_escaped(c.file));
    write_text("config.ini", c.file);
    launcher_binds_load(m, nullptr, nullptr);
    EXPECT_STREQ(m->pad_labels[0][0], c.up);
    EXPECT_STREQ(m->hotkey_labels[1], c.reset);
    char name[64] = "";
    EXPECT_EQ(snes_profile_get("03abc", "Name", name, sizeof name), c.name[0] ? 1 : 0);
    EXPECT_STREQ(name, c.name);
  }
}

// Keys are compared whole, a NUL byte and what follows it included, as the
// key writer compares them: "Controls\0x" is not the pad order, so a change
// written to the real key is the one read back.
TEST_F(BindsTest, TheReadersCompareWholeKeys) {
  using namespace std::string_literals;
  write_text("config.ini",
             "[GamepadMap]\nControls\0x = DpadDown\n[KeyMap]\nReset\0x = Ctrl+T\n"
             "[Controller.03abc]\nName\0x = Pad\n"s);
  SnesDescriptor desc;
  ModelBox m;
  launcher_model_init(m, nullptr, &desc.d, nullptr);
  launcher_binds_load(m, nullptr, nullptr);
  EXPECT_STREQ(m->pad_labels[0][0], "D-Pad Up");
  EXPECT_STREQ(m->hotkey_labels[1], "Ctrl+R");
  char name[64];
  EXPECT_EQ(snes_profile_get("03abc", "Name", name, sizeof name), 0);
  launcher_binds_set_pad_button(m, 1, 0, 1, 13, 0);  // Up on the d-pad's left
  launcher_binds_set_hotkey(m, 1, 'y', 0x0040);
  launcher_binds_load(m, nullptr, nullptr);
  EXPECT_STREQ(m->pad_labels[0][0], "D-Pad Left");
  EXPECT_STREQ(m->hotkey_labels[1], "Ctrl+Y");
}

// A profile's deadzone is read as a decimal and clamped to 0..100, however
// far past the int range its number lies; a missing or empty one is 10.
TEST_F(BindsTest, AProfilesDeadzoneIsClampedAsRead) {
  const struct {
    const char *lines;
    int deadzone;
  } kCases[] = {
      {"Deadzone = 42\n", 42},
      {"Deadzone = 250\n", 100},
      {"Deadzone = -5\n", 0},
      {"Deadzone = 4294967296\n", 100},
      {"Deadzone = 4294967297\n", 100},
      {"Deadzone = -4294967296\n", 0},
      {"Deadzone = 99999999999999999999999\n", 100},
      {"Deadzone = -99999999999999999999999\n", 0},
      {"Deadzone = 30 spare\n", 30},
      {"Deadzone = spare\n", 0},
      {"Deadzone = \n", 10},
      {"Name = Pad\n", 10},
  };
  SnesDescriptor desc;
  ModelBox m;
  launcher_model_init(m, nullptr, &desc.d, nullptr);
  launcher_binds_load(m, nullptr, nullptr);
  launcher_model_set_source(m, 0, 2, 3, "Pad", "03abc");
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.lines);
    write_text("config.ini", std::string("[Controller.03abc]\n") + c.lines);
    m->settings.Deadzone[0] = 55;
    launcher_binds_apply_snes_pad_profile(m, 1);
    EXPECT_EQ(m->settings.Deadzone[0], c.deadzone);
  }
}

TEST_F(BindsTest, PadProfiles) {
  SnesDescriptor desc;
  ModelBox m;
  launcher_model_init(m, nullptr, &desc.d, nullptr);
  launcher_binds_load(m, nullptr, nullptr);
  launcher_model_set_source(m, 0, 2, 3, "Pad Name", "03000000aaaa");
  m->settings.Deadzone[0] = 30;
  launcher_binds_save_snes_gamepad(m, 1);
  std::string text = read_text("config.ini");
  EXPECT_NE(text.find("[Controller.03000000aaaa]\nControls = DpadUp"), std::string::npos) << text;
  EXPECT_NE(text.find("Deadzone = 30\nName = Pad Name\n"), std::string::npos) << text;
  EXPECT_EQ(launcher_binds_snes_profile_exists(m, 1), 1);
  launcher_binds_delete_snes_gamepad(m, 1);
  EXPECT_EQ(launcher_binds_snes_profile_exists(m, 1), 0);
  m->settings.Deadzone[0] = 70;
  launcher_binds_apply_snes_pad_profile(m, 1);
  EXPECT_EQ(m->settings.Deadzone[0], 10);
}

// A pad profile's name keeps every byte it has, control bytes included, in
// the file and read back; only a name that would break its line (a line
// feed, or a carriage return at its end) is refused: renaming to it changes
// nothing, and saving a device's such name leaves the name out.
TEST_F(BindsTest, PadProfileNamesKeepTheirControlBytes) {
  SnesDescriptor desc;
  ModelBox m;
  launcher_model_init(m, nullptr, &desc.d, nullptr);
  launcher_binds_load(m, nullptr, nullptr);
  const char *guid = "03000000aaaa";
  launcher_model_set_source(m, 0, 2, 3, "Pad\tOne\x1b", guid);
  launcher_binds_save_snes_gamepad(m, 1);
  EXPECT_NE(read_text("config.ini").find("\nName = Pad\tOne\x1b\n"), std::string::npos)
      << read_text("config.ini");
  char name[64];
  ASSERT_EQ(snes_profile_get(guid, "Name", name, sizeof name), 1);
  EXPECT_STREQ(name, "Pad\tOne\x1b");

  struct Rename {
    const char *name, *kept;  // kept: the name afterwards, in the model and the file
  } renames[] = {
      {"My\x01Pad\x7f", "My\x01Pad\x7f"},
      {"Cr\rInside", "Cr\rInside"},
      {"Two\nLines", "Cr\rInside"},
      {"Cr at the end\r", "Cr\rInside"},
  };
  for (const Rename &r : renames) {
    SCOPED_TRACE(r.name);
    launcher_binds_rename_snes_gamepad(m, 1, r.name);
    EXPECT_STREQ(m->pad_name[0], r.kept);
    ASSERT_EQ(snes_profile_get(guid, "Name", name, sizeof name), 1);
    EXPECT_STREQ(name, r.kept);
    strcpy(m->pad_name[0], "");
    launcher_binds_apply_snes_pad_profile(m, 1);
    EXPECT_STREQ(m->pad_name[0], r.kept);
  }
  const std::string text = read_text("config.ini");
  EXPECT_EQ(text.find("Two"), std::string::npos) << text;
  EXPECT_EQ(text.find("at the end"), std::string::npos) << text;

  // A device's name with a line break: the rest of the profile is saved.
  launcher_binds_delete_snes_gamepad(m, 1);
  launcher_model_set_source(m, 0, 2, 3, "Pad\nName", guid);
  m->settings.Deadzone[0] = 40;
  launcher_binds_save_snes_gamepad(m, 1);
  const std::string saved = read_text("config.ini");
  EXPECT_NE(saved.find("Deadzone = 40\nName = \nNameCustom = 0\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("Pad"), std::string::npos) << saved;
}

TEST_F(BindsTest, HydrateGivesPadsToGamepadPlayers) {
  SnesDescriptor desc;
  ModelBox m;
  launcher_model_init(m, nullptr, &desc.d, nullptr);
  launcher_binds_load(m, nullptr, nullptr);
  m->settings.Source[0] = m->settings.Source[1] = 2;
  LauncherPadInfo rows[2] = {};
  rows[0] = {7, "First", "0300aaaa", 0, 0};
  launcher_binds_hydrate_snes_pad_names(m, rows, 1);
  EXPECT_STREQ(m->settings.Guid[0], "0300aaaa");
  EXPECT_STREQ(m->settings.Guid[1], "");
  rows[1] = {9, "Second", "0300bbbb", 0, 0};
  launcher_binds_hydrate_snes_pad_names(m, rows, 2);
  EXPECT_STREQ(m->settings.Guid[1], "0300bbbb");
  EXPECT_STREQ(m->pad_name[1], "Second");
}

// A kill at any moment of a write leaves the file as it was or as it was
// meant to be, never cut short; a write that cannot finish (a full disk)
// leaves the old file whole.
TEST_F(BindsTest, InterruptedWritesLeaveAWholeFile) {
  std::string filler;
  for (int i = 0; i < 20000; i++) filler += "# padding line " + std::to_string(i) + "\n";
  std::string a = "[S]\nK = first\n" + filler, b = "[S]\nK = second\n" + filler;
  write_text("config.ini", a);
  for (int round = 0; round < 12; round++) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      for (int i = 0;; i++) {
        launcher_ini_kv_write("config.ini", "S", "K", i % 2 ? "first" : "second");
        if (i == round) (void)!write(ready[1], "x", 1);
      }
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::string now = read_text("config.ini");
    EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
  }
  // The same for keybinds.ini, through a write that runs out of room.
  ASSERT_EQ(pravik_keybinds_init(nullptr), 1);
  std::string keybinds = read_text("keybinds.ini");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    FileSizeLimit limit(100);
    pravik_keybinds_set_button(1, 0, 4);
    bool saved = pravik_keybinds_save() != 0;
    bool written = launcher_ini_kv_write("config.ini", "S", "K", "third");
    _exit(saved || written ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_text("keybinds.ini"), keybinds);
  std::string now = read_text("config.ini");
  EXPECT_TRUE(now == a || now == b);
}

}  // namespace
