// The binding facade: the one door of the screens and the frame loop to the
// control bindings. It picks the store the active console profile uses,
// writes the change to disk at once and refreshes the model's labels.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/ini_text.h"
#include "base/types.h"

struct LauncherModel;
struct LauncherPadInfo;

// Loads the stores of the model's console, refreshes every label and reads the
// hotkeys. config_path is the host's configuration file ("config.ini" when
// null or empty); keybinds_path names the other consoles' main files (each
// console's own default name in the working directory when null or empty).
// The SNES and GBA keys are always keybinds.ini in the working directory.
void launcher_binds_load(LauncherModel *m, const char *config_path, const char *keybinds_path);
void launcher_binds_refresh(LauncherModel *m);
void reload_player_display(LauncherModel *m, int player);
// Binds a keyboard key (SDL scancode, 0 unbinds) to a screen button.
void launcher_binds_set_button(LauncherModel *m, int player, int button, int code);
// The player (1 or 2) and screen button whose keyboard key is `code` (an SDL
// scancode); false when no player's button uses it (or the console keeps its
// keys elsewhere).
bool launcher_binds_key_owner(const LauncherModel *m, int code, int *player, int *button);
// kind 0 unbinds, 1 gamepad button code, 2 gamepad axis code with sign.
// False when the console's store cannot keep that input (an SNES button
// takes no stick direction) or the player or button is out of range.
bool launcher_binds_set_pad_button(LauncherModel *m, int player, int button, int kind, int code,
                                   int sign);
// keycode 0 clears; modifiers are SDL's 16-bit modifier mask.
void launcher_binds_set_hotkey(LauncherModel *m, int index, int keycode, int modifiers);
// The [KeyMap] text of a key with SDL's modifier mask ("Ctrl+Alt+Shift+F5";
// "None" for keycode 0), at most 63 characters.
void launcher_binds_hotkey_text(int keycode, int modifiers, char *out, size_t size);
// Whether the key (an SDL keycode, with SDL's modifier mask) runs a hotkey
// in the game, as the game's key map will read the configuration file and
// "config.local.ini", default keys included; `name` then gets the hotkey's
// name as the launcher shows it ("FPS readout"), or the player's words for a
// [KeyMap] key the launcher lists no button for ("Screenshot", "Load slot
// 3"). A key that plays a button, or that the map reserves, runs none. The
// keys of the launcher hotkey `except` (0 to 17, -1 none) are left out: they
// are the ones its capture replaces.
bool launcher_binds_game_hotkey(const LauncherModel *m, int keycode, int modifiers, int except,
                                char *name, size_t size);
void launcher_binds_reset_player(LauncherModel *m, int player);
void launcher_binds_save_snes_gamepad(LauncherModel *m, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel *m, int player, const char *name);
void launcher_binds_delete_snes_gamepad(LauncherModel *m, int player);
void launcher_binds_apply_snes_pad_profile(LauncherModel *m, int player);
int launcher_binds_snes_profile_exists(LauncherModel *m, int player);
void launcher_binds_hydrate_snes_pad_names(LauncherModel *m, const LauncherPadInfo *rows,
                                           int count);

// Other consoles' paths.
void launcher_binds_set_button_slot(LauncherModel *m, int player, int button, int slot, int code);
void launcher_binds_set_field(LauncherModel *m, int player, int input, int slot, int kind,
                              int code);
void launcher_binds_save_n64_gamepad(LauncherModel *m, int player);
void launcher_binds_save_psx_gamepad(LauncherModel *m, int player);
void launcher_binds_rename_n64_gamepad(LauncherModel *m, int player, const char *name);
void launcher_binds_rename_psx_gamepad(LauncherModel *m, int player, const char *name);
void launcher_binds_delete_n64_gamepad(LauncherModel *m, int player);
void launcher_binds_delete_psx_gamepad(LauncherModel *m, int player);
void launcher_binds_apply_psx_pad_profile(LauncherModel *m, int player_index);
void launcher_binds_hydrate_psx_pad_names(LauncherModel *m);
void launcher_binds_save_psx_keyboard(LauncherModel *m, int player);
int launcher_binds_psx_known_count();
int launcher_binds_psx_known_at(int index, char *guid, int guid_size, char *name, int name_size);
int launcher_binds_psx_name_is_custom(const char *guid);
void launcher_binds_sync_psx_pad_sources(LauncherModel *m, const LauncherPadInfo *rows, int count);
void launcher_binds_prepare_psx_launch(LauncherModel *m, const LauncherPadInfo *rows, int count);
void launcher_binds_refresh_camera(LauncherModel *m);
void launcher_binds_set_camera(LauncherModel *m, int action, int code);
void launcher_binds_reset_camera(LauncherModel *m);
void launcher_binds_set_zapper(int mouse, int crosshair);
void genesis_pad_label(int kind, int code, int sign, char out[32]);

// Sets one key of one section of an INI file, keeping every other line and
// its order; the file is saved as every settings file is
// (settings_file_write). Where the file sets the key more than once, the
// line its reader takes is the one changed. A section, key or value that
// would break its line (text_breaks_line: a line feed, or a carriage return
// at its end) is refused (false), as is a file that exists but cannot be
// read. The file's lines read by `rules`: the configuration file's by
// default; a store of its own passes its reader's.
bool launcher_ini_kv_write(const char *path, const char *section, const char *key,
                           const char *value, const IniRules &rules = kIniRulesLauncherConfig);
// The same for several keys at once: the file is read and replaced once.
struct LauncherIniEdit {
  std::string section, key, value;
  int key_width = 0;  // the key padded to this many columns, as the file writes it
};
bool launcher_ini_kv_write_many(const char *path, const std::vector<LauncherIniEdit> &edits,
                                const IniRules &rules = kIniRulesLauncherConfig);

// The label of a key code: "(unbound)", "Mouse1".."Mouse5" (513..517) or the
// SDL scancode name.
void launcher_key_label(int code, char out[32]);
// The host's configuration file the facade writes ("config.ini" by default).
const char *launcher_binds_config_path();
