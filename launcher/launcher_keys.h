// SDL's key and scancode names, for the binding stores. The stores keep key
// names in their files; these are table lookups and need no SDL video.
#pragma once

// The scancode's name, or "" when SDL has none.
const char *launcher_scancode_name(int scancode);
// 0 when SDL knows no scancode of that name.
int launcher_scancode_from_name(const char *name);
// A binding file's key name as a code: SDL's scancode names, then the short
// aliases every binding file accepts ("enter", "lshift", "esc", ...), in any
// case. With `extended`, also "lalt", "ralt" and the mouse buttons ("mouse1"
// to "mouse5", "lmb", "mmb", "rmb": codes 513-517). 0 when unknown or empty.
int launcher_key_code_from_name(const char *name, bool extended);
// The keycode's name, or "" when SDL has none.
const char *launcher_keycode_name(int keycode);
// The keycode of a key name (SDL's names, any case), 0 when SDL knows none.
int launcher_keycode_from_name(const char *name);
// SDL's gamepad vocabulary: the name of a gamepad button or axis ("a",
// "dpup", "leftx"), or "" when SDL has none.
const char *launcher_pad_button_string(int button);
const char *launcher_pad_axis_string(int axis);
