// A gamepad through SDL's virtual joystick: seating, buttons to pad bits, and
// the bits through a frame into the guest's pad registers.
#include <SDL.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "core/common_rtl.h"
#include "core/cpu_state.h"
#include "host/desktop.h"
#include "host/gamepad.h"
#include "host/ruk_config.h"
#include "tests/support/env_guard.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/rom_builder.h"
#include "core/headless_machine.h"
#include "tests/support/virtual_pad.h"

namespace {

class VirtualPadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("SDL_VIDEODRIVER", "dummy");
    if (SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK) != 0)
      GTEST_SKIP() << "SDL joystick subsystem unavailable: " << SDL_GetError();
    ConfigResetForTest();
    ParseConfigFile(dir_.file("config.ini").c_str());  // no file: defaults
    gamepad_reset_seats();
    g_pad_buttons = 0;
    index_ = attach_virtual_pad("test pad");
    ASSERT_GE(index_, 0) << SDL_GetError();
    joy_ = SDL_JoystickOpen(index_);
    ASSERT_NE(joy_, nullptr);
  }
  void TearDown() override {
    if (joy_) SDL_JoystickClose(joy_);
    if (index_ >= 0) SDL_JoystickDetachVirtual(index_);
    SDL_Quit();
  }
  EnvGuard env_;
  void pump() {
    SDL_Event e;
    SDL_PumpEvents();
    while (SDL_PollEvent(&e)) HandleDeviceEvent(&e);
  }
  ScratchCwd dir_;
  int index_ = -1;
  SDL_Joystick *joy_ = nullptr;
};

TEST_F(VirtualPadTest, ButtonsAndStickReachThePadRegisters) {
  testing::internal::CaptureStdout();
  OpenAllGamepads();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Found controller 'test pad' assigning to player 1"), std::string::npos)
      << out;
  ASSERT_EQ(g_gamepad[0].instance_id, SDL_JoystickInstanceID(joy_));

  // East (SDL "B") is the SNES A button; the stick pushed right is Right.
  SDL_JoystickSetVirtualButton(joy_, SDL_CONTROLLER_BUTTON_B, 1);
  SDL_JoystickSetVirtualAxis(joy_, SDL_CONTROLLER_AXIS_LEFTX, 30000);
  pump();
  EXPECT_EQ(g_pad_buttons, 0x100u);
  EXPECT_EQ(g_gamepad[0].stick_dpad, 0x80);

  RomBuilder rom(RomMap::LoRom, 0x8000);
  rom.title("PAD ECHO").reset_vector(0x8000);
  rom.bytes(0x008000, {0x78, 0x18, 0xFB, 0xA9, 0x01, 0x8D, 0x00, 0x42, 0xAD, 0x18, 0x42,
                       0x8D, 0x00, 0x00, 0xAD, 0x19, 0x42, 0x8D, 0x01, 0x00, 0x80, 0xF2});
  std::string error;
  ASSERT_TRUE(headless_machine_load(rom.build(), &error)) << error;
  for (int i = 0; i < 3; i++) RtlRunFrame(g_pad_buttons | g_gamepad[0].stick_dpad);
  EXPECT_EQ(g_ram[0], 0x80);  // $4218: A
  EXPECT_EQ(g_ram[1], 0x01);  // $4219: Right

  // Unplugging with the button held releases its bit before the seat clears.
  SDL_JoystickClose(joy_);
  joy_ = nullptr;
  SDL_JoystickDetachVirtual(index_);
  index_ = -1;
  pump();
  EXPECT_EQ(g_pad_buttons, 0u);
  EXPECT_EQ(g_gamepad[0].instance_id, -1);
}

}  // namespace
