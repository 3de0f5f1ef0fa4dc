// The launcher's reader and writer of "keybinds.ini": the keyboard keys of
// two players (16 buttons each) as SDL scancodes, kept as SDL key names in the
// file. The game reads the same file with its own reader.
#pragma once

#include "base/types.h"

constexpr int kPravikKeybindButtons = 16;

// Sets the path ("keybinds.ini" in the directory of base_path, or in the
// working directory) and loads the file, or creates it when missing. 0 when
// it could be neither read nor created.
int pravik_keybinds_init(const char *base_path);
// Rewrites the file from the keys (through a temporary file); 0 on failure.
int pravik_keybinds_save();
int pravik_keybinds_get_button(int player, int index);
void pravik_keybinds_set_button(int player, int index, int scancode);
int pravik_keybinds_reset_player(int player);
const i32 *pravik_keybinds_get();
int pravik_keybinds_button_count();
const char *pravik_keybinds_button_name(int index);
// The SNES button word of the player from a keyboard state indexed by scancode.
u32 pravik_keybinds_read_player(const u8 *keyboard_state, int player);
// The file's path ("keybinds.ini" before the first init).
const char *pravik_keybinds_path();
// Test access: back to the defaults and no path.
void pravik_keybinds_reset_for_test();
