// An SDL virtual gamepad for tests: six axes and fifteen buttons in SDL's
// gamepad order, so joystick button i is SDL_CONTROLLER_BUTTON i.
#pragma once

#include <SDL.h>

// The joystick device index of a newly attached pad, or -1 when SDL refuses
// (SDL_GetError() says why).
inline int attach_virtual_pad(const char *name) {
  SDL_VirtualJoystickDesc desc = {};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = 6;
  desc.nbuttons = 15;
  desc.name = name;
  return SDL_JoystickAttachVirtualEx(&desc);
}
