// The N64 runtime's input configuration: two binding slots per input on the
// keyboard and on the controller layout shared by every gamepad.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/console_binds.h"
#include "launcher/launcher_keys.h"
#include "launcher/launcher_util.h"

namespace {

constexpr int kDevices = 2, kInputs = 18, kSlots = 2;

// A kind indexes kKindWord and picks how code is read. In the default pad table {4, 3} is axis 3
// pushed negative: the file shows it as "axis-:3" and the label as "R-Stick Up".
struct Binding {
  int kind, code;
};

// An input's number is its place here. The default tables and s_binds use the same order, so a new
// name must be added at the same index in all of them. The names are file text too: renaming one
// makes load skip the lines that use the old name.
const char *const kN64InputKey[kInputs] = {
    "A",         "B",          "Z",        "START",      "DPAD_UP",    "DPAD_DOWN",
    "DPAD_LEFT", "DPAD_RIGHT", "L",        "R",          "C_UP",       "C_DOWN",
    "C_LEFT",    "C_RIGHT",    "STICK_UP", "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};
const char *const kDeviceName[kDevices] = {"kb", "pad"};
// Kind words by kind number; kind 0 is written as no line.
const char *const kKindWord[8] = {nullptr, "key",    "button",   "axis+",
                                  "axis-", "joybtn", "joyaxis+", "joyaxis-"};

// The empty slot. Its pair, kind 0 and code -1, is also what prv_n64_binds_get reports for
// arguments out of range.
constexpr Binding kNone = {0, -1};
constexpr Binding kN64DefaultsKb[kInputs][kSlots] = {
    {{1, 27}, kNone}, {{1, 29}, kNone}, {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, kNone},
    {{1, 81}, kNone}, {{1, 80}, kNone}, {{1, 79}, kNone},    {{1, 20}, kNone},   {{1, 8}, kNone},
    {{1, 12}, kNone}, {{1, 14}, kNone}, {{1, 13}, kNone},    {{1, 15}, kNone},   {{1, 26}, kNone},
    {{1, 22}, kNone}, {{1, 4}, kNone},  {{1, 7}, kNone}};
constexpr Binding kN64DefaultsPad[kInputs][kSlots] = {
    {{2, 0}, kNone},  {{2, 1}, kNone},  {{3, 4}, {3, 5}}, {{2, 6}, kNone}, {{2, 11}, kNone},
    {{2, 12}, kNone}, {{2, 13}, kNone}, {{2, 14}, kNone}, {{2, 9}, kNone}, {{2, 10}, kNone},
    {{4, 3}, kNone},  {{3, 3}, kNone},  {{4, 2}, kNone},  {{3, 2}, kNone}, {{4, 1}, kNone},
    {{3, 1}, kNone},  {{4, 0}, kNone},  {{3, 0}, kNone}};

// One table serves whatever path is passed. Once it is loaded, a call with another path neither
// reloads it nor checks that path; only prv_n64_binds_init reads again.
Binding s_binds[kDevices][kInputs][kSlots];
int s_init;

const char *file(const char *path) {
  return path && *path ? path : "input.cfg";
}

void reset_device(int device) {
  for (int i = 0; i < kInputs; i++)
    for (int s = 0; s < kSlots; s++)
      s_binds[device][i][s] = device == 0 ? kN64DefaultsKb[i][s] : kN64DefaultsPad[i][s];
}

// Defaults go in first and the file is laid over them, so an input the file does not name keeps
// its default, and a missing or refused file leaves the defaults whole. s_init is set before the
// read, so a failed read is not tried again on each call.
void load(const char *path) {
  reset_device(0);
  reset_device(1);
  s_init = 1;
  bool missing = false;
  std::string text;
  if (!lm_read_store_text(file(path), &missing, &text)) return;
  for (size_t pos = 0, nl; pos < text.size(); pos = nl + 1) {
    nl = text.find('\n', pos);
    // A last line without a newline ends at the text's end; pos then passes the size and the loop
    // stops.
    if (nl == std::string::npos) nl = text.size();
    // One line as a C text: a NUL byte ends it, as it ends the names below.
    std::string held = text.substr(pos, nl - pos);
    char *line = held.data();
    size_t n = strlen(line);
    while (n > 0 && line[n - 1] == '\r') line[--n] = 0;
    if (!n || line[0] == '#') continue;
    char *eq = strchr(line, '=');
    if (!eq) continue;
    *eq = 0;
    const char *field = eq + 1;
    // The '=' has become a terminator, so dots in the field are not seen. "kb.Z.1=key:44" splits
    // into device "kb", input "Z" and slot 1. With fewer than two dots, first and last are the
    // same or null and the line is skipped.
    char *first = strchr(line, '.'), *last = strrchr(line, '.');
    if (!first || first == last) continue;
    std::string device(line, size_t(first - line)), input(first + 1, size_t(last - first - 1));
    int slot = 0;
    // The slot and the code as "%d" reads them; none past the int range.
    if (lm_leading_int(last + 1, &slot) != LeadingInt::kValue || slot < 0 || slot > 1) continue;
    int d = device == "kb" ? 0 : device == "pad" ? 1 : -1;
    int in = -1;
    for (int i = 0; i < kInputs; i++)
      if (input == kN64InputKey[i]) in = i;
    if (d < 0 || in < 0) continue;
    Binding b = kNone;
    if (strcmp(field, "none") != 0) {
      const char *colon = strchr(field, ':');
      if (!colon) continue;
      size_t wl = size_t(colon - field);
      // Word 0 is null, so the search starts at 1. The length must match as well as the letters:
      // for a field like ":5" the length is 0 and strncmp alone would accept every word.
      int kind = 0;
      for (int k = 1; k < 8; k++)
        if (strlen(kKindWord[k]) == wl && !strncmp(field, kKindWord[k], wl)) kind = k;
      int code = 0;
      if (!kind || lm_leading_int(colon + 1, &code) != LeadingInt::kValue) continue;
      b = {kind, code};
    }
    s_binds[d][in][slot] = b;
    // A line for slot 0 also empties slot 1, so a rebound input does not keep a default second
    // binding. "kb.Z.0=key:4" alone leaves Z without its default key 44. A slot 1 line must
    // therefore follow its slot 0 line, as write_file orders them.
    if (slot == 0) s_binds[d][in][1] = kNone;
  }
}

void ensure(const char *path) {
  if (!s_init) load(path);
}

// The line of one binding ("" for an empty slot, which is not written).
std::string binding_line(int d, int i, int slot) {
  const Binding &b = s_binds[d][i][slot];
  char line[96] = "";
  // Kinds above 7 have no word in kKindWord; writing "none" keeps the index within the table.
  if (b.kind > 7)
    snprintf(line, sizeof line, "%s.%s.%d=none", kDeviceName[d], kN64InputKey[i], slot);
  else if (b.kind != 0)
    snprintf(line, sizeof line, "%s.%s.%d=%s:%d", kDeviceName[d], kN64InputKey[i], slot,
             kKindWord[b.kind], b.code);
  return line;
}

// The whole file from the table; what the file held before is not kept.
void write_file(const char *path) {
  std::string text =
      "# Tessaline input bindings - managed by the launcher's\n"
      "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
      "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
      "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
  for (int d = 0; d < kDevices; d++)
    for (int i = 0; i < kInputs; i++)
      for (int s = 0; s < kSlots; s++) {
        const std::string line = binding_line(d, i, s);
        if (!line.empty()) text += line + "\n";
      }
  // The result is not looked at: when the file is refused, the new binding still holds in memory
  // for this run.
  lm_write_store(file(path), text);
}

bool valid(int device, int input, int slot) {
  return device >= 0 && device < kDevices && input >= 0 && input < kInputs && slot >= 0 &&
         slot < kSlots;
}

}  // namespace

void prv_n64_binds_init(const char *path) {
  load(path);
}

// The outputs get the empty binding before the range check, so a caller that passes a bad index
// reads kind 0 and code -1 rather than leftovers.
void prv_n64_binds_get(const char *path, int device, int input, int slot, int *kind_out,
                       int *code_out) {
  if (kind_out) *kind_out = 0;
  if (code_out) *code_out = -1;
  if (!valid(device, input, slot)) return;
  ensure(path);
  if (kind_out) *kind_out = s_binds[device][input][slot].kind;
  if (code_out) *code_out = s_binds[device][input][slot].code;
}

void prv_n64_binds_set(const char *path, int device, int input, int slot, int kind, int code) {
  // A negative kind names no binding (the writer would index its words with it).
  if (!valid(device, input, slot) || kind < 0) return;
  // The table has to be loaded before it is changed, because write_file puts out the whole table;
  // unloaded, it would replace every other binding in the file.
  ensure(path);
  s_binds[device][input][slot] = {kind, code};
  write_file(path);
}

void prv_n64_binds_reset_device(const char *path, int device) {
  if (device < 0 || device > 1) return;
  ensure(path);
  reset_device(device);
  write_file(path);
}

// Codes outside the name tables get a general word, and kinds 5 to 7 show the bare number. Codes 4
// and 5 read "LT" and "RT" in both axis tables, so the sign makes no difference to their label.
void prv_n64_binds_label(int kind, int code, char *out, int size) {
  if (!out || size <= 0) return;
  static const char *const kButtons[15] = {
      "A",  "B",  "X",  "Y",        "Back",       "Guide",      "Start",      "L3",
      "R3", "LB", "RB", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
  static const char *const kAxisPlus[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right",
                                           "R-Stick Down",  "LT",           "RT"};
  static const char *const kAxisMinus[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left",
                                            "R-Stick Up",   "LT",         "RT"};
  switch (kind) {
    case 1: {
      const char *name = launcher_scancode_name(code);
      if (*name)
        snprintf(out, size_t(size), "%s", name);
      else
        snprintf(out, size_t(size), "Key %d", code);
      break;
    }
    case 2:
      snprintf(out, size_t(size), "%s", code >= 0 && code < 15 ? kButtons[code] : "Button");
      break;
    case 3:
      snprintf(out, size_t(size), "%s", code >= 0 && code < 6 ? kAxisPlus[code] : "Axis+");
      break;
    case 4:
      snprintf(out, size_t(size), "%s", code >= 0 && code < 6 ? kAxisMinus[code] : "Axis-");
      break;
    case 5:
      snprintf(out, size_t(size), "Btn %d", code);
      break;
    case 6:
      snprintf(out, size_t(size), "Axis %d+", code);
      break;
    case 7:
      snprintf(out, size_t(size), "Axis %d-", code);
      break;
    default:
      snprintf(out, size_t(size), "%s", "\u2014");
  }
}

// Only the flag is cleared; the next call that goes through ensure resets the table and reads its
// own path.
void prv_n64_binds_reset_for_test() {
  s_init = 0;
}
