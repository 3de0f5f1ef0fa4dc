// Per-player input settings and the binding capture state machine.
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_util.h"

namespace {

// Edits and reads the per-player fields of a LauncherModel, clamping or refusing indexes before
// they reach its arrays; the static helpers up here rely on callers having ruled out a null model.
// A binding is taken in steps: a begin function records what is being bound and on which device, a
// set_captured function stores the code that arrives, and the caller then cancels or, during a
// map-all walk, advances to the next button. Storing a code does not end the capture. Button,
// hotkey and camera captures share the note text, and starting one of these three switches off the
// other two.
int clampi(int v, int lo, int hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// Both offers are needed: with either one missing, the pad mode setting is left untouched by
// source changes and by the mode setter.
bool pad_modes_switchable(const LauncherModel *m) {
  return m->desc.offers_pad_modes && m->desc.offers_multitap_analog;
}

// When the profile lists its own pad kinds, pad_mode holds one of those kinds rather than the
// plain 1 or 2, so the source-driven defaults must keep away from it.
bool profile_has_pad_kinds(const LauncherModel *m) {
  return m->system_profile && m->system_profile->pad_kind_count > 0;
}

// The four fields describe one chosen pad and are wiped together, so no label or Guid outlives it.
// In the settings, index 0 means no pad, which is why set_source stores the index plus one.
void clear_pad(LauncherModel *m, int p) {
  m->pad_instance[p] = 0;
  m->settings.pad_index[p] = 0;
  m->pad_name[p][0] = 0;
  m->settings.Guid[p][0] = 0;
}

// Brings the pad mode in line with a source just stored, so call it after Source is written:
// keyboard (1) gives mode 2, gamepad (2) gives mode 1, and source 0 keeps the mode it had.
void source_pad_mode(LauncherModel *m, int p) {
  if (!pad_modes_switchable(m) || profile_has_pad_kinds(m)) return;
  if (m->settings.Source[p] == 1) m->settings.pad_mode[p] = 2;
  if (m->settings.Source[p] == 2) m->settings.pad_mode[p] = 1;
}

// Upper bound for opening a capture, taken from the whole profile and not from the player's
// current pad kind. The set_captured functions check the narrower per-kind count again when the
// code arrives.
int capture_limit(const LauncherModel *m) {
  if (!m->system_profile) return 12;
  int n = m->system_profile->button_count;
  return n > kLauncherButtons ? kLauncherButtons : n;
}

// Leaves the map-all fields and capture_wait_release alone, so a walk can set them first and then
// open its next button through here.
void start_capture(LauncherModel *m, int button, int slot, bool pad) {
  m->capture_active = 1;
  m->capture_index = button;
  m->capture_slot = slot;
  m->capture_pad = pad;
  m->capture_assist = 0;
  m->capture_mouse = !pad;
  m->capture_note[0] = 0;
  m->hk_capture_active = 0;
  m->camera_capture_active = 0;
}

// Order in which map-all visits the buttons: a permutation of 0 to 23, so none is asked for twice.
// Step 4, for example, asks for button 16. Entry 0 must stay button 0, because begin_map_all opens
// that button directly and the table is first read at step 1.
constexpr int kMapAllOrder[24] = {0,  1,  2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                  20, 21, 22, 23, 8,  9,  10, 11, 14, 15, 12, 13};

// A gamepad source without a Guid does not count, so map-all then asks for keys instead.
bool player_on_pad(const LauncherModel *m) {
  int p = clampi(m->config_player, 0, 7);
  return m->settings.Source[p] == 2 && m->settings.Guid[p][0];
}

}  // namespace

// Steps 0, 1, 2 and back to 0. The pad's name and Guid are kept on the way round, so returning to
// 2 finds the same pad still chosen.
int launcher_model_cycle_player_src(LauncherModel *m, int player) {
  if (!m) return 0;
  int p = clampi(player, 0, 7);
  m->settings.Source[p] = (m->settings.Source[p] + 1) % 3;
  source_pad_mode(m, p);
  return m->settings.Source[p];
}

// A negative source means none and forgets the pad. For source 2 the pad is recorded twice:
// pad_index 0 becomes pad_instance 0 but settings index 1, since 0 there stands for no pad.
void launcher_model_set_source(LauncherModel *m, int player, int source, int pad_index,
                               const char *name, const char *guid) {
  if (!m) return;
  int p = clampi(player, 0, 7);
  if (source < 0) {
    m->settings.Source[p] = 0;
    clear_pad(m, p);
  } else {
    m->settings.Source[p] = source > 2 ? 2 : source;
    if (source == 2) {
      m->pad_instance[p] = pad_index;
      m->settings.pad_index[p] = pad_index + 1;
      safe_copy(m->pad_name[p], sizeof m->pad_name[p], name ? name : "Gamepad");
      safe_copy(m->settings.Guid[p], sizeof m->settings.Guid[p], guid);
    } else {
      clear_pad(m, p);
    }
  }
  source_pad_mode(m, p);
}

// Three rules apply in turn. With profile kinds, a mode is stored only if the profile lists it,
// and otherwise nothing changes. On the keyboard only mode 2 is accepted. In the remaining case
// the value is forced into 1 to 2, so 0 becomes 1 and 5 becomes 2.
void launcher_model_set_pad_mode(LauncherModel *m, int player, int mode) {
  if (!m || !pad_modes_switchable(m)) return;
  int p = clampi(player, 0, 1);
  if (profile_has_pad_kinds(m)) {
    const LauncherSystemProfile *prof = m->system_profile;
    for (int k = 0; k < prof->pad_kind_count; k++)
      if (prof->pad_kinds[k].kind == mode) m->settings.pad_mode[p] = mode;
    return;
  }
  if (m->settings.Source[p] == 1) {
    if (mode == 2) m->settings.pad_mode[p] = 2;
    return;
  }
  m->settings.pad_mode[p] = mode < 0 ? 1 : clampi(mode, 1, 2);
}

// The count of the player's current pad kind wins over the profile's; if no listed kind matches,
// the profile's count stands. Without a profile it is 12, the same default capture_limit uses. The
// clamp to 24 matches the length of the map-all order.
int launcher_model_active_button_count(const LauncherModel *m, int player) {
  if (!m || !m->system_profile) return 12;
  const LauncherSystemProfile *prof = m->system_profile;
  int n = prof->button_count;
  if (prof->pad_kind_count > 0) {
    int mode = m->settings.pad_mode[clampi(player, 0, 1)];
    for (int k = 0; k < prof->pad_kind_count; k++)
      if (prof->pad_kinds[k].kind == mode) {
        n = prof->pad_kinds[k].button_count;
        break;
      }
  }
  return clampi(n, 0, 24);
}

// The sum is clamped, not the step: 95 plus 10 stops at 100, and 3 minus 5 stops at 0.
void launcher_model_deadzone_delta(LauncherModel *m, int player, int delta) {
  if (!m) return;
  int p = clampi(player, 0, 7);
  m->settings.Deadzone[p] = clampi(m->settings.Deadzone[p] + delta, 0, 100);
}

void launcher_model_set_deadzone(LauncherModel *m, int player, int value) {
  if (m) m->settings.Deadzone[clampi(player, 0, 7)] = clampi(value, 0, 100);
}

// The result may point into the model, so it changes when the player's pad does; copy it to keep
// it.
const char *launcher_model_player_src_label(const LauncherModel *m, int player) {
  if (!m) return "None";
  int p = clampi(player, 0, 7);
  int src = m->settings.Source[p];
  if (src <= 0) return "None";
  if (src == 1)
    return (m->desc.offers_mouse && player <= 0 && m->settings.mouse_source) ? "Keyboard + Mouse"
                                                                             : "Keyboard";
  // "Gamepad" is the filler set_source stores when no name is given, so it is passed over in
  // favour of the Guid, which at least tells two nameless pads apart.
  if (m->pad_name[p][0] && strcmp(m->pad_name[p], "Gamepad") != 0) return m->pad_name[p];
  if (m->settings.Guid[p][0]) return m->settings.Guid[p];
  return "Gamepad";
}

// Turning the mouse off also lands here with player 0 on the keyboard: both values of enabled
// select source 1 and drop the pad, and only the mouse flag differs. The mode becomes 2 just as
// source_pad_mode would make it.
void launcher_model_set_mouse_source(LauncherModel *m, int enabled) {
  if (!m || !m->desc.offers_mouse) return;
  m->settings.Source[0] = 1;
  clear_pad(m, 0);
  if (pad_modes_switchable(m) && !profile_has_pad_kinds(m)) m->settings.pad_mode[0] = 2;
  m->settings.mouse_source = enabled ? 1 : 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel *m, float value) {
  if (!m) return;
  m->settings.mouse_sensitivity = value < 0.01f ? 0.01f : value > 0.5f ? 0.5f : value;
}

void launcher_model_toggle_mouse_invert_x(LauncherModel *m) {
  if (m) m->settings.mouse_invert_x = !m->settings.mouse_invert_x;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel *m) {
  if (m) m->settings.mouse_invert_y = !m->settings.mouse_invert_y;
}

// Every negative value is stored as -1, so there is a single unbound-side value to test for.
void launcher_model_set_mouse_bind(LauncherModel *m, int index, int value) {
  if (!m || index < 0 || index > 2) return;
  m->settings.mouse_bind[index] = value < 0 ? -1 : value;
}

void launcher_model_set_gyro_sensitivity(LauncherModel *m, float value) {
  if (!m || !m->desc.offers_gyro) return;
  m->settings.gyro_sensitivity = value < 0.25f ? 0.25f : value > 4.0f ? 4.0f : value;
}

// Turning the skip off takes effect at once, while turning it on only opens the confirmation;
// SkipLauncher changes when launcher_model_skip_confirm is called.
void launcher_model_request_skip_toggle(LauncherModel *m) {
  if (!m) return;
  if (m->settings.SkipLauncher)
    m->settings.SkipLauncher = 0;
  else
    m->skip_confirm_open = 1;
}

void launcher_model_skip_confirm(LauncherModel *m) {
  if (!m) return;
  m->settings.SkipLauncher = 1;
  m->skip_confirm_open = 0;
}

void launcher_model_skip_cancel(LauncherModel *m) {
  if (m) m->skip_confirm_open = 0;
}

// ---- Capture ----

int launcher_model_begin_capture(LauncherModel *m, int button) {
  return launcher_model_begin_capture_slot(m, button, 0);
}

// Returns 1 when the capture opened and the button limit when the button was out of range, so a
// nonzero result alone does not mean success: button 12 against a limit of 12 returns 12.
int launcher_model_begin_capture_slot(LauncherModel *m, int button, int slot) {
  if (!m) return 0;
  int limit = capture_limit(m);
  if (button < 0 || button >= limit) return limit;
  start_capture(m, button, slot == 1 ? 1 : 0, false);
  return 1;
}

int launcher_model_begin_pad_capture(LauncherModel *m, int button) {
  if (!m) return 0;
  int limit = capture_limit(m);
  if (button < 0 || button >= limit) {
    // An out-of-range button does not open a new capture, but one already running is switched over
    // to listen for the pad, keeping its index.
    if (m->capture_active) m->capture_pad = 1, m->capture_mouse = 0;
    return limit;
  }
  start_capture(m, button, 0, true);
  return 1;
}

// Steps are counted from 0 and the first button opens here; each later one needs a call to
// launcher_model_map_all_advance.
void launcher_model_begin_map_all(LauncherModel *m) {
  if (!m || !m->system_profile || strcmp(m->system_profile->id, "psx") != 0) return;
  m->map_all_step = 0;
  m->map_all_active = 1;
  m->map_all_on_pad = 0;
  m->capture_wait_release = 0;
  if (player_on_pad(m))
    launcher_model_begin_pad_capture(m, 0);
  else if (m->system_profile->button_count > 0)
    launcher_model_begin_capture(m, 0);
}

void launcher_model_map_all_advance(LauncherModel *m) {
  if (!m || !m->map_all_active) return;
  m->map_all_step++;
  // Step 23 is the last table entry, so the advance that makes it 24 ends the walk and closes the
  // capture before the table is read.
  if (m->map_all_step > 23) {
    m->map_all_active = 0;
    m->map_all_on_pad = 0;
    m->map_all_step = 0;
    m->capture_active = 0;
    m->capture_pad = 0;
    m->capture_wait_release = 0;
    return;
  }
  int button = kMapAllOrder[m->map_all_step];
  int limit = capture_limit(m);
  // Asked again at each step, so a player whose source changes during the walk gets the next
  // prompt for the new device.
  if (player_on_pad(m)) {
    m->map_all_on_pad = 1;
    // Marks that the button just pressed should be let go before the next is taken; otherwise one
    // long press could answer several prompts.
    m->capture_wait_release = 1;
    launcher_model_begin_pad_capture(m, button);
  } else {
    m->map_all_on_pad = 0;
    if (button < limit) launcher_model_begin_capture(m, button);
  }
}

// While capture_assist is set, capture_index counts assist entries and not pad buttons, so the
// set_captured functions must test that flag before using the index.
void launcher_model_begin_assist_capture(LauncherModel *m, int entry, int pad) {
  if (!m || entry < 0 || entry >= m->desc.assist_count) return;
  m->capture_active = 1;
  m->capture_assist = 1;
  m->capture_mouse = 0;
  m->capture_note[0] = 0;
  m->hk_capture_active = 0;
  m->capture_pad = pad ? 1 : 0;
  m->capture_index = entry;
  m->capture_slot = 0;
}

// Ignored while the capture is listening for a pad; launcher_model_set_captured_pad is its mirror
// image, so a code cannot land in the other device's table.
void launcher_model_set_captured_key(LauncherModel *m, int code) {
  if (!m || !m->capture_active || m->capture_pad) return;
  if (m->capture_assist) {
    if (m->capture_index >= 0 && m->capture_index < m->desc.assist_count)
      m->settings.assist_keys[m->capture_index] = code;
    return;
  }
  int p = clampi(m->config_player, 0, 7);
  // Checked against the current pad kind, which may have fewer buttons than the profile: with 16
  // in the profile and 14 in the kind, a capture can open on button 15 but its key is dropped.
  if (m->capture_index >= 0 && m->capture_index < launcher_model_active_button_count(m, p))
    m->settings.key_binds[0][p][m->capture_index] = code;
}

void launcher_model_set_captured_pad(LauncherModel *m, int code) {
  if (!m || !m->capture_active || !m->capture_pad) return;
  if (m->capture_assist) {
    if (m->capture_index >= 0 && m->capture_index < m->desc.assist_count)
      m->settings.assist_pads[m->capture_index] = code;
    return;
  }
  int p = clampi(m->config_player, 0, 7);
  if (m->capture_index >= 0 && m->capture_index < launcher_model_active_button_count(m, p))
    m->settings.key_binds[1][p][m->capture_index] = code;
}

// Also abandons a map-all walk, keeping the bindings already stored. Hotkey and camera captures
// have their own cancel functions and are not touched.
void launcher_model_cancel_capture(LauncherModel *m) {
  if (!m) return;
  m->capture_active = 0;
  m->capture_assist = 0;
  m->capture_pad = 0;
  m->capture_mouse = 0;
  m->capture_note[0] = 0;
  m->map_all_active = 0;
  m->map_all_on_pad = 0;
  m->map_all_step = 0;
  m->capture_wait_release = 0;
}

void launcher_model_set_capture_wait_release(LauncherModel *m, bool wait) {
  if (m) m->capture_wait_release = wait ? 1 : 0;
}

void launcher_model_set_capture_note(LauncherModel *m, const char *text) {
  if (m) safe_copy(m->capture_note, sizeof m->capture_note, text ? text : "");
}

// The range 0 to 17 matches the 18 names in launcher_hotkey_name; the two must grow together.
void launcher_model_begin_hk_capture(LauncherModel *m, int index) {
  if (!m || index < 0 || index > 17) return;
  m->capture_active = 0;
  m->camera_capture_active = 0;
  m->capture_note[0] = 0;
  m->hk_capture_active = 1;
  m->hk_capture_index = index;
}

void launcher_model_cancel_hk_capture(LauncherModel *m) {
  if (!m) return;
  m->hk_capture_active = 0;
  m->capture_note[0] = 0;
}

void launcher_model_begin_camera_capture(LauncherModel *m, int index) {
  if (!m || index < 0 || index > 11) return;
  m->capture_active = 0;
  m->capture_pad = 0;
  m->hk_capture_active = 0;
  m->capture_note[0] = 0;
  m->camera_capture_active = 1;
  m->camera_capture_index = index;
}

void launcher_model_cancel_camera_capture(LauncherModel *m) {
  if (!m) return;
  m->camera_capture_active = 0;
  m->capture_note[0] = 0;
}

// Plain entries get the button plus one, so button 0 becomes 1 and 0 stays free for no binding.
// The chord entry gets 1000 plus a one-bit mask: button 3 gives 1008 there and 4 elsewhere. Plain
// codes end at 32, so the two forms cannot be confused.
int launcher_model_assist_pad_button_capture_binding(const LauncherModel *m, int entry,
                                                     int button) {
  if (button < 0 || button >= 32) return 0;
  if (m && entry >= 0 && entry == m->assist_chord_button) return 1000 + (1 << button);
  return button + 1;
}

// Does nothing unless the host keeps bindings and defaults were recorded, since the copy would
// otherwise have no valid source. Each copy spans one player's row, so other players keep theirs.
void launcher_model_reset_player_bindings(LauncherModel *m, int player) {
  if (!m || !m->desc.host_keeps_bindings || !m->has_defaults) return;
  int p = clampi(player, 0, 7);
  memcpy(m->settings.key_binds[0][p], m->defaults.key_binds[0][p],
         sizeof m->settings.key_binds[0][p]);
  memcpy(m->settings.key_binds[1][p], m->defaults.key_binds[1][p],
         sizeof m->settings.key_binds[1][p]);
}

void launcher_model_reset_assist_bindings(LauncherModel *m) {
  if (!m) return;
  memcpy(m->settings.assist_keys, m->default_assist_keys, sizeof m->settings.assist_keys);
  memcpy(m->settings.assist_pads, m->default_assist_pads, sizeof m->settings.assist_pads);
}

const char *launcher_button_name(int index) {
  static const char *const kNames[12] = {"Up", "Down", "Left", "Right", "A",     "B",
                                         "X",  "Y",    "L",    "R",     "Start", "Select"};
  return index >= 0 && index < 12 ? kNames[index] : "?";
}

const char *launcher_hotkey_name(int index) {
  static const char *const kNames[18] = {"Fullscreen",
                                         "Reset",
                                         "Pause",
                                         "Pause (dimmed)",
                                         "Fast-forward",
                                         "Window bigger",
                                         "Window smaller",
                                         "Volume up",
                                         "Volume down",
                                         "FPS readout",
                                         "Toggle renderer",
                                         "Solar level up",
                                         "Solar level down",
                                         "Resume live solar",
                                         "Rewind",
                                         "Save states menu",
                                         "Open launcher",
                                         "Fast-forward toggle"};
  return index >= 0 && index < 18 ? kNames[index] : "?";
}

// Returns null for a missing, empty or unknown code, so the caller must have its own wording
// ready. The flag matters only for relay_unavailable, where it picks between two explanations.
const char *launcher_model_relay_error_text(const char *code, int flag) {
  if (!code || !*code) return nullptr;
  if (!strcmp(code, "ice_not_connected"))
    return "Couldn't start: not every player has a connection to the host yet. Wait for each seat "
           "to show connected, remove anyone stuck, and press Play again. Spectators can't join a "
           "match carried by the host.";
  if (!strcmp(code, "host_relay_unproven"))
    return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for "
           "every seat to show connected, then press Play again.";
  if (!strcmp(code, "host_relay_spectators"))
    return "A match carried by the host can't include spectators. Remove them and press Play "
           "again.";
  if (!strcmp(code, "relay_unavailable"))
    return flag ? "Couldn't start through the host. A guest has no connection to you yet. Wait "
                  "for each seat to show connected and remove any spectators."
                : "Couldn't start through the host. A guest can't reach your port, or no public "
                  "endpoint was found. Check port forwarding/UPnP and remove any spectators.";
  return nullptr;
}
