// Binding capture routing: while a capture runs, the next key, mouse button or
// pad input binds instead of pressing a control.
#include "launcher_ui/launcher_capture.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pad_info.h"
#include "launcher/launcher_platform.h"
#include "launcher_ui/launcher_controllers.h"
#include "launcher_ui/launcher_screens.h"

namespace {

bool s_cancelled;
// Mouse buttons pressed while a capture ran (SDL_BUTTON masks): the screens
// see none of them until they are released, so the click that binds a
// button, or that a capture swallowed, never also presses a control.
u32 s_mouse_swallowed;

// A stick pushed at least this far (of 32,767) counts as a press.
constexpr int kAxisPress = 20000;

void end_capture(LauncherModel *m) {
  if (m->map_all_active)
    launcher_model_map_all_advance(m);
  else
    launcher_model_cancel_capture(m);
}

bool profile_is(const LauncherModel *m, const char *id) {
  return m->system_profile && m->system_profile->id && !strcmp(m->system_profile->id, id);
}

// The model's staged tables (host-kept bindings) take the input, else the
// binding stores. Assist entries always live in the model.
bool staged(const LauncherModel *m) {
  return m->desc.host_keeps_bindings && !(m->system_profile && m->system_profile->disc_media);
}
bool to_model(const LauncherModel *m) {
  return m->capture_assist || staged(m);
}

int key_slots(const LauncherModel *m) {
  return m->system_profile ? m->system_profile->bind_slots : 1;
}

int capture_player(const LauncherModel *m) {
  return m->config_player < 0 ? 0 : m->config_player > 7 ? 7 : m->config_player;
}

// The PSX table binds its four D-pad actions (up, down, left, right) only to
// the D-pad button of the same direction, and no other action to a D-pad
// button, so a map-all run cannot shuffle the directions.
constexpr int kExpect[4] = {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                            SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT};

bool psx_button_fits(int action, int button) {
  bool dpad = button >= kExpect[0] && button <= kExpect[3];
  if (action >= 0 && action < 4) return button == kExpect[action];
  return !dpad;
}

// Whether a player capture takes input from this pad: the player's own pad
// when there is one; without one any pad, except for the PSX and N64 tables,
// which bind one player's pad only.
bool pad_accepted(const LauncherModel *m, u32 which) {
  unsigned own = 0;
  if (launcher_capture_player_pad(m, m->config_player, &own)) return which == own;
  return !profile_is(m, "psx") && !profile_is(m, "n64");
}

bool is_modifier(SDL_Scancode sc) {
  return sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI;
}

// True when the key with these modifiers already runs a hotkey in the game
// (other than the launcher hotkey at except, whose keys are being replaced):
// the capture says which and keeps listening.
bool refused_as_hotkey(LauncherModel *m, const SDL_KeyboardEvent &k, int mods, int except) {
  char name[64];
  if (!launcher_binds_game_hotkey(m, int(k.keysym.sym), mods, except, name, sizeof name))
    return false;
  char text[64], note[192];
  launcher_binds_hotkey_text(int(k.keysym.sym), mods, text, sizeof text);
  snprintf(note, sizeof note, "%s already runs %s. Press another key, or Esc.", text, name);
  launcher_model_set_capture_note(m, note);
  return true;
}

// True when the key, pressed without Shift, Ctrl or Alt, plays a player's
// button: in the game a key that runs a hotkey only runs the hotkey, so that
// button would go dead. The capture says which and keeps listening.
bool refused_as_button(LauncherModel *m, const SDL_KeyboardEvent &k) {
  int player = 0, button = 0;
  if ((k.keysym.mod & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT)) ||
      !launcher_binds_key_owner(m, int(k.keysym.scancode), &player, &button))
    return false;
  const char *name = "a button";
  const LauncherSystemProfile *p = m->system_profile;
  for (int i = 0; p && i < p->button_count; i++)
    if (p->buttons[i].index == button) name = p->buttons[i].name;
  char text[64], note[160];
  launcher_binds_hotkey_text(int(k.keysym.sym), 0, text, sizeof text);
  snprintf(note, sizeof note, "%s plays %s for Player %d. Press another key, or Esc.", text, name,
           player);
  launcher_model_set_capture_note(m, note);
  return true;
}

// A hotkey capture: modifiers alone wait for the key they go with; a key and
// modifiers that another hotkey already runs, or a bare key a player's button
// plays, are refused and said so.
void hotkey_key(LauncherModel *m, const SDL_KeyboardEvent &k, bool clear) {
  if (clear) {
    launcher_binds_set_hotkey(m, m->hk_capture_index, 0, 0);
    launcher_model_cancel_hk_capture(m);
    return;
  }
  if (is_modifier(k.keysym.scancode)) return;
  if (refused_as_hotkey(m, k, int(k.keysym.mod), m->hk_capture_index)) return;
  if (refused_as_button(m, k)) return;
  launcher_binds_set_hotkey(m, m->hk_capture_index, int(k.keysym.sym), int(k.keysym.mod));
  launcher_model_cancel_hk_capture(m);
}

// Escape (or the pad's B where no pad input binds): nothing is bound and
// every capture ends.
void cancel_every_capture(LauncherModel *m) {
  if (m->capture_active) s_cancelled = true;
  launcher_model_cancel_capture(m);
  launcher_model_cancel_hk_capture(m);
  launcher_model_cancel_camera_capture(m);
}

// Backspace: the action (or assist entry) is left unbound.
void clear_binding(LauncherModel *m) {
  const int player = capture_player(m) + 1, action = m->capture_index, slot = m->capture_slot;
  if (m->capture_pad && to_model(m))
    launcher_model_set_captured_pad(m, 0);
  else if (m->capture_pad)
    launcher_binds_set_pad_button(m, player, action, 0, 0, 0);
  else if (to_model(m))
    launcher_model_set_captured_key(m, 0);
  else if (key_slots(m) < 2)
    launcher_binds_set_button(m, player, action, 0);
  else if (profile_is(m, "psx"))
    launcher_binds_set_button_slot(m, player, action, slot, 0);
  else
    launcher_binds_set_field(m, player, action, slot, 0, -1);
  if (m->capture_assist)
    launcher_model_cancel_capture(m);
  else
    end_capture(m);
}

// A key capture for an action (or an assist entry).
void binding_key(LauncherModel *m, const SDL_KeyboardEvent &k) {
  // During Map All a held key binds one action only.
  if (m->map_all_active && k.repeat) return;
  // In the game a key that runs a hotkey only runs the hotkey: bound to a
  // button as well, the button would be dead. Refused, with the reason.
  if (!m->capture_assist && refused_as_hotkey(m, k, 0, -1)) return;
  const int player = capture_player(m) + 1, action = m->capture_index, slot = m->capture_slot;
  const int code = int(k.keysym.scancode);
  if (to_model(m))
    launcher_model_set_captured_key(m, code);
  else if (key_slots(m) < 2)
    launcher_binds_set_button(m, player, action, code);
  else if (profile_is(m, "n64"))
    launcher_binds_set_field(m, player, action, slot, 1, code);
  else
    launcher_binds_set_button_slot(m, player, action, slot, code);
  end_capture(m);
}

// A mouse button during a key capture binds as 512 + button on the consoles
// whose tables keep two keys an action; everything else of the mouse is
// swallowed.
void mouse_button(LauncherModel *m, const SDL_MouseButtonEvent &b) {
  if (b.button >= 1 && b.button <= 31) s_mouse_swallowed |= SDL_BUTTON(b.button);
  if (b.type != SDL_MOUSEBUTTONDOWN || !m->capture_active || m->capture_pad || !m->capture_mouse ||
      key_slots(m) < 2 || b.button < 1 || b.button > 5)
    return;
  launcher_binds_set_button_slot(m, capture_player(m) + 1, m->capture_index, m->capture_slot,
                                 512 + b.button);
  end_capture(m);
}

// An assist entry's pad capture: two or more held buttons make a chord, a
// lone Back press is ignored (it is the chord's usual first button), and a
// stick or trigger pushed far enough binds its direction. Any pad counts.
void assist_pad(LauncherModel *m, const SDL_Event &e) {
  int code = 0;
  if (e.type == SDL_CONTROLLERBUTTONDOWN) {
    const int b = e.cbutton.button;
    u32 mask = launcher_input_gamepad_button_mask(u32(e.cbutton.which));
    if (b < 32) mask |= 1u << b;
    if (__builtin_popcount(mask) > 1)
      code = int(1000 + mask);
    else if (!strcmp(settings_pad_button_label(b), "select"))
      return;
    else
      code = launcher_model_assist_pad_button_capture_binding(m, m->capture_index, b);
  } else if (e.type == SDL_CONTROLLERAXISMOTION) {
    const int a = e.caxis.axis, v = e.caxis.value;
    if (v > -kAxisPress && v < kAxisPress) return;
    code = v < 0 ? 100 + 2 * a : 101 + 2 * a;
  } else {
    return;
  }
  launcher_model_set_captured_pad(m, code);
  launcher_model_cancel_capture(m);
}

// A player action's pad capture.
void player_pad(LauncherModel *m, const SDL_Event &e) {
  const bool button = e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP;
  if (!button && e.type != SDL_CONTROLLERAXISMOTION) return;
  const u32 which = button ? u32(e.cbutton.which) : u32(e.caxis.which);
  if (m->capture_wait_release) {
    // The pad that started this capture (or bound the previous step) may
    // still be held: its input only tells when it is released.
    unsigned own = 0;
    const bool has_own = launcher_capture_player_pad(m, m->config_player, &own);
    if ((!has_own || which == own) && launcher_input_gamepad_at_rest(has_own ? own : which))
      launcher_model_set_capture_wait_release(m, false);
    return;
  }
  if (e.type == SDL_CONTROLLERBUTTONUP || !pad_accepted(m, which)) return;
  const bool psx = profile_is(m, "psx");
  const int player = capture_player(m) + 1, action = m->capture_index;
  if (e.type == SDL_CONTROLLERBUTTONDOWN) {
    const int b = e.cbutton.button;
    if (psx && !psx_button_fits(action, b)) return;
    if (staged(m))
      launcher_model_set_captured_pad(m, b + 1);
    else
      launcher_binds_set_pad_button(m, player, action, 1, b, 0);
    end_capture(m);
    return;
  }
  const int a = e.caxis.axis, v = e.caxis.value;
  if (v > -kAxisPress && v < kAxisPress) return;
  // The sticks bind only the PSX table's stick actions; the triggers any.
  if (psx && a < 4 && (action < 16 || action > 23)) return;
  const int sign = v < 0 ? -1 : 1;
  if (staged(m))
    launcher_model_set_captured_pad(m, sign < 0 ? 100 + 2 * a : 101 + 2 * a);
  else
    launcher_binds_set_pad_button(m, player, action, 2, a, sign);
  end_capture(m);
}

}  // namespace

bool launcher_capture_player_pad(const LauncherModel *m, int player, unsigned *id) {
  int p = player < 0 ? 0 : player > 7 ? 7 : player;
  // The pad's own instance id when the player has one: two pads of one
  // model share a GUID, so the GUID names the pad only when there is none.
  if (m->pad_instance[p] != 0) {
    if (id) *id = unsigned(m->pad_instance[p]);
    return true;
  }
  if (m->settings.Source[p] != 2 || !m->settings.Guid[p][0]) return false;
  for (int i = 0; i < g_pad_count && i < 8; i++)
    if (!strcmp(g_pads[i].guid, m->settings.Guid[p])) {
      if (id) *id = g_pads[i].id;
      return true;
    }
  return false;
}

void launcher_capture_frame_step(LauncherModel *m) {
  if (!m->capture_active || !m->capture_pad || m->capture_assist) return;
  unsigned id = 0;
  bool has_pad = launcher_capture_player_pad(m, m->config_player, &id);
  if (m->capture_wait_release) {
    // Without a pad to watch the capture keeps waiting (Escape still cancels).
    if (has_pad && launcher_input_gamepad_at_rest(id))
      launcher_model_set_capture_wait_release(m, false);
    return;
  }
  // Some pads report a D-pad direction only as held state, with no press
  // event: a PSX direction action binds from that state.
  int action = m->capture_index;
  if (!has_pad || !profile_is(m, "psx") || action < 0 || action >= 4) return;
  if (!(launcher_input_gamepad_button_mask(id) & (1u << kExpect[action]))) return;
  launcher_binds_set_pad_button(m, capture_player(m) + 1, action, 1, kExpect[action], 0);
  end_capture(m);
}

bool launcher_capture_running(const LauncherModel *m) {
  return m->capture_active || m->hk_capture_active || m->camera_capture_active;
}

bool launcher_pad_nav_allowed(const LauncherModel *m, bool armed, bool busy) {
  return armed && !busy && !launcher_capture_running(m) && !launcher_automap_running();
}

bool launcher_capture_take_cancel() {
  bool was = s_cancelled;
  s_cancelled = false;
  return was;
}

bool launcher_capture_holds_mouse(u32 buttons_down) {
  s_mouse_swallowed &= buttons_down;
  return s_mouse_swallowed != 0;
}

void launcher_try_capture(LauncherModel *m, const SDL_Event *event) {
  const SDL_Event &e = *event;
  if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
    // Camera and hotkey captures take keys only; the click is swallowed.
    if (m->capture_active)
      mouse_button(m, e.button);
    else if (e.button.button >= 1 && e.button.button <= 31)
      s_mouse_swallowed |= SDL_BUTTON(e.button.button);
    return;
  }
  if (e.type == SDL_KEYDOWN) {
    const SDL_Scancode sc = e.key.keysym.scancode;
    if (sc == SDL_SCANCODE_ESCAPE) {
      cancel_every_capture(m);
      return;
    }
    // A held Backspace's repeats are a key like any other.
    const bool clear = sc == SDL_SCANCODE_BACKSPACE && !e.key.repeat;
    if (m->camera_capture_active) {
      launcher_binds_set_camera(m, m->camera_capture_index, clear ? 0 : int(sc));
      launcher_model_cancel_camera_capture(m);
    } else if (m->hk_capture_active) {
      hotkey_key(m, e.key, clear);
    } else if (m->capture_active && clear) {
      clear_binding(m);
    } else if (m->capture_active && !m->capture_pad) {
      binding_key(m, e.key);
    }
    return;
  }
  const bool wants_pad = m->capture_active && m->capture_pad;
  // A capture that binds no pad input (a hotkey, a camera key, a key) is left
  // with the pad's B as with Escape, so a player without a keyboard is never
  // held in it; the pad's other buttons do nothing there.
  if (!wants_pad && e.type == SDL_CONTROLLERBUTTONDOWN &&
      e.cbutton.button == SDL_CONTROLLER_BUTTON_B) {
    cancel_every_capture(m);
    return;
  }
  if (!wants_pad) return;
  if (m->capture_assist)
    assist_pad(m, e);
  else
    player_pad(m, e);
}
