// The launcher's gamepads through an SDL virtual joystick: the poll reports
// its name and GUID, its buttons show in the mask, and a pressed button is
// captured as a binding that the game reads.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher_ui/launcher_capture.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/support/virtual_pad.h"

namespace {

class VirtualPad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    index_ = attach_virtual_pad("virtual test pad");
    ASSERT_GE(index_, 0) << SDL_GetError();
    joy_ = SDL_JoystickOpen(index_);
    ASSERT_NE(joy_, nullptr);
  }
  void TearDown() override {
    launcher_input_shutdown();
    if (joy_) SDL_JoystickClose(joy_);
    SDL_JoystickDetachVirtual(index_);
    SDL_Quit();
  }
  // Sets a button and returns the gamepad event SDL makes of it. The queue is
  // drained: a joystick event left behind keeps SDL from queueing the next
  // change's events.
  bool press(int button, SDL_Event *out) {
    SDL_JoystickSetVirtualButton(joy_, button, 1);
    SDL_GameControllerUpdate();
    bool found = false;
    SDL_Event e;
    while (SDL_PollEvent(&e))
      if (!found && e.type == SDL_CONTROLLERBUTTONDOWN && e.cbutton.button == button) {
        *out = e;
        found = true;
      }
    return found;
  }
  void release(int button) {
    SDL_JoystickSetVirtualButton(joy_, button, 0);
    SDL_GameControllerUpdate();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  ScratchCwd dir_;
  int index_ = -1;
  SDL_Joystick *joy_ = nullptr;
};

TEST_F(VirtualPad, PolledWithNameAndGuidAndCapturedAsABinding) {
  LauncherPadInfo rows[8];
  ASSERT_EQ(launcher_input_poll(rows, 8, false), 1);
  EXPECT_STREQ(rows[0].name, "virtual test pad");
  char guid[40];
  SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joy_), guid, sizeof guid);
  EXPECT_STREQ(rows[0].guid, guid);
  EXPECT_EQ(strlen(rows[0].guid), 32u);
  EXPECT_EQ(launcher_input_gamepad_at_rest(rows[0].id), 1);
  EXPECT_EQ(launcher_input_poll(rows, 0, false), 0);

  SnesDescriptor desc;
  ModelBox m;
  launcher_model_init(m, nullptr, &desc.d, nullptr);
  launcher_binds_load(m, nullptr, nullptr);
  m->settings.Source[0] = 2;
  launcher_binds_hydrate_snes_pad_names(m, rows, 1);
  EXPECT_STREQ(m->settings.Guid[0], guid);
  EXPECT_STREQ(launcher_model_player_src_label(m, 0), "virtual test pad");

  // SNES Y takes the pad's north button (SDL button 3).
  ASSERT_EQ(launcher_model_begin_pad_capture(m, 7), 1);
  ASSERT_TRUE(launcher_capture_running(m));
  SDL_Event e;
  ASSERT_TRUE(press(3, &e));
  EXPECT_EQ(launcher_input_gamepad_button_mask(rows[0].id), 1u << 3);
  EXPECT_EQ(launcher_input_gamepad_at_rest(rows[0].id), 0);
  launcher_try_capture(m, &e);
  EXPECT_FALSE(launcher_capture_running(m));
  EXPECT_STREQ(m->pad_labels[0][7], "Y");
  EXPECT_NE(read_text("config.ini")
                .find("Controls = DpadUp, DpadDown, DpadLeft, DpadRight, "
                      "Back, Start, B, A, Y, Y, Lb, Rb"),
            std::string::npos)
      << read_text("config.ini");

  // Escape cancels; Backspace unbinds.
  launcher_model_begin_capture(m, 0);
  SDL_Event key = {};
  key.type = SDL_KEYDOWN;
  key.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
  launcher_try_capture(m, &key);
  EXPECT_FALSE(launcher_capture_running(m));
  launcher_model_begin_capture(m, 0);
  key.key.keysym.scancode = SDL_SCANCODE_BACKSPACE;
  launcher_try_capture(m, &key);
  EXPECT_STREQ(m->key_labels[0][0], "(unbound)");

  // A pad that goes away is closed by the next poll.
  SDL_JoystickClose(joy_);
  joy_ = nullptr;
  SDL_JoystickDetachVirtual(index_);
  SDL_GameControllerUpdate();
  EXPECT_EQ(launcher_input_poll(rows, 8, false), 0);
}

}  // namespace

namespace {

// An assist shortcut's capture makes a chord of two held buttons and lets a
// lone Back press pass (it starts most chords); a player's capture takes the
// pressed button alone, whatever else is held.
TEST_F(VirtualPad, AssistCapturesChordHeldButtonsAndPlayerCapturesDoNot) {
  LauncherPadInfo rows[8];
  ASSERT_EQ(launcher_input_poll(rows, 8, false), 1);
  SnesDescriptor desc;
  static const char *const kAssist[2] = {"Fast-forward", "Slow motion"};
  desc.d.assist_list = kAssist;
  desc.d.assist_count = 2;
  desc.d.host_keeps_bindings = 1;
  ModelBox m;
  launcher_model_init(m, nullptr, &desc.d, nullptr);

  launcher_model_begin_assist_capture(m, 1, 1);
  SDL_Event e;
  ASSERT_TRUE(press(SDL_CONTROLLER_BUTTON_BACK, &e));
  launcher_try_capture(m, &e);
  EXPECT_TRUE(m->capture_active);  // a lone Back is ignored
  ASSERT_TRUE(press(SDL_CONTROLLER_BUTTON_A, &e));
  launcher_try_capture(m, &e);
  EXPECT_FALSE(m->capture_active);
  EXPECT_EQ(m->settings.assist_pads[1],
            1000 + (1 << SDL_CONTROLLER_BUTTON_BACK | 1 << SDL_CONTROLLER_BUTTON_A));
  release(SDL_CONTROLLER_BUTTON_A);
  release(SDL_CONTROLLER_BUTTON_BACK);

  // One button alone binds that button.
  launcher_model_begin_assist_capture(m, 0, 1);
  ASSERT_TRUE(press(SDL_CONTROLLER_BUTTON_Y, &e));
  launcher_try_capture(m, &e);
  EXPECT_EQ(m->settings.assist_pads[0], SDL_CONTROLLER_BUTTON_Y + 1);

  // X still held: the player's capture of B takes B.
  ASSERT_TRUE(press(SDL_CONTROLLER_BUTTON_X, &e));
  launcher_model_begin_pad_capture(m, 4);
  ASSERT_TRUE(press(SDL_CONTROLLER_BUTTON_B, &e));
  launcher_try_capture(m, &e);
  EXPECT_FALSE(m->capture_active);
  EXPECT_EQ(m->settings.key_binds[1][0][4], SDL_CONTROLLER_BUTTON_B + 1);
}

}  // namespace
