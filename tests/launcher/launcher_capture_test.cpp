// Binding capture routing with synthetic SDL events: hotkey captures (lone
// modifiers, auto-repeated Backspace, keys another hotkey or a player's
// button takes), keys the game's key map gives a hotkey, mouse buttons, the
// pad's B in captures that bind no pad input, and pad inputs the binding
// stores can or cannot keep.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <string>

#include "launcher/console_binds.h"
#include "launcher/keybinds.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pad_info.h"
#include "launcher_ui/launcher_capture.h"
#include "launcher_ui/launcher_screens.h"
#include "tests/launcher/launcher_fixture.h"

namespace {

// A key press (SDL's key tables are not filled without a window: both codes
// are given).
SDL_Event key(SDL_Scancode sc, SDL_Keycode sym, u16 mod = 0, bool repeat = false) {
  SDL_Event e = {};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = sc;
  e.key.keysym.mod = mod;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

SDL_Event mouse(bool down, int button) {
  SDL_Event e = {};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.type = e.type;
  e.button.button = Uint8(button);
  return e;
}

SDL_Event axis(int a, int value) {
  SDL_Event e = {};
  e.type = SDL_CONTROLLERAXISMOTION;
  e.caxis.axis = Uint8(a);
  e.caxis.value = Sint16(value);
  return e;
}

SDL_Event pad_button(int b, bool down = true, SDL_JoystickID which = 0) {
  SDL_Event e = {};
  e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
  e.cbutton.which = which;
  e.cbutton.button = Uint8(b);
  e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
  return e;
}

class Capture : public ::testing::Test {
 protected:
  void load(VezodoLauncherCDescriptor *d, const std::string &config = "") {
    if (!config.empty()) write_text("config.ini", config);
    launcher_model_init(m_, nullptr, d, nullptr);
    launcher_binds_load(m_, "config.ini", "keybinds.ini");
  }
  void send(const SDL_Event &e) { launcher_try_capture(m_, &e); }
  // A key pressed in the key capture of a button (the action's index):
  // `note` is the refusal the capture says while it goes on, empty when the
  // key binds and the capture ends.
  struct ButtonKeyCase {
    SDL_Scancode sc;
    SDL_Keycode sym;
    const char *note;
  };
  void press_in_button_capture(int action, const ButtonKeyCase &c) {
    launcher_model_begin_capture(m_, action);
    send(key(c.sc, c.sym));
    EXPECT_EQ(m_->capture_active != 0, c.note[0] != 0);
    EXPECT_STREQ(m_->capture_note, c.note);
  }
  // The keyboard stores keep their keys between loads: each test starts
  // from the defaults.
  void TearDown() override {
    launcher_capture_holds_mouse(0);
    launcher_capture_take_cancel();
    pravik_keybinds_reset_for_test();
    prv_console_binds_reset_for_test();
  }
  ScratchCwd dir_;
  ModelBox m_;
};

// Lone modifiers wait for their key, Escape binds nothing, Backspace clears
// but its auto-repeat binds Backspace, and a key another hotkey runs is
// refused with the reason while the capture goes on.
TEST_F(Capture, HotkeyCaptureTable) {
  SnesDescriptor desc;
  load(&desc.d, "[KeyMap]\nPause = shift+p\n");
  constexpr int kTurbo = 4, kWindowBigger = 5;
  const struct {
    const char *step;
    SDL_Event event;
    bool still_listening;
    const char *label;
  } steps[] = {
      {"Ctrl alone", key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL), true, "Tab"},
      {"Right Shift alone", key(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_LCTRL | KMOD_RSHIFT), true,
       "Tab"},
      {"Ctrl+F5", key(SDL_SCANCODE_F5, SDLK_F5, KMOD_LCTRL), false, "Ctrl+F5"},
  };
  launcher_model_begin_hk_capture(m_, kTurbo);
  for (const auto &s : steps) {
    send(s.event);
    EXPECT_EQ(m_->hk_capture_active != 0, s.still_listening) << s.step;
    EXPECT_STREQ(m_->hotkey_labels[kTurbo], s.label) << s.step;
  }
  EXPECT_NE(read_text("config.ini").find("Turbo = Ctrl+F5"), std::string::npos);

  launcher_model_begin_hk_capture(m_, kTurbo);
  send(key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
  EXPECT_FALSE(m_->hk_capture_active);
  EXPECT_STREQ(m_->hotkey_labels[kTurbo], "Ctrl+F5");
  launcher_model_begin_hk_capture(m_, kTurbo);
  send(key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE));
  EXPECT_STREQ(m_->hotkey_labels[kTurbo], "(unbound)");
  EXPECT_NE(read_text("config.ini").find("Turbo = None"), std::string::npos);
  launcher_model_begin_hk_capture(m_, kTurbo);
  send(key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, true));
  EXPECT_STREQ(m_->hotkey_labels[kTurbo], "Backspace");

  // F is the frame-rate key and Shift+P (written "shift+p") the pause key.
  launcher_model_begin_hk_capture(m_, kWindowBigger);
  send(key(SDL_SCANCODE_F, SDLK_f));
  EXPECT_TRUE(m_->hk_capture_active);
  EXPECT_STREQ(m_->capture_note, "F already runs FPS readout. Press another key, or Esc.");
  send(key(SDL_SCANCODE_P, SDLK_p, KMOD_LSHIFT));
  EXPECT_TRUE(m_->hk_capture_active);
  EXPECT_STREQ(m_->capture_note, "Shift+P already runs Pause. Press another key, or Esc.");
  EXPECT_STREQ(m_->hotkey_labels[kWindowBigger], "");
  EXPECT_EQ(read_text("config.ini").find("WindowBigger"), std::string::npos);
  send(key(SDL_SCANCODE_P, SDLK_p, KMOD_LCTRL));  // Ctrl+P is free
  EXPECT_FALSE(m_->hk_capture_active);
  EXPECT_STREQ(m_->hotkey_labels[kWindowBigger], "Ctrl+P");
  EXPECT_STREQ(m_->capture_note, "");

  // A click during a hotkey capture is swallowed until released.
  launcher_model_begin_hk_capture(m_, kWindowBigger);
  send(mouse(true, SDL_BUTTON_LEFT));
  EXPECT_TRUE(m_->hk_capture_active);
  EXPECT_TRUE(launcher_capture_holds_mouse(SDL_BUTTON_LMASK));
  send(mouse(false, SDL_BUTTON_LEFT));
  EXPECT_FALSE(launcher_capture_holds_mouse(0));
  send(key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
}

// The game reads [KeyMap] keys the launcher lists no button for (Screenshot,
// the slot keys, the toggles), from config.ini and config.local.ini, with
// its own default keys: a button's key capture refuses every key the game
// would run a hotkey with, in the same words, binds nothing and keeps
// listening; a key the map leaves free binds. A hotkey's capture refuses
// them too.
TEST_F(Capture, AButtonRefusesEveryKeyTheGamesKeyMapRuns) {
  SnesDescriptor desc;
  write_text("config.local.ini", "[KeyMap]\nToggleRunAhead = U\n");
  load(&desc.d, "[Sound]\nVolume = 80\n\n[KeyMap]\nScreenshot = K # the picture key\n");
  const std::string keybinds = read_text("keybinds.ini");
  const ButtonKeyCase cases[] = {
      {SDL_SCANCODE_K, SDLK_k, "K already runs Screenshot. Press another key, or Esc."},
      {SDL_SCANCODE_F3, SDLK_F3, "F3 already runs Load slot 3. Press another key, or Esc."},
      {SDL_SCANCODE_U, SDLK_u, "U already runs Toggle run-ahead. Press another key, or Esc."},
      {SDL_SCANCODE_F, SDLK_f, "F already runs FPS readout. Press another key, or Esc."},
      {SDL_SCANCODE_J, SDLK_j, ""},
  };
  constexpr int kA = 4;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.note);
    press_in_button_capture(kA, c);
    EXPECT_STREQ(m_->key_labels[0][kA], c.note[0] ? "X" : "J");
    if (c.note[0]) {
      EXPECT_EQ(read_text("keybinds.ini"), keybinds);
      send(key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    }
  }
  EXPECT_NE(read_text("keybinds.ini").find("= J\n"), std::string::npos);
  EXPECT_EQ(read_text("keybinds.ini").find("= K\n"), std::string::npos);

  constexpr int kWindowBigger = 5;
  launcher_model_begin_hk_capture(m_, kWindowBigger);
  send(key(SDL_SCANCODE_K, SDLK_k));
  EXPECT_TRUE(m_->hk_capture_active);
  EXPECT_STREQ(m_->capture_note, "K already runs Screenshot. Press another key, or Esc.");
  send(key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
  EXPECT_EQ(read_text("config.ini").find("WindowBigger"), std::string::npos);
}

// The game reads the files config.ini and config.local.ini include, each
// name taken beside the file that includes it: a key a hotkey runs there is
// refused as well, and one set in a file past the include limits is free.
TEST_F(Capture, AButtonRefusesAKeyAHotkeyRunsInAnIncludedFile) {
  SnesDescriptor desc;
  std::filesystem::create_directories("more/keys");
  write_text("more/hotkeys.ini",
             "[KeyMap]\nScreenshot = K\n!include \"keys/run ahead.ini\"\n!include hotkeys.ini\n");
  write_text("more/keys/run ahead.ini", "[KeyMap]\nToggleRunAhead = U\n");
  // config.local.ini's chain is eleven includes deep at c11.ini, whose own
  // include line is not followed.
  write_text("config.local.ini",
             "!include local/keys.ini\n[KeyMap]\nDisplayPerf = G\n!include local/c1.ini\n");
  std::filesystem::create_directory("local");
  write_text("local/keys.ini", "[KeyMap]\nRewind = H\n");
  for (int i = 1; i < 12; i++)
    write_text("local/c" + std::to_string(i) + ".ini",
               "!include c" + std::to_string(i + 1) + ".ini\n");
  write_text("local/c12.ini", "[KeyMap]\nPause = J\n");
  load(&desc.d, "[KeyMap]\n!include more/hotkeys.ini\nFullscreen = Y\n");
  const ButtonKeyCase cases[] = {
      {SDL_SCANCODE_K, SDLK_k, "K already runs Screenshot. Press another key, or Esc."},
      {SDL_SCANCODE_U, SDLK_u, "U already runs Toggle run-ahead. Press another key, or Esc."},
      {SDL_SCANCODE_H, SDLK_h, "H already runs Rewind. Press another key, or Esc."},
      {SDL_SCANCODE_G, SDLK_g, "G already runs FPS readout. Press another key, or Esc."},
      {SDL_SCANCODE_Y, SDLK_y, "Y already runs Fullscreen. Press another key, or Esc."},
      {SDL_SCANCODE_J, SDLK_j, ""},
  };
  constexpr int kA = 4;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.note);
    press_in_button_capture(kA, c);
    if (c.note[0]) send(key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
  }
  EXPECT_STREQ(m_->key_labels[0][kA], "J");
}

// A button's key capture refuses a key that a hotkey runs (in the game the
// key would only run the hotkey), says why and keeps listening; a key with a
// modifier in its hotkey (Ctrl+R resets) leaves the plain key free only when
// no hotkey runs it alone (R switches the renderer).
TEST_F(Capture, AButtonRefusesAHotkeysKey) {
  SnesDescriptor desc;
  load(&desc.d);
  const ButtonKeyCase cases[] = {
      {SDL_SCANCODE_F, SDLK_f, "F already runs FPS readout. Press another key, or Esc."},
      {SDL_SCANCODE_TAB, SDLK_TAB, "Tab already runs Fast-forward. Press another key, or Esc."},
      {SDL_SCANCODE_R, SDLK_r, "R already runs Toggle renderer. Press another key, or Esc."},
      {SDL_SCANCODE_K, SDLK_k, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.note);
    press_in_button_capture(4, c);
    EXPECT_STREQ(m_->key_labels[0][4], c.note[0] ? "X" : "K");
    send(key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
  }
  EXPECT_EQ(read_text("keybinds.ini").find("= F\n"), std::string::npos);
}

// The other way round: a bare key a player's button plays is refused as a
// hotkey (the button would go dead in the game), naming the button and the
// player; with a modifier the key stays the button's and the hotkey binds.
TEST_F(Capture, AHotkeyRefusesAPlayersKey) {
  SnesDescriptor desc;
  load(&desc.d);
  constexpr int kPauseDimmed = 3, kPlayer2Y = 7;
  launcher_binds_set_button(m_, 2, kPlayer2Y, SDL_SCANCODE_J);
  const struct {
    SDL_Scancode sc;
    SDL_Keycode sym;
    u16 mod;
    const char *note;   // empty: bound
    const char *label;  // the hotkey's label afterwards
  } cases[] = {
      {SDL_SCANCODE_Z, SDLK_z, 0, "Z plays B for Player 1. Press another key, or Esc.", "P"},
      {SDL_SCANCODE_RETURN, SDLK_RETURN, 0,
       "Return plays Start for Player 1. Press another key, or Esc.", "P"},
      {SDL_SCANCODE_J, SDLK_j, 0, "J plays Y for Player 2. Press another key, or Esc.", "P"},
      {SDL_SCANCODE_Z, SDLK_z, KMOD_LSHIFT, "", "Shift+Z"},
      {SDL_SCANCODE_G, SDLK_g, 0, "", "G"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    launcher_model_begin_hk_capture(m_, kPauseDimmed);
    send(key(c.sc, c.sym, c.mod));
    EXPECT_EQ(m_->hk_capture_active != 0, c.note[0] != 0);
    EXPECT_STREQ(m_->capture_note, c.note);
    EXPECT_STREQ(m_->hotkey_labels[kPauseDimmed], c.label);
    if (m_->hk_capture_active) send(key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
  }
  EXPECT_EQ(read_text("config.ini").find("PauseDimmed = Z"), std::string::npos);
}

// A player with a pad and no keyboard leaves a hotkey, camera or key
// capture with B, as Escape does: nothing is bound, the files stay as they
// were, and a guided run that started the capture ends. The pad's other
// buttons and its sticks bind nothing there and the capture goes on; Escape
// still ends it. A pad capture keeps binding B like any button.
TEST_F(Capture, PadBLeavesACaptureThatBindsNoPadInput) {
  constexpr int kWindowBigger = 5, kZoomIn = 6, kA = 4;
  const struct {
    const char *what;
    const char *platform;
    void (*begin)(LauncherModel *m);
    const char *(*label)(const LauncherModel *m);
  } cases[] = {
      {"hotkey", "SUPER NINTENDO",
       [](LauncherModel *m) { launcher_model_begin_hk_capture(m, kWindowBigger); },
       [](const LauncherModel *m) -> const char * { return m->hotkey_labels[kWindowBigger]; }},
      {"camera", "NINTENDO ENTERTAINMENT SYSTEM",
       [](LauncherModel *m) { launcher_model_begin_camera_capture(m, kZoomIn); },
       [](const LauncherModel *m) -> const char * { return m->camera_labels[kZoomIn]; }},
      {"key", "SUPER NINTENDO", [](LauncherModel *m) { launcher_model_begin_capture(m, kA); },
       [](const LauncherModel *m) -> const char * { return m->key_labels[0][kA]; }},
  };
  const int kIgnored[] = {SDL_CONTROLLER_BUTTON_A,         SDL_CONTROLLER_BUTTON_X,
                          SDL_CONTROLLER_BUTTON_Y,         SDL_CONTROLLER_BUTTON_BACK,
                          SDL_CONTROLLER_BUTTON_START,     SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
                          SDL_CONTROLLER_BUTTON_DPAD_UP,   SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                          SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    prv_console_binds_reset_for_test();
    SnesDescriptor desc;
    desc.d.platform_name = c.platform;
    load(&desc.d, "[KeyMap]\nPause = Shift+P\n");
    launcher_capture_take_cancel();
    const std::string label = c.label(m_), config = read_text("config.ini"),
                      keybinds = read_text("keybinds.ini");
    c.begin(m_);
    for (int b : kIgnored) {
      send(pad_button(b));
      send(pad_button(b, false));
    }
    send(axis(SDL_CONTROLLER_AXIS_LEFTY, -32768));
    send(axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767));
    send(pad_button(SDL_CONTROLLER_BUTTON_B, false));  // a release is no press
    EXPECT_TRUE(launcher_capture_running(m_));
    EXPECT_STREQ(c.label(m_), label.c_str());

    send(pad_button(SDL_CONTROLLER_BUTTON_B));
    EXPECT_FALSE(launcher_capture_running(m_));
    EXPECT_STREQ(c.label(m_), label.c_str());
    EXPECT_STREQ(m_->capture_note, "");
    EXPECT_EQ(read_text("config.ini"), config);
    EXPECT_EQ(read_text("keybinds.ini"), keybinds);
    EXPECT_EQ(launcher_capture_take_cancel(), !strcmp(c.what, "key"));

    c.begin(m_);
    send(key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    EXPECT_FALSE(launcher_capture_running(m_));
    EXPECT_STREQ(c.label(m_), label.c_str());
    launcher_capture_take_cancel();
  }

  SnesDescriptor desc;
  load(&desc.d);
  launcher_model_begin_pad_capture(m_, kA);
  send(pad_button(SDL_CONTROLLER_BUTTON_B));
  EXPECT_FALSE(m_->capture_active);
  EXPECT_STREQ(m_->pad_labels[0][kA], "B");
}

// Mouse buttons bind as 512 + button where the table keeps two keys an
// action (the PSX table), never in an assist capture, and only on a press.
TEST_F(Capture, MouseButtonsBindWhereTheTableKeepsThem) {
  PsxDescriptor desc;
  load(&desc.d);
  ASSERT_STREQ(m_->system_profile->id, "psx");
  launcher_model_begin_capture_slot(m_, 6, 1);
  send(mouse(false, SDL_BUTTON_LEFT));  // a release binds nothing
  send(mouse(true, 7));                 // nor a button past the fifth
  EXPECT_TRUE(m_->capture_active);
  send(mouse(true, SDL_BUTTON_MIDDLE));
  EXPECT_FALSE(m_->capture_active);
  EXPECT_STREQ(m_->key2_labels[0][6], "Mouse2");
  // The click that bound it reaches no control until it is released.
  EXPECT_TRUE(launcher_capture_holds_mouse(SDL_BUTTON_MMASK));
  EXPECT_FALSE(launcher_capture_holds_mouse(0));
}

TEST_F(Capture, AClickInAnSnesOrAssistCaptureIsSwallowed) {
  SnesDescriptor desc;
  static const char *const kAssist[2] = {"Fast-forward", "Slow motion"};
  desc.d.assist_list = kAssist;
  desc.d.assist_count = 2;
  load(&desc.d);
  char before[32];
  snprintf(before, sizeof before, "%s", m_->key_labels[0][4]);
  launcher_model_begin_capture(m_, 4);
  send(mouse(true, SDL_BUTTON_LEFT));
  EXPECT_TRUE(m_->capture_active);  // one key slot: no mouse binding
  EXPECT_STREQ(m_->key_labels[0][4], before);
  send(key(SDL_SCANCODE_K, SDLK_k));
  EXPECT_FALSE(m_->capture_active);
  EXPECT_STREQ(m_->key_labels[0][4], "K");

  launcher_model_begin_assist_capture(m_, 1, 0);
  send(mouse(true, SDL_BUTTON_RIGHT));
  EXPECT_TRUE(m_->capture_active);
  send(key(SDL_SCANCODE_J, SDLK_j));
  EXPECT_FALSE(m_->capture_active);
  EXPECT_EQ(m_->settings.assist_keys[1], SDL_SCANCODE_J);
}

// A stick pushed during an SNES pad capture goes to the binding store, which
// keeps no stick direction for an SNES button: the button stays as it was and
// the capture ends. A stick closer to centre than 20,000 is no press at all;
// a pulled trigger is kept.
TEST_F(Capture, AnSnesButtonCaptureEndsOnAStick) {
  SnesDescriptor desc;
  load(&desc.d);
  launcher_model_begin_pad_capture(m_, 4);
  send(axis(SDL_CONTROLLER_AXIS_LEFTX, 19999));
  EXPECT_TRUE(m_->capture_active);
  const std::string before = m_->pad_labels[0][4];
  send(axis(SDL_CONTROLLER_AXIS_LEFTX, -20000));
  EXPECT_FALSE(m_->capture_active);
  EXPECT_STREQ(m_->capture_note, "");
  EXPECT_EQ(m_->pad_labels[0][4], before);
  launcher_model_begin_pad_capture(m_, 4);
  send(axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 25000));
  EXPECT_FALSE(m_->capture_active);
  EXPECT_STREQ(m_->pad_labels[0][4], "L2");
  // Backspace unbinds a pad binding too.
  launcher_model_begin_pad_capture(m_, 4);
  send(key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE));
  EXPECT_FALSE(m_->capture_active);
  EXPECT_STRNE(m_->pad_labels[0][4], "L2");

  // Bindings the host keeps take the stick's code.
  SnesDescriptor kept;
  kept.d.host_keeps_bindings = 1;
  ModelBox host;
  launcher_model_init(host, nullptr, &kept.d, nullptr);
  launcher_model_begin_pad_capture(host, 5);
  const SDL_Event push = axis(SDL_CONTROLLER_AXIS_LEFTY, -20000);
  launcher_try_capture(host, &push);
  EXPECT_FALSE(host->capture_active);
  EXPECT_EQ(host->settings.key_binds[1][0][5], 100 + 2 * SDL_CONTROLLER_AXIS_LEFTY);
}

// Two pads of one model share a GUID: the player's own pad is the one with
// the player's instance id, and only its presses bind; without an id the
// first polled pad of the player's GUID is the player's.
TEST_F(Capture, ThePlayersPadIsItsOwnAmongPadsOfOneModel) {
  SnesDescriptor desc;
  load(&desc.d);
  // The polled pads come back however the test ends.
  struct PadsBack {
    const LauncherPadInfo saved[2] = {g_pads[0], g_pads[1]};
    const int count = g_pad_count;
    ~PadsBack() {
      g_pads[0] = saved[0];
      g_pads[1] = saved[1];
      g_pad_count = count;
    }
  } pads_back;
  const char *guid = "030000005e0400008e02000010010000";
  for (int i = 0; i < 2; i++) {
    g_pads[i] = LauncherPadInfo{};
    g_pads[i].id = u32(3 + 2 * i);
    snprintf(g_pads[i].guid, sizeof g_pads[i].guid, "%s", guid);
  }
  g_pad_count = 2;
  constexpr int kA = 4;
  const struct {
    int own_id;       // the player's stored instance id, 0 none
    int other, mine;  // the pad that is refused and the one that binds
  } cases[] = {{5, 3, 5}, {3, 5, 3}, {0, 5, 3}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.own_id);
    launcher_model_set_source(m_, 0, 2, c.own_id, "Pad", guid);
    unsigned id = 0;
    ASSERT_TRUE(launcher_capture_player_pad(m_, 0, &id));
    EXPECT_EQ(id, unsigned(c.mine));
    launcher_model_begin_pad_capture(m_, kA);
    send(pad_button(SDL_CONTROLLER_BUTTON_X, true, c.other));
    EXPECT_TRUE(m_->capture_active) << "the other pad's press";
    send(pad_button(SDL_CONTROLLER_BUTTON_Y, true, c.mine));
    EXPECT_FALSE(m_->capture_active);
    EXPECT_STREQ(m_->pad_labels[0][kA], "Y");
  }
}

}  // namespace
