#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include <SDL.h>

#include "host/platform.h"
#include "host/ruk_config.h"
#include "tests/support/capture_output.h"
#include "tests/support/scratch_dir.h"

namespace {

// SDL2 modifier bits used by the lookups.
constexpr u32 kShift = 0x0001, kRShift = 0x0002, kCtrl = 0x0040, kAlt = 0x0100;

i32 key(const char *name) {
  return platform_key_from_name(name);
}

class KeyMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigResetForTest();
    platform_set_message_box_hook([](PlatformMessageKind, const char *, const char *) {});
  }
  void TearDown() override {
    ConfigResetForTest();
    platform_set_message_box_hook(nullptr);
  }
  std::string parse(const std::string &text) {
    write_text("config.ini", text);
    return capture_stderr([] { ParseConfigFile(nullptr); });
  }
  ScratchCwd dir_;
};

TEST_F(KeyMapTest, DefaultKeys) {
  parse("[General]\n");
  // Seat 1 (commands 1 to 12) plays keybinds.ini's default keys.
  struct Case {
    const char *name;
    u32 mods;
    int cmd;
  } cases[] = {
      {"Up", 0, 1},          {"Down", 0, 2},    {"Left", 0, 3},     {"Right", 0, 4},
      {"Right Shift", 0, 5}, {"Return", 0, 6},  {"x", 0, 7},        {"z", 0, 8},
      {"s", 0, 9},           {"a", 0, 10},      {"c", 0, 11},       {"v", 0, 12},
      {"F1", 0, 25},         {"F10", 0, 34},    {"F1", kShift, 45}, {"Return", kAlt, 65},
      {"r", kCtrl, 66},      {"p", kShift, 67}, {"p", 0, 68},       {"Tab", 0, 69},
      {"f", 0, 72},          {"r", 0, 73},      {"w", kAlt, 74},    {"Keypad +", 0, 75},
      {"Keypad -", 0, 76},   {"F11", 0, 77},    {"F12", 0, 78},     {"l", kCtrl, 0},
      {"Up", kCtrl, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(FindCmdForSdlKey(key(c.name), c.mods), c.cmd) << c.name << " mods " << c.mods;
  // Right Shift with the Shift modifier down is plain Right Shift.
  EXPECT_EQ(FindCmdForSdlKey(key("Right Shift"), kRShift), 5);
  // Codes outside the folded range have no binding.
  EXPECT_EQ(FindCmdForSdlKey(0x10000, 0), 0);
}

// The generated [KeyMap] shortcuts, line for line, and every key in them
// known by name (names are matched without regard to case).
TEST_F(KeyMapTest, GeneratedShortcutsAreTheDefaultLines) {
  EXPECT_STREQ(RUK_DEFAULT_KEYMAP_SHORTCUTS,
               "Fullscreen = Alt+Return\n"
               "Reset = Ctrl+r\n"
               "Pause = Shift+p\n"
               "PauseDimmed = p\n"
               "Turbo = Tab\n"
               "WindowBigger = Ctrl+Up\n"
               "WindowSmaller = Ctrl+Down\n"
               "VolumeUp = Keypad +\n"
               "VolumeDown = Keypad -\n"
               "DisplayPerf = f\n"
               "ToggleRenderer = r\n"
               "SaveStateMenu = F11\n"
               "Rewind = F12\n");
  std::istringstream lines(RUK_DEFAULT_KEYMAP_SHORTCUTS);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t eq = line.find(" = ");
    ASSERT_NE(eq, std::string::npos) << line;
    std::string value = line.substr(eq + 3);
    for (const char *mod : {"Ctrl+", "Alt+", "Shift+"})
      if (value.rfind(mod, 0) == 0) value.erase(0, strlen(mod));
    EXPECT_NE(SDL_GetKeyFromName(value.c_str()), SDLK_UNKNOWN) << line;
  }
}

TEST_F(KeyMapTest, InGameLauncherAndStateMenuDefaults) {
  ConfigUseInGameLauncherDefaults();
  ConfigUseStateMenuDefaults();
  parse("[General]\n");
  EXPECT_EQ(FindCmdForSdlKey(key("l"), kCtrl), 80);
  EXPECT_EQ(FindCmdForSdlKey(key("F7"), 0), 77);
  EXPECT_EQ(FindCmdForSdlKey(key("F8"), 0), 78);
  EXPECT_EQ(FindCmdForSdlKey(key("F11"), 0), 31);
  EXPECT_EQ(FindCmdForSdlKey(key("F12"), 0), 32);
}

TEST_F(KeyMapTest, ItemsAdvanceAndRowsReplaceDefaults) {
  std::string err = parse("[KeyMap]\nPause = p, Space\nLoad = F1,,F3\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(FindCmdForSdlKey(key("p"), 0), 67);
  EXPECT_EQ(FindCmdForSdlKey(key("Space"), 0), 67);
  EXPECT_EQ(FindCmdForSdlKey(key("p"), kShift), 0);  // the named row dropped its default
  EXPECT_EQ(FindCmdForSdlKey(key("F1"), 0), 25);
  EXPECT_EQ(FindCmdForSdlKey(key("F3"), 0), 27);
  EXPECT_EQ(FindCmdForSdlKey(key("F2"), 0), 0);
  EXPECT_EQ(FindCmdForSdlKey(key("F1"), kShift), 45);  // Save keeps its defaults
}

TEST_F(KeyMapTest, MenuCommandsTakeSlotKeysSilently) {
  EXPECT_EQ(parse("[KeyMap]\nLoad = F1\nRewind = F1\n"), "");
  EXPECT_EQ(FindCmdForSdlKey(key("F1"), 0), 78);
  ConfigResetForTest();
  EXPECT_EQ(parse("[KeyMap]\nRewind = F12\nLoad = F12\n"), "");
  EXPECT_EQ(FindCmdForSdlKey(key("F12"), 0), 78);
}

TEST_F(KeyMapTest, NullReservesAKey) {
  std::string err = parse("[KeyMap]\nNull = F5, F6\nLoad = F1,F2,F3,F4,F5,F6\n");
  EXPECT_EQ(err, "Duplicate key: 'F5'\nDuplicate key: 'F6'\n");
  EXPECT_EQ(FindCmdForSdlKey(key("F5"), 0), 0);
}

TEST_F(KeyMapTest, UnknownKeyAndUnbound) {
  std::string err =
      parse("[KeyMap]\nPause = Ctrl+Nope, None, (unbound), Shift+alt+Ctrl+q\nTurbo = Nope, Nix\n");
  // One line per item, the same text twice included.
  EXPECT_EQ(err, "Unknown key: 'Nope'\nUnknown key: 'Nope'\nUnknown key: 'Nix'\n");
  EXPECT_EQ(FindCmdForSdlKey(key("q"), kShift | kAlt | kCtrl), 67);
}

TEST_F(KeyMapTest, VolumeKeyMigration) {
  parse("[KeyMap]\nVolumeUp = Shift+=\nVolumeDown = Shift+-\n");
  EXPECT_TRUE(ConfigKeyMapMigrated());
  EXPECT_EQ(FindCmdForSdlKey(key("Keypad +"), 0), 75);
  EXPECT_EQ(FindCmdForSdlKey(key("Keypad -"), 0), 76);
  EXPECT_EQ(FindCmdForSdlKey(key("="), kShift), 0);
}

TEST_F(KeyMapTest, EveryFoldedKeyCanBeBoundOnce) {
  // 13-bit keys: 8,192 distinct bindings fit; a repeated key is refused.
  for (int i = 0; i < 8192; i++) ASSERT_TRUE(KeyMapHash_Add(u16(i), 67));
  EXPECT_FALSE(KeyMapHash_Add(5, 68));
  EXPECT_EQ(FindCmdForSdlKey(5, 0), 67);
}

// The gamepad table holds 1,024 entries, the two seats' 24 defaults among
// them; the next one ends the process through the fatal path.
TEST_F(KeyMapTest, TooManyJoypadKeysEndTheProcess) {
  const struct {
    int items;  // of a Null line, each one entry
    bool ends;
  } kCases[] = {{1000, false}, {1001, true}};
  for (const auto &c : kCases) {
    std::string items;
    for (int i = 0; i < c.items; i++) items += i ? ",A" : "A";
    const std::string file = "[GamepadMap]\nNull = " + items + "\n";
    if (c.ends) {
      write_text("config.ini", file);
      EXPECT_EXIT(ParseConfigFile(nullptr), ::testing::ExitedWithCode(1),
                  "Error: Too many joypad keys\n")
          << c.items;
    } else {
      EXPECT_EQ(parse(file), "") << c.items;
      EXPECT_EQ(FindCmdForGamepadButton(11, 0), 1);  // the defaults are there
    }
  }
}

TEST_F(KeyMapTest, GamepadChordsAndDefaults) {
  std::string err = parse("[GamepadMap]\nControls = A+B, A, Q, Q\nPause = LeftShoulder, Lb\n");
  EXPECT_EQ(err,
            "Unknown gamepad button: 'Q'\nUnknown gamepad button: 'Q'\n"
            "Unknown gamepad button: 'LeftShoulder'\n");
  const u32 kA = 1u << 0, kB = 1u << 1;
  EXPECT_EQ(FindCmdForGamepadButton(1, kA | kB), 1);  // B with A held: the chord (Up)
  EXPECT_EQ(FindCmdForGamepadButton(1, kB), 0);
  EXPECT_EQ(FindCmdForGamepadButton(0, kA), 2);  // A alone: Down
  // Pause is a single-command row: only its first item counts (and it was unknown).
  EXPECT_EQ(FindCmdForGamepadButton(9, 1u << 9), 0);
  // Seat 2 keeps the default mapping: DpadUp -> its Up (13), Start -> 18.
  EXPECT_EQ(FindCmdForGamepadButton(17 + 11, 1u << 11), 13);
  EXPECT_EQ(FindCmdForGamepadButton(17 + 6, 1u << 6), 18);
  EXPECT_EQ(FindCmdForGamepadButton(17 * 8, 0), 0);  // out of range
}

TEST_F(KeyMapTest, OnlyControlsP2ReplacesSeatTwo) {
  ConfigSetPadSeats(3);
  parse("[GamepadMap]\nControlsP2 = DpadDown\n");
  EXPECT_EQ(FindCmdForGamepadButton(11, 1u << 11), 1);        // seat 1 default Up
  EXPECT_EQ(FindCmdForGamepadButton(17 + 12, 1u << 12), 13);  // seat 2: DpadDown is Up now
  EXPECT_EQ(FindCmdForGamepadButton(17 + 11, 1u << 11), 0);
  EXPECT_EQ(FindCmdForGamepadButton(34 + 11, 1u << 11), 81);  // seat 3 default Up
}

TEST_F(KeyMapTest, ReloadsReadTheFileAgain) {
  parse("[KeyMap]\nPause = p\n[GamepadMap]\nEnableGamepad1 = true\n");
  write_text("config.ini",
             "[KeyMap]\nPause = q\n[GamepadMap]\nEnableGamepad1 = false\nControls = B\n");
  ConfigReloadKeyMap(nullptr);
  EXPECT_EQ(FindCmdForSdlKey(key("q"), 0), 67);
  EXPECT_EQ(FindCmdForSdlKey(key("p"), 0), 68);  // default PauseDimmed again
  ConfigReloadGamepadMap(nullptr);
  EXPECT_EQ(g_config.EnableGamepad[0], 1);  // kept
  EXPECT_EQ(FindCmdForGamepadButton(1, 1u << 1), 1);
  EXPECT_EQ(FindCmdForGamepadButton(11, 1u << 11), 0);
}

// A re-read takes the lines as the start-up read does: only spaces and tabs
// are blanks, so a header or key with a "\v" or "\f" in it names nothing.
TEST_F(KeyMapTest, ReloadsTakeOnlySpacesAndTabsForBlanks) {
  parse("[General]\n");
  write_text("config.ini",
             "[KeyMap]\v\nPause = q\n[KeyMap]\n\fPause = w\nPause\v = e\n\t[KeyMap] \t\n"
             "Pause = t \t\n");
  ConfigReloadKeyMap(nullptr);
  EXPECT_EQ(FindCmdForSdlKey(key("q"), 0), 0);
  EXPECT_EQ(FindCmdForSdlKey(key("w"), 0), 0);
  EXPECT_EQ(FindCmdForSdlKey(key("e"), 0), 0);
  EXPECT_EQ(FindCmdForSdlKey(key("t"), 0), 67);
}

}  // namespace
