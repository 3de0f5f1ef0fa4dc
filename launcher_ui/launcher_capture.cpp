// Binding capture routing: while a capture runs, the next key or pad input
// binds instead of pressing a control.
#include "launcher_ui/launcher_capture.h"

#include <SDL.h>

#include <cstring>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_pad_info.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher_ui/launcher_screens.h"

namespace {

bool s_cancelled;

void end_capture(LauncherModel *m) {
  if (m->map_all_active)
    launcher_model_map_all_advance(m);
  else
    launcher_model_cancel_capture(m);
}

// The model's own bindings (host-kept) take the input, else the binding stores.
bool to_model(const LauncherModel *m) {
  return m->capture_assist ||
         (m->host_keeps_bindings && !(m->system_profile && m->system_profile->disc_media));
}

bool profile_is(const LauncherModel *m, const char *id) {
  return m->system_profile && m->system_profile->id && !strcmp(m->system_profile->id, id);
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

}  // namespace

bool launcher_capture_player_pad(const LauncherModel *m, int player, unsigned *id) {
  int p = player < 0 ? 0 : player > 7 ? 7 : player;
  if (m->settings.Source[p] != 2) return false;
  // SDL numbers its pads from 0, so a stored id of 0 may be the first pad:
  // the polled list (by id, else by GUID) decides.
  for (int i = 0; i < g_pad_count && i < 8; i++)
    if ((m->pad_instance[p] != 0 && g_pads[i].id == u32(m->pad_instance[p])) ||
        (m->settings.Guid[p][0] && !strcmp(g_pads[i].guid, m->settings.Guid[p]))) {
      if (id) *id = g_pads[i].id;
      return true;
    }
  if (m->pad_instance[p] == 0) return false;
  if (id) *id = unsigned(m->pad_instance[p]);
  return true;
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
  int player = m->config_player < 0 ? 0 : m->config_player > 7 ? 7 : m->config_player;
  launcher_binds_set_pad_button(m, player + 1, action, 1, kExpect[action], 0);
  end_capture(m);
}

bool launcher_capture_running(const LauncherModel *m) {
  return m->capture_active || m->hk_capture_active || m->camera_capture_active;
}

bool launcher_capture_take_cancel() {
  bool was = s_cancelled;
  s_cancelled = false;
  return was;
}

// A key or pad input taken by a running capture.
void launcher_try_capture(LauncherModel *m, const SDL_Event *event) {
  const SDL_Event &e = *event;
  int player = m->config_player < 0 ? 0 : m->config_player > 7 ? 7 : m->config_player;
  if (e.type == SDL_KEYDOWN) {
    SDL_Scancode sc = e.key.keysym.scancode;
    if (sc == SDL_SCANCODE_ESCAPE) {
      if (m->capture_active) s_cancelled = true;
      launcher_model_cancel_capture(m);
      launcher_model_cancel_hk_capture(m);
      launcher_model_cancel_camera_capture(m);
      return;
    }
    bool clear = sc == SDL_SCANCODE_BACKSPACE;
    if (m->hk_capture_active) {
      launcher_binds_set_hotkey(m, m->hk_capture_index, clear ? 0 : int(e.key.keysym.sym),
                                clear ? 0 : int(e.key.keysym.mod));
      launcher_model_cancel_hk_capture(m);
      return;
    }
    if (m->camera_capture_active) {
      launcher_binds_set_camera(m, m->camera_capture_index, clear ? 0 : int(sc));
      launcher_model_cancel_camera_capture(m);
      return;
    }
    if (!m->capture_active || m->capture_pad) return;
    // During Map All a held key binds one button only.
    if (m->map_all_active && e.key.repeat) return;
    int code = clear ? 0 : int(sc);
    int slots = m->system_profile ? m->system_profile->bind_slots : 1;
    const char *id = m->system_profile && m->system_profile->id ? m->system_profile->id : "";
    if (to_model(m))
      launcher_model_set_captured_key(m, code);
    else if (slots >= 2 && !strcmp(id, "n64"))
      launcher_binds_set_field(m, player + 1, m->capture_index, m->capture_slot, clear ? 0 : 1,
                               clear ? -1 : code);
    else if (slots >= 2)
      launcher_binds_set_button_slot(m, player + 1, m->capture_index, m->capture_slot, code);
    else
      launcher_binds_set_button(m, player + 1, m->capture_index, code);
    end_capture(m);
    return;
  }
  if (!m->capture_active || !m->capture_pad) return;
  if (m->capture_wait_release && !m->capture_assist) {
    // The pad that started this capture (or bound the previous step) may
    // still be held: its input only tells when it is released.
    bool button = e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP;
    if (!button && e.type != SDL_CONTROLLERAXISMOTION) return;
    u32 which = button ? u32(e.cbutton.which) : u32(e.caxis.which);
    unsigned own = 0;
    bool has_own = launcher_capture_player_pad(m, m->config_player, &own);
    if ((!has_own || which == own) && launcher_input_gamepad_at_rest(has_own ? own : which))
      launcher_model_set_capture_wait_release(m, false);
    return;
  }
  if (!m->capture_assist) {
    u32 which = 0;
    if (e.type == SDL_CONTROLLERBUTTONDOWN)
      which = u32(e.cbutton.which);
    else if (e.type == SDL_CONTROLLERAXISMOTION)
      which = u32(e.caxis.which);
    else
      return;
    if (!pad_accepted(m, which)) return;
  }
  bool psx = profile_is(m, "psx") && !m->capture_assist;
  int kind = 0, code = 0, sign = 0, pad_code = 0;
  if (e.type == SDL_CONTROLLERBUTTONDOWN) {
    int b = e.cbutton.button;
    if (psx && !psx_button_fits(m->capture_index, b)) return;
    u32 mask = launcher_input_gamepad_button_mask(u32(e.cbutton.which)) | (1u << b);
    kind = 1;
    code = b;
    if (m->capture_assist)
      pad_code = launcher_model_assist_pad_button_capture_binding(m, m->capture_index, b);
    else
      pad_code = __builtin_popcount(mask) >= 2 ? int(1000 + mask) : b + 1;
  } else if (e.type == SDL_CONTROLLERAXISMOTION) {
    int a = e.caxis.axis, v = e.caxis.value;
    if (v > -20000 && v < 20000) return;
    // The sticks bind only the PSX table's stick actions; the triggers any.
    if (psx && a < 4 && (m->capture_index < 16 || m->capture_index > 23)) return;
    kind = 2;
    code = a;
    sign = v < 0 ? -1 : 1;
    pad_code = v < 0 ? 100 + 2 * a : 101 + 2 * a;
  } else {
    return;
  }
  if (to_model(m))
    launcher_model_set_captured_pad(m, pad_code);
  else
    launcher_binds_set_pad_button(m, player + 1, m->capture_index, kind, code, sign);
  end_capture(m);
}
