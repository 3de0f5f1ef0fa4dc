// An SDL virtual gamepad for tests: six axes and fifteen buttons in SDL's
// gamepad order, so joystick button i is SDL_CONTROLLER_BUTTON i.
#pragma once

#include <SDL.h>

// The joystick device index of a newly attached pad, or -1 when SDL refuses
// (SDL_GetError() says why). Another type, axes and buttons make another
// joystick: SDL_JOYSTICK_TYPE_UNKNOWN one SDL has no gamepad mapping for.
inline int attach_virtual_pad(const char *name,
                              SDL_JoystickType type = SDL_JOYSTICK_TYPE_GAMECONTROLLER,
                              int axes = 6, int buttons = 15) {
  SDL_VirtualJoystickDesc desc = {};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = Uint16(type);
  desc.naxes = Uint16(axes);
  desc.nbuttons = Uint16(buttons);
  desc.name = name;
  return SDL_JoystickAttachVirtualEx(&desc);
}
