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
  // Sets a button and returns the gamepad event SDL makes of it.
  bool press(int button, SDL_Event *out) {
    SDL_JoystickSetVirtualButton(joy_, button, 1);
    SDL_GameControllerUpdate();
    SDL_Event e;
    while (SDL_PollEvent(&e))
      if (e.type == SDL_CONTROLLERBUTTONDOWN && e.cbutton.button == button) {
        *out = e;
        return true;
      }
    return false;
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
