#include <cstring>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "features/snes_osd.h"
#include "features/snes_runahead.h"
#include "features/vezodo_frame_blend.h"
#include "host/desktop.h"
#include "host/gamepad.h"
#include "host/keybinds.h"
#include "host/game_host.h"
#include "host/renderer.h"
#include "host/ruk_config.h"
#include "tests/support/capture_output.h"

namespace {

int s_saves, s_loads, s_last_slot;
bool fake_saveload(int op, int slot) {
  (op == kSaveLoadSave ? s_saves : s_loads)++;
  s_last_slot = slot;
  return true;
}

class HotkeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigResetForTest();
    g_config.Volume = 50;
    g_config_dirty = false;
    g_paused = g_turbo = g_reset_clock = 0;
    memset(g_seat_keymap, 0, sizeof g_seat_keymap);
    machine_saveload_ = host_set_saveload(fake_saveload);
    s_saves = s_loads = 0;
    saved_game_ = host_set_game(nullptr);
  }
  void TearDown() override {
    host_set_saveload(machine_saveload_);
    host_set_game(saved_game_);
  }
  HostSaveLoadFn machine_saveload_ = nullptr;
  const GameHost *saved_game_ = nullptr;
};

TEST_F(HotkeyTest, SaveAndLoadActOnPressOnly) {
  HandleCommand(kCmdSaveFirst + 3, true);
  HandleCommand(kCmdSaveFirst + 3, false);
  EXPECT_EQ(s_saves, 1);
  EXPECT_EQ(s_last_slot, 3);
  HandleCommand(kCmdLoadFirst + 19, false);
  EXPECT_EQ(s_loads, 0);
  HandleCommand(kCmdLoadFirst + 19, true);
  EXPECT_EQ(s_loads, 1);
  EXPECT_EQ(s_last_slot, 19);
  EXPECT_EQ(g_reset_clock, 1);  // after-load steps
}

// A key that runs a hotkey chord reaches no pad while it is held, and neither
// do the modifier keys held with it; a plain press of the same key does.
TEST_F(HotkeyTest, KeysOfAHotkeyChordDoNotReachThePad) {
  keybinds_reset_player(1);  // Return is Start, Right is Right, Right Shift is Select
  KeyMapHash_Add(key_map_fold(SDLK_RIGHT, kKeyFoldCtrl), kCmdDisplayPerf);
  KeyMapHash_Add(key_map_fold(SDLK_RETURN, kKeyFoldAlt), kCmdFullscreen);
  KeyMapHash_Add(key_map_fold(SDLK_F1, kKeyFoldShift), kCmdSaveFirst);
  constexpr u32 kStart = 0x008, kSelect = 0x004, kRight = 0x080;
  u8 keys[SDL_NUM_SCANCODES] = {};
  auto pad = [&] {
    return keybinds_read_player_runner(host_pad_keyboard(keys, SDL_NUM_SCANCODES), 1);
  };
  auto key = [&](SDL_Keycode sym, SDL_Scancode sc, u32 mod, bool down) {
    keys[sc] = down;
    host_key_event(sym, sc, mod, down, false);
  };
  const int fps = snes_osd_fps_visible();
  const bool cursor = g_cursor;
  key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL, true);
  key(SDLK_RIGHT, SDL_SCANCODE_RIGHT, KMOD_LCTRL, true);
  EXPECT_NE(snes_osd_fps_visible(), fps);  // the chord ran
  EXPECT_EQ(pad() & kRight, 0u);
  key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, 0, false);
  EXPECT_EQ(pad() & kRight, 0u);  // still the chord's key until released
  key(SDLK_RIGHT, SDL_SCANCODE_RIGHT, 0, false);
  key(SDLK_RIGHT, SDL_SCANCODE_RIGHT, 0, true);
  EXPECT_EQ(pad() & kRight, kRight);  // a plain press moves
  key(SDLK_RIGHT, SDL_SCANCODE_RIGHT, 0, false);
  snes_osd_toggle_fps();  // as it was

  key(SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT, true);
  key(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, true);
  EXPECT_EQ(pad() & kStart, 0u);
  // A release another loop took: the state alone gives the key back.
  keys[SDL_SCANCODE_RETURN] = 0;
  pad();
  keys[SDL_SCANCODE_RETURN] = 1;
  EXPECT_EQ(pad() & kStart, kStart);
  key(SDLK_RETURN, SDL_SCANCODE_RETURN, 0, false);
  key(SDLK_LALT, SDL_SCANCODE_LALT, 0, false);

  // The modifier of a chord is taken with it: Right Shift (Select) + F1.
  s_saves = 0;
  key(SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, KMOD_RSHIFT, true);
  EXPECT_EQ(pad() & kSelect, kSelect);
  key(SDLK_F1, SDL_SCANCODE_F1, KMOD_RSHIFT, true);
  EXPECT_EQ(s_saves, 1);
  EXPECT_EQ(pad() & kSelect, 0u);
  key(SDLK_F1, SDL_SCANCODE_F1, KMOD_RSHIFT, false);
  key(SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, 0, false);
  EXPECT_EQ(pad(), 0u);
  g_win_flags = 0;
  g_config.Fullscreen = 0;
  g_cursor = cursor;
}

TEST_F(HotkeyTest, TurboHeldAndPauseToggles) {
  HandleCommand(kCmdTurbo, true);
  EXPECT_EQ(g_turbo, 1);
  HandleCommand(kCmdTurbo, false);
  EXPECT_EQ(g_turbo, 0);
  HandleCommand(kCmdPause, true);
  HandleCommand(kCmdPause, false);
  EXPECT_EQ(g_paused, 1);
  HandleCommand(kCmdPauseDimmed, true);  // unpauses without drawing (no renderer)
  EXPECT_EQ(g_paused, 0);
}

TEST_F(HotkeyTest, VolumeSteps) {
  const struct {
    int start, cmd, want, mix;
  } cases[] = {
      {98, kCmdVolumeUp, 100, 128}, {3, kCmdVolumeDown, 0, 0}, {50, kCmdVolumeDown, 45, 58}};
  for (const auto &k : cases) {
    g_config.Volume = k.start;
    g_config_dirty = false;
    HandleCommand(k.cmd, true);
    EXPECT_EQ(g_config.Volume, k.want);
    EXPECT_EQ(g_sdl_audio_mixer_volume, k.mix);
    EXPECT_TRUE(g_config_dirty);
  }
}

// A held key's auto-repeat runs its command again, except for the commands
// a second press undoes.
TEST_F(HotkeyTest, KeyRepeatIsIgnoredOnlyForToggles) {
  const u16 mods = kKeyFoldCtrl | kKeyFoldAlt | kKeyFoldShift;
  const u32 sdl_mods = KMOD_LCTRL | KMOD_LALT | KMOD_LSHIFT;
  KeyMapHash_Add(key_map_fold(SDLK_F5, mods), kCmdVolumeUp);
  KeyMapHash_Add(key_map_fold(SDLK_F6, mods), kCmdSaveFirst + 1);
  KeyMapHash_Add(key_map_fold(SDLK_F7, mods), kCmdPause);
  KeyMapHash_Add(key_map_fold(SDLK_F8, mods), kCmdDisplayPerf);
  auto hold = [&](SDL_Keycode sym, SDL_Scancode sc, int repeats) {
    host_key_event(sym, sc, sdl_mods, true, false);
    for (int i = 0; i < repeats; i++) host_key_event(sym, sc, sdl_mods, true, true);
    host_key_event(sym, sc, 0, false, false);
  };
  g_config.Volume = 50;
  hold(SDLK_F5, SDL_SCANCODE_F5, 2);
  EXPECT_EQ(g_config.Volume, 65);
  hold(SDLK_F6, SDL_SCANCODE_F6, 1);
  EXPECT_EQ(s_saves, 2);
  EXPECT_EQ(s_last_slot, 1);
  hold(SDLK_F7, SDL_SCANCODE_F7, 3);
  EXPECT_EQ(g_paused, 1);
  const int fps = snes_osd_fps_visible();
  hold(SDLK_F8, SDL_SCANCODE_F8, 3);
  EXPECT_NE(snes_osd_fps_visible(), fps);
  snes_osd_toggle_fps();  // as it was
  g_paused = 0;
}

TEST_F(HotkeyTest, SeatThreeButtonsAndRemap) {
  HandleCommand(kCmdSeat3First + 6, true);  // seat 3, A
  EXPECT_EQ(g_seat_keymap[2], 0x100);
  HandleCommand(kCmdSeat3First + 6, false);
  EXPECT_EQ(g_seat_keymap[2], 0);
  u32 word = 0;
  host_apply_pad_command(&word, 1, true);   // P1 Up -> bit 4
  host_apply_pad_command(&word, 20, true);  // P2 B -> bit 0 + 12
  EXPECT_EQ(word, 0x1010u);
}

TEST_F(HotkeyTest, OpenLauncherNeedsTheDescriptor) {
  GameHost h = {};
  h.display_name = "x";
  host_set_game(&h);
  g_open_launcher_hotkey = 0;
  HandleCommand(kCmdOpenLauncher, true);
  EXPECT_EQ(g_open_launcher_hotkey, 0);
  h.ingame_launcher = 1;
  HandleCommand(kCmdOpenLauncher, true);
  EXPECT_EQ(g_open_launcher_hotkey, 1);
  host_set_game(nullptr);
}

TEST_F(HotkeyTest, VSyncToggleAndRunAhead) {
  g_config.VSync = 2;
  HandleCommand(kCmdToggleVSync, true);
  EXPECT_EQ(g_config.VSync, 0);
  HandleCommand(kCmdToggleVSync, true);
  EXPECT_EQ(g_config.VSync, 1);
  // Run-ahead steps 0, 1, 2, 3, 4 and back to off; a stored depth beyond the
  // range goes to off too.
  g_config.RunAhead = 0;
  for (int want : {1, 2, 3, 4, 0, 1}) {
    HandleCommand(kCmdToggleRunAhead, true);
    EXPECT_EQ(g_config.RunAhead, want);
  }
  g_config.RunAhead = 9;
  HandleCommand(kCmdToggleRunAhead, true);
  EXPECT_EQ(g_config.RunAhead, 0);
  snes_runahead_set_frames(0);
}

// A key that switches something the picture does not show at once says what
// it did in a toast (the terminal is not where the player looks).
TEST_F(HotkeyTest, ToggleKeysSayWhatTheyDid) {
  snes_osd_reset_for_test();
  const u32 render_flags = g_ppu_render_flags;
  g_ppu_render_flags |= 1;
  g_config.VSync = 1;
  g_config.FrameBlend = 0;
  g_config.RunAhead = 0;
  g_config.OutputMethod = 0;
  const struct {
    int command;
    const char *toast;
    const char *out;  // the standard output's line
  } kCases[] = {
      {kCmdToggleRenderer, "Renderer: reference", "New renderer = 0\n"},
      {kCmdToggleRenderer, "Renderer: new", "New renderer = 1\n"},
      {kCmdToggleVSync, "VSync off", ""},
      {kCmdToggleVSync, "VSync on", ""},
      {kCmdToggleFrameBlend, "Frame blending on", ""},
      {kCmdToggleFrameBlend, "Frame blending off", ""},
      {kCmdToggleRunAhead, "Run-ahead: 1 frame", ""},
      {kCmdToggleRunAhead, "Run-ahead: 2 frames", ""},
      {kCmdToggleWidescreen, "Widescreen: see the launcher's Mods page",
       "Widescreen is a per-title presentation setting; see the launcher's Mods page.\n"},
  };
  for (const auto &c : kCases) {
    const std::string out =
        capture_stdout([&] { capture_stderr([&] { HandleCommand(c.command, true); }); });
    EXPECT_STREQ(snes_osd_message(), c.toast) << c.command;
    EXPECT_EQ(out, c.out) << c.command;
  }
  g_config.RunAhead = 4;
  HandleCommand(kCmdToggleRunAhead, true);
  EXPECT_STREQ(snes_osd_message(), "Run-ahead off");
  snes_runahead_set_frames(0);
  g_ppu_render_flags = render_flags;
  snes_osd_reset_for_test();
}

// The 2D renderers take no screenshots: an accepted press of the key says so
// on the error stream. A press less than half a second after the last
// accepted one is ignored.
TEST_F(HotkeyTest, ScreenshotKeyWithTheTwoDimensionalRenderer) {
  const char kNeedsOpenGl[] =
      "Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same "
      "limitation).\n";
  for (int method : {0, 1}) {
    g_config.OutputMethod = u8(method);
    // Past any earlier test's press.
    SDL_Delay(600);
    std::string out;
    const std::string err = capture_stderr([&] {
      out = capture_stdout([] {
        HandleCommand(kCmdScreenshot, true);
        HandleCommand(kCmdScreenshot, false);
        HandleCommand(kCmdScreenshot, true);
      });
    });
    EXPECT_EQ(err, kNeedsOpenGl) << method;
    EXPECT_EQ(out, "") << method;
    SDL_Delay(600);
    EXPECT_EQ(capture_stderr([] { HandleCommand(kCmdScreenshot, true); }), kNeedsOpenGl);
  }
}

TEST_F(HotkeyTest, StreqCi) {
  EXPECT_TRUE(lps_streq_ci("SnEs"));
  EXPECT_FALSE(lps_streq_ci("snes1"));
  EXPECT_FALSE(lps_streq_ci(""));
  EXPECT_FALSE(lps_streq_ci(nullptr));
}

TEST(AspectFitTest, Table) {
  const struct {
    int w, h, ow, oh, aspect;
    bool ignore;
    FitRect want;
  } cases[] = {
      {256, 224, 1280, 960, 0, false, {0, 0, 1280, 960}},
      {256, 224, 1280, 960, 1, false, {91, 0, 1097, 960}},
      {256, 224, 1280, 960, 2, false, {160, 0, 960, 960}},
      {256, 224, 1280, 960, 7, false, {0, 0, 1280, 960}},  // index 3+ counts as 4:3
      {256, 224, 1281, 960, 0, false, {0, 0, 1281, 960}},  // one pixel: stretched
      {256, 224, 640, 480, 1, true, {0, 0, 640, 480}},
      {0, 224, 0, 0, 0, false, {0, 0, 1, 1}},
  };
  for (const auto &k : cases) {
    FitRect r = host_aspect_fit(k.w, k.h, k.ow, k.oh, k.aspect, k.ignore);
    EXPECT_EQ(r.x, k.want.x) << k.ow << " " << k.aspect;
    EXPECT_EQ(r.y, k.want.y);
    EXPECT_EQ(r.w, k.want.w) << k.ow << " " << k.aspect;
    EXPECT_EQ(r.h, k.want.h);
  }
}

// A room for the window: the display's usable area and the frame's sides
// (title bar 30, borders 6), and a second display right of the first, under
// a 32-pixel panel.
const HostWindowRoom kScreen = {0, 0, 1280, 1024, 30, 6, 6, 6};
const HostWindowRoom kRightScreen = {1920, 32, 1280, 992, 30, 6, 6, 6};

// Where a w x h window goes in its room for the point (px, py).
struct WindowPlaceCase {
  const char *what;
  HostWindowRoom room;
  int w, h, px, py;
  int x, y;
};
using WindowPlacer = void (*)(const HostWindowRoom &, int, int, int, int, int *, int *);

void expect_places(WindowPlacer place, const std::vector<WindowPlaceCase> &cases) {
  for (const WindowPlaceCase &c : cases) {
    int x = -1, y = -1;
    place(c.room, c.w, c.h, c.px, c.py, &x, &y);
    EXPECT_EQ(x, c.x) << c.what;
    EXPECT_EQ(y, c.y) << c.what;
  }
}

// A window keeps its centre where its frame fits in the room, and is moved
// in just far enough where it does not.
TEST(WindowPlaceTest, Table) {
  expect_places(host_window_place,
                {
                    {"centre kept", kScreen, 640, 480, 646, 542, 326, 302},
                    {"odd size", kScreen, 321, 241, 646, 542, 486, 422},
                    {"past the right and bottom edges", kScreen, 960, 720, 1100, 1000, 314, 298},
                    {"title bar above the top", kScreen, 640, 480, 300, 200, 6, 30},
                    {"frame wider than the room", kScreen, 1280, 960, 646, 542, 0, 58},
                    {"picture larger than the room", kScreen, 1600, 1200, 646, 542, 0, 0},
                    {"second display", kRightScreen, 640, 480, 1900, 40, 1926, 62},
                    {"second display, centre kept", kRightScreen, 640, 480, 2560, 528, 2240, 288},
                });
}

// A resized window is centred on the mouse pointer, kept right of and below
// the usable area's edge plus the frame's left and top, and left of and
// above its far edge less both sides of the frame; where both bounds cannot
// hold, the left and top one does.
TEST(WindowAtPointerTest, Table) {
  expect_places(host_window_at_pointer,
                {
                    {"centred on the pointer", kScreen, 640, 480, 640, 512, 320, 272},
                    {"odd size", kScreen, 321, 241, 640, 512, 480, 392},
                    {"pointer at the top left", kScreen, 640, 480, 5, 5, 6, 30},
                    {"pointer at the bottom right", kScreen, 640, 480, 1270, 1020, 628, 508},
                    {"wider than the room", kScreen, 1280, 960, 1270, 1020, 6, 30},
                    {"second display", kRightScreen, 640, 480, 1900, 40, 1926, 62},
                    {"second display, centred", kRightScreen, 640, 480, 2560, 528, 2240, 288},
                    {"second display, far corner", kRightScreen, 640, 480, 3199, 1023, 2548, 508},
                });
}

TEST(RendererRowsTest, DriversBecomeRows) {
  const char *drivers[] = {"opengl", "opengles2", "software", "", nullptr, "vulkan", "custom"};
  renderer_build_rows(drivers, 7);
  ASSERT_EQ(g_renderer_count, 5);
  EXPECT_STREQ(g_renderer_id[0], "auto");
  EXPECT_STREQ(g_renderer_id[1], "opengl");
  EXPECT_STREQ(g_renderer_label[2], "Software");
  EXPECT_STREQ(g_renderer_label[3], "Vulkan");
  EXPECT_STREQ(g_renderer_label_ptr[4], "custom");
}

TEST(GamepadTest, StickDirections) {
  EXPECT_EQ(gamepad_stick_dpad(30000, 0, 3277), 0x80);
  EXPECT_EQ(gamepad_stick_dpad(21000, 21000, 3277), 0xA0);
  EXPECT_EQ(gamepad_stick_dpad(3000, 0, 3277), 0);
  EXPECT_EQ(gamepad_stick_dpad(0, -30000, 3277), 0x10);
  EXPECT_EQ(gamepad_stick_dpad(-30000, 0, 3277), 0x40);
  EXPECT_EQ(gamepad_stick_dpad(-21000, 21000, 3277), 0x60);
}

TEST(GamepadTest, GestureTexts) {
  u16 pad;
  u32 stick;
  EXPECT_EQ(PadGestureParse("select + r3", &pad, &stick, "rewind", "RewindGesture"), 2);
  EXPECT_EQ(pad, 0x004);
  EXPECT_EQ(stick, 0x100u);
  EXPECT_EQ(PadGestureParse("select start", &pad, &stick, "rewind", "RewindGesture"), 1);
  PadGesture g;
  testing::internal::CaptureStderr();
  PadGestureConfigure(&g, "Select Start", "Select+R3", "rewind", "RewindGesture");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("is not a usable gesture; using Select+R3"),
            std::string::npos);
  EXPECT_TRUE(g.enabled);
  EXPECT_EQ(g.stick_mask, 0x100u);
  testing::internal::CaptureStderr();
  PadGestureConfigure(&g, "None", "Select+R3", "rewind", "RewindGesture");
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(g.enabled);
}

TEST(GamepadTest, GestureFiresOncePerHold) {
  PadGesture g = {0x004, 0x100, true, false};
  EXPECT_FALSE(pad_gesture_fired(&g, 0x004, 0));
  EXPECT_TRUE(pad_gesture_fired(&g, 0x004, 0x100));
  EXPECT_FALSE(pad_gesture_fired(&g, 0x004, 0x100));
  EXPECT_FALSE(pad_gesture_fired(&g, 0x000, 0x100));
  EXPECT_TRUE(pad_gesture_fired(&g, 0x004, 0x100));
}

TEST(GamepadTest, TriggerHysteresisAndUnplugRelease) {
  ConfigResetForTest();
  gamepad_reset_seats();
  g_gamepad[0].instance_id = 5;
  const struct {
    int value;
    bool held;
  } steps[] = {{0, false}, {14000, false}, {16000, true}, {13000, true}, {11999, false}};
  for (const auto &s : steps) {
    HandleGamepadAxisInput(0, 5, s.value);
    EXPECT_EQ((g_gamepad[0].held >> 16) & 1, s.held ? 1u : 0u) << s.value;
  }
}

}  // namespace

#include "host/host_desktop.h"

namespace {

TEST(HostSettingsTest, ClampsWithoutAWindow) {
  ConfigResetForTest();
  korvane_set_vsync(7);
  EXPECT_EQ(korvane_get_vsync(), 2);
  korvane_set_vsync(-1);
  EXPECT_EQ(korvane_get_vsync(), 0);
  korvane_set_window_scale(0);
  EXPECT_EQ(korvane_get_window_scale(), 1);
  korvane_set_window_scale(25);
  EXPECT_EQ(korvane_get_window_scale(), 10);
  korvane_set_run_ahead(-3);
  EXPECT_EQ(korvane_get_run_ahead(), 0);
  korvane_set_fullscreen(2);
  EXPECT_EQ(korvane_get_fullscreen(), 1);
  korvane_set_fullscreen(0);
  EXPECT_EQ(korvane_get_fullscreen(), 0);
  korvane_desktop_set_new_renderer(1);
  EXPECT_TRUE(korvane_desktop_new_renderer());
  korvane_desktop_set_new_renderer(0);
  EXPECT_FALSE(korvane_desktop_new_renderer());
  EXPECT_TRUE(g_config_dirty);
}

TEST(HostSettingsTest, FrameBlendCreatesOnceAndResets) {
  ConfigResetForTest();
  korvane_set_frame_blend(1);
  VezodoFrameBlend *first = g_blend;
  ASSERT_NE(first, nullptr);
  g_blend_frame = 9;
  korvane_set_frame_blend(1);
  EXPECT_EQ(g_blend, first);
  EXPECT_EQ(g_blend_frame, 0u);
  korvane_set_frame_blend(0);
  EXPECT_EQ(g_blend, first);  // kept allocated
  EXPECT_EQ(korvane_get_frame_blend(), 0);
}

}  // namespace
