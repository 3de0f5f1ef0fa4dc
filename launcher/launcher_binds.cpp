// The binding facade's common machinery and the SNES paths: keyboard keys in
// "keybinds.ini", pad mappings in the configuration file's [GamepadMap], pad
// profiles in [Controller.<GUID>] and the hotkeys in [KeyMap].
#include "launcher/launcher_binds.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/ini_text.h"
#include "base/key_map.h"
#include "base/settings_file.h"
#include "base/text.h"
#include "launcher/keybinds.h"
#include "launcher/launcher_binds_internal.h"
#include "launcher/launcher_keys.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pad_info.h"
#include "launcher/launcher_util.h"

std::string g_launcher_config_path;
std::string g_launcher_keybinds_path;

namespace {

constexpr int kSnesUiToGamepadConfig[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
constexpr int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
constexpr int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
constexpr const char *kSnesGamepadDefaultControls[12] = {
    "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"};
constexpr const char *kHotkeyKey[18] = {
    "Fullscreen",    "Reset",     "Pause",      "PauseDimmed",   "Turbo",          "WindowBigger",
    "WindowSmaller", "VolumeUp",  "VolumeDown", "DisplayPerf",   "ToggleRenderer", "SolarBrighter",
    "SolarDimmer",   "SolarLive", "Rewind",     "SaveStateMenu", "OpenLauncher",   "TurboToggle"};
constexpr const char *kHotkeyDef[18] = {"Alt+Return", "Ctrl+R",   "Shift+P",  "P",  "Tab",    "",
                                        "",           "Keypad +", "Keypad -", "F",  "R",      "",
                                        "",           "",         "F8",       "F7", "Ctrl+L", "F9"};
constexpr const char *kPadButtonTokens[15] = {
    "A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",    "L3",
    "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};

const char *profile_id(const LauncherModel *m) {
  return m->system_profile && m->system_profile->id ? m->system_profile->id : nullptr;
}

bool is_snes(const LauncherModel *m) {
  const char *id = profile_id(m);
  return id && !strcmp(id, "snes");
}

bool is_gba(const LauncherModel *m) {
  const char *id = profile_id(m);
  return id && !strcmp(id, "gba");
}

void label_copy(char *out, const char *text) {
  safe_copy(out, 32, text);
}

// Whole texts, a NUL byte and what follows it included: the key writer
// compares keys so, and a key the reader took as another would have its
// change written elsewhere.
bool same_ci(const std::string &a, const char *b) {
  return text_equal_no_case(a, b);
}

// A change the store could not keep (its file was refused when read) is said
// on the status line, with the file and the reason.
void say_if_unsaved(LauncherModel *m, const char *path) {
  std::string why;
  if (settings_file_writable(path, &why)) return;
  snprintf(m->status_text, sizeof m->status_text, "Not saved to %s: %s", path, why.c_str());
}

// Visits the entries of every section of that name (case-insensitive) in
// file order. cut_hash cuts values at their first '#'.
template <typename F>
void for_each_key(const char *section, bool cut_hash, F &&visit) {
  std::string text;
  if (settings_file_read(launcher_binds_config_path(), &text) != SettingsRead::kRead) return;
  const IniText ini = ini_text_parse(text, kIniRulesLauncherConfig);
  for (const IniLine &line : ini.lines) {
    if (line.kind != IniLineKind::kEntry || !ini_section_equal(ini.rules, line.section, section))
      continue;
    std::string_view value = line.value;
    if (cut_hash) value = ini_trim(ini.rules, value.substr(0, value.find('#')));
    if (!visit(line.name, std::string(value))) return;
  }
}

std::string profile_section(const char *guid) {
  return std::string("Controller.") + guid;
}

bool has_guid(const LauncherModel *m, int p) {
  return m->settings.Guid[p][0] != 0;
}

void refresh_snes_keyboard_labels(LauncherModel *m, int player, int buttons, const int *kb_index) {
  for (int b = 0; b < buttons; b++)
    launcher_key_label(pravik_keybinds_get_button(player, kb_index[b]),
                       m->key_labels[player - 1][b]);
}

}  // namespace

const char *launcher_binds_config_path() {
  return g_launcher_config_path.empty() ? "config.ini" : g_launcher_config_path.c_str();
}

void launcher_key_label(int code, char out[32]) {
  static const char *const kMouseNames[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
  if (code == 0) {
    label_copy(out, "(unbound)");
  } else if (code >= 513 && code <= 517) {
    label_copy(out, kMouseNames[code - 513]);
  } else {
    const char *name = launcher_scancode_name(code);
    label_copy(out, *name ? name : "(unbound)");
  }
}

// ---- INI key writer ----

namespace {

// A "# key = value" line the player commented out is brought back only when
// no live line sets the key; a key the section lacks goes after its last
// line. The game's writer places keys its own way (host/ruk_config.cpp), and
// players' files hold the layouts of both. In the configuration file nothing
// goes under a '[' line without ']': the game's reader refuses it, and a
// reader that takes it still reads the key from the whole header added
// after it.
constexpr IniEditPolicy kLauncherIniEdit{IniKeyMissing::kAfterLastLine,
                                         IniSectionMissing::kBlankLineBetween,
                                         IniCommented::kReviveWhenNoLiveLine};

// The line a key's reader takes where the file sets the key twice, so that
// the change is the one read back: the pad profiles' reader and the pad
// order's reader stop at the first (snes_profile_get,
// snes_gamepad_read_config_order); the settings rows, the hotkeys and the
// stores that write through here let a later line win.
IniLiveLine line_read(const std::string &section, const std::string &key) {
  if (text_starts_no_case(section, "Controller.")) return IniLiveLine::kFirst;
  if (text_equal_no_case(section, "GamepadMap") &&
      (text_equal_no_case(key, "Controls") || text_equal_no_case(key, "ControlsP2")))
    return IniLiveLine::kFirst;
  return IniLiveLine::kLast;
}

}  // namespace

bool launcher_ini_kv_write_many(const char *path, const std::vector<LauncherIniEdit> &edits,
                                const IniRules &rules) {
  if (!path || !*path) return false;
  // A line break in a name or value would make another line of the file (a
  // carriage return at the end is lost with the line's end); any other byte
  // reads back as it is.
  for (const LauncherIniEdit &e : edits)
    if (e.key.empty() || text_breaks_line(e.section) || text_breaks_line(e.key) ||
        text_breaks_line(e.value))
      return false;
  std::string text;
  if (!settings_file_writable(path) || settings_file_read(path, &text) == SettingsRead::kRefused)
    return false;
  IniText ini = ini_text_parse(text, rules);
  for (const LauncherIniEdit &e : edits) {
    IniEditPolicy policy = kLauncherIniEdit;
    policy.live = line_read(e.section, e.key);
    ini_text_set(&ini, e.section, e.key, ini_entry_line(e.key, e.value, e.key_width), policy);
  }
  return settings_file_write(path, ini_text_render(ini));
}

bool launcher_ini_kv_write(const char *path, const char *section, const char *key,
                           const char *value, const IniRules &rules) {
  if (!section || !key) return false;
  return launcher_ini_kv_write_many(path, {{section, key, value ? value : ""}}, rules);
}

// ---- SNES gamepad mapping ----

int snes_profile_get(const char *guid, const char *key, char *out, size_t out_size) {
  if (!guid || !*guid || !out || out_size == 0) return 0;
  out[0] = 0;
  int found = 0;
  std::string section = profile_section(guid);
  for_each_key(section.c_str(), false, [&](const std::string &k, const std::string &v) {
    if (!same_ci(k, key)) return true;
    safe_copy(out, out_size, v.c_str());
    found = !v.empty();
    return false;
  });
  return found;
}

void snes_gamepad_read_config_order(int player_index, char slots[12][48]) {
  for (int i = 0; i < 12; i++) safe_copy(slots[i], 48, kSnesGamepadDefaultControls[i]);
  const char *wanted = player_index == 1 ? "ControlsP2" : "Controls";
  for_each_key("GamepadMap", true, [&](const std::string &k, const std::string &v) {
    if (!same_ci(k, wanted)) return true;
    size_t pos = 0;
    for (int slot = 0; slot < 12 && pos <= v.size(); slot++) {
      size_t comma = v.find(',', pos);
      std::string piece =
          v.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
      piece = ini_trim(kIniRulesLauncherConfig, piece, true);
      safe_copy(slots[slot], 48, piece.c_str());
      if (comma == std::string::npos) break;
      pos = comma + 1;
    }
    return false;
  });
}

namespace {

std::string join_slots(char slots[12][48]) {
  std::string joined = slots[0];
  for (int i = 1; i < 12; i++) joined += std::string(", ") + slots[i];
  if (joined.size() > 767) joined.resize(767);
  return joined;
}

}  // namespace

void snes_gamepad_write_config_order(int player_index, char slots[12][48]) {
  launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap",
                        player_index == 1 ? "ControlsP2" : "Controls", join_slots(slots).c_str());
}

void snes_gamepad_reset_player(int player_index) {
  char slots[12][48];
  for (int i = 0; i < 12; i++) safe_copy(slots[i], 48, kSnesGamepadDefaultControls[i]);
  snes_gamepad_write_config_order(player_index, slots);
}

void snes_gamepad_label(const char *token, char out[32]) {
  static const struct {
    const char *token, *label;
  } kLabels[] = {{"DpadUp", "D-Pad Up"},
                 {"DpadDown", "D-Pad Down"},
                 {"DpadLeft", "D-Pad Left"},
                 {"DpadRight", "D-Pad Right"},
                 {"L1", "L1"},
                 {"Lb", "L1"},
                 {"R1", "R1"},
                 {"Rb", "R1"},
                 {"L2", "L2"},
                 {"L3", "L3"},
                 {"R2", "R2"},
                 {"R3", "R3"},
                 {"Back", "Back"},
                 {"Guide", "Guide"},
                 {"Start", "Start"}};
  if (!token || !*token) {
    label_copy(out, "(unbound)");
    return;
  }
  for (const auto &l : kLabels)
    if (lps_streq_ci(token, l.token)) {
      label_copy(out, l.label);
      return;
    }
  label_copy(out, token);
}

bool snes_gamepad_set_button(LauncherModel *m, int player_index, int button, int kind, int code,
                             int sign) {
  if (button < 0 || button > 11) return false;
  const char *token;
  if (kind == 0) {
    token = "";
  } else if (kind == 1) {
    if (code < 0 || code > 14) return false;
    token = kPadButtonTokens[code];
  } else if (kind == 2) {
    // [GamepadMap] names no stick direction: the left stick always moves
    // the d-pad. Only the two triggers pulled bind.
    if (sign < 0) return false;
    if (code == 4)
      token = "L2";
    else if (code == 5)
      token = "R2";
    else
      return false;
  } else {
    return false;
  }
  char slots[12][48];
  snes_gamepad_read_config_order(player_index, slots);
  safe_copy(slots[kSnesUiToGamepadConfig[button]], 48, token);
  snes_gamepad_write_config_order(player_index, slots);
  snes_gamepad_label(token, m->pad_labels[player_index][button]);
  return true;
}

// ---- Facade ----

void reload_player_display(LauncherModel *m, int player) {
  if (!m || player < 1 || player > 8) return;
  const char *id = profile_id(m);
  if (id && lb_other_console(id) && !is_gba(m)) {
    lb_other_reload_player_display(m, player);
    return;
  }
  if (player > 2) return;
  if (is_gba(m)) {
    refresh_snes_keyboard_labels(m, player, 10, kGbaKbIndex);
    return;
  }
  refresh_snes_keyboard_labels(m, player, 12, kKbIndexSnes);
  if (!is_snes(m)) return;
  char slots[12][48];
  snes_gamepad_read_config_order(player - 1, slots);
  for (int b = 0; b < 12; b++)
    snes_gamepad_label(slots[kSnesUiToGamepadConfig[b]], m->pad_labels[player - 1][b]);
}

void launcher_binds_refresh(LauncherModel *m) {
  for (int p = 1; p <= 8; p++) reload_player_display(m, p);
}

void launcher_binds_load(LauncherModel *m, const char *config_path, const char *keybinds_path) {
  if (!m) return;
  g_launcher_config_path = config_path ? config_path : "";
  g_launcher_keybinds_path = keybinds_path ? keybinds_path : "";
  const char *id = profile_id(m);
  if (id && lb_other_console(id) && !is_gba(m)) {
    lb_other_load(m);
  } else {
    // keybinds.ini in the working folder, the file the game reads.
    pravik_keybinds_init(nullptr);
  }
  launcher_binds_refresh(m);
  launcher_binds_refresh_camera(m);
  for (int i = 0; i < 18; i++) safe_copy(m->hotkey_labels[i], 64, kHotkeyDef[i]);
  for_each_key("KeyMap", true, [&](const std::string &k, const std::string &v) {
    for (int i = 0; i < 18; i++)
      if (same_ci(k, kHotkeyKey[i])) {
        bool unbound = v.empty() || same_ci(v, "None") || same_ci(v, "(unbound)");
        safe_copy(m->hotkey_labels[i], 64, unbound ? "(unbound)" : v.c_str());
      }
    return true;
  });
}

bool launcher_binds_key_owner(const LauncherModel *m, int code, int *player, int *button) {
  if (!m || code <= 0) return false;
  const char *id = profile_id(m);
  if (id && lb_other_console(id) && !is_gba(m)) return false;
  const bool gba = is_gba(m);
  const int buttons = gba ? 10 : 12;
  for (int p = 1; p <= 2; p++)
    for (int b = 0; b < buttons; b++)
      if (pravik_keybinds_get_button(p, gba ? kGbaKbIndex[b] : kKbIndexSnes[b]) == code) {
        if (player) *player = p;
        if (button) *button = b;
        return true;
      }
  return false;
}

bool lb_refuse_mouse(LauncherModel *m, int code) {
  if (code < 513 || code > 517) return false;
  safe_copy(m->status_text, sizeof m->status_text,
            "Mouse buttons cannot be bound here; the key stays as it was.");
  return true;
}

void launcher_binds_set_button(LauncherModel *m, int player, int button, int code) {
  if (!m) return;
  const char *id = profile_id(m);
  if (id && lb_other_console(id) && !is_gba(m)) {
    lb_other_set_button(m, player, button, code);
    return;
  }
  bool gba = is_gba(m);
  int buttons = gba ? 10 : 12;
  if (player < 1 || player > 2 || button < 0 || button >= buttons) return;
  // The keyboard file keeps key names: a mouse button would read back as
  // unbound, so it is refused rather than lost.
  if (lb_refuse_mouse(m, code)) return;
  int index = gba ? kGbaKbIndex[button] : kKbIndexSnes[button];
  pravik_keybinds_set_button(player, index, code);
  pravik_keybinds_save();
  say_if_unsaved(m, pravik_keybinds_path());
  launcher_key_label(code, m->key_labels[player - 1][button]);
}

bool launcher_binds_set_pad_button(LauncherModel *m, int player, int button, int kind, int code,
                                   int sign) {
  if (!m || player < 1 || player > 8) return false;
  const char *id = profile_id(m);
  if (id && lb_other_console(id)) {
    lb_other_set_pad_button(m, player, button, kind, code, sign);
    return true;
  }
  if (!is_snes(m) || player > 2) return false;
  const bool changed = snes_gamepad_set_button(m, player - 1, button, kind, code, sign);
  say_if_unsaved(m, launcher_binds_config_path());
  return changed;
}

void launcher_binds_hotkey_text(int keycode, int modifiers, char *out, size_t size) {
  if (!out || size == 0) return;
  const char *name = keycode ? launcher_keycode_name(keycode) : "";
  if (!keycode || !*name) {
    safe_copy(out, size, "None");
    return;
  }
  snprintf(out, size < 64 ? size : 64, "%s%s%s%s", (modifiers & 0x00C0) ? "Ctrl+" : "",
           (modifiers & 0x0300) ? "Alt+" : "", (modifiers & 0x0003) ? "Shift+" : "", name);
}

namespace {

// The words a player reads for a command of the game's key map: the
// launcher's own hotkey name where the launcher lists its [KeyMap] key,
// the slot for a slot key, else the key map's own name.
void game_command_name(int cmd, char *out, size_t size) {
  const int row = key_map_row_of(cmd);
  const char *key = row >= 0 ? kKeyNameId[row].name : "?";
  for (int i = 0; i < 18; i++)
    if (!strcmp(kHotkeyKey[i], key)) {
      safe_copy(out, size, launcher_hotkey_name(i));
      return;
    }
  if (cmd >= kCmdLoadFirst && cmd < kCmdSaveFirst + kCmdSlots) {
    const bool load = cmd < kCmdSaveFirst;
    snprintf(out, size, "%s slot %d", load ? "Load" : "Save",
             cmd - (load ? kCmdLoadFirst : kCmdSaveFirst) + 1);
    return;
  }
  static const struct {
    const char *key, *name;
  } kNames[] = {{"ToggleWidescreen", "Toggle widescreen"},
                {"ToggleVSync", "Toggle VSync"},
                {"ToggleFrameBlend", "Toggle frame blending"},
                {"ToggleRunAhead", "Toggle run-ahead"}};
  for (const auto &n : kNames)
    if (!strcmp(n.key, key)) {
      safe_copy(out, size, n.name);
      return;
    }
  safe_copy(out, size, key);
}

// The game's key map as its next read of the configuration will build it:
// the file the launcher writes, then "config.local.ini" over it, each with
// the files it includes (all as the game opens them), then the default keys
// of the rows nobody named. A line of skip_row is left out but still names
// its row: that row's keys are the ones a capture is replacing.
KeyMap game_key_map(const LauncherModel *m, int skip_row) {
  KeyMap map;
  KeyMapReader reader;
  reader.key_from_name = launcher_keycode_from_name;
  reader.state_menu_defaults = m->desc.state_menu_defaults != 0;
  key_map_read_config(&map, &reader, launcher_binds_config_path(), skip_row);
  u16 defaults[kCmdCount];
  key_map_default_keys({m->desc.state_menu_defaults != 0, m->desc.offers_in_game_launcher != 0},
                       launcher_keycode_from_name, defaults);
  key_map_add_defaults(&map, defaults);
  return map;
}

}  // namespace

bool launcher_binds_game_hotkey(const LauncherModel *m, int keycode, int modifiers, int except,
                                char *name, size_t size) {
  if (!m || !keycode) return false;
  const int skip_row = except >= 0 && except < 18 ? key_map_row(kHotkeyKey[except]) : -1;
  const int cmd = key_map_find(game_key_map(m, skip_row), keycode, u32(modifiers));
  if (!CmdIsHotkey(cmd)) return false;
  if (name && size) game_command_name(cmd, name, size);
  return true;
}

void launcher_binds_set_hotkey(LauncherModel *m, int index, int keycode, int modifiers) {
  if (!m || index < 0 || index > 17) return;
  char value[96];
  launcher_binds_hotkey_text(keycode, modifiers, value, sizeof value);
  launcher_ini_kv_write(launcher_binds_config_path(), "KeyMap", kHotkeyKey[index], value);
  say_if_unsaved(m, launcher_binds_config_path());
  safe_copy(m->hotkey_labels[index], 64, strcmp(value, "None") ? value : "(unbound)");
}

void launcher_binds_reset_player(LauncherModel *m, int player) {
  if (!m) return;
  const char *id = profile_id(m);
  if (id && lb_other_console(id) && !is_gba(m)) {
    lb_other_reset_player(m, player);
    return;
  }
  if (player < 1 || player > 2) return;
  pravik_keybinds_reset_player(player);
  pravik_keybinds_save();
  say_if_unsaved(m, pravik_keybinds_path());
  // Only the SNES profile keeps pads in the configuration file.
  if (is_snes(m)) {
    snes_gamepad_reset_player(player - 1);
    say_if_unsaved(m, launcher_binds_config_path());
  }
  reload_player_display(m, player);
}

// ---- SNES pad profiles ----

namespace {

bool snes_profile_player(const LauncherModel *m, int player) {
  return m && is_snes(m) && (player == 1 || player == 2) && has_guid(m, player - 1);
}

}  // namespace

void launcher_binds_save_snes_gamepad(LauncherModel *m, int player) {
  if (!snes_profile_player(m, player)) return;
  int p = player - 1;
  std::string section = profile_section(m->settings.Guid[p]);
  char slots[12][48];
  snes_gamepad_read_config_order(p, slots);
  const char *path = launcher_binds_config_path();
  launcher_ini_kv_write(path, section.c_str(), "Controls", join_slots(slots).c_str());
  int dz = m->settings.Deadzone[p] < 0     ? 0
           : m->settings.Deadzone[p] > 100 ? 100
                                           : m->settings.Deadzone[p];
  char number[16];
  snprintf(number, sizeof number, "%d", dz);
  launcher_ini_kv_write(path, section.c_str(), "Deadzone", number);
  // A name that would break its line is not written (the key writer
  // refuses it); any other byte is kept.
  if (m->pad_name[p][0]) launcher_ini_kv_write(path, section.c_str(), "Name", m->pad_name[p]);
}

void launcher_binds_rename_snes_gamepad(LauncherModel *m, int player, const char *name) {
  // A name that would break its line in the file is refused as an empty
  // one is; any other byte is kept.
  if (!snes_profile_player(m, player) || !name || !*name || text_breaks_line(name)) return;
  int p = player - 1;
  std::string section = profile_section(m->settings.Guid[p]);
  const char *path = launcher_binds_config_path();
  launcher_ini_kv_write(path, section.c_str(), "Name", name);
  launcher_ini_kv_write(path, section.c_str(), "NameCustom", "1");
  safe_copy(m->pad_name[p], sizeof m->pad_name[p], name);
}

void launcher_binds_delete_snes_gamepad(LauncherModel *m, int player) {
  if (!snes_profile_player(m, player)) return;
  std::string section = profile_section(m->settings.Guid[player - 1]);
  const char *path = launcher_binds_config_path();
  launcher_ini_kv_write(path, section.c_str(), "Controls", "");
  launcher_ini_kv_write(path, section.c_str(), "Name", "");
  launcher_ini_kv_write(path, section.c_str(), "NameCustom", "0");
  launcher_ini_kv_write(path, section.c_str(), "Deadzone", "");
}

void launcher_binds_apply_snes_pad_profile(LauncherModel *m, int player) {
  if (!snes_profile_player(m, player)) return;
  int p = player - 1;
  const char *guid = m->settings.Guid[p];
  char value[768];
  if (snes_profile_get(guid, "Controls", value, sizeof value))
    launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap",
                          player == 1 ? "Controls" : "ControlsP2", value);
  // A decimal clamped to 0..100, however far past it.
  int dz = 10;
  if (snes_profile_get(guid, "Deadzone", value, sizeof value)) dz = text_int_clamped(value, 0, 100);
  m->settings.Deadzone[p] = dz;
  if (snes_profile_get(guid, "Name", value, sizeof value))
    safe_copy(m->pad_name[p], sizeof m->pad_name[p], value);
  reload_player_display(m, player);
}

int launcher_binds_snes_profile_exists(LauncherModel *m, int player) {
  if (!snes_profile_player(m, player)) return 0;
  char value[768];
  const char *guid = m->settings.Guid[player - 1];
  if (snes_profile_get(guid, "Controls", value, sizeof value)) return 1;
  return snes_profile_get(guid, "Name", value, sizeof value) ? 1 : 0;
}

void launcher_binds_hydrate_snes_pad_names(LauncherModel *m, const LauncherPadInfo *rows,
                                           int count) {
  if (!m || !is_snes(m)) return;
  VezodoLauncherCSettings &s = m->settings;
  auto holds = [&](int p, const char *guid) {
    return s.Source[p] == 2 && guid[0] && !strcmp(s.Guid[p], guid);
  };
  if (rows && count > 0) {
    for (int p = 0; p < 2; p++) {
      if (s.Source[p] != 2 || s.Guid[p][0]) continue;
      int other = 1 - p;
      for (int r = 0; r < count; r++) {
        char guid[40];
        safe_copy(guid, sizeof guid, rows[r].guid);
        if (!guid[0] || holds(other, guid)) continue;
        char name[64];
        safe_copy(name, sizeof name, rows[r].name);
        launcher_model_set_source(m, p, 2, int(rows[r].id), name, guid);
        launcher_binds_apply_snes_pad_profile(m, p + 1);
        break;
      }
    }
  }
  for (int p = 0; p < 8; p++) {
    if (s.Source[p] != 2 || !s.Guid[p][0]) continue;
    char name[768];
    if (snes_profile_get(s.Guid[p], "Name", name, sizeof name)) {
      safe_copy(m->pad_name[p], sizeof m->pad_name[p], name);
      continue;
    }
    for (int r = 0; rows && r < count; r++)
      if (!strncmp(rows[r].guid, s.Guid[p], sizeof rows[r].guid)) {
        safe_copy(m->pad_name[p], sizeof m->pad_name[p], rows[r].name);
        m->pad_instance[p] = int(rows[r].id);
        break;
      }
  }
}
