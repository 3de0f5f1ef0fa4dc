/*
 * Builds and searches a table from keys to command numbers. Key names from [KeyMap] lines and from
 * the defaults, and keys pressed later, all go through key_map_fold, so a press finds a binding
 * only when both fold to the same number. The first command to take a key normally keeps it, so
 * the configured lines must be read before key_map_add_defaults fills in the rest. Those lines
 * also mark their rows in KeyMap::named, which holds back the defaults of those rows.
 */
#include "base/key_map.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/config_files.h"
#include "base/ini_text.h"
#include "base/keybinds_file.h"
#include "base/text.h"

// Row 0 spans almost the whole u16 range, so the search by command starts at row 1. Seats 3 to 8
// are laid end to end: ControlsP4 starts at 81 + 12 = 93. The kRow constants below are positions
// in this table and must follow any reordering.
const KeyNameId kKeyNameId[kKeyNameIdCount] = {
    {"Null", 0, 65535},
    {"Controls", kCmdSeat1First, kSeatButtons},
    {"ControlsP2", kCmdSeat2First, kSeatButtons},
    {"ControlsP3", kCmdSeat3First, kSeatButtons},
    {"ControlsP4", kCmdSeat3First + kSeatButtons, kSeatButtons},
    {"ControlsP5", kCmdSeat3First + 2 * kSeatButtons, kSeatButtons},
    {"ControlsP6", kCmdSeat3First + 3 * kSeatButtons, kSeatButtons},
    {"ControlsP7", kCmdSeat3First + 4 * kSeatButtons, kSeatButtons},
    {"ControlsP8", kCmdSeat3First + 5 * kSeatButtons, kSeatButtons},
    {"Load", kCmdLoadFirst, kCmdSlots},
    {"Save", kCmdSaveFirst, kCmdSlots},
    {"Fullscreen", kCmdFullscreen, 1},
    {"Reset", kCmdReset, 1},
    {"Pause", kCmdPause, 1},
    {"PauseDimmed", kCmdPauseDimmed, 1},
    {"Turbo", kCmdTurbo, 1},
    {"WindowBigger", kCmdWindowBigger, 1},
    {"WindowSmaller", kCmdWindowSmaller, 1},
    {"VolumeUp", kCmdVolumeUp, 1},
    {"VolumeDown", kCmdVolumeDown, 1},
    {"DisplayPerf", kCmdDisplayPerf, 1},
    {"ToggleRenderer", kCmdToggleRenderer, 1},
    {"ToggleWidescreen", kCmdToggleWidescreen, 1},
    {"SaveStateMenu", kCmdSaveStateMenu, 1},
    {"Rewind", kCmdRewind, 1},
    {"Screenshot", kCmdScreenshot, 1},
    {"OpenLauncher", kCmdOpenLauncher, 1},
    {"ToggleVSync", kCmdToggleVSync, 1},
    {"ToggleFrameBlend", kCmdToggleFrameBlend, 1},
    {"ToggleRunAhead", kCmdToggleRunAhead, 1},
};
// The command ranges must touch without gaps: is_slot_cmd tests Load and Save as one range, 25 to
// 64, and CmdIsSeat12Button does the same for the first two seats.
static_assert(kCmdSeat3First + 6 * kSeatButtons - 1 == kCmdSeat8Last);
static_assert(kCmdLoadFirst + kCmdSlots == kCmdSaveFirst);
static_assert(kCmdSeat1First + kSeatButtons == kCmdSeat2First);
static_assert(kCmdSeat2First + kSeatButtons == kCmdLoadFirst);

namespace {

constexpr int kRowLoad = 9;
constexpr int kRowVolumeUp = 18;
constexpr int kRowVolumeDown = 19;

// SDL2 values, fixed by its ABI.
constexpr i32 kSdlScancodeMask = 1 << 30;
constexpr u32 kKmodShift = 0x0001 | 0x0002;
constexpr u32 kKmodCtrl = 0x0040 | 0x0080;
constexpr u32 kKmodAlt = 0x0100 | 0x0200;
constexpr i32 kSdlkLCtrl = 0x400000E0, kSdlkLShift = 0x400000E1, kSdlkLAlt = 0x400000E2;
constexpr i32 kSdlkRCtrl = 0x400000E4, kSdlkRShift = 0x400000E5, kSdlkRAlt = 0x400000E6;

bool is_slot_cmd(u16 cmd) {
  return cmd >= kCmdLoadFirst && cmd < kCmdSaveFirst + kCmdSlots;
}
bool is_menu_cmd(u16 cmd) {
  return cmd == kCmdSaveStateMenu || cmd == kCmdRewind;
}

struct DefaultKey {
  u16 cmd;
  const char *name;
  u16 mods;
};
// Seat 1's pad buttons, Up to R, take keybinds.ini's default keys: the
// file's button of each.
constexpr u8 kSeatFileButton[kSeatButtons] = {8, 9, 10, 11, 7, 6, 0, 1, 2, 3, 4, 5};
constexpr DefaultKey kDefaultKeyNames[] = {
    {kCmdFullscreen, "Return", kKeyFoldAlt},
    {kCmdReset, "r", kKeyFoldCtrl},
    {kCmdPause, "p", kKeyFoldShift},
    {kCmdPauseDimmed, "p", 0},
    {kCmdTurbo, "Tab", 0},
    {kCmdDisplayPerf, "f", 0},
    {kCmdToggleRenderer, "r", 0},
    {kCmdToggleWidescreen, "w", kKeyFoldAlt},
    {kCmdVolumeUp, "Keypad +", 0},
    {kCmdVolumeDown, "Keypad -", 0},
    {kCmdSaveStateMenu, "F11", 0},
    {kCmdRewind, "F12", 0},
};

u16 fold_name(KeyFromName key_from_name, const char *name, u16 mods) {
  const i32 key = key_from_name(name);
  return key ? key_map_fold(key, mods) : 0;
}

void say(const KeyMapReader &r, const char *what, std::string_view item) {
  if (!r.note) return;
  r.note((std::string(what) + ": '" + std::string(item) + "'").c_str());
}

// One item of a line: "None", "(unbound)" and an empty item bind nothing;
// otherwise Shift+, Ctrl+ and Alt+ (any case, any order) and a key name.
// False when the map is full.
bool read_item(KeyMap *map, KeyMapReader *r, int row, u16 cmd, std::string_view item) {
  if (item.empty() || text_equal_no_case(item, "None") || text_equal_no_case(item, "(unbound)"))
    return true;
  u16 mods = 0;
  std::string_view rest = item;
  // Each match restarts the search from the first prefix, so "Ctrl+Shift+a" and "Shift+Ctrl+a"
  // leave the same flags and the name "a".
  for (bool more = true; more;) {
    more = false;
    static constexpr struct {
      std::string_view prefix;
      u16 mod;
    } kPrefixes[] = {{"Shift+", kKeyFoldShift}, {"Ctrl+", kKeyFoldCtrl}, {"Alt+", kKeyFoldAlt}};
    for (const auto &p : kPrefixes)
      if (text_starts_no_case(rest, p.prefix)) {
        mods |= p.mod;
        rest.remove_prefix(p.prefix.size());
        more = true;
        break;
      }
  }
  const std::string name(rest);
  i32 key = r->key_from_name(name.c_str());
  // An unknown name is noted but does not end the line; the caller still moves on, so later items
  // keep their places.
  if (!key) {
    say(*r, "Unknown key", rest);
    return true;
  }
  // The state menu's defaults put the browser on F7 and rewind on F8, so slots 7 and 8 move off
  // them. Only the seventh and eighth Load items, without modifiers, are changed.
  if (r->state_menu_defaults && mods == 0 && row == kRowLoad) {
    if (cmd == kCmdLoadFirst + 6 && name == "F7") key = r->key_from_name("F11");
    if (cmd == kCmdLoadFirst + 7 && name == "F8") key = r->key_from_name("F12");
  }
  if (mods == kKeyFoldShift && row == kRowVolumeUp && name == "=") {
    key = r->key_from_name("Keypad +");
    mods = 0;
    r->migrated = true;
  } else if (mods == kKeyFoldShift && row == kRowVolumeDown && name == "-") {
    key = r->key_from_name("Keypad -");
    mods = 0;
    r->migrated = true;
  }
  const KeyMapAdd added = key_map_add(map, key_map_fold(key, mods), cmd);
  if (added == KeyMapAdd::kTaken) say(*r, "Duplicate key", item);
  return added != KeyMapAdd::kFull;
}

}  // namespace

int key_map_row(std::string_view name) {
  for (int i = 0; i < kKeyNameIdCount; i++)
    if (text_equal_no_case(name, kKeyNameId[i].name)) return i;
  return -1;
}

int key_map_row_of(int cmd) {
  for (int i = 1; i < kKeyNameIdCount; i++)
    if (cmd >= kKeyNameId[i].id && cmd < kKeyNameId[i].id + kKeyNameId[i].size) return i;
  return -1;
}

// The scancode flag keeps apart keys whose low nine bits agree: Right Shift, 0x400000E5, folds to
// 0x2E5, while a character key 0xE5 stays 0xE5. Other bits of the keycode are dropped.
u16 key_map_fold(i32 keycode, u16 mods) {
  u16 folded = u16(keycode & 0x1FF);
  if (keycode & kSdlScancodeMask) folded |= kKeyFoldScancode;
  return u16(folded | (mods & (kKeyFoldAlt | kKeyFoldShift | kKeyFoldCtrl)));
}

// Buckets are chained by index: links are 1-based positions in entries, so 0 can mean none and
// growth of the vector does not break them. Shift+p folds to 0x870 (2160) and shares bucket 120
// with plain x, so the whole folded key is compared along the chain.
KeyMapAdd key_map_add(KeyMap *map, u16 folded, u16 cmd) {
  if (map->entries.size() >= kKeyMapMaxEntries) return KeyMapAdd::kFull;
  u16 last = 0;  // entry whose next link gets the new entry, 0 = the bucket head
  for (u16 i = map->first[folded % 255]; i; i = map->entries[i - 1].next) {
    KeyMapEntry &e = map->entries[i - 1];
    if (e.key == folded) {
      // Replaces the command in place, so the entry keeps its chain link. The reverse case below
      // also reports kAdded although nothing changes, which keeps read_item from noting a
      // duplicate.
      if (is_slot_cmd(e.cmd) && is_menu_cmd(cmd)) {
        e.cmd = cmd;
        return KeyMapAdd::kAdded;
      }
      return is_menu_cmd(e.cmd) && is_slot_cmd(cmd) ? KeyMapAdd::kAdded : KeyMapAdd::kTaken;
    }
    last = i;
  }
  map->entries.push_back({folded, cmd, 0});
  const u16 added = u16(map->entries.size());
  if (last)
    map->entries[last - 1].next = added;
  else
    map->first[folded % 255] = added;
  return KeyMapAdd::kAdded;
}

int key_map_find(const KeyMap &map, i32 keycode, u32 sdl_mods) {
  // key_map_fold would drop these bits, and the key could then pass for another one; only the low
  // nine bits and bit 30 may be set.
  if (keycode & (i32)0xBFFFFE00) return 0;
  u16 mods = 0;
  if (sdl_mods & kKmodShift) mods |= kKeyFoldShift;
  if (sdl_mods & kKmodCtrl) mods |= kKeyFoldCtrl;
  if (sdl_mods & kKmodAlt) mods |= kKeyFoldAlt;
  // Pressing Shift itself can arrive with the Shift modifier set; without this, a binding to plain
  // "Right Shift", seat 1's default Select key, would not match.
  if (keycode == kSdlkLShift || keycode == kSdlkRShift) mods &= ~kKeyFoldShift;
  if (keycode == kSdlkLCtrl || keycode == kSdlkRCtrl) mods &= ~kKeyFoldCtrl;
  if (keycode == kSdlkLAlt || keycode == kSdlkRAlt) mods &= ~kKeyFoldAlt;
  const u16 folded = key_map_fold(keycode, mods);
  for (u16 i = map.first[folded % 255]; i; i = map.entries[i - 1].next)
    if (map.entries[i - 1].key == folded) return map.entries[i - 1].cmd;
  return 0;
}

void key_map_default_keys(const KeyMapDefaults &defaults, KeyFromName key_from_name,
                          u16 keys[kCmdCount]) {
  memset(keys, 0, sizeof(u16) * kCmdCount);
  for (int b = 0; b < kSeatButtons; b++)
    keys[kCmdSeat1First + b] =
        fold_name(key_from_name, kKeybindsFileDefaultKeys[kSeatFileButton[b]], 0);
  for (const DefaultKey &d : kDefaultKeyNames)
    keys[d.cmd] = fold_name(key_from_name, d.name, d.mods);
  char name[8];
  for (int i = 0; i < 10; i++) {
    snprintf(name, sizeof name, "F%d", i + 1);
    keys[kCmdLoadFirst + i] = fold_name(key_from_name, name, 0);
    keys[kCmdSaveFirst + i] = fold_name(key_from_name, name, kKeyFoldShift);
  }
  // Must come after the table and the F1 to F10 loop, whose F7, F8, F11 and F12 it overwrites.
  // Saving to slots 7 and 8 stays on Shift+F7 and Shift+F8.
  if (defaults.state_menu) {
    keys[kCmdLoadFirst + 6] = fold_name(key_from_name, "F11", 0);
    keys[kCmdLoadFirst + 7] = fold_name(key_from_name, "F12", 0);
    keys[kCmdSaveStateMenu] = fold_name(key_from_name, "F7", 0);
    keys[kCmdRewind] = fold_name(key_from_name, "F8", 0);
  }
  if (defaults.ingame_launcher)
    keys[kCmdOpenLauncher] = fold_name(key_from_name, "l", kKeyFoldCtrl);
}

void key_map_add_defaults(KeyMap *map, const u16 keys[kCmdCount]) {
  // A named row gets no defaults even if its line bound nothing, so "Pause = None" leaves Pause
  // without a key. Row 0 is skipped, as its size would run past the end of keys.
  for (int row = 1; row < kKeyNameIdCount; row++) {
    if (map->named[row]) continue;
    for (int k = 0; k < kKeyNameId[row].size; k++) {
      const u16 key = keys[kKeyNameId[row].id + k];
      if (key) key_map_add(map, key, u16(kKeyNameId[row].id + k));
    }
  }
}

bool key_map_read_line(KeyMap *map, KeyMapReader *reader, int row, std::string_view value) {
  if (row < 0 || row >= kKeyNameIdCount) return true;
  map->named[row] = 1;
  const KeyNameId &r = kKeyNameId[row];
  // A row of one command binds every item to it, "Null" every item to no
  // command; a longer row gives each item the next command.
  const bool advances = row != 0 && r.size > 1;
  u16 cmd = r.id;
  int taken = 0;
  for (size_t at = 0;;) {
    while (at < value.size() && (value[at] == ' ' || value[at] == '\t')) at++;
    const size_t comma = value.find(',', at);
    const std::string_view item =
        value.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    // Empty items still use up a command: "Up,,Left" for Controls binds 1 and 3 and leaves 2
    // without a key. Items beyond the row's size are ignored.
    if (advances && taken >= r.size) break;
    if (!read_item(map, reader, row, cmd, item)) return false;
    if (advances) cmd++;
    taken++;
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return true;
}

bool key_map_read_config(KeyMap *map, KeyMapReader *reader, const char *main_path, int skip_row) {
  bool full = false;
  config_read_section(main_path, "[KeyMap]", [&](const char *, const IniLine &l) {
    const int row = key_map_row(l.name);
    if (row < 0) return true;
    // Marking the row keeps key_map_add_defaults from giving it default keys, although its line
    // was not read.
    if (row == skip_row) {
      map->named[row] = 1;
      return true;
    }
    full = !key_map_read_line(map, reader, row, l.value);
    return !full;
  });
  return !full;
}
