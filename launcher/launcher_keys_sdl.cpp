/*
 * Turns key, scancode and gamepad codes into SDL's names and back, folding failures into one plain
 * result: an empty string for a name, 0 for a code. Callers therefore need no null checks on a
 * returned name. The binding-file lookup builds on the scancode lookup and falls back to small
 * alias tables when SDL does not know the name.
 */
#include "launcher/launcher_keys.h"

#include <cctype>
#include <cstring>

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

const char *launcher_pad_button_string(int button) {
  const char *s = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(button));
  return s ? s : "";
}

const char *launcher_pad_axis_string(int axis) {
  const char *s = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(axis));
  return s ? s : "";
}

int launcher_key_code_from_name(const char *name, bool extended) {
  if (!name || !*name) return 0;
  // SDL's own names win. An unknown one gives 0, SDL_SCANCODE_UNKNOWN, and goes on to the aliases.
  if (int sc = launcher_scancode_from_name(name)) return sc;
  char lower[32];
  // Cuts the name to 31 bytes, leaving room for the terminator. The longest alias has 9 letters,
  // so a cut name cannot match by accident.
  const size_t n = strnlen(name, sizeof lower - 1);
  for (size_t i = 0; i < n; i++) lower[i] = char(tolower((unsigned char)name[i]));
  lower[n] = 0;
  struct Alias {
    const char *name;
    int code;
  };
  static const Alias kAliases[] = {{"enter", 40},  {"return", 40},  {"tab", 43},
                                   {"space", 44},  {"lshift", 225}, {"rshift", 229},
                                   {"lctrl", 224}, {"rctrl", 228},  {"backslash", 49},
                                   {"escape", 41}, {"esc", 41},     {"backspace", 42}};
  static const Alias kExtended[] = {
      {"lalt", 226},   {"ralt", 230},   {"mouse1", 513}, {"mouse2", 514}, {"mouse3", 515},
      {"mouse4", 516}, {"mouse5", 517}, {"lmb", 513},    {"mmb", 514},    {"rmb", 515}};
  for (const Alias &a : kAliases)
    if (!strcmp(lower, a.name)) return a.code;
  if (extended)
    for (const Alias &a : kExtended)
      if (!strcmp(lower, a.name)) return a.code;
  return 0;
}
