// One polled gamepad as the launcher's pad polling reports it.
#pragma once

#include "base/types.h"

struct LauncherPadInfo {
  u32 id;  // SDL joystick instance id
  char name[64];
  char guid[40];
  i32 has_gyro;
  float gyro;  // rotation rate about the z axis, radians per second
};
static_assert(sizeof(LauncherPadInfo) == 116);
