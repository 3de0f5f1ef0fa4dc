// The PSX, SNES and N64 gamepad stores: one spec each for the generic pad
// binding store, and the families of operations that pass it.
#include <cctype>
#include <cstring>

#include "launcher/pad_binds.h"

namespace {

// The position in this table is the input index of the PSX store, so it must match kPsxPadDefaults
// entry by entry: index 4 is triangle here and y there. Inserting or moving a name on one side
// only would shift every default after it.
const char *const kPsxPadKeyName[24] = {
    "up",    "down",    "left",    "right",    "triangle", "circle",  "cross",   "square",
    "l1",    "l2",      "r1",      "r2",       "l3",       "r3",      "start",   "select",
    "ls_up", "ls_down", "ls_left", "ls_right", "rs_up",    "rs_down", "rs_left", "rs_right"};
// Stick directions are one half of an axis, chosen by the sign at the end. SDL's vertical axes
// grow downwards, so ls_up takes lefty- and ls_down takes lefty+.
const char *const kPsxPadDefaults[24] = {"dpup",
                                         "dpdown",
                                         "dpleft",
                                         "dpright",
                                         "y",
                                         "b",
                                         "a",
                                         "x",
                                         "leftshoulder",
                                         "lefttrigger",
                                         "rightshoulder",
                                         "righttrigger",
                                         "leftstick",
                                         "rightstick",
                                         "start",
                                         "back",
                                         "lefty-",
                                         "lefty+",
                                         "leftx-",
                                         "leftx+",
                                         "righty-",
                                         "righty+",
                                         "rightx-",
                                         "rightx+"};
// Unlike the SNES and N64 seeds, which hold nothing but comment lines, this one also carries a
// [controller] section with settings of its own.
const char kPsxSeed[] =
    "; Velmora input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

// A file from before the analog stick inputs has none of their lines.
const char *const kPsxLegacyProbe[] = {"ls_", "rs_", nullptr};

// The order differs from the SNES one in the UI: select and start sit at 4 and 5, ahead of the
// face buttons. kUiToStore is written against these positions, so moving a name here means
// changing that table too.
const char *const kSnesPadKeyName[12] = {"up", "down", "left", "right", "select", "start",
                                         "a",  "b",    "x",    "y",     "l",      "r"};
// The face buttons look crossed because SDL names them by the Xbox layout and these defaults go by
// position on the pad. SNES a, the right-hand button, is SDL b, and SNES b, the lower one, is SDL
// a; x and y swap in the same way.
const char *const kSnesPadDefaults[12] = {
    "dpup", "dpdown", "dpleft", "dpright", "back",         "start",
    "b",    "a",      "y",      "x",       "leftshoulder", "rightshoulder"};
// Each text line starts with a semicolon, which makes it an INI comment; a line added without one
// would be read as data.
const char kSnesSeed[] =
    "; korvane input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n";

// Four buttons come before the directional pad here, so its entries start at index 4 and not at 0.
// kN64PadSpec gives that 4 as cardinal_first, and the two have to move together.
const char *const kN64PadKeyName[18] = {
    "a",         "b",          "z",        "start",      "dpad_up",    "dpad_down",
    "dpad_left", "dpad_right", "l",        "r",          "c_up",       "c_down",
    "c_left",    "c_right",    "stick_up", "stick_down", "stick_left", "stick_right"};
// The four C buttons default to the right stick and the N64 stick to the left one, each as half an
// axis. The z default names its trigger with a plus sign, where the PSX table writes the bare
// trigger name.
const char *const kN64PadDefaults[18] = {
    "a",       "b",       "lefttrigger+", "start",         "dpup",    "dpdown",
    "dpleft",  "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
    "rightx-", "rightx+", "lefty-",       "lefty+",        "leftx-",  "leftx+"};
const char kN64Seed[] =
    "; quelmire input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \u2014 they stay in the runners' own input.cfg.\n"
    "\n";

// Maps a UI position to an index in kSnesPadKeyName. The directions keep 0 to 3, UI 4 to 9 become
// 6 to 11 (a, b, x, y, l, r), and the last two are crossed: UI 10 gives 5, start, and UI 11 gives
// 4, select.
constexpr unsigned char kUiToStore[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

}  // namespace

// The values are positional and follow the field order of PadBindsSpec, so a field added in the
// middle there shifts all three specs. The count of 24 equals PRV_PAD_MAX_INPUTS, the size of the
// mapping arrays: one more PSX input needs a larger constant first.
const PadBindsSpec kPsxPadSpec = {kPsxPadKeyName, kPsxPadDefaults, 24, 4, 10, 9,
                                  kPsxSeed,       kPsxLegacyProbe, 0};
// With a null legacy_probe, no file is rewritten for lacking particular line prefixes; only the
// PSX spec asks for that.
const PadBindsSpec kSnesPadSpec = {kSnesPadKeyName, kSnesPadDefaults, 12, 4, 10, 0,
                                   kSnesSeed,       nullptr,          0};
// This spec differs from the other two in its default deadzone, 15 against 10, and in the final 4,
// the index where dpad_up stands.
const PadBindsSpec kN64PadSpec = {kN64PadKeyName, kN64PadDefaults, 18, 4, 15, 0,
                                  kN64Seed,       nullptr,         4};

// Defines what PRV_PAD_FAMILY declares in the header, so a signature has to change in both macros.
// Each function passes the address of its spec, a constant with static storage, so a store may
// keep the pointer for the whole run. The label functions stay outside because the N64 one has
// another name.
#define PRV_PAD_FAMILY_IMPL(prefix, spec)                                                      \
  void prefix##_init(const char *path) {                                                       \
    prv_pad_binds_init(&spec, path);                                                           \
  }                                                                                            \
  void prefix##_set(const char *path, const char *guid, int index, int kind, int code,         \
                    int direction) {                                                           \
    prv_pad_binds_set(&spec, path, guid, index, kind, code, direction);                        \
  }                                                                                            \
  void prefix##_reset(const char *path, const char *guid) {                                    \
    prv_pad_binds_reset(&spec, path, guid);                                                    \
  }                                                                                            \
  void prefix##_remember(const char *path, const char *guid, const char *name, int deadzone) { \
    prv_pad_binds_remember(&spec, path, guid, name, deadzone);                                 \
  }                                                                                            \
  void prefix##_save_profile(const char *path, const char *guid, const char *name,             \
                             int name_custom, int deadzone) {                                  \
    prv_pad_binds_save_profile(&spec, path, guid, name, name_custom, deadzone);                \
  }                                                                                            \
  void prefix##_rename(const char *path, const char *guid, const char *name) {                 \
    prv_pad_binds_rename(&spec, path, guid, name);                                             \
  }                                                                                            \
  void prefix##_delete(const char *path, const char *guid) {                                   \
    prv_pad_binds_delete(&spec, path, guid);                                                   \
  }                                                                                            \
  int prefix##_known_count(const char *path) {                                                 \
    return prv_pad_binds_known_count(&spec, path);                                             \
  }                                                                                            \
  int prefix##_known_at(const char *path, int n, char *guid_out, int guid_len, char *name_out, \
                        int name_len) {                                                        \
    return prv_pad_binds_known_at(&spec, path, n, guid_out, guid_len, name_out, name_len);     \
  }                                                                                            \
  void prefix##_name(const char *path, const char *guid, char *out, int out_len) {             \
    prv_pad_binds_name(&spec, path, guid, out, out_len);                                       \
  }                                                                                            \
  int prefix##_name_is_custom(const char *path, const char *guid) {                            \
    return prv_pad_binds_name_is_custom(&spec, path, guid);                                    \
  }                                                                                            \
  int prefix##_deadzone(const char *path, const char *guid) {                                  \
    return prv_pad_binds_deadzone(&spec, path, guid);                                          \
  }

// No semicolon follows these lines, since each expansion ends with the closing brace of a
// function.
PRV_PAD_FAMILY_IMPL(prv_psx_pad_binds, kPsxPadSpec)
PRV_PAD_FAMILY_IMPL(prv_snes_pad_binds, kSnesPadSpec)
PRV_PAD_FAMILY_IMPL(prv_n64_pad_binds, kN64PadSpec)
#undef PRV_PAD_FAMILY_IMPL

void prv_psx_pad_binds_label(const char *path, const char *guid, int index, char *out,
                             int out_len) {
  prv_pad_binds_label(&kPsxPadSpec, path, guid, index, out, out_len);
}

void prv_snes_pad_binds_label(const char *path, const char *guid, int index, char *out,
                              int out_len) {
  prv_pad_binds_label(&kSnesPadSpec, path, guid, index, out, out_len);
}

// Despite its different name this is the same label call as for the other two consoles, only with
// the N64 spec.
void prv_n64_pad_binds_source(const char *path, const char *guid, int index, char *out,
                              int out_len) {
  prv_pad_binds_label(&kN64PadSpec, path, guid, index, out, out_len);
}

void prv_n64_pad_binds_path(const char *base, char *out, int out_len) {
  prv_pad_binds_sibling_path(base, "input.ini", out, out_len);
}

// Looks up an older button name, ignoring case, and returns the matching source token, or null
// when the name is null, empty, too long or unknown. "LB" is lowered to "lb" and gives
// leftshoulder. The result is a string literal: callers must not free or change it.
const char *prv_snes_pad_binds_legacy_token(const char *name) {
  // The names must be in lower case, because the input is lowered before the comparison and a
  // capital here could not match. Several names may share a token, as l1 and lb do.
  static const struct {
    const char *name, *token;
  } kLegacyToken[19] = {{"dpadup", "dpup"},
                        {"dpaddown", "dpdown"},
                        {"dpadleft", "dpleft"},
                        {"dpadright", "dpright"},
                        {"a", "a"},
                        {"b", "b"},
                        {"x", "x"},
                        {"y", "y"},
                        {"back", "back"},
                        {"start", "start"},
                        {"guide", "guide"},
                        {"l1", "leftshoulder"},
                        {"lb", "leftshoulder"},
                        {"r1", "rightshoulder"},
                        {"rb", "rightshoulder"},
                        {"l2", "lefttrigger"},
                        {"r2", "righttrigger"},
                        {"l3", "leftstick"},
                        {"r3", "rightstick"}};
  // 23 characters and the terminator just fill the 24 bytes of lower.
  if (!name || !*name || strlen(name) > 23) return nullptr;
  char lower[24];
  size_t n = strlen(name);
  // Running to i <= n copies the terminator as well. The cast to unsigned char is needed because
  // tolower is undefined for the negative values a plain char can hold.
  for (size_t i = 0; i <= n; i++) lower[i] = char(tolower((unsigned char)name[i]));
  for (const auto &row : kLegacyToken)
    if (!strcmp(lower, row.name)) return row.token;
  return nullptr;
}

int prv_snes_pad_binds_index_from_ui(int ui_index) {
  // The cast folds both range checks into one: -1 becomes 4294967295, fails the test and gives -1
  // back, as does 12.
  return unsigned(ui_index) < 12u ? kUiToStore[ui_index] : -1;
}
