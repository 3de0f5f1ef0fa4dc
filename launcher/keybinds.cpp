#include "launcher/keybinds.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/host_services.h"
#include "base/text.h"
#include "base/settings_file.h"
#include "launcher/launcher_keys.h"
#include "launcher/launcher_util.h"

namespace {

struct Button {
  const char *name;
  i32 default_code;
};

// X Z S A C V Return RightShift Up Down Left Right Q E, l3 and r3 unbound.
constexpr Button s_buttons[kPravikKeybindButtons] = {
    {"a", 27},     {"b", 29},       {"x", 22},  {"y", 4},     {"l", 6},     {"r", 25},
    {"start", 40}, {"select", 229}, {"up", 82}, {"down", 81}, {"left", 80}, {"right", 79},
    {"l2", 20},    {"r2", 8},       {"l3", 0},  {"r3", 0},
};

constexpr char kHeader[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";
static_assert(sizeof(kHeader) - 1 == 638);

i32 s_binds[2][kPravikKeybindButtons];
bool s_binds_ready;
char s_ini_path[512];
// Sections of the file other than the two players (the game reads seats 3 to
// 8 from it), kept verbatim so a save does not drop them.
std::string s_other_sections;

void ensure_defaults() {
  if (s_binds_ready) return;
  for (int p = 0; p < 2; p++)
    for (int b = 0; b < kPravikKeybindButtons; b++) s_binds[p][b] = s_buttons[b].default_code;
  s_binds_ready = true;
}

int row(int player) {
  return player == 2 ? 1 : 0;
}

i32 code_for(const char *value) {
  return launcher_key_code_from_name(value, false);
}

std::string file_text() {
  std::string text = kHeader;
  char line[96];
  for (int p = 0; p < 2; p++) {
    snprintf(line, sizeof line, "[%s]\n", p == 0 ? "player1" : "player2");
    text += line;
    for (int b = 0; b < kPravikKeybindButtons; b++) {
      const char *name = s_binds[p][b] ? launcher_scancode_name(s_binds[p][b]) : "";
      snprintf(line, sizeof line, "%-7s = %s\n", s_buttons[b].name, *name ? name : "None");
      text += line;
    }
    text += "\n";
  }
  text += s_other_sections;
  return text;
}

bool write_file() {
  // A file this store could not read is never replaced by what it knows.
  std::string why;
  if (!settings_file_write(pravik_keybinds_path(), file_text(), &why)) {
    fprintf(stderr, "launcher: keys not saved to %s: %s\n", pravik_keybinds_path(), why.c_str());
    return false;
  }
  host_report_breadcrumb("[Keybinds] Wrote %s", pravik_keybinds_path());
  return true;
}

}  // namespace

const char *pravik_keybinds_path() {
  return s_ini_path[0] ? s_ini_path : "keybinds.ini";
}

int pravik_keybinds_init(const char *base_path) {
  ensure_defaults();
  const char *sep = nullptr;
  if (base_path)
    for (const char *p = base_path; *p; p++)
      if (*p == '/' || *p == '\\') sep = p;
  size_t dir_len = sep ? size_t(sep - base_path + 1) : 0;
  if (sep && dir_len + strlen("keybinds.ini") + 1 <= sizeof s_ini_path)
    snprintf(s_ini_path, sizeof s_ini_path, "%.*skeybinds.ini", int(dir_len), base_path);
  else
    snprintf(s_ini_path, sizeof s_ini_path, "keybinds.ini");

  std::string text, why;
  const SettingsRead result = settings_file_read(s_ini_path, &text, &why);
  if (result == SettingsRead::kRefused)
    fprintf(stderr,
            "launcher: %s cannot be read (%s); the keyboard keys use the defaults and the file "
            "is left as it is\n",
            s_ini_path, why.c_str());
  if (result != SettingsRead::kRead)
    return result == SettingsRead::kMissing && write_file() ? 1 : 0;
  s_other_sections.clear();
  int selected = -1;
  bool keeping = false;  // inside a section of someone else's
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string raw = text.substr(pos, end - pos);
    pos = end;
    char line[256];
    snprintf(line, sizeof line, "%s", raw.c_str());
    text_trim_in_place(line);
    if (line[0] == '[') {
      char *close = strchr(line, ']');
      if (close) *close = 0;
      const char *name = line + 1;
      selected = !strcmp(name, "player1") ? 0 : !strcmp(name, "player2") ? 1 : -1;
      keeping = selected < 0;
      if (keeping) s_other_sections += raw;
      continue;
    }
    if (keeping) {
      s_other_sections += raw;
      continue;
    }
    if (!line[0] || line[0] == '#' || line[0] == ';') continue;
    char *eq = strchr(line, '=');
    if (!eq || selected < 0) continue;
    *eq = 0;
    char *key = line, *value = eq + 1;
    text_trim_in_place(key);
    text_trim_in_place(value);
    for (char *k = key; *k; k++) *k = char(tolower((unsigned char)*k));
    for (int b = 0; b < kPravikKeybindButtons; b++)
      if (!strcmp(key, s_buttons[b].name)) {
        s_binds[selected][b] = code_for(value);
        break;
      }
  }
  if (!s_other_sections.empty() && s_other_sections.back() != '\n') s_other_sections += '\n';
  host_report_breadcrumb("[Keybinds] Loaded %s", s_ini_path);
  return 1;
}

int pravik_keybinds_save() {
  ensure_defaults();
  return write_file() ? 1 : 0;
}

int pravik_keybinds_get_button(int player, int index) {
  ensure_defaults();
  if (index < 0 || index >= kPravikKeybindButtons) return 0;
  return s_binds[row(player)][index];
}

void pravik_keybinds_set_button(int player, int index, int scancode) {
  ensure_defaults();
  if (index < 0 || index >= kPravikKeybindButtons) return;
  s_binds[row(player)][index] = scancode;
}

int pravik_keybinds_reset_player(int player) {
  ensure_defaults();
  for (int b = 0; b < kPravikKeybindButtons; b++)
    s_binds[row(player)][b] = s_buttons[b].default_code;
  return 0;
}

const i32 *pravik_keybinds_get() {
  ensure_defaults();
  return &s_binds[0][0];
}

int pravik_keybinds_button_count() {
  return kPravikKeybindButtons;
}

const char *pravik_keybinds_button_name(int index) {
  return index >= 0 && index < kPravikKeybindButtons ? s_buttons[index].name : "?";
}

u32 pravik_keybinds_read_player(const u8 *keyboard_state, int player) {
  if (!keyboard_state) return 0;
  ensure_defaults();
  // SNES serial order: B Y Select Start Up Down Left Right A X L R from bit 11 down.
  static const int kBit[12] = {3, 11, 2, 10, 1, 0, 8, 9, 7, 6, 5, 4};
  u32 bits = 0;
  const i32 *binds = s_binds[row(player)];
  for (int b = 0; b < 12; b++)
    if (binds[b] > 0 && binds[b] < 512 && keyboard_state[binds[b]]) bits |= 1u << kBit[b];
  return bits;
}

void pravik_keybinds_reset_for_test() {
  s_binds_ready = false;
  s_ini_path[0] = 0;
  s_other_sections.clear();
}
