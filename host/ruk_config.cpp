/*
 * Turns the game's ini text into settings and bindings, answers lookups on them and builds the
 * text written back. The start-up read sets defaults, then sends the entries of the files through
 * HandleIniConfig to a handler for their section, which fills g_config, the key map or the gamepad
 * chains; default bindings go in last. A reload empties one map and reads its section again. The
 * seat count and the choice of default keys are file-level state used by these steps, so they must
 * be set before the read. The write-back turns g_config into rows and merges them into the
 * player's text.
 */
#include "host/ruk_config.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "base/config_files.h"
#include "base/file_replace.h"
#include "base/ini_text.h"
#include "base/settings_file.h"
#include "base/text.h"
#include "host/host_report.h"
#include "host/platform.h"
#include "host/post_mortem.h"
#include "host/util.h"

Config g_config;

// ConfigStateMenuDefaultText cuts this text at a fixed count and searches it for the Save line, so
// an edit here can affect that function.
const char kDefaultConfigIniContent[] =
    "# Settings of the game; a line starting with # is a comment.\n"
    "# A config.local.ini beside this file may override its keys.\n"
    "\n"
    "[General]\n"
    "# 1 saves slot 0 on quit and loads it at the next start.\n"
    "Autosave = 0\n"
    "# 1 runs frames without waiting for the display.\n"
    "DisableFrameDelay = 0\n"
    "\n"
    "[Graphics]\n"
    "# WIDTHxHEIGHT or Auto for the scale below.\n"
    "WindowSize = Auto\n"
    "# 0 windowed, 1 desktop fullscreen, 2 with a mode change.\n"
    "Fullscreen = 0\n"
    "# Window size as a multiple of the picture.\n"
    "WindowScale = 3\n"
    "# 1 selects the fast picture renderer.\n"
    "NewRenderer = 1\n"
    "# 1 stretches the picture to the window\n"
    "IgnoreAspectRatio = 0\n"
    "# 1 draws all sprites of a line.\n"
    "NoSpriteLimits = 1\n"
    "\n"
    "[Sound]\n"
    "EnableAudio = 1\n"
    "# 0..100; VolumeUp / VolumeDown move it in 5% steps and show a bar.\n"
    "Volume = 100\n"
    "# Device rate in Hz, channel count and block size in frames.\n"
    "AudioFreq = 32000\n"
    "AudioChannels = 2\n"
    "AudioSamples = 512\n"
    "\n"
    "[KeyMap]\n"
    "# System shortcuts only: the 12 controller buttons live in "
    "keybinds.ini.\n" RUK_DEFAULT_KEYMAP_SHORTCUTS
    "# Load and Save take up to 20 keys, one per save slot, separated by commas;\n"
    "# None or an empty item leaves that slot without any key at all.\n"
    "Load =       F1,      F2,      F3,      F4,      F5,      F6,      F7,      F8,      F9,      "
    "F10\n"
    "Save = "
    "Shift+F1,Shift+F2,Shift+F3,Shift+F4,Shift+F5,Shift+F6,Shift+F7,Shift+F8,Shift+F9,Shift+F10\n"
    "\n"
    "[GamepadMap]\n"
    "# A gamepad slot for each of the first two players: true or false, on or off.\n"
    "EnableGamepad1 = true\n"
    "EnableGamepad2 = true\n"
    "# Buttons of one player in the order Up, Down, Left, Right, Select, Start,\n"
    "# A, B, X, Y, L, R. A chord such as Back+Start needs both buttons held.\n"
    "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
    "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n";

namespace {

// The size of one seat's block in joymap_first: button ids run from 0 to 16, with one chain for
// each.
constexpr int kPadButtons = 17;
constexpr size_t kMaxJoypadKeys = 1024;

// The scancode flag of an SDL keycode, fixed by SDL2's ABI.
constexpr i32 kSdlScancodeMask = 1 << 30;

// One chord of a chain: the buttons that must be held, as a mask with one bit per button id, and
// the command it gives. next is the following entry's position plus one, or 0 at the end.
struct JoyMapEnt {
  u32 modifiers;
  u16 cmd;
  u16 next;
};

KeyMap s_keys;
std::vector<JoyMapEnt> joymap_ents;
// Chain heads at seat * 17 + button, so button 6 of the second seat is at 23. Heads are positions
// plus one, like next, so zeroed memory means empty chains.
u16 joymap_first[8 * kPadButtons];
// One bit for each seat whose button list was read; AddDefaultGamepadControls leaves those seats
// alone.
u8 has_assigned_joypad_controls;

// Tells a source set by a file or by ConfigSetPlayerSource from the one apply_defaults gave.
u8 s_player_src_seen[8];
int s_pad_seats = 2;
bool s_keymap_migrated;
bool s_deadzone_migrated;
bool s_state_menu_defaults;
bool s_ingame_launcher_defaults;
bool s_rewind_keys;

// Every value text read stays alive for the process: Shader points into it. The list
// itself is never destroyed, so the texts stay reachable until exit.
std::vector<u8 *> &file_texts() {
  static std::vector<u8 *> *texts = new std::vector<u8 *>;
  return *texts;
}

// parse_chord takes the first name the text starts with, so a name must stand before any shorter
// one it begins with: with B ahead of Back, "Back" would read as B followed by a stray 'a' and be
// refused.
const char *const kGamepadKeyNames[] = {
    "Back",      "Guide", "Start", "L3", "R3", "L1", "R1", "DpadUp", "DpadDown", "DpadLeft",
    "DpadRight", "L2",    "R2",    "Lb", "Rb", "A",  "B",  "X",      "Y"};
// Runs parallel to the names above, so an entry is added to both. Two names may share an id, as L1
// and Lb do.
const u8 kGamepadKeyIds[] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 9, 10, 0, 1, 2, 3};
// Entry k is the button bound to the seat's first command plus k.
const u8 kDefaultGamepadCmds[12] = {11, 12, 13, 14, 4, 6, 1, 0, 3, 2, 9, 10};

// header_section returns the index in this table as the section number, so the order must be that
// of the kSection constants HandleIniConfig switches on.
const char *const kSectionHeaders[] = {"[KeyMap]",   "[Graphics]",   "[Sound]",   "[General]",
                                       "[Features]", "[GamepadMap]", "[Netplay]", "[Controller]"};

int popcount(u32 v) {
  return __builtin_popcount(v);
}

// Runs a step whose containers may grow; running out of memory there ends
// the process through the fatal path with the given text.
template <typename F>
auto or_die(const char *what, F step) {
  // Catches bad_alloc alone; other exceptions pass through. The step's result is handed on to the
  // caller.
  try {
    return step();
  } catch (const std::bad_alloc &) {
    Die(what);
  }
}

// One line for the player on the error stream; a file's bytes in it are
// escaped.
void say_line(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void say_line(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const std::string text = text_vformat(fmt, ap);
  va_end(ap);
  // Escaping the finished text covers file bytes whichever argument brought them in.
  fprintf(stderr, "%s\n", terminal_escaped(text).c_str());
}

// A decimal number as strtol reads it: blanks, an optional sign, the digits
// up to the first other character; no digits read as 0.
long parse_int(const char *value) {
  return strtol(value, nullptr, 10);
}

// The number stored with the field's width: a u8 or u16 keeps the low bits.
template <typename T>
bool set_int(T *field, const char *value) {
  *field = T(parse_int(value));
  // Never false, so a handler can return it directly: a value without digits is stored as 0 and
  // not reported.
  return true;
}

// ---- [KeyMap] ----

u16 s_default_keys[kCmdCount];
bool s_default_keys_built;

void add_default_keys() {
  // The table is built once and reused by reloads. The calls that change which defaults apply
  // clear the flag, so that it is built anew.
  if (!s_default_keys_built) {
    s_default_keys_built = true;
    key_map_default_keys({s_state_menu_defaults, s_ingame_launcher_defaults},
                         platform_key_from_name, s_default_keys);
  }
  key_map_add_defaults(&s_keys, s_default_keys);
}

void say_item(const char *text) {
  say_line("%s", text);
}

void parse_keymap_line(int row, const char *value) {
  KeyMapReader reader;
  reader.key_from_name = platform_key_from_name;
  reader.state_menu_defaults = s_state_menu_defaults;
  reader.note = say_item;
  const bool room =
      or_die("realloc failure", [&] { return key_map_read_line(&s_keys, &reader, row, value); });
  if (!room) Die("Too many keys");
  // Only ever raised here, so one migrated line anywhere in the read is enough for fill_rows to
  // add the volume keys.
  if (reader.migrated) s_keymap_migrated = true;
}

// ---- [GamepadMap] binding lines ----

void joymap_insert(int chain, u32 modifiers, u16 cmd) {
  // The table grows by 64 entries while it holds at most 1,000.
  if (joymap_ents.size() >= kMaxJoypadKeys) Die("Too many joypad keys");
  // Pushed before the chain is walked: growing the vector moves its entries, and link below points
  // into them.
  or_die("realloc failure", [&] { joymap_ents.push_back({modifiers, cmd, 0}); });
  u16 idx = u16(joymap_ents.size());
  int bits = popcount(modifiers);
  // Keeps the chain sorted by number of modifiers, most first, with a new entry ahead of its
  // equals. Lookup takes the first match, so Back+Start is tried before plain Start, and the later
  // of two identical chords wins. link is the field to change, head or next, so inserting at the
  // front is no special case.
  u16 *link = &joymap_first[chain];
  while (*link) {
    JoyMapEnt &e = joymap_ents[*link - 1];
    if (popcount(e.modifiers) <= bits) break;
    link = &e.next;
  }
  joymap_ents[idx - 1].next = *link;
  *link = idx;
}

// Parses one chord; false when a part is not a button name.
bool parse_chord(const char *item, u32 *modifiers, int *trigger) {
  const char *p = item;
  u32 mask = 0;
  int last = -1;
  for (;;) {
    int found = -1;
    const char *after = nullptr;
    for (size_t i = 0; i < sizeof kGamepadKeyNames / sizeof kGamepadKeyNames[0]; i++) {
      if ((after = StringStartsWithNoCase(p, kGamepadKeyNames[i]))) {
        found = kGamepadKeyIds[i];
        break;
      }
    }
    // An empty part, as in "Back+", ends here too.
    if (found < 0) return false;
    p = after;
    while (*p == ' ' || *p == '\t') p++;
    // Each button but the last becomes a modifier once another follows it. For "Back+Start", with
    // ids 4 and 6, the mask is 1 << 4 = 16 and the trigger is 6.
    if (last >= 0) mask |= 1u << last;
    last = found;
    if (*p == 0) break;
    if (*p != '+') return false;
    p++;
  }
  *modifiers = mask & ~(1u << last);
  *trigger = last;
  return true;
}

void parse_gamepad_line(int row, char *value) {
  int seat = 0;
  // Rows 1 to 8 are the seats' button lists; other rows bind buttons of the first seat. The seat
  // is marked before its items are parsed, so a list without one valid button still keeps the
  // defaults away.
  if (row >= 1 && row <= 8) {
    seat = row - 1;
    has_assigned_joypad_controls |= u8(1u << seat);
  }
  const KeyNameId &r = kKeyNameId[row];
  u16 cmd = r.id;
  int taken = 0;
  char *cursor = value;
  while (char *item = NextDelim(&cursor, ',')) {
    // Items beyond the row's commands are dropped. Row 0 takes any number of them, all for the
    // same command.
    if (row != 0 && taken >= (r.size == 1 ? 1 : r.size)) break;
    if (*item) {
      u32 modifiers;
      int trigger;
      if (!parse_chord(item, &modifiers, &trigger))
        say_line("Unknown gamepad button: '%s'", item);
      else
        joymap_insert(seat * kPadButtons + trigger, modifiers, cmd);
    }
    // Advances past empty and unknown items as well, so position alone decides the command: in ",
    // DpadDown" the button goes to the second one.
    if (row != 0 && r.size > 1) cmd++;
    taken++;
  }
}

// ---- value rules ----

bool set_bool(u8 *field, const char *value) {
  bool b;
  if (!ParseBool(value, &b)) return false;
  *field = b;
  return true;
}

// A value longer than the field is cut to fit, closing null included.
void set_text(char *field, size_t size, const char *value) {
  snprintf(field, size, "%s", value);
}

bool set_vsync(const char *value) {
  // Tested before set_bool, which can store only 0 or 1.
  if (StringEqualsNoCase(value, "adaptive") || !strcmp(value, "2")) {
    g_config.VSync = 2;
    return true;
  }
  return set_bool(&g_config.VSync, value);
}

bool handle_graphics(const char *key, char *value) {
  Config &c = g_config;
  if (StringEqualsNoCase(key, "FrameBlend")) return set_bool(&c.FrameBlend, value);
  if (StringEqualsNoCase(key, "NewRenderer")) return set_bool(&c.NewRenderer, value);
  if (StringEqualsNoCase(key, "IgnoreAspectRatio")) return set_bool(&c.IgnoreAspectRatio, value);
  if (StringEqualsNoCase(key, "LinearFiltering")) return set_bool(&c.LinearFiltering, value);
  if (StringEqualsNoCase(key, "NoSpriteLimits")) return set_bool(&c.NoSpriteLimits, value);
  if (StringEqualsNoCase(key, "Widescreen")) return set_bool(&c.Widescreen, value);
  if (StringEqualsNoCase(key, "VSync")) return set_vsync(value);
  if (StringEqualsNoCase(key, "Renderer")) {
    set_text(c.Renderer, sizeof c.Renderer, value);
    return true;
  }
  if (StringEqualsNoCase(key, "WindowSize")) {
    if (StringEqualsNoCase(value, "Auto")) {
      c.WindowWidth = c.WindowHeight = 0;
      return true;
    }
    // Sizes beyond the screen are brought down when the window opens.
    char *cursor = value;
    // "1280x720" gives 1280 and 720. A value without an 'x' sets the width alone and leaves the
    // height as it was.
    if (char *width = NextDelim(&cursor, 'x')) set_int(&c.WindowWidth, width);
    if (char *height = NextDelim(&cursor, 'x')) set_int(&c.WindowHeight, height);
    return true;
  }
  if (StringEqualsNoCase(key, "DisplayAspect")) {
    static const char *const kNames[3][3] = {
        {"4:3", "CRT", "0"}, {"8:7", "SquarePixels", "1"}, {"1:1", "SquareFrame", "2"}};
    // The row number is the stored value and a row lists its spellings: "CRT" gives 0,
    // "SquarePixels" gives 1.
    for (int a = 0; a < 3; a++)
      for (const char *n : kNames[a])
        if (StringEqualsNoCase(value, n)) {
          c.DisplayAspect = u8(a);
          return true;
        }
    return false;
  }
  if (StringEqualsNoCase(key, "Fullscreen")) return set_int(&c.Fullscreen, value);
  if (StringEqualsNoCase(key, "WindowScale")) return set_int(&c.WindowScale, value);
  if (StringEqualsNoCase(key, "OutputMethod")) {
    // A name other than these two, "SDL" included, selects method 0 and is not reported.
    c.OutputMethod = StringEqualsNoCase(value, "SDL-Software") ? 1
                     : StringEqualsNoCase(value, "OpenGL")     ? 2
                                                               : 0;
    return true;
  }
  if (StringEqualsNoCase(key, "Shader")) {
    // Keeps the pointer, not a copy, so the value must outlive this call; both readers in this
    // file pass kept_value.
    c.Shader = *value ? value : nullptr;
    return true;
  }
  return false;
}

bool handle_sound(const char *key, const char *value) {
  Config &c = g_config;
  if (StringEqualsNoCase(key, "Volume")) {
    // Clamped as a long before it is narrowed: 150 becomes 100 and -5 becomes 0, and a huge number
    // cannot wrap into the range.
    const long v = parse_int(value);
    c.Volume = v < 0 ? 0 : v > 100 ? 100 : i32(v);
    return true;
  }
  if (StringEqualsNoCase(key, "EnableAudio")) return set_bool(&c.EnableAudio, value);
  // Rates, channel counts and block sizes the device cannot take are
  // replaced when the audio opens.
  if (StringEqualsNoCase(key, "AudioFreq")) return set_int(&c.AudioFreq, value);
  if (StringEqualsNoCase(key, "AudioChannels")) return set_int(&c.AudioChannels, value);
  if (StringEqualsNoCase(key, "AudioSamples")) return set_int(&c.AudioSamples, value);
  return false;
}

bool handle_general(const char *key, const char *value) {
  Config &c = g_config;
  if (StringEqualsNoCase(key, "RunAhead")) return set_int(&c.RunAhead, value);
  if (StringEqualsNoCase(key, "Autosave")) {
    c.Autosave = parse_int(value) != 0;
    return true;
  }
  if (StringEqualsNoCase(key, "DisplayPerfInTitle")) return set_bool(&c.DisplayPerfInTitle, value);
  if (StringEqualsNoCase(key, "DisableFrameDelay")) return set_bool(&c.DisableFrameDelay, value);
  if (StringEqualsNoCase(key, "SkipLauncher")) return set_bool(&c.SkipLauncher, value);
  // The key is accepted but sets nothing; a value that is not a boolean is still reported.
  if (StringEqualsNoCase(key, "EnableSnes9xOracle")) {
    u8 ignored;
    return set_bool(&ignored, value);
  }
  return false;
}

// "<prefix><digit 1..max>" and nothing after; the digit's value or -1.
int seat_suffix(const char *key, const char *prefix, int max) {
  const char *p = StringStartsWithNoCase(key, prefix);
  // Takes exactly one digit: with max 8, "EnableGamepad3" gives 2, while "EnableGamepad9" and
  // "EnableGamepad12" give -1.
  if (!p || p[0] < '1' || p[0] > '0' + max || p[1]) return -1;
  return p[0] - '1';
}

bool handle_gamepad(const char *key, char *value) {
  int seat = seat_suffix(key, "EnableGamepad", 8);
  if (seat >= 0) return set_bool(&g_config.EnableGamepad[seat], value);
  if (StringEqualsNoCase(key, "GamepadDeadzone")) {
    set_int(&g_config.GamepadDeadzone, value);
    // The value 10000 is replaced by the present default while it is read, and the flag lets
    // ConfigDeadzoneMigrated tell that this happened.
    if (g_config.GamepadDeadzone == 10000) {
      g_config.GamepadDeadzone = 3277;
      s_deadzone_migrated = true;
    }
    return true;
  }
  int row = key_map_row(key);
  if (row < 0) return false;
  parse_gamepad_line(row, value);
  return true;
}

bool handle_controller(const char *key, const char *value) {
  if (StringEqualsNoCase(key, "RewindGesture")) {
    set_text(g_config.RewindGesture, sizeof g_config.RewindGesture, value);
    return true;
  }
  if (StringEqualsNoCase(key, "LauncherGesture")) {
    set_text(g_config.LauncherGesture, sizeof g_config.LauncherGesture, value);
    return true;
  }
  int seat = seat_suffix(key, "SourceP", 8);
  if (seat >= 0) {
    const long v = parse_int(value);
    // Refused before anything is stored, so the seat keeps its source and does not count as set.
    if (v < 0 || v > 2) return false;
    g_config.SourceP[seat] = v;
    s_player_src_seen[seat] = 1;
  }
  // Unknown keys of this section pass without a message, as they do in handle_video and
  // handle_rewind.
  return true;
}

// These keys fill the same fields as keys of [Graphics] and [General], so whichever line is read
// later wins.
bool handle_video(const char *key, const char *value) {
  Config &c = g_config;
  if (StringEqualsNoCase(key, "FrameBlend")) return set_bool(&c.FrameBlend, value);
  if (StringEqualsNoCase(key, "LinearFilter")) return set_bool(&c.LinearFiltering, value);
  if (StringEqualsNoCase(key, "Vsync")) return set_vsync(value);
  if (StringEqualsNoCase(key, "Renderer")) {
    set_text(c.Renderer, sizeof c.Renderer, value);
    return true;
  }
  if (StringEqualsNoCase(key, "RunAhead")) return set_int(&c.RunAhead, value);
  return true;
}

bool handle_rewind(const char *key, const char *value) {
  Config &c = g_config;
  if (StringEqualsNoCase(key, "Enabled")) return set_bool(&c.RewindEnabled, value);
  if (StringEqualsNoCase(key, "Depth")) return set_int(&c.RewindDepth, value);
  if (StringEqualsNoCase(key, "Interval")) return set_int(&c.RewindInterval, value);
  return true;
}

bool handle_diagnostics(const char *key, const char *value) {
  if (StringEqualsNoCase(key, "ExposeCoverageMod"))
    return set_bool(&g_config.ExposeCoverageMod, value);
  // The field starts at -1 and keeps that when no line sets it. The value goes through a u8
  // because that is what set_bool fills.
  if (StringEqualsNoCase(key, "CoverageCapture")) {
    u8 on;
    if (!set_bool(&on, value)) return false;
    g_config.CoverageCapture = on;
    return true;
  }
  return false;
}

void apply_defaults() {
  // Clears the bytes, so Config must stay plain data: a member such as std::string would be broken
  // by it. What is not named below starts at zero.
  memset(&g_config, 0, sizeof g_config);
  g_config.AudioFreq = 32040;
  g_config.AudioSamples = 512;
  g_config.AudioChannels = 2;
  g_config.Volume = 100;
  g_config.EnableAudio = 1;
  g_config.VSync = 1;
  g_config.RewindDepth = 60;
  g_config.RewindInterval = 6;
  g_config.CoverageCapture = -1;
  g_config.EnableGamepad[0] = g_config.EnableGamepad[1] = 1;
  g_config.SourceP[0] = 1;
  g_config.GamepadDeadzone = 3277;
  memset(s_player_src_seen, 0, sizeof s_player_src_seen);
}

int header_section(const char *line) {
  for (int i = 0; i < 8; i++)
    if (StringEqualsNoCase(line, kSectionHeaders[i])) return i;
  // Matched as a prefix, since the profile's name follows the dot. HandleIniConfig accepts the
  // entries of such sections without storing them.
  if (StringStartsWithNoCase(line, "[Controller.")) return kSectionControllerProfile;
  if (StringEqualsNoCase(line, "[Video]") || StringEqualsNoCase(line, "[Emulation]"))
    return kSectionVideo;
  if (StringEqualsNoCase(line, "[Rewind]")) return kSectionRewind;
  if (StringEqualsNoCase(line, "[Diagnostics]")) return kSectionDiagnostics;
  return -1;
}

constexpr int kNoSection = -1;
// Kept apart from kNoSection: entries under an unknown header are skipped after the one message
// about the header, while those before any header are each reported.
constexpr int kInvalidSection = -2;

// A value's text, kept for the process (Shader points into it).
char *kept_value(const std::string &value) {
  u8 *copy = (u8 *)malloc(value.size() + 1);
  if (!copy) Die("malloc failed");
  memcpy(copy, value.c_str(), value.size() + 1);
  file_texts().push_back(copy);
  return (char *)copy;
}

// One file of the start-up read; the walk reads the files it includes.
void parse_text(ConfigWalk *walk, const char *path, const IniText &ini, int depth) {
  // Local to the call, so each file starts without a section and cannot change the one another
  // file is in.
  int section = kNoSection;
  int lineno = 0;
  for (const IniLine &l : ini.lines) {
    // Counted before blanks and comments are skipped, so that messages give the line's place in
    // the file.
    lineno++;
    if (l.kind == IniLineKind::kBlank || l.kind == IniLineKind::kComment) continue;
    const std::string line(ini_line_content(ini.rules, l));
    if (l.kind == IniLineKind::kSection) {
      section = header_section(line.c_str());
      if (section < 0) {
        say_line("%s:%d: Invalid .ini section %s", path, lineno, line.c_str());
        section = kInvalidSection;
      }
      continue;
    }
    // Comes before the section tests, so an include also works at the top of a file or under an
    // unknown header.
    if (config_walk_include(walk, path, lineno, line, depth)) continue;
    if (section == kNoSection) {
      say_line("%s:%d: Expecting [section]", path, lineno);
      continue;
    }
    if (l.kind != IniLineKind::kEntry) {
      say_line("%s:%d: Expecting 'key=value'", path, lineno);
      continue;
    }
    if (section == kInvalidSection) continue;
    if (!HandleIniConfig(section, l.name.c_str(), kept_value(l.value)))
      say_line("%s:%d: Can't parse '%s'", path, lineno, l.name.c_str());
  }
}

}  // namespace

bool KeyMapHash_Add(u16 folded, u16 cmd) {
  const KeyMapAdd added =
      or_die("realloc failure", [&] { return key_map_add(&s_keys, folded, cmd); });
  // A full map ends the process; any other result but kAdded comes back as false.
  if (added == KeyMapAdd::kFull) Die("Too many keys");
  return added == KeyMapAdd::kAdded;
}

// Gives the standard buttons to each seat in use whose list was not read. The first two seats have
// command ranges of their own and later ones follow on from the third: seat index 4 starts at
// kCmdSeat3First + 2 * kSeatButtons.
void AddDefaultGamepadControls() {
  for (int s = 0; s < s_pad_seats; s++) {
    if (has_assigned_joypad_controls & (1u << s)) continue;
    const u16 first = u16(s == 0   ? kCmdSeat1First
                          : s == 1 ? kCmdSeat2First
                                   : kCmdSeat3First + kSeatButtons * (s - 2));
    for (int k = 0; k < kSeatButtons; k++)
      joymap_insert(s * kPadButtons + kDefaultGamepadCmds[k], 0, u16(first + k));
  }
}

int FindCmdForSdlKey(i32 keycode, u32 mod_state) {
  return key_map_find(s_keys, keycode, mod_state);
}

// Names the first usable key bound to the command, such as "Ctrl+Shift+F1". Keys without a name on
// this platform are passed over; out is left empty when none remains.
bool ConfigKeyNameForCmd(int cmd, char *out, size_t size) {
  if (!out || !size) return false;
  out[0] = 0;
  for (const KeyMapEntry &e : s_keys.entries) {
    if (e.cmd != cmd) continue;
    // Undoes the key map's folding: the low 9 bits are the key, and the scancode flag goes back to
    // bit 30, where SDL has it.
    const i32 keycode = (e.key & 0x1FF) | ((e.key & kKeyFoldScancode) ? kSdlScancodeMask : 0);
    const char *name = platform_key_name(keycode);
    if (!name || !*name) continue;
    snprintf(out, size, "%s%s%s%s", (e.key & kKeyFoldCtrl) ? "Ctrl+" : "",
             (e.key & kKeyFoldAlt) ? "Alt+" : "", (e.key & kKeyFoldShift) ? "Shift+" : "", name);
    return true;
  }
  return false;
}

// index is seat * 17 + button, and 0 means no command, also for an index out of range.
int FindCmdForGamepadButton(int index, u32 held_mask) {
  if (index < 0 || index >= 8 * kPadButtons) return 0;
  for (u16 i = joymap_first[index]; i; i = joymap_ents[i - 1].next) {
    const JoyMapEnt &e = joymap_ents[i - 1];
    // Further held buttons do not prevent a match, so the chain's order decides. With Back held,
    // Start finds Back+Start; with nothing held that entry fails and plain Start is reached.
    if ((e.modifiers & held_mask) == e.modifiers) return e.cmd;
  }
  return 0;
}

// Every setting read from a file passes through here. False means that the key or value was not
// taken, which the start-up read reports and a reload ignores.
bool HandleIniConfig(int section, const char *key, char *value) {
  switch (section) {
    case kSectionKeyMap: {
      int row = key_map_row(key);
      if (row < 0) return false;
      parse_keymap_line(row, value);
      return true;
    }
    case kSectionGraphics:
      return handle_graphics(key, value);
    case kSectionSound:
      return handle_sound(key, value);
    case kSectionGeneral:
      return handle_general(key, value);
    case kSectionGamepadMap:
      return handle_gamepad(key, value);
    case kSectionNetplay:
      if (!StringEqualsNoCase(key, "PlayerName")) return false;
      set_text(g_config.PlayerName, sizeof g_config.PlayerName, value);
      return true;
    case kSectionController:
      return handle_controller(key, value);
    case kSectionControllerProfile:
      return true;
    case kSectionVideo:
      return handle_video(key, value);
    case kSectionRewind:
      return handle_rewind(key, value);
    case kSectionDiagnostics:
      return handle_diagnostics(key, value);
    default:
      return false;  // [Features] and anything unknown
  }
}

namespace {

void say_on_stderr(const std::string &line) {
  // Passed as an argument, not as the format, since text from a file may hold a percent sign.
  say_line("%s", line.c_str());
}

void note_in_report(const std::string &line) {
  host_report_note("%s", line.c_str());
}

// The start-up read: every message for the player on the error stream, why
// a file that is there was not read in the run report.
ConfigWalk &startup_walk() {
  static ConfigWalk walk{parse_text, say_on_stderr, note_in_report};
  return walk;
}

// Keys that a gamepad map reload skips, so their present values stay even when the file says
// otherwise.
bool is_kept_pad_setting(const char *key) {
  return StringEqualsNoCase(key, "EnableGamepad1") || StringEqualsNoCase(key, "EnableGamepad2") ||
         StringEqualsNoCase(key, "GamepadDeadzone");
}

}  // namespace

// Reads on top of the present settings: unlike ParseConfigFile, it neither resets them nor adds
// default bindings.
bool ParseOneConfigFile(const char *path, int depth) {
  return or_die("malloc failed", [&] { return config_walk_file(&startup_walk(), path, depth); });
}

void ParseConfigFile(const char *path) {
  or_die("malloc failed", [&] {
    // Comes first so that the files can override it. The default bindings come last because they
    // depend on what the files assigned.
    apply_defaults();
    config_walk_files(&startup_walk(), path);
    or_die("realloc failure", [] {
      add_default_keys();
      AddDefaultGamepadControls();
    });
  });
}

// The files and includes of the start-up read, in its order; the reader's
// own messages were said then and are not said again.
void ReloadSection(const char *path, const char *header, int section, bool keep_pad_settings) {
  or_die("malloc failed", [&] {
    config_read_section(path, header, [&](const char *, const IniLine &l) {
      const char *key = l.name.c_str();
      if (keep_pad_settings && is_kept_pad_setting(key)) return true;
      HandleIniConfig(section, key, kept_value(l.value));
      return true;
    });
  });
}

void ConfigReloadKeyMap(const char *path) {
  // Emptied first, so a key taken out of the file loses its binding; defaults are then added after
  // the file's lines, as at start-up.
  s_keys = KeyMap();
  ReloadSection(path, "[KeyMap]", kSectionKeyMap, false);
  or_die("realloc failure", [] { add_default_keys(); });
}

void ConfigReloadGamepadMap(const char *path) {
  // Entries and heads are cleared together, since a head left over would index into an empty
  // table.
  joymap_ents.clear();
  memset(joymap_first, 0, sizeof joymap_first);
  // Forgotten so that a seat whose button list was removed from the file gets the default buttons
  // again.
  has_assigned_joypad_controls = 0;
  ReloadSection(path, "[GamepadMap]", kSectionGamepadMap, true);
  or_die("realloc failure", [] { AddDefaultGamepadControls(); });
}

// Held within 2 to 8, as the tables have room for eight seats. The count decides which seats get
// default buttons and which seat rows are written back.
void ConfigSetPadSeats(int n) {
  s_pad_seats = n < 2 ? 2 : n > 8 ? 8 : n;
}
int ConfigPadSeats() {
  return s_pad_seats;
}
bool ConfigHasPlayerSource(int seat) {
  return seat >= 0 && seat < 8 && s_player_src_seen[seat];
}
// Marks the seat as set, so ConfigHasPlayerSource answers as if a file had named the source.
void ConfigSetPlayerSource(int seat, int source) {
  if (seat < 0 || seat >= 8) return;
  g_config.SourceP[seat] = source;
  s_player_src_seen[seat] = 1;
}

// Belongs before the read, which also hands this flag to the key line reader. Dropping the built
// table makes the next fill use the new set.
void ConfigUseStateMenuDefaults() {
  s_state_menu_defaults = true;
  s_default_keys_built = false;
}

void ConfigUseInGameLauncherDefaults() {
  s_ingame_launcher_defaults = true;
  s_default_keys_built = false;
}

// Lets the [Rewind] rows into the write-back; without it fill_rows keeps them out.
void ConfigEnableRewindKeys() {
  s_rewind_keys = true;
}
bool ConfigKeyMapMigrated() {
  return s_keymap_migrated;
}
bool ConfigDeadzoneMigrated() {
  return s_deadzone_migrated;
}

void ConfigStateMenuDefaultText(char *out, size_t size) {
  const char *text = kDefaultConfigIniContent;
  // Searched with its newline, so that only a Save at the start of a line matches; save + 1 then
  // skips that newline.
  const char *save = strstr(text, "\nSave = ");
  snprintf(out, size, "%.*s%s%s", 1164, text,
           "SaveStateMenu = F7\nRewind = F8\nLoad = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n",
           save ? save + 1 : "");
}

void ConfigResetForTest() {
  // Done before the texts are freed below, so that Shader no longer points into them.
  apply_defaults();
  s_keys = KeyMap();
  joymap_ents.clear();
  memset(joymap_first, 0, sizeof joymap_first);
  has_assigned_joypad_controls = 0;
  s_pad_seats = 2;
  s_keymap_migrated = s_deadzone_migrated = false;
  s_state_menu_defaults = s_ingame_launcher_defaults = s_rewind_keys = false;
  s_default_keys_built = false;
  for (u8 *t : file_texts()) free(t);
  file_texts().clear();
  settings_file_forget_refusals_for_test();
}

// ---- write-back ----

namespace {

// Must equal the number of rows in kLayout: one too many there does not compile, and one too few
// leaves null names for find_kv to compare.
constexpr int kRowCount = 38;

// One key to write back. written is set once the row is in the text, and in advance for a row that
// is to stay out of it.
struct KvRow {
  const char *section;
  const char *key;
  std::string value;  // whole: a path cut to fit would name another file
  bool written;
};

KvRow *find_kv(KvRow *rows, const char *section, const char *key) {
  for (int i = 0; i < kRowCount; i++)
    if (StringEqualsNoCase(rows[i].section, section) && StringEqualsNoCase(rows[i].key, key))
      return &rows[i];
  // Reached through a mistake in the program, not in a file: each key given to CfgSet needs a row
  // in kLayout.
  Die("WriteConfigFile: no kvs row for the requested key");
}

void CfgSet(KvRow *rows, const char *section, const char *key, const char *value) {
  find_kv(rows, section, key)->value = value;
}

void CfgSet(KvRow *rows, const char *section, const char *key, long value) {
  find_kv(rows, section, key)->value = std::to_string(value);
}

// Turns g_config into values that the handlers above read back: VSync 2 becomes "adaptive", which
// set_vsync stores as 2 again. Rows are offered to the file in the order of kLayout.
void fill_rows(KvRow *rows) {
  static const char *const kLayout[kRowCount][2] = {
      {"Graphics", "WindowScale"},
      {"Graphics", "Fullscreen"},
      {"Graphics", "DisplayAspect"},
      {"Graphics", "OutputMethod"},
      {"Graphics", "LinearFiltering"},
      {"Graphics", "Shader"},
      {"Graphics", "Widescreen"},
      {"Sound", "EnableAudio"},
      {"Sound", "AudioFreq"},
      {"GamepadMap", "EnableGamepad1"},
      {"GamepadMap", "EnableGamepad2"},
      {"General", "SkipLauncher"},
      {"GamepadMap", "GamepadDeadzone"},
      {"Netplay", "PlayerName"},
      {"Graphics", "FrameBlend"},
      {"Graphics", "VSync"},
      {"Graphics", "Renderer"},
      {"General", "RunAhead"},
      {"Sound", "Volume"},
      {"Controller", "SourceP1"},
      {"Controller", "SourceP2"},
      {"GamepadMap", "EnableGamepad3"},
      {"Controller", "SourceP3"},
      {"GamepadMap", "EnableGamepad4"},
      {"Controller", "SourceP4"},
      {"GamepadMap", "EnableGamepad5"},
      {"Controller", "SourceP5"},
      {"GamepadMap", "EnableGamepad6"},
      {"Controller", "SourceP6"},
      {"GamepadMap", "EnableGamepad7"},
      {"Controller", "SourceP7"},
      {"GamepadMap", "EnableGamepad8"},
      {"Controller", "SourceP8"},
      {"Rewind", "Enabled"},
      {"Rewind", "Depth"},
      {"Rewind", "Interval"},
      {"KeyMap", "VolumeUp"},
      {"KeyMap", "VolumeDown"},
  };
  for (int i = 0; i < kRowCount; i++) {
    rows[i].section = kLayout[i][0];
    rows[i].key = kLayout[i][1];
    rows[i].value.clear();
    rows[i].written = false;
  }
  const Config &c = g_config;
  static const char *const kAspects[] = {"4:3", "8:7", "1:1"};
  // A scale of 0, as apply_defaults leaves it, is written as the default scale.
  CfgSet(rows, "Graphics", "WindowScale", c.WindowScale ? c.WindowScale : kDefaultWindowScale);
  CfgSet(rows, "Graphics", "Fullscreen", c.Fullscreen);
  CfgSet(rows, "Graphics", "DisplayAspect",
         c.DisplayAspect <= 2 ? kAspects[c.DisplayAspect] : "4:3");
  CfgSet(rows, "Graphics", "OutputMethod",
         c.OutputMethod == 2   ? "OpenGL"
         : c.OutputMethod == 1 ? "SDL-Software"
                               : "SDL");
  CfgSet(rows, "Graphics", "LinearFiltering", c.LinearFiltering);
  CfgSet(rows, "Graphics", "Shader", c.Shader ? c.Shader : "");
  CfgSet(rows, "Graphics", "Widescreen", c.Widescreen);
  CfgSet(rows, "Sound", "EnableAudio", c.EnableAudio);
  CfgSet(rows, "Sound", "AudioFreq", c.AudioFreq);
  CfgSet(rows, "General", "SkipLauncher", c.SkipLauncher);
  CfgSet(rows, "GamepadMap", "GamepadDeadzone", c.GamepadDeadzone);
  CfgSet(rows, "Netplay", "PlayerName", c.PlayerName);
  CfgSet(rows, "Graphics", "FrameBlend", c.FrameBlend);
  CfgSet(rows, "Graphics", "VSync", c.VSync == 2 ? "adaptive" : c.VSync ? "1" : "0");
  CfgSet(rows, "Graphics", "Renderer", c.Renderer[0] ? c.Renderer : "auto");
  CfgSet(rows, "General", "RunAhead", c.RunAhead);
  CfgSet(rows, "Sound", "Volume", c.Volume);
  char key[32];
  for (int s = 0; s < 8; s++) {
    snprintf(key, sizeof key, "EnableGamepad%d", s + 1);
    CfgSet(rows, "GamepadMap", key, c.EnableGamepad[s] ? "true" : "false");
    // Marking a row as done keeps it out of the file: with 2 seats, EnableGamepad3 to
    // EnableGamepad8 and their sources are not written.
    if (s >= s_pad_seats) find_kv(rows, "GamepadMap", key)->written = true;
    snprintf(key, sizeof key, "SourceP%d", s + 1);
    CfgSet(rows, "Controller", key, c.SourceP[s]);
    if (s >= s_pad_seats) find_kv(rows, "Controller", key)->written = true;
  }
  CfgSet(rows, "Rewind", "Enabled", c.RewindEnabled);
  CfgSet(rows, "Rewind", "Depth", c.RewindDepth);
  CfgSet(rows, "Rewind", "Interval", c.RewindInterval);
  CfgSet(rows, "KeyMap", "VolumeUp", "Keypad +");
  CfgSet(rows, "KeyMap", "VolumeDown", "Keypad -");
  for (const char *k : {"Enabled", "Depth", "Interval"})
    if (!s_rewind_keys) find_kv(rows, "Rewind", k)->written = true;
  // The volume keys are offered only after a key map line was migrated; otherwise the player's
  // [KeyMap] section is left without them.
  if (!s_keymap_migrated) {
    find_kv(rows, "KeyMap", "VolumeUp")->written = true;
    find_kv(rows, "KeyMap", "VolumeDown")->written = true;
  }
}

// The game's write-back, as players' files have always shown it: a key the
// section lacks goes at the section's end (after its blank lines), a missing
// section always after an empty line. The line the game's reader takes for
// a key (the last live one, in any section of that name) takes the new
// value; a line commented out with '#' takes it only when no live line sets
// the key, since a live line after it would win on the next read and the
// change would be lost. The file's lines are read as the game reads them.
constexpr IniEditPolicy kConfigWriteBack{IniKeyMissing::kAtSectionEnd,
                                         IniSectionMissing::kBlankLineAlways,
                                         IniCommented::kReviveWhenNoLiveLine, IniLiveLine::kLast};

std::string build_write_back(const char *existing, size_t length) {
  KvRow rows[kRowCount];
  fill_rows(rows);
  IniText ini = ini_text_parse(existing ? std::string_view(existing, length) : std::string_view(),
                               kIniRulesGameConfig);
  // The MSU-1 settings left the program; their lines go with the next write.
  for (const char *key : {"Msu1Enabled", "Msu1Dir"})
    ini_text_clear(&ini, "Sound", key, kConfigWriteBack);
  // The file's own sections take their rows first, so those of its last
  // section end it before the blank line that opens the first added one.
  // A section's rows go in together: a section the file lacks is appended
  // whole, the sections in the order of their first row.
  for (const bool in_file : {true, false})
    for (int i = 0; i < kRowCount; i++) {
      if (rows[i].written || ini_text_has_section(ini, rows[i].section) != in_file) continue;
      // Takes the section's remaining rows at once. The second pass depends on this: the first row
      // set creates the section, after which the test above would find it in the text and skip the
      // others.
      for (int j = i; j < kRowCount; j++) {
        if (rows[j].written || !StringEqualsNoCase(rows[j].section, rows[i].section)) continue;
        ini_text_set(&ini, rows[j].section, rows[j].key, ini_entry_line(rows[j].key, rows[j].value),
                     kConfigWriteBack);
        rows[j].written = true;
      }
    }
  return ini_text_render(ini);
}

}  // namespace

// Returns a null-terminated text from malloc, which the caller releases with free. The length
// given back leaves out the null. Running out of memory ends the process, so the result is not
// null.
char *ConfigBuildWriteBack(const char *existing, size_t length, size_t *out_length) {
  const std::string text =
      or_die("realloc failure", [&] { return build_write_back(existing, length); });
  char *out = (char *)malloc(text.size() + 1);
  if (!out) Die("realloc failure");
  memcpy(out, text.c_str(), text.size() + 1);
  if (out_length) *out_length = text.size();
  return out;
}

bool WriteConfigFile(const char *path, std::string *why) {
  const char *target = path ? path : "config.ini";
  std::string existing, reason;
  // Stays false when either test below refuses, with the cause in reason; a target that cannot be
  // written is not even read.
  bool written = false;
  // A file that could not be read is the player's: the record holds the
  // defaults in place of its lines, and writing them would lose those.
  if (settings_file_writable(target, &reason) &&
      settings_file_read(target, &existing, &reason) != SettingsRead::kRefused) {
    size_t length = 0;
    char *text = ConfigBuildWriteBack(existing.data(), existing.size(), &length);
    written = settings_file_write(target, std::string(text, length), &reason);
    free(text);
  }
  if (written) return true;
  fprintf(stderr, "Warning: unable to write config file %s\n", terminal_escaped(target).c_str());
  host_report_note("config: %s not written: %s", target, reason.c_str());
  if (why) *why = reason;
  return false;
}
