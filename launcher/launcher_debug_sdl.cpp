// The scripted launcher driver: LNG_SCRIPT holds up to 64 commands separated
// by ';', run one per frame (view changes, captures, synthetic input, window
// size, waits, screenshots, quit). "settle" holds the script while a mods
// commit runs behind the wait screen or a desktop file dialog is open, so
// that what follows sees its outcome however long it takes. A script always ends the launcher once
// its list is used up.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/text.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"

namespace {

constexpr int kSyntheticPad = 42;

std::string g_script;  // whole: a command cut to fit would write another file
const char *g_cmds[64];
int g_cmd_count;
int g_cmd_index;
int g_wait_frames;
bool g_active;
char s_text[256];

struct NamedItem {
  char name[48];
  float x, y, w, h;
};
NamedItem g_items[128];
int g_item_count;

// Virtual gamepads the script presses like a player would: SDL reports their
// buttons as device events, so they reach the screens by the real road. A
// second one ("vpad2", pressed by vbutton2:) lets the screens see two pads.
// A pad goes with SDL when a launcher window that owned SDL closes (the
// launcher before the game): it is looked up by its id, so a launcher opened
// later (over the game) attaches it again rather than pressing a freed one.
struct VirtualPad {
  SDL_JoystickID id = -1;
  int release = -1;
};
VirtualPad g_vpad, g_vpad2;

SDL_Joystick *live_pad(const VirtualPad &pad) {
  if (pad.id < 0 || !SDL_WasInit(SDL_INIT_JOYSTICK)) return nullptr;
  return SDL_JoystickFromInstanceID(pad.id);
}

// Attaches and opens the pad once; product 0 keeps SDL's own ids.
void attach_virtual_pad(VirtualPad *pad, const char *name, Uint16 product, const char *failure) {
  if (live_pad(*pad)) return;
  pad->id = -1;
  pad->release = -1;
  SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
  SDL_VirtualJoystickDesc desc = {};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  if (product) {
    desc.vendor_id = 0x1209;
    desc.product_id = product;
  }
  desc.name = name;
  int index = SDL_JoystickAttachVirtualEx(&desc);
  if (index < 0) {
    fprintf(stderr, "[dbg] %s: %s\n", failure, SDL_GetError());
    return;
  }
  SDL_Joystick *js = SDL_JoystickOpen(index);
  if (js) pad->id = SDL_JoystickInstanceID(js);
}

// Presses a button of the pad (released at the next step, so one frame sees
// it held).
void press_virtual_button(VirtualPad *pad, int b) {
  SDL_Joystick *js = live_pad(*pad);
  if (!js || b < 0 || b >= SDL_CONTROLLER_BUTTON_MAX) return;
  SDL_JoystickSetVirtualButton(js, b, 1);
  pad->release = b;
}

bool release_virtual_button(VirtualPad *pad) {
  if (pad->release < 0) return false;
  if (SDL_Joystick *js = live_pad(*pad)) SDL_JoystickSetVirtualButton(js, pad->release, 0);
  pad->release = -1;
  return true;
}

Uint32 window_id(const LauncherPlatform *p) {
  return p && p->window ? SDL_GetWindowID(p->window) : 0;
}
void click_at(LauncherPlatform *p, float x, float y, int button = SDL_BUTTON_LEFT);

// A UTF-8 character's continuation bytes are 10xxxxxx.
bool continues_character(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Types up to 255 bytes of text: as many text events as it takes, each
// holding whole characters (a character never straddles two events, and one
// cut by the limit is left out).
void type_text(const LauncherPlatform *p, const char *text) {
  size_t n = strnlen(text, sizeof s_text);
  if (n == sizeof s_text) {
    n = sizeof s_text - 1;
    while (n > 0 && continues_character(text[n])) n--;
  }
  memcpy(s_text, text, n);
  s_text[n] = 0;
  constexpr size_t kRoom = sizeof(SDL_TextInputEvent::text) - 1;
  for (size_t at = 0; at < n;) {
    size_t len = n - at < kRoom ? n - at : kRoom;
    while (at + len < n && len > 0 && continues_character(s_text[at + len])) len--;
    if (len == 0) break;
    SDL_Event e = {};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window_id(p);
    memcpy(e.text.text, s_text + at, len);
    SDL_PushEvent(&e);
    at += len;
  }
}

SDL_Keycode g_key_release = SDLK_UNKNOWN;

void push_key(LauncherPlatform *p, SDL_Keycode key, bool down) {
  SDL_Event e = {};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = window_id(p);
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  e.key.keysym.mod = KMOD_NONE;
  SDL_PushEvent(&e);
}

bool starts(const char *cmd, const char *prefix) {
  return strncmp(cmd, prefix, strlen(prefix)) == 0;
}

void push_pad_button(int button, bool down) {
  SDL_Event e = {};
  e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
  e.cbutton.which = kSyntheticPad;
  e.cbutton.button = Uint8(button);
  e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
  SDL_PushEvent(&e);
}

void run_view(LauncherModel *m, const char *name) {
  static const struct {
    const char *name;
    int view;
  } kViews[] = {{"dashboard", 0},    {"settings", 1}, {"controller", 2},
                {"assist_tools", 5}, {"credits", 6},  {"netplay_mode", 8},
                {"netplay", 3},      {"lobby", 7},    {"mods", 4}};
  for (const auto &v : kViews)
    if (!strcmp(name, v.name)) {
      if (v.view == 3) m->np_lobby_browser = 0;
      launcher_model_set_view(m, v.view);
      return;
    }
}

// Releases a key or virtual pad button pressed at the step before; true when
// one was released (the release takes the step).
bool release_held_input(LauncherPlatform *p) {
  if (g_key_release != SDLK_UNKNOWN) {
    push_key(p, g_key_release, false);
    g_key_release = SDLK_UNKNOWN;
    return true;
  }
  if (release_virtual_button(&g_vpad)) return true;
  if (release_virtual_button(&g_vpad2)) return true;
  return false;
}

// The game controller commands: buttons, axes and virtual pads. True when CMD was one of them.
bool run_pad_command(const char *cmd) {
  if (starts(cmd, "padbutton:")) {
    int b = atoi(cmd + 10);
    if (b >= 0 && b <= 31) {
      push_pad_button(b, true);
      push_pad_button(b, false);
    }
  } else if (starts(cmd, "padaxis:")) {
    int axis = 0, value = 0;
    if (sscanf(cmd + 8, "%d,%d", &axis, &value) == 2 && axis >= 0 && axis <= 5 && value >= -32768 &&
        value <= 32767) {
      SDL_Event e = {};
      e.type = SDL_CONTROLLERAXISMOTION;
      e.caxis.which = kSyntheticPad;
      e.caxis.axis = Uint8(axis);
      e.caxis.value = Sint16(value);
      SDL_PushEvent(&e);
    }
  } else if (!strcmp(cmd, "vpad")) {
    attach_virtual_pad(&g_vpad, "script pad", 0, "no virtual pad");
  } else if (!strcmp(cmd, "vpad2")) {
    attach_virtual_pad(&g_vpad2, "script pad 2", 2, "no second virtual pad");
  } else if (starts(cmd, "vbutton2:")) {
    press_virtual_button(&g_vpad2, atoi(cmd + 9));
  } else if (starts(cmd, "vbutton:")) {
    press_virtual_button(&g_vpad, atoi(cmd + 8));
  } else {
    return false;
  }
  return true;
}

// The mouse and window commands: wheel, clicks and window size. True when CMD was one of them.
bool run_pointer_command(LauncherPlatform *p, const char *cmd) {
  if (starts(cmd, "wheel:")) {
    SDL_Event e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = window_id(p);
    e.wheel.y = atoi(cmd + 6);
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&e);
  } else if (starts(cmd, "rclickitem:")) {
    // A right click on a named control (context menus).
    float ratio = p && p->window_to_logical > 0 ? p->window_to_logical : 1.0f;
    int i = 0;
    while (i < g_item_count && strcmp(g_items[i].name, cmd + 11)) i++;
    if (i == g_item_count)
      fprintf(stderr, "[dbg] no item named %s\n", terminal_escaped(cmd + 11).c_str());
    else
      click_at(p, (g_items[i].x + g_items[i].w * 0.5f) * ratio,
               (g_items[i].y + g_items[i].h * 0.5f) * ratio, SDL_BUTTON_RIGHT);
  } else if (starts(cmd, "clickitem:")) {
    const NamedItem *found = nullptr;
    for (int i = 0; i < g_item_count; i++)
      if (!strcmp(g_items[i].name, cmd + 10)) found = &g_items[i];
    if (!found) {
      fprintf(stderr, "[dbg] no item named %s\n", terminal_escaped(cmd + 10).c_str());
    } else {
      float ratio = p && p->window_to_logical > 0 ? p->window_to_logical : 1.0f;
      click_at(p, (found->x + found->w * 0.5f) * ratio, (found->y + found->h * 0.5f) * ratio);
    }
  } else if (starts(cmd, "size:")) {
    int w = 0, h = 0;
    if (sscanf(cmd + 5, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && p && p->window) {
      SDL_SetWindowSize(p->window, w, h);
      launcher_platform_refresh_metrics(p);
    }
  } else if (starts(cmd, "click:")) {
    float x = 0, y = 0;
    if (sscanf(cmd + 6, "%f,%f", &x, &y) == 2) click_at(p, x, y);
  } else {
    return false;
  }
  return true;
}

// The keyboard commands: a key press and typed text. True when CMD was one of them.
bool run_key_command(LauncherPlatform *p, const char *cmd) {
  if (starts(cmd, "key:")) {
    const char *name = cmd + 4;
    SDL_Keycode key = !strcmp(name, "escape") ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
    if (key == SDLK_UNKNOWN) {
      fprintf(stderr, "[dbg] unknown key: %s\n", terminal_escaped(name).c_str());
    } else {
      // The release follows at the next step: a toolkit that samples key
      // state once per frame must see the key held for a frame.
      push_key(p, key, true);
      g_key_release = key;
    }
  } else if (starts(cmd, "text:")) {
    type_text(p, cmd + 5);
  } else {
    return false;
  }
  return true;
}

// Runs the next command; true when the script is finished.
bool run_next(LauncherPlatform *p, LauncherModel *m) {
  if (release_held_input(p)) return false;
  if (g_cmd_index >= g_cmd_count) return true;
  const char *cmd = g_cmds[g_cmd_index];
  static const char *const kWithoutModel[] = {"size:",    "click:", "key:",       "text:",
                                              "wait:",    "shot:",  "clickitem:", "vpad",
                                              "vbutton:", "wheel:", "vbutton2:",  "rclickitem:"};
  if (!m) {
    bool allowed = !strcmp(cmd, "quit");
    for (const char *prefix : kWithoutModel) allowed |= starts(cmd, prefix);
    if (!allowed) return false;
  }
  if (!strcmp(cmd, "settle") && launcher_dialog_running()) return false;
  g_cmd_index++;
  if (run_pad_command(cmd) || run_pointer_command(p, cmd) || run_key_command(p, cmd)) return false;
  if (starts(cmd, "view:")) {
    run_view(m, cmd + 5);
  } else if (starts(cmd, "player:")) {
    int n = atoi(cmd + 7);
    m->config_player = n < 0 ? 0 : n > 7 ? 7 : n;
  } else if (starts(cmd, "capbtn:")) {
    launcher_model_begin_capture(m, atoi(cmd + 7));
  } else if (starts(cmd, "cappad:")) {
    launcher_model_begin_pad_capture(m, atoi(cmd + 7));
  } else if (starts(cmd, "caphk:")) {
    launcher_model_begin_hk_capture(m, atoi(cmd + 6));
  } else if (starts(cmd, "wait:")) {
    g_wait_frames = atoi(cmd + 5);
  } else if (!strcmp(cmd, "settle")) {
    // Nothing is committing and no dialog is open: during a commit the
    // model is away, and a command that is not in kWithoutModel waits for it.
  } else if (starts(cmd, "shot:")) {
    if (p && p->pixel_width > 0 && p->pixel_height > 0)
      launcher_capture_png(cmd + 5, p->pixel_width, p->pixel_height);
  } else if (!strcmp(cmd, "quit")) {
    return true;
  } else {
    fprintf(stderr, "[dbg] unknown command: %s\n", terminal_escaped(cmd).c_str());
  }
  return false;
}

void click_at(LauncherPlatform *p, float x, float y, int button) {
  if (!p || !p->window) return;
  SDL_WarpMouseInWindow(p->window, int(x), int(y));
  SDL_Event e = {};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = window_id(p);
  e.motion.x = int(x);
  e.motion.y = int(y);
  SDL_PushEvent(&e);
  for (int down = 1; down >= 0; down--) {
    SDL_Event b = {};
    b.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    b.button.windowID = window_id(p);
    b.button.button = Uint8(button);
    b.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    b.button.clicks = 1;
    b.button.x = int(x);
    b.button.y = int(y);
    SDL_PushEvent(&b);
  }
}

}  // namespace

void launcher_debug_note_item(const char *name, float x, float y, float w, float h) {
  if (!g_active || !name) return;
  int i = 0;
  while (i < g_item_count && strcmp(g_items[i].name, name)) i++;
  if (i == g_item_count) {
    if (g_item_count == 128) return;
    g_item_count++;
    snprintf(g_items[i].name, sizeof g_items[i].name, "%s", name);
  }
  g_items[i].x = x, g_items[i].y = y, g_items[i].w = w, g_items[i].h = h;
}

void launcher_debug_init() {
  const char *v = SDL_getenv("LNG_SCRIPT");
  if (!v || !*v) return;
  g_script = v;
  g_cmd_count = 0;
  char *save = nullptr;
  for (char *piece = strtok_r(g_script.data(), ";", &save); piece;
       piece = strtok_r(nullptr, ";", &save)) {
    while (*piece == ' ' || *piece == '\t') piece++;
    if (!*piece) continue;
    if (g_cmd_count == 64) break;
    g_cmds[g_cmd_count++] = piece;
  }
  g_active = g_cmd_count > 0;
  if (g_active) fprintf(stderr, "[dbg] script: %d commands\n", g_cmd_count);
}

bool launcher_debug_active() {
  return g_active;
}

void launcher_debug_step(LauncherPlatform *p, LauncherModel *m) {
  if (!g_active || !m || m->exit_code) return;
  if (g_wait_frames > 0) {
    g_wait_frames--;
    return;
  }
  if (run_next(p, m)) m->exit_code = 2;
}

bool launcher_debug_step_pending(LauncherPlatform *p) {
  if (!g_active) return false;
  if (g_wait_frames > 0) {
    g_wait_frames--;
    return false;
  }
  return run_next(p, nullptr);
}

void launcher_debug_reset_for_test() {
  g_cmd_count = g_cmd_index = g_wait_frames = g_item_count = 0;
  g_active = false;
}

void launcher_debug_record_items_for_test() {
  launcher_debug_reset_for_test();
  g_active = true;
}

bool launcher_debug_item_for_test(const char *name, float *x, float *y, float *w, float *h) {
  for (int i = 0; i < g_item_count; i++) {
    if (strcmp(g_items[i].name, name)) continue;
    *x = g_items[i].x, *y = g_items[i].y, *w = g_items[i].w, *h = g_items[i].h;
    return true;
  }
  return false;
}
