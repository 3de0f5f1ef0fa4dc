// Pieces of the binding facade shared by its SNES file and its file for the
// other consoles, and reachable by the tests.
#pragma once

#include <string>

#include "base/types.h"

struct LauncherModel;

extern std::string g_launcher_config_path;
extern std::string g_launcher_keybinds_path;

// True for the console ids the other consoles' dispatch serves ("psx", "n64",
// "nes", "genesis", "gb", "gbc", "gba").
bool lb_other_console(const char *id);
void lb_other_load(LauncherModel *m);
void lb_other_reload_player_display(LauncherModel *m, int player);
void lb_other_set_button(LauncherModel *m, int player, int button, int code);
void lb_other_set_pad_button(LauncherModel *m, int player, int button, int kind, int code,
                             int sign);
void lb_other_reset_player(LauncherModel *m, int player);
// Mouse buttons (513..517) have no key name in the key files: such a code is
// refused with the page's status line saying so (true); false for any other.
bool lb_refuse_mouse(LauncherModel *m, int code);

int snes_profile_get(const char *guid, const char *key, char *out, size_t out_size);
void snes_gamepad_read_config_order(int player_index, char slots[12][48]);
void snes_gamepad_write_config_order(int player_index, char slots[12][48]);
void snes_gamepad_reset_player(int player_index);
void snes_gamepad_label(const char *token, char out[32]);
bool snes_gamepad_set_button(LauncherModel *m, int player_index, int button, int kind, int code,
                             int sign);
