/*
 * Holds the key of each button for two players, loads and saves them as keybinds.ini, and turns a
 * keyboard state into SNES button bits. s_binds is what getters and setters work on; s_file
 * carries the codes to and from the file text, with the sections of the other players beside them.
 * pravik_keybinds_init sets the path and should come before a save, which otherwise goes to the
 * working directory. Setting or resetting a key changes memory only, until pravik_keybinds_save.
 */
#include "launcher/keybinds.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/ini_text.h"
#include "base/keybinds_file.h"
#include "base/text.h"
#include "base/settings_file.h"
#include "launcher/launcher_keys.h"
#include "launcher/launcher_util.h"

namespace {

static_assert(kPravikKeybindButtons == kKeybindsFileButtons);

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
// Pins the header's length without its closing zero: an edit of the text fails to build until this
// number follows.
static_assert(sizeof(kHeader) - 1 == 638);

// Row 0 is player 1, row 1 player 2. pravik_keybinds_get hands both out as one flat array, so
// player 2's button b is at kPravikKeybindButtons + b.
i32 s_binds[2][kPravikKeybindButtons];
bool s_binds_ready;
char s_ini_path[512];
// The sections of players 3 to 8, which the game reads from the same file,
// kept verbatim so a save does not drop them; no other section is kept.
KeybindsFile s_file;

// The [player3] .. [player8] sections of the text, whole.
std::string game_players_only(const std::string &text) {
  std::string kept;
  bool keeping = false;
  // A section line sets the flag before it is tested, so a kept section keeps its header too.
  // "player3" passes, "player2" and "player10" do not, and lines ahead of the first section are
  // dropped.
  for (const IniLine &line : ini_text_parse(text).lines) {
    if (line.kind == IniLineKind::kSection)
      keeping = line.name.size() == 7 && line.name.compare(0, 6, "player") == 0 &&
                line.name[6] >= '3' && line.name[6] <= '8';
    if (keeping) kept += line.text + "\n";
  }
  return kept;
}

u32 code_of(const std::string &name) {
  const i32 code = launcher_key_code_from_name(name.c_str(), false);
  return code > 0 ? u32(code) : 0;
}

void default_row(i32 *row) {
  for (int b = 0; b < kPravikKeybindButtons; b++)
    row[b] = i32(code_of(kKeybindsFileDefaultKeys[b]));
}

void ensure_defaults() {
  if (s_binds_ready) return;
  for (int p = 0; p < 2; p++) default_row(s_binds[p]);
  s_binds_ready = true;
}

// Any number but 2 means player 1, so the row is in range whatever the caller passes.
int row(int player) {
  return player == 2 ? 1 : 0;
}

const char *name_of(u32 code) {
  return launcher_scancode_name(i32(code));
}

const KeybindsView kView = {2, kPravikKeybindButtons, kHeader, code_of, name_of, nullptr};

std::string file_text() {
  for (int p = 0; p < 2; p++)
    for (int b = 0; b < kPravikKeybindButtons; b++) s_file.codes[p][b] = u32(s_binds[p][b]);
  return keybinds_file_text(s_file, kView);
}

bool write_file() {
  // A file this store could not read is never replaced by what it knows.
  if (!settings_file_write(pravik_keybinds_path(), file_text())) return false;
  printf("[Keybinds] Wrote %s\n", terminal_escaped(pravik_keybinds_path()).c_str());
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
  // The directory keeps its separator: "/opt/game" has its last one at 4, dir_len is 5 and the
  // path "/opt/keybinds.ini". A directory of more than 499 bytes would not fit in 512 with the
  // name and its closing zero, so the bare name is used instead of a cut path.
  if (sep && dir_len + strlen("keybinds.ini") + 1 <= sizeof s_ini_path)
    snprintf(s_ini_path, sizeof s_ini_path, "%.*skeybinds.ini", int(dir_len), base_path);
  else
    snprintf(s_ini_path, sizeof s_ini_path, "keybinds.ini");

  std::string text;
  // A file that exists but cannot be read keeps the keys as they are and is
  // never written over.
  const SettingsRead result = settings_file_read(s_ini_path, &text);
  if (result != SettingsRead::kRead)
    return result == SettingsRead::kMissing && write_file() ? 1 : 0;
  // The parse starts from the keys now in force, and its result is copied back to s_binds below.
  for (int p = 0; p < 2; p++)
    for (int b = 0; b < kPravikKeybindButtons; b++) s_file.codes[p][b] = u32(s_binds[p][b]);
  keybinds_file_parse(text, kView, &s_file);
  s_file.other = game_players_only(s_file.other);
  for (int p = 0; p < 2; p++)
    for (int b = 0; b < kPravikKeybindButtons; b++) s_binds[p][b] = i32(s_file.codes[p][b]);
  printf("[Keybinds] Loaded %s\n", terminal_escaped(s_ini_path).c_str());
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

// The code is stored unchecked, and other buttons on the same key keep it;
// pravik_keybinds_read_player passes over codes outside 1..511.
void pravik_keybinds_set_button(int player, int index, int scancode) {
  ensure_defaults();
  if (index < 0 || index >= kPravikKeybindButtons) return;
  s_binds[row(player)][index] = scancode;
}

int pravik_keybinds_reset_player(int player) {
  ensure_defaults();
  default_row(s_binds[row(player)]);
  return 0;
}

// Points at the live table, so later changes show through it.
const i32 *pravik_keybinds_get() {
  ensure_defaults();
  return &s_binds[0][0];
}

int pravik_keybinds_button_count() {
  return kPravikKeybindButtons;
}

const char *pravik_keybinds_button_name(int index) {
  return index >= 0 && index < kPravikKeybindButtons ? kKeybindsFileButtonNames[index] : "?";
}

// keyboard_state is indexed by scancode and must hold 512 entries. Only the first twelve buttons
// have a bit: with the keys of buttons 1 and 6 held, bits 11 and 8 give 0x900.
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

// s_binds itself needs no clearing, as the next ensure_defaults fills it again.
void pravik_keybinds_reset_for_test() {
  s_binds_ready = false;
  s_ini_path[0] = 0;
  s_file = KeybindsFile();
}
