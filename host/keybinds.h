// The twelve controller buttons of each keyboard player, kept in
// "keybinds.ini" beside the program as SDL scancode names.
#pragma once

#include <cstddef>
#include <string>

#include "base/types.h"

constexpr int kKeybindPlayers = 8;
constexpr int kKeybindButtons = 12;
// The file's path is kept in this many bytes (the longest path formed from
// a program path is 510 characters).
constexpr size_t kKeybindsPathSize = 512;

// The file in `folder`: its whole path when that fits kKeybindsPathSize,
// else "keybinds.ini" in the working folder (also for a null folder).
std::string keybinds_path_in(const char *folder);

// Sets the path from the program path, resets to the defaults and reads the
// file, or writes it when missing.
void keybinds_init(const char *program_path);
// The same with the file's own path (the configuration folder's file); a
// path too long to keep whole is "keybinds.ini" in the working folder.
void keybinds_init_at(const char *ini_path);
// Resets to the defaults and reads the file at the current path; writes it
// only when it does not exist at all.
void keybinds_read();
u32 keybinds_read_player_runner(const u8 *keyboard_state, int player);
u32 keybinds_read_player(const u8 *keyboard_state, int player);
const u32 (*keybinds_get())[kKeybindButtons];
int keybinds_button_count();
const char *keybinds_button_name(int index);
u32 keybinds_get_button(int player, int index);
void keybinds_set_button(int player, int index, u32 scancode);
void keybinds_reset_player(int player);
void keybinds_save();
void write_defaults();
// The file's path ("keybinds.ini" before keybinds_init).
const char *keybinds_path();
