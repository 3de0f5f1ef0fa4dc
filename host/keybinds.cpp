/*
 * Holds one scancode per player and button and turns SDL's keyboard state into controller bits
 * through that table. Reading resets a copy of the file, gives the first two players default keys,
 * parses the ini text over them and copies the rows into the live table. The setters change the
 * live table alone; a save copies it back into the file copy and writes that out. An init call
 * sets the path and then reads, so it belongs before edits, which a read discards.
 */
#include "host/keybinds.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <algorithm>

#include <strings.h>
#include <sys/stat.h>

#include "base/keybinds_file.h"
#include "base/text.h"
#include "base/settings_file.h"
#include "host/platform.h"

namespace {

const char *const *const s_buttons = kKeybindsFileButtonNames;
static_assert(kKeybindButtons <= kKeybindsFileButtons);

// Length of SDL's keyboard state array.
constexpr u32 kScancodeCount = 512;

// Live scancodes, a row per player and a column per button; 0 means unbound.
u32 s_binds[kKeybindPlayers][kKeybindButtons];
// The file as read: the sections of no player are written back as they were.
KeybindsFile s_file;
char s_ini_path[kKeybindsPathSize] = "keybinds.ini";

constexpr char kHeader[] =
    "# SNES Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";
// sizeof also counts the terminating NUL, hence the minus one. An edit that changes the header's
// length stops the build until this number follows.
static_assert(sizeof(kHeader) - 1 == 497);

// Player numbers count from 1: player 2 gives row 1 and player 8 gives row 7. Other numbers, such
// as 0 or 9, fall back to row 0, so they read or change the first player's keys.
int player_index(int player) {
  return (player >= 2 && player <= 8) ? player - 1 : 0;
}

// The platform's names are tried first, then the aliases below in lower case: "LShift" becomes
// "lshift" and gives 225 if the platform did not know it. A name found in neither gives 0, the
// unbound code.
u32 scancode_for(const std::string &value) {
  if (value.empty()) return 0;
  if (i32 sc = platform_scancode_from_name(value.c_str())) return u32(sc);
  std::string lower = value.substr(0, 31);
  for (char &c : lower) c = char(tolower((unsigned char)c));
  static const struct {
    const char *name;
    u32 code;
  } kExtra[] = {{"enter", 40},     {"return", 40},  {"tab", 43},    {"space", 44},
                {"lshift", 225},   {"rshift", 229}, {"lctrl", 224}, {"rctrl", 228},
                {"backslash", 49}, {"escape", 41},  {"esc", 41},    {"backspace", 42}};
  for (const auto &e : kExtra)
    if (lower == e.name) return e.code;
  return 0;
}

// Players 1 and 2's default keys as scancodes.
void default_row(u32 row[kKeybindButtons]) {
  for (int b = 0; b < kKeybindButtons; b++) row[b] = scancode_for(kKeybindsFileDefaultKeys[b]);
}

const char *name_of(u32 code) {
  return platform_scancode_name(i32(code));
}

// An unknown key name unbinds its button without a word.
const KeybindsView kView = {kKeybindPlayers, kKeybindButtons, kHeader,
                            scancode_for,    name_of,         nullptr};

// Two buttons may share a key, which then sets both bits. Codes of 512 and up are skipped because
// they would index past the state array; a null state reads as nothing pressed.
u32 read_bits(const u8 *state, int player, const int *bit_of_button) {
  if (!state) return 0;
  const u32 *row = s_binds[player_index(player)];
  u32 bits = 0;
  for (int b = 0; b < kKeybindButtons; b++)
    if (row[b] && row[b] < kScancodeCount && state[row[b]]) bits |= 1u << bit_of_button[b];
  return bits;
}

}  // namespace

const char *keybinds_path() {
  return s_ini_path;
}

void keybinds_init(const char *program_path) {
  const char *sep = nullptr;
  if (program_path)
    for (const char *p = program_path; *p; p++)
      if (*p == '/' || *p == '\\') sep = p;
  // The folder part keeps its separator: at most 498 characters, plus 12 for the file name, makes
  // 510 and leaves room for the terminator.
  if (sep && sep - program_path <= 497)
    snprintf(s_ini_path, sizeof s_ini_path, "%.*skeybinds.ini", int(sep - program_path + 1),
             program_path);
  else
    snprintf(s_ini_path, sizeof s_ini_path, "keybinds.ini");
  keybinds_read();
}

std::string keybinds_path_in(const char *folder) {
  if (!folder || !*folder) return "keybinds.ini";
  std::string path = std::string(folder) + "/keybinds.ini";
  return path.size() < kKeybindsPathSize ? path : "keybinds.ini";
}

void keybinds_init_at(const char *ini_path) {
  // A cut path would name another file than the launcher's.
  const bool whole = ini_path && *ini_path && strlen(ini_path) < sizeof s_ini_path;
  snprintf(s_ini_path, sizeof s_ini_path, "%s", whole ? ini_path : "keybinds.ini");
  keybinds_read();
}

void keybinds_read() {
  // A fresh copy drops what an earlier read left. The defaults go in before parsing, so a missing
  // or unreadable file still leaves players 1 and 2 with keys.
  s_file = KeybindsFile();
  default_row(s_file.codes[0]);
  default_row(s_file.codes[1]);
  std::string text;
  const SettingsRead result = settings_file_read(s_ini_path, &text);
  if (result == SettingsRead::kRead) keybinds_file_parse(text, kView, &s_file);
  for (int p = 0; p < kKeybindPlayers; p++) memcpy(s_binds[p], s_file.codes[p], sizeof s_binds[p]);
  // Only a missing file is written; one that exists but cannot be read (or
  // is a pipe or a device, never waited on) is the player's and stays.
  if (result == SettingsRead::kMissing)
    write_defaults();
  else if (result == SettingsRead::kRead)
    printf("[Keybinds] Loaded %s\n", terminal_escaped(s_ini_path).c_str());
}

// Writes the current bindings, whatever they are; they equal the defaults when keybinds_read comes
// here for a missing file. Filling s_file instead of a new copy keeps the sections that belong to
// no player.
void write_defaults() {
  for (int p = 0; p < kKeybindPlayers; p++) memcpy(s_file.codes[p], s_binds[p], sizeof s_binds[p]);
  // A file that cannot be written is silently not written.
  if (!settings_file_write(s_ini_path, keybinds_file_text(s_file, kView))) return;
  printf("[Keybinds] Wrote %s\n", terminal_escaped(s_ini_path).c_str());
}

u32 keybinds_read_player_runner(const u8 *keyboard_state, int player) {
  // PadState bits: B Y Select Start Up Down Left Right A X L R.
  static const int kBits[kKeybindButtons] = {8, 0, 9, 1, 10, 11, 3, 2, 4, 5, 6, 7};
  return read_bits(keyboard_state, player, kBits);
}

// Each bit is 11 minus the one keybinds_read_player_runner uses: button 1 (B) is bit 0 there and
// bit 11 here.
u32 keybinds_read_player(const u8 *keyboard_state, int player) {
  // Serial shift order: the twelve PadState bits reversed.
  static const int kBits[kKeybindButtons] = {3, 11, 2, 10, 1, 0, 8, 9, 7, 6, 5, 4};
  return read_bits(keyboard_state, player, kBits);
}

// Points into the live table, so later changes show through it.
const u32 (*keybinds_get())[kKeybindButtons] {
  return s_binds;
}
int keybinds_button_count() {
  return kKeybindButtons;
}
const char *keybinds_button_name(int index) {
  return (index >= 0 && index < kKeybindButtons) ? s_buttons[index] : "?";
}
u32 keybinds_get_button(int player, int index) {
  return (index >= 0 && index < kKeybindButtons) ? s_binds[player_index(player)][index] : 0;
}
void keybinds_set_button(int player, int index, u32 scancode) {
  if (index >= 0 && index < kKeybindButtons) s_binds[player_index(player)][index] = scancode;
}
// Players 3 to 8 have no default keys and end up unbound. The file is untouched until
// keybinds_save.
void keybinds_reset_player(int player) {
  int p = player_index(player);
  if (p < 2)
    default_row(s_binds[p]);
  else
    memset(s_binds[p], 0, sizeof s_binds[p]);
}
void keybinds_save() {
  write_defaults();
}
