// Binding capture routing: while a capture runs, the next key or pad input
// binds instead of pressing a control.
#include "launcher_ui/launcher_capture.h"

#include <SDL.h>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"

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

}  // namespace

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
    int code = clear ? 0 : int(sc);
    if (to_model(m))
      launcher_model_set_captured_key(m, code);
    else
      launcher_binds_set_button(m, player + 1, m->capture_index, code);
    end_capture(m);
    return;
  }
  if (!m->capture_active || !m->capture_pad) return;
  int kind = 0, code = 0, sign = 0, pad_code = 0;
  if (e.type == SDL_CONTROLLERBUTTONDOWN) {
    int b = e.cbutton.button;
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
