// The NES runtime's keyboard binding file: one key per button for four
// players, the light-gun switches and twelve camera keys. Single keys are
// changed through the INI key writer, so every other line stays in place;
// a missing file is created with the template, and a file without some of
// the camera keys gains them when read.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/text.h"
#include "launcher/console_binds.h"
#include "launcher/keybinds.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_keys.h"
#include "launcher/launcher_util.h"

namespace {

// A button's number is its place here, and both default tables and s_nes_binds follow it.
const char *const kNesKbKeyName[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// The order in which the template lists the buttons, as indexes into kNesKbKeyName: 4, 5, 7, 6
// gives a, b, select, start, and then come the four directions.
constexpr int kRunnerOrder[8] = {4, 5, 7, 6, 0, 1, 2, 3};
constexpr int kNesDefaultsP1[8] = {82, 81, 80, 79, 29, 27, 40, 49};
constexpr int kNesDefaultsP2[8] = {26, 22, 4, 7, 14, 15, 49, 229};
const char *const kNesCameraKeyName[12] = {
    "look_up", "look_down", "look_left",      "look_right",    "roll_left", "roll_right",
    "zoom_in", "zoom_out",  "sprite_smaller", "sprite_larger", "reset",     "toggle"};
constexpr int kNesCameraDefaults[12] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};

int s_nes_binds[4][8];
int s_nes_camera_binds[12];
// Marks the camera keys the file named during the last load; those left at 0 are added to the file
// at the end of load.
int s_nes_camera_seen[12];
int s_nes_zapper_mouse, s_nes_zapper_crosshair;
int s_nes_binds_init;

// Section names as written, keys in any case: the reader's rules, which the
// key writer follows so that a change lands where this reader finds it.
constexpr IniRules kNesRules{.exact_sections = true};

const char *file(const char *path) {
  return path && *path ? path : "keybinds.ini";
}

// The file holds names, not numbers. Code 0 and a code without a name both become "None", so a
// nameless code lasts only in memory.
const char *key_name(int code) {
  const char *n = code ? launcher_scancode_name(code) : "";
  return *n ? n : "None";
}

int code_for(const char *value) {
  return launcher_key_code_from_name(value, false);
}

// Players 3 and 4 start with no keys. The seen marks are cleared here as well, so each load judges
// the camera keys by its own file alone.
void set_defaults() {
  s_nes_zapper_mouse = s_nes_zapper_crosshair = 1;
  for (int b = 0; b < 8; b++) {
    s_nes_binds[0][b] = kNesDefaultsP1[b];
    s_nes_binds[1][b] = kNesDefaultsP2[b];
    s_nes_binds[2][b] = s_nes_binds[3][b] = 0;
  }
  for (int a = 0; a < 12; a++) {
    s_nes_camera_binds[a] = kNesCameraDefaults[a];
    s_nes_camera_seen[a] = 0;
  }
}

// Writes the values now in the tables, so it must run after set_defaults, as load arranges.
// Sections for players 3 and 4 are left out; write_key names theirs when one of their keys is
// changed.
void write_template(const char *path) {
  std::string t =
      "# NES Controller Keybinds\n"
      "# Edit key names to customize. Use SDL key names.\n"
      "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
      "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
      "\n";
  char line[128];
  for (int p = 0; p < 2; p++) {
    snprintf(line, sizeof line, "[player%d]\n", p + 1);
    t += line;
    for (int i : kRunnerOrder) {
      snprintf(line, sizeof line, "%s = %s\n", kNesKbKeyName[i], key_name(s_nes_binds[p][i]));
      t += line;
    }
    t += "\n";
  }
  t += "[zapper]\n"
       "# Mouse as the Zapper light gun (default on for Zapper games):\n"
       "# left click = trigger, mouse position = aim.  Set false to disable.\n";
  t += std::string("mouse = ") + (s_nes_zapper_mouse ? "true" : "false") + "\n";
  t += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
  t += std::string("crosshair = ") + (s_nes_zapper_crosshair ? "true" : "false") + "\n\n";
  t += "[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
  for (int a = 0; a < 12; a++) {
    snprintf(line, sizeof line, "%s = %s\n", kNesCameraKeyName[a], key_name(s_nes_camera_binds[a]));
    t += line;
  }
  t += "\n"
       "# Gamepad bindings (SDL game-controller button names).\n"
       "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
       "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
       "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
       "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
       "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
       "\n";
  for (int g = 1; g <= 2; g++) {
    snprintf(line, sizeof line, "[gamepad%d]\n", g);
    t += line;
    t += "a = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\n"
         "left = dpleft\nright = dpright\ndeadzone = 16000\nanalog = true\n\n";
  }
  lm_write_store(file(path), t);
}

void load(const char *path) {
  set_defaults();
  s_nes_binds_init = 1;
  bool missing = false;
  IniText ini;
  if (!lm_read_store_ini(file(path), &missing, &ini, kNesRules)) {
    // Only a missing file gets the template. A refused one is left alone, and the defaults just
    // set stay in use. After the template nothing needs parsing, as the tables already hold what
    // was written.
    if (missing) write_template(path);
    return;
  }
  for (const IniLine &line : ini.lines) {
    if (line.kind != IniLineKind::kEntry) continue;
    // Section names are matched as written, key names in any case, both
    // whole as the writer finds them: "[player1\0x]" is no player's section.
    const std::string &name = line.section;
    int player = -1;
    // The name must be exactly seven characters with a final digit from 1 to 4: "player3" gives
    // index 2, while "player5" and "player12" are passed over.
    if (name.size() == 7 && name.compare(0, 6, "player") == 0 && name[6] >= '1' && name[6] <= '4')
      player = name[6] - '1';
    const bool camera = name == "camera", zapper = name == "zapper";
    const auto key_is = [&](const char *key) { return ini_key_equal(ini.rules, line.name, key); };
    const char *value = line.value.c_str();
    if (player >= 0) {
      // The loop does not stop at a match and later lines are applied too, so when a key is
      // repeated the last line wins.
      for (int b = 0; b < 8; b++)
        if (key_is(kNesKbKeyName[b])) s_nes_binds[player][b] = code_for(value);
    } else if (camera) {
      for (int a = 0; a < 12; a++)
        if (key_is(kNesCameraKeyName[a])) {
          s_nes_camera_binds[a] = code_for(value);
          // Naming the key is enough, whatever its value: a camera key set to "None" counts as
          // seen and does not get its default written over it.
          s_nes_camera_seen[a] = 1;
        }
    } else if (zapper) {
      // Whatever is not "true", "yes" or "1" turns the switch off, so "on" reads as off.
      const int on = text_equal_no_case(line.value, "true") || line.value == "1" ||
                     text_equal_no_case(line.value, "yes");
      if (key_is("mouse")) s_nes_zapper_mouse = on;
      if (key_is("crosshair")) s_nes_zapper_crosshair = on;
    }
  }
  // A file from before the camera keys gains the ones it does not name, in
  // one rewrite.
  std::vector<LauncherIniEdit> missing_keys;
  for (int a = 0; a < 12; a++)
    if (!s_nes_camera_seen[a])
      missing_keys.push_back({"camera", kNesCameraKeyName[a], key_name(s_nes_camera_binds[a])});
  // A file that names only look_up gains the other eleven keys with their defaults; one that names
  // all twelve is not written at all on load.
  if (!missing_keys.empty()) launcher_ini_kv_write_many(file(path), missing_keys, kNesRules);
}

void ensure(const char *path) {
  if (!s_nes_binds_init) load(path);
}

void write_key(const char *path, int player, int button) {
  char section[16] = "player1";
  // Index 6 is the digit of "player1", so player 2 gives "player3". The caller must have checked
  // that player is 0 to 3, or the name would be none that load accepts.
  section[6] = char('1' + player);
  launcher_ini_kv_write(file(path), section, kNesKbKeyName[button],
                        key_name(s_nes_binds[player][button]), kNesRules);
}

}  // namespace

void prv_nes_binds_init(const char *path) {
  load(path);
}

int prv_nes_binds_get(const char *path, int player, int button) {
  // 0 is also the code of a button with no key, so a caller cannot tell a bad index from an
  // unbound button.
  if (player < 0 || player > 3 || button < 0 || button > 7) return 0;
  ensure(path);
  return s_nes_binds[player][button];
}

void prv_nes_binds_set(const char *path, int player, int button, int code) {
  if (player < 0 || player > 3 || button < 0 || button > 7) return;
  // Loading comes before the change, since a first load afterwards would reset the tables. It also
  // lets a missing file get its template before the single key is written into it.
  ensure(path);
  s_nes_binds[player][button] = code;
  write_key(path, player, button);
}

void prv_nes_binds_reset(const char *path, int player) {
  if (player < 0 || player > 3) return;
  ensure(path);
  for (int b = 0; b < 8; b++)
    s_nes_binds[player][b] = player == 0 ? kNesDefaultsP1[b] : player == 1 ? kNesDefaultsP2[b] : 0;
  // Each key is its own write, so lines of other players and comments in the file stay as they
  // are. For players 3 and 4 all eight are written as "None".
  for (int b = 0; b < 8; b++) write_key(path, player, b);
}

void prv_nes_zapper_get(const char *path, int *mouse_out, int *crosshair_out) {
  ensure(path);
  if (mouse_out) *mouse_out = s_nes_zapper_mouse;
  if (crosshair_out) *crosshair_out = s_nes_zapper_crosshair;
}

void prv_nes_zapper_set(const char *path, int mouse, int crosshair) {
  // Nonzero values are brought to 1, and written as "true", one of the words load takes as on.
  s_nes_zapper_mouse = mouse ? 1 : 0;
  s_nes_zapper_crosshair = crosshair ? 1 : 0;
  launcher_ini_kv_write(file(path), "zapper", "mouse", s_nes_zapper_mouse ? "true" : "false",
                        kNesRules);
  launcher_ini_kv_write(file(path), "zapper", "crosshair",
                        s_nes_zapper_crosshair ? "true" : "false", kNesRules);
}

int prv_nes_camera_bind_get(const char *path, int action) {
  if (action < 0 || action > 11) return 0;
  ensure(path);
  return s_nes_camera_binds[action];
}

// action is an index into kNesCameraKeyName. As with the buttons, the code is kept in memory as
// given while the file gets its name, or "None" when it has none.
void prv_nes_camera_bind_set(const char *path, int action, int code) {
  ensure(path);
  if (action < 0 || action > 11) return;
  s_nes_camera_binds[action] = code;
  launcher_ini_kv_write(file(path), "camera", kNesCameraKeyName[action], key_name(code), kNesRules);
}

void prv_nes_camera_bind_reset(const char *path) {
  ensure(path);
  // The whole [camera] set is named in the file afterwards, so the next load finds no camera key
  // to add.
  for (int a = 0; a < 12; a++) {
    s_nes_camera_binds[a] = kNesCameraDefaults[a];
    launcher_ini_kv_write(file(path), "camera", kNesCameraKeyName[a],
                          key_name(kNesCameraDefaults[a]), kNesRules);
  }
}

// Clears only the loaded flag; the tables keep their old values until the next call through ensure
// resets and rereads them.
void prv_nes_binds_reset_for_test() {
  s_nes_binds_init = 0;
}
