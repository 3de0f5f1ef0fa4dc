#include "launcher/launcher_keys.h"

#include <SDL.h>

const char *launcher_scancode_name(int scancode) {
  if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return "";
  return SDL_GetScancodeName(SDL_Scancode(scancode));
}

int launcher_scancode_from_name(const char *name) {
  if (!name || !*name) return 0;
  return int(SDL_GetScancodeFromName(name));
}

const char *launcher_keycode_name(int keycode) {
  if (keycode == 0) return "";
  return SDL_GetKeyName(SDL_Keycode(keycode));
}

int launcher_keycode_from_name(const char *name) {
  if (!name || !*name) return 0;
  return int(SDL_GetKeyFromName(name));
}

int launcher_scancode_from_keycode(int keycode) {
  return int(SDL_GetScancodeFromKey(SDL_Keycode(keycode)));
}

int launcher_keycode_from_scancode(int scancode) {
  if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return 0;
  return int(SDL_GetKeyFromScancode(SDL_Scancode(scancode)));
}

const char *launcher_pad_button_string(int button) {
  const char *s = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(button));
  return s ? s : "";
}

const char *launcher_pad_axis_string(int axis) {
  const char *s = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(axis));
  return s ? s : "";
}
