// The game's key map: the [KeyMap] names of its configuration files with the
// command numbers they bind, the keys of the commands nobody named, the
// reading of a [KeyMap] line and the lookup of a pressed key. The game's key
// handling (host/ruk_config) keeps one map for its run; the launcher reads
// one from the same files to refuse a key the game would take for a hotkey.
// Key names are SDL's, looked up by the caller's keyboard layer.
#pragma once

#include <string_view>
#include <vector>

#include "base/types.h"

// The command numbers the [KeyMap] and [GamepadMap] keys are bound to and
// the hotkeys run. Each seat has one number per pad button (kSeatButtons, in
// the order given there): seats 1 and 2 from kCmdSeat1First and
// kCmdSeat2First, seats 3 to 8 one after the other from kCmdSeat3First.
enum KeyCommand : int {
  kCmdSeat1First = 1,
  kCmdSeat2First = 13,
  kCmdLoadFirst = 25,
  kCmdSaveFirst = 45,
  kCmdFullscreen = 65,
  kCmdReset = 66,
  kCmdPause = 67,
  kCmdPauseDimmed = 68,
  kCmdTurbo = 69,
  kCmdWindowBigger = 70,
  kCmdWindowSmaller = 71,
  kCmdDisplayPerf = 72,
  kCmdToggleRenderer = 73,
  kCmdToggleWidescreen = 74,
  kCmdVolumeUp = 75,
  kCmdVolumeDown = 76,
  kCmdSaveStateMenu = 77,
  kCmdRewind = 78,
  kCmdScreenshot = 79,
  kCmdOpenLauncher = 80,
  kCmdSeat3First = 81,
  kCmdSeat8Last = 152,
  kCmdToggleVSync = 153,
  kCmdToggleFrameBlend = 154,
  kCmdToggleRunAhead = 155,
  kCmdCount = 156,
};
// A seat's pad buttons, in the order of its twelve command numbers: Up,
// Down, Left, Right, Select, Start, A, B, X, Y, L, R.
constexpr int kSeatButtons = 12;
// Save slots with a Load and a Save command each.
constexpr int kCmdSlots = 20;
// Seats 1 and 2 press the one pad word of the keyboard, the gamepads and the
// script; every number from kCmdLoadFirst on runs through the host's command
// handler.
constexpr bool CmdIsSeat1Button(int cmd) {
  return cmd >= kCmdSeat1First && cmd < kCmdSeat2First;
}
constexpr bool CmdIsSeat12Button(int cmd) {
  return cmd >= kCmdSeat1First && cmd < kCmdSeat2First + kSeatButtons;
}
// A command a key runs as a hotkey: while that key is held it plays no
// player's button. Seats 3 to 8 are pads, not hotkeys.
constexpr bool CmdIsHotkey(int cmd) {
  return cmd >= kCmdLoadFirst && !(cmd >= kCmdSeat3First && cmd <= kCmdSeat8Last);
}

// One [KeyMap] (and [GamepadMap]) name: the first command it binds and how
// many commands follow (one item each, in order).
struct KeyNameId {
  const char *name;
  u16 id;
  u16 size;
};
constexpr int kKeyNameIdCount = 30;
extern const KeyNameId kKeyNameId[kKeyNameIdCount];

// The row of a name (any case); -1 when the map has no such name.
int key_map_row(std::string_view name);
// The row whose commands hold `cmd` (row 0, "Null", binds no command); -1
// when none does.
int key_map_row_of(int cmd);

enum : u16 {
  kKeyFoldScancode = 0x200,
  kKeyFoldAlt = 0x400,
  kKeyFoldShift = 0x800,
  kKeyFoldCtrl = 0x1000,
};
// An SDL keycode with Shift, Ctrl and Alt as one 13-bit key: the keycode's
// low nine bits, whether it is a scancode-derived key, the modifier flags.
u16 key_map_fold(i32 keycode, u16 mods);

struct KeyMapEntry {
  u16 key;   // folded
  u16 cmd;   // 0: the key is reserved and runs nothing
  u16 next;  // 1-based entry of the bucket's chain, 0 at its end
};
struct KeyMap {
  std::vector<KeyMapEntry> entries;
  u16 first[255] = {};             // chain heads by folded key modulo 255 (1-based)
  u8 named[kKeyNameIdCount] = {};  // rows a [KeyMap] line named
};

// Bindings a map holds at most: a file of more is a mistake.
constexpr size_t kKeyMapMaxEntries = 10240;
enum class KeyMapAdd { kAdded, kTaken, kFull };
// A key binds once; the save-state browser and rewind take a key a slot
// command has (and keep theirs against one), without a word.
KeyMapAdd key_map_add(KeyMap *map, u16 folded, u16 cmd);
// The command of the key with SDL's modifier state (KMOD_* bits; a
// modifier key's own kind is not counted), 0 when it runs none.
int key_map_find(const KeyMap &map, i32 keycode, u32 sdl_mods);

// An SDL keycode of a key name, 0 when it names none.
using KeyFromName = i32 (*)(const char *name);

// The host's switches of the default keys.
struct KeyMapDefaults {
  bool state_menu = false;       // browser on F7, rewind on F8, slots 7 and 8 load on F11 and F12
  bool ingame_launcher = false;  // the launcher over the game on Ctrl+L
};
// The default key of each command (0 for none).
void key_map_default_keys(const KeyMapDefaults &defaults, KeyFromName key_from_name,
                          u16 keys[kCmdCount]);
// The default keys of every row no [KeyMap] line named; a key a line gave
// to another command stays there.
void key_map_add_defaults(KeyMap *map, const u16 keys[kCmdCount]);

struct KeyMapReader {
  KeyFromName key_from_name = nullptr;
  bool state_menu_defaults = false;  // a plain F7 or F8 for slot 7 or 8 loads reads as F11 or F12
  // An item that binds nothing: "Unknown key: 'x'" or "Duplicate key: 'x'". May be null.
  void (*note)(const char *text) = nullptr;
  // Set when a VolumeUp or VolumeDown line gave Shift+= or Shift+- (read
  // as the keypad key): the file is worth rewriting.
  bool migrated = false;
};
// Reads the value of one [KeyMap] line of the row: items separated by
// commas, each "None", empty or a key with Shift+, Ctrl+ and Alt+ before
// its name. False when the map is full; the rest of the line is not read.
bool key_map_read_line(KeyMap *map, KeyMapReader *reader, int row, std::string_view value);
// The [KeyMap] sections of the game's configuration files, as the game reads
// them: the main file (null: "config.ini") and "config.local.ini" with the
// files they include (base/config_files), silently. A line of skip_row (-1
// none) names its row but binds nothing. False when the map is full; the
// lines after that are not read.
bool key_map_read_config(KeyMap *map, KeyMapReader *reader, const char *main_path, int skip_row);
