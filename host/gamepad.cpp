// Controller input without SDL: seats, buttons, sticks, triggers, gestures.
#include "host/gamepad.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "host/desktop.h"
#include "host/ruk_config.h"

// Turns button and axis events of up to eight controllers into commands, and recognises button
// combinations held as gestures. HandleGamepadInput is the one path to apply_command: the axis
// handler feeds the triggers into it as buttons 15 and 16, while stick movement only updates
// stick_dpad. A press looks its command up and stores it in captured, and the release sends the
// stored one again. Gestures go a separate way: PadGestureConfigure fills the masks from text,
// then pad_gesture_fired is polled with the current button words.
GamepadSeat g_gamepad[8];
u32 g_seat_instance[8];
PadGesture g_rewind_gesture, g_launcher_gesture;

void gamepad_reset_seats() {
  for (auto &s : g_gamepad) {
    s = {};
    s.instance_id = -1;
  }
}

// The angle is approximated without atan2 on a circle of 256 units, 0 being right and 64 down;
// adding 80 (64 plus half a sector of 16) centres eight sectors of 32 on the directions. Stick
// (20000, 0) gives a = 0, index 80 / 32 = 2 and 0x80, right.
u8 gamepad_stick_dpad(int x, int y, int deadzone) {
  // Doubles, since two squares of -32768 already add up to 2^31, past an int.
  double dx = x, dy = y;
  if (dx * dx + dy * dy < double(deadzone) * deadzone) return 0;
  double t = 0.596227 * dx * dy;
  double q = x < 0 ? 2 : y < 0 ? 4 : 0;
  double f = (dy * dy + (t < 0 ? -t : t)) / (dx * dx + dy * dy + 2 * (t < 0 ? -t : t) + 0.000001);
  if ((x < 0) != (y < 0)) f = -f;
  double a = (q + f) * 64;
  static const u8 kDirs[8] = {0x10, 0x90, 0x80, 0xA0, 0x20, 0x60, 0x40, 0x50};
  int idx = ((int(a + 0.5) + 80) % 256 + 256) % 256 / 32;
  return kDirs[idx];
}

static void apply_command(int seat, int cmd, bool pressed) {
  (void)seat;
  if (cmd == 0) return;
  auto set = [&](u32 *word, u32 bit) {
    if (pressed)
      *word |= 1u << bit;
    else
      *word &= ~(1u << bit);
  };
  if (CmdIsSeat12Button(cmd)) {
    host_apply_pad_command(&g_pad_buttons, cmd, pressed);
  } else if (cmd >= kCmdSeat3First && cmd <= kCmdSeat8Last) {
    int s = (cmd - kCmdSeat3First) / kSeatButtons + 2;
    u32 w = g_seat_pad[s];
    set(&w, kKbdRemap[(cmd - kCmdSeat3First) % kSeatButtons]);
    g_seat_pad[s] = u16(w);
  } else if (!g_overlay_modal) {
    HandleCommand(cmd, pressed);
  }
}

void HandleGamepadInput(int seat, int button, bool pressed) {
  if (seat < 0 || seat >= 8 || button < 0 || button > 16) return;
  GamepadSeat &s = g_gamepad[seat];
  u32 bit = 1u << button;
  if (bool(s.held & bit) == pressed) return;
  s.held ^= bit;
  int cmd;
  if (pressed) {
    // The held word already includes this button. The command is kept for the release, because
    // other buttons may have changed by then and a fresh lookup could end a different command than
    // the press began.
    cmd = FindCmdForGamepadButton(s.seat * 17 + button, s.held);
    s.captured[button] = u16(cmd);
  } else {
    cmd = s.captured[button];
  }
  apply_command(seat, cmd, pressed);
}

void HandleGamepadAxisInput(int seat, int axis, int value) {
  if (seat < 0 || seat >= 8) return;
  GamepadSeat &s = g_gamepad[seat];
  if (axis == 0 || axis == 1) {
    (axis == 0 ? s.stick_x : s.stick_y) = i16(value);
    s.stick_dpad = gamepad_stick_dpad(s.stick_x, s.stick_y, g_config.GamepadDeadzone);
  } else if (axis == 4 || axis == 5) {
    int button = axis == 4 ? 15 : 16;
    // Two thresholds stop a trigger resting near one from chattering: between 12000 and 15999 it
    // keeps its last state.
    if (value >= 16000)
      HandleGamepadInput(seat, button, true);
    else if (value < 12000)
      HandleGamepadInput(seat, button, false);
  }
}

int PadGestureParse(const char *text, u16 *pad_mask, u32 *stick_mask, const char *tag,
                    const char *key) {
  static const struct {
    const char *name;
    u16 pad;
    u32 stick;
  } kNames[] = {{"b", 0x001, 0},     {"y", 0x002, 0},  {"select", 0x004, 0}, {"back", 0x004, 0},
                {"start", 0x008, 0}, {"up", 0x010, 0}, {"down", 0x020, 0},   {"left", 0x040, 0},
                {"right", 0x080, 0}, {"a", 0x100, 0},  {"x", 0x200, 0},      {"l", 0x400, 0},
                {"r", 0x800, 0},     {"l3", 0, 0x80},  {"r3", 0, 0x100}};
  *pad_mask = 0;
  *stick_mask = 0;
  int count = 0;
  bool bad = false;
  const char *p = text ? text : "";
  for (;;) {
    while (*p == ' ' || *p == '+') p++;
    if (!*p) break;
    char name[24];
    int n = 0;
    while (*p && *p != '+' && *p != ' ') {
      if (n < 23) name[n++] = *p;
      p++;
    }
    name[n] = 0;
    // A name ended by a space drops the rest up to the next '+', so "l r + x" reads as l and x.
    bool cut = *p == ' ';
    if (cut)
      while (*p && *p != '+') p++;
    bool found = false;
    for (const auto &k : kNames)
      if (!strcmp(name, k.name)) {
        *pad_mask |= k.pad;
        *stick_mask |= k.stick;
        found = true;
        count++;
      }
    if (!found) {
      fprintf(stderr, "[%s] unknown button \"%s\" in [Controller] %s\n", tag,
              terminal_escaped(name).c_str(), key);
      bad = true;
    }
  }
  return bad ? -1 : count;
}

void PadGestureConfigure(PadGesture *g, const char *text, const char *fallback, const char *tag,
                         const char *key) {
  *g = {};
  char buf[64], def[64];
  snprintf(buf, sizeof buf, "%s", text && *text ? text : fallback);
  snprintf(def, sizeof def, "%s", fallback);
  for (char *c = buf; *c; c++) *c = char(tolower((unsigned char)*c));
  for (char *c = def; *c; c++) *c = char(tolower((unsigned char)*c));
  if (!strcmp(buf, "none")) {
    fprintf(stderr, "[%s] pad gesture disabled ([Controller] %s = none)\n", tag, key);
    return;
  }
  // Fewer than two names, or an unknown one (-1), selects the fallback, whose own result is not
  // checked, so callers must pass a valid one.
  if (PadGestureParse(buf, &g->pad_mask, &g->stick_mask, tag, key) < 2) {
    fprintf(stderr, "[%s] \"%s\" is not a usable gesture; using %s\n", tag,
            terminal_escaped(buf).c_str(), fallback);
    PadGestureParse(def, &g->pad_mask, &g->stick_mask, tag, key);
  }
  g->enabled = true;
}

bool pad_gesture_fired(PadGesture *g, u32 pad_word, u32 held_buttons) {
  if (!g->enabled) return false;
  bool held =
      (pad_word & g->pad_mask) == g->pad_mask && (held_buttons & g->stick_mask) == g->stick_mask;
  // Letting go of one button rearms the gesture, so this must be polled while it is released too.
  if (!held) {
    g->latched = false;
    return false;
  }
  if (g->latched) return false;
  g->latched = true;
  return true;
}
