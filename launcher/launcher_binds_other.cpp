// The binding facade's dispatch for the consoles other than the SNES: PSX,
// N64, NES, Genesis, GB, GBC and GBA forward to their stores and refresh the
// model's labels from them.
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/console_binds.h"
#include "launcher/keybinds.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_binds_internal.h"
#include "launcher/launcher_keys.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pad_info.h"
#include "launcher/launcher_util.h"
#include "launcher/pad_binds.h"

// Test hooks of the five stores, called together by prv_console_binds_reset_for_test at the end.
void prv_psx_binds_reset_for_test();
void prv_n64_binds_reset_for_test();
void prv_nes_binds_reset_for_test();
void prv_genesis_binds_reset_for_test();
void prv_gb_binds_reset_for_test();

namespace {

// Static buffers behind psx_pad_path and n64_pad_path: the pointers those return stay valid, but
// each new call rewrites the text.
char s_psx_pad_path[1024];
char s_n64_pad_path[1024];

// A missing model, profile or id becomes "", which matches no console, so the is() chains below
// fall through without touching a store.
const char *id_of(const LauncherModel *m) {
  return m && m->system_profile && m->system_profile->id ? m->system_profile->id : "";
}

bool is(const LauncherModel *m, const char *id) {
  return !strcmp(id_of(m), id);
}

// One configured path replaces the fallback of whichever console is running; the fallback names
// differ per console. The pointer belongs to the global string, so use it at once and don't keep
// it across a path change.
const char *kb_path(const char *fallback) {
  return g_launcher_keybinds_path.empty() ? fallback : g_launcher_keybinds_path.c_str();
}

// Rebuilt on each call from the current key file path, so the pad file follows when that path
// changes.
const char *psx_pad_path() {
  prv_pad_binds_sibling_path(kb_path("keybinds.ini"), "input.ini", s_psx_pad_path,
                             sizeof s_psx_pad_path);
  return s_psx_pad_path;
}

const char *n64_pad_path() {
  prv_n64_pad_binds_path(kb_path("input.cfg"), s_n64_pad_path, sizeof s_n64_pad_path);
  return s_n64_pad_path;
}

// "Gamepad" counts as no name: it is a generic label that a stored, device or GUID-made name may
// replace.
bool no_name(const char *name) {
  return !name || !*name || !strcmp(name, "Gamepad");
}

// Tells unnamed pads apart by the last eight characters of the GUID: "0123456789abcdef" gives
// "Controller …89abcdef", "abc" gives "Controller abc", and a null or empty GUID plain
// "Controller".
void fallback_pad_name(const char *guid, char *out, size_t size) {
  size_t n = guid ? strlen(guid) : 0;
  if (!n)
    snprintf(out, size, "Controller");
  else if (n < 8)
    snprintf(out, size, "Controller %s", guid);
  else
    snprintf(out, size, "Controller \u2026%s", guid + n - 8);
}

// When true, the host keeps the NES bindings itself, so loading, label refresh and the camera
// functions leave the NES key file alone.
bool host_owns_nes(const LauncherModel *m) {
  return m->desc.host_keeps_bindings;
}

void reload_all(LauncherModel *m) {
  for (int p = 1; p <= 8; p++) lb_other_reload_player_display(m, p);
}

// Source 2 is a gamepad. An empty GUID matches nobody, so two players still waiting for a pad
// don't count as sharing one.
bool holds(const LauncherModel *m, int p, const char *guid) {
  return m->settings.Source[p] == 2 && guid[0] && !strcmp(m->settings.Guid[p], guid);
}

// Looks at player indexes 0 to players - 1, skipping self. Passing self as the limit therefore
// checks just the players before it.
bool held_by_other(const LauncherModel *m, int self, const char *guid, int players) {
  for (int p = 0; p < players; p++)
    if (p != self && holds(m, p, guid)) return true;
  return false;
}

}  // namespace

bool lb_other_console(const char *id) {
  static const char *const kIds[] = {"psx", "n64", "nes", "genesis", "gb", "gbc", "gba"};
  for (const char *k : kIds)
    if (!strcmp(id, k)) return true;
  return false;
}

// Opens the current console's stores. The gba has no branch here; its keys go through
// pravik_keybinds, as in lb_other_reset_player.
void lb_other_load(LauncherModel *m) {
  if (is(m, "psx")) {
    prv_psx_binds_init(kb_path("keybinds.ini"));
    // The pad store must be set up before the names are hydrated, because that step reads stored
    // names from it.
    prv_psx_pad_binds_init(psx_pad_path());
    launcher_binds_hydrate_psx_pad_names(m);
  } else if (is(m, "n64")) {
    prv_n64_binds_init(kb_path("input.cfg"));
    prv_n64_pad_binds_init(n64_pad_path());
  } else if (is(m, "nes")) {
    if (host_owns_nes(m)) {
      m->zapper_mouse = m->settings.zapper_mouse >= 0;
      m->zapper_crosshair = m->settings.zapper_crosshair >= 0;
    } else {
      prv_nes_binds_init(kb_path("keybinds.ini"));
      int mouse = 0, crosshair = 0;
      prv_nes_zapper_get(kb_path("keybinds.ini"), &mouse, &crosshair);
      m->zapper_mouse = mouse != 0;
      m->zapper_crosshair = crosshair != 0;
    }
  } else if (is(m, "genesis")) {
    prv_genesis_binds_init(kb_path("settings.ini"));
  } else if (is(m, "gb") || is(m, "gbc")) {
    prv_gb_binds_init(kb_path("runtime_prefs.ini"));
  }
}

// Rereads one player's labels from the stores. Player counts from 1, while the label arrays and
// the stores use p, counting from 0.
void lb_other_reload_player_display(LauncherModel *m, int player) {
  int p = player - 1;
  if (is(m, "psx")) {
    for (int b = 0; b < 24; b++) {
      launcher_key_label(prv_psx_binds_get_slot(kb_path("keybinds.ini"), p, b, 0),
                         m->key_labels[p][b]);
      launcher_key_label(prv_psx_binds_get_slot(kb_path("keybinds.ini"), p, b, 1),
                         m->key2_labels[p][b]);
      prv_psx_pad_binds_label(psx_pad_path(), m->settings.Guid[p], b, m->pad_labels[p][b], 32);
    }
  } else if (is(m, "nes")) {
    if (host_owns_nes(m)) return;
    for (int b = 0; b < 8; b++)
      launcher_key_label(prv_nes_binds_get(kb_path("keybinds.ini"), p, b), m->key_labels[p][b]);
  } else if (is(m, "genesis")) {
    for (int b = 0; b < 12; b++) {
      launcher_key_label(prv_genesis_binds_get_key(kb_path("settings.ini"), p, b),
                         m->key_labels[p][b]);
      int kind = 0, code = 0, sign = 0;
      prv_genesis_binds_get_pad(kb_path("settings.ini"), p, b, &kind, &code, &sign);
      genesis_pad_label(kind, code, sign, m->pad_labels[p][b]);
    }
  } else if (is(m, "gb") || is(m, "gbc")) {
    // The GB has a single set of bindings without a player argument, shown in row 0 with both key
    // slots; other players have nothing to refresh.
    if (player != 1) return;
    for (int b = 0; b < 8; b++) {
      launcher_key_label(prv_gb_binds_get_slot(kb_path("runtime_prefs.ini"), b, 0),
                         m->key_labels[0][b]);
      launcher_key_label(prv_gb_binds_get_slot(kb_path("runtime_prefs.ini"), b, 1),
                         m->key2_labels[0][b]);
    }
  } else if (is(m, "n64")) {
    // The key labels come from device 0, slot 0, whoever the player is, so all players show the
    // same keys. The pad labels differ, as they are looked up by each player's GUID.
    const char *guid = (player >= 1 && player <= 8) ? m->settings.Guid[p] : "";
    for (int in = 0; in < 18; in++) {
      int kind = 0, code = -1;
      prv_n64_binds_get(kb_path("input.cfg"), 0, in, 0, &kind, &code);
      prv_n64_binds_label(kind, code, m->key_labels[p][in], 32);
      prv_n64_pad_binds_source(n64_pad_path(), guid, in, m->pad_labels[p][in], 32);
    }
  }
}

// Binds a key in the first slot. PSX and GB pass on to launcher_binds_set_button_slot, which does
// their range checks.
void lb_other_set_button(LauncherModel *m, int player, int button, int code) {
  int p = player - 1;
  if (is(m, "n64")) {
    if (player < 1 || player > 8 || button < 0 || button > 17) return;
    // Device 0, slot 0, kind 1 is the keyboard binding all N64 players share, so the player number
    // is only checked, not stored, and every player's labels must be reloaded.
    prv_n64_binds_set(kb_path("input.cfg"), 0, button, 0, 1, code);
    reload_all(m);
  } else if (is(m, "psx") || is(m, "gb") || is(m, "gbc")) {
    launcher_binds_set_button_slot(m, player, button, 0, code);
  } else if (is(m, "nes")) {
    // The mouse check comes last, so its status message appears only for a request that is
    // otherwise in range.
    if (player < 1 || player > 8 || button < 0 || button > 7 || lb_refuse_mouse(m, code)) return;
    prv_nes_binds_set(kb_path("keybinds.ini"), p, button, code);
    launcher_key_label(code, m->key_labels[p][button]);
  } else if (is(m, "genesis")) {
    if (player < 1 || player > 2 || button < 0 || button > 11) return;
    prv_genesis_binds_set_key(kb_path("settings.ini"), p, button, code);
    launcher_key_label(code, m->key_labels[p][button]);
  }
}

void launcher_binds_set_button_slot(LauncherModel *m, int player, int button, int slot, int code) {
  if (!m) return;
  int p = player - 1;
  if (is(m, "psx")) {
    if (player < 1 || player > 8 || button < 0 || button > 23) return;
    prv_psx_binds_set_slot(kb_path("keybinds.ini"), p, button, slot, code);
    // Both slots of all 24 inputs are read back rather than just the one set, so the labels show
    // what the store now holds.
    for (int b = 0; b < 24; b++) {
      launcher_key_label(prv_psx_binds_get_slot(kb_path("keybinds.ini"), p, b, 0),
                         m->key_labels[p][b]);
      launcher_key_label(prv_psx_binds_get_slot(kb_path("keybinds.ini"), p, b, 1),
                         m->key2_labels[p][b]);
    }
  } else if (is(m, "gb") || is(m, "gbc")) {
    // The store refuses a mouse button's code itself.
    if (player != 1 || button < 0 || button > 7) return;
    prv_gb_binds_set_slot(kb_path("runtime_prefs.ini"), button, slot, code);
    reload_player_display(m, 1);
  }
}

// Sets one N64 field directly, for any slot and kind. Like the other N64 key changes it is shared,
// hence the reload of all players.
void launcher_binds_set_field(LauncherModel *m, int player, int input, int slot, int kind,
                              int code) {
  if (!m || !is(m, "n64") || player < 1 || player > 8 || input < 0 || input > 17) return;
  // Kind 1, a key, goes to device 0 even for a gamepad player. Other kinds go to device 1 if this
  // player's source is 2, else to device 0.
  int device = kind == 1 ? 0 : (m->settings.Source[player - 1] == 2 ? 1 : 0);
  prv_n64_binds_set(kb_path("input.cfg"), device, input, slot, kind, code);
  reload_all(m);
}

// Stores a captured pad input. PSX and N64 keep it per GUID, so a player without one is ignored;
// Genesis keeps it per player and needs no GUID.
void lb_other_set_pad_button(LauncherModel *m, int player, int button, int kind, int code,
                             int sign) {
  int p = player - 1;
  const char *guid = m->settings.Guid[p];
  if (is(m, "psx")) {
    if (button < 0 || button > 23 || !guid[0]) return;
    prv_psx_pad_binds_set(psx_pad_path(), guid, button, kind, code, sign);
    prv_psx_pad_binds_remember(psx_pad_path(), guid, m->pad_name[p], -1);
    prv_psx_pad_binds_label(psx_pad_path(), guid, button, m->pad_labels[p][button], 32);
  } else if (is(m, "n64")) {
    // The N64 input is written twice: to the pad file under this GUID, and to device 1 of
    // input.cfg. Changing one write without the other would leave the two files disagreeing.
    if (button < 0 || button > 17 || !guid[0]) return;
    prv_n64_pad_binds_set(n64_pad_path(), guid, button, kind, code, sign);
    prv_n64_pad_binds_remember(n64_pad_path(), guid, m->pad_name[p], -1);
    // Translates the kinds for input.cfg: button 1 becomes 2, and axis 2 becomes 3 or, with a
    // negative sign, 4. So kind 2, code 1, sign -1 is stored as kind 4, code 1. Anything else
    // clears the field with kind 0, code -1.
    if (kind == 1)
      prv_n64_binds_set(kb_path("input.cfg"), 1, button, 0, 2, code);
    else if (kind == 2)
      prv_n64_binds_set(kb_path("input.cfg"), 1, button, 0, sign < 0 ? 4 : 3, code);
    else
      prv_n64_binds_set(kb_path("input.cfg"), 1, button, 0, 0, -1);
    prv_n64_pad_binds_source(n64_pad_path(), guid, button, m->pad_labels[p][button], 32);
  } else if (is(m, "genesis")) {
    if (player > 2 || button < 0 || button > 11) return;
    prv_genesis_binds_set_pad(kb_path("settings.ini"), p, button, kind, code, sign);
    genesis_pad_label(kind, code, sign, m->pad_labels[p][button]);
  }
}

void lb_other_reset_player(LauncherModel *m, int player) {
  if (player < 1 || player > 8) return;
  int p = player - 1;
  if (is(m, "n64")) {
    // A gamepad player resets the profile of that pad and device 1, leaving the keys as they are;
    // any other player resets the shared keyboard, device 0.
    if (m->settings.Source[p] == 2 && m->settings.Guid[p][0]) {
      prv_n64_pad_binds_reset(n64_pad_path(), m->settings.Guid[p]);
      prv_n64_binds_reset_device(kb_path("input.cfg"), 1);
    } else {
      prv_n64_binds_reset_device(kb_path("input.cfg"), 0);
    }
    reload_all(m);
    // Every player has been reloaded already, so the single refresh at the end is skipped.
    return;
  }
  if (is(m, "psx")) {
    // With a GUID present only that pad's profile is reset; the player's keys are reset only when
    // there is none.
    if (m->settings.Guid[p][0])
      prv_psx_pad_binds_reset(psx_pad_path(), m->settings.Guid[p]);
    else
      prv_psx_binds_reset(kb_path("keybinds.ini"), p);
  } else if (is(m, "nes")) {
    prv_nes_binds_reset(kb_path("keybinds.ini"), p);
  } else if (is(m, "genesis")) {
    if (player > 2) return;
    prv_genesis_binds_reset(kb_path("settings.ini"), p);
  } else if (is(m, "gb") || is(m, "gbc")) {
    if (player != 1) return;
    prv_gb_binds_reset(kb_path("runtime_prefs.ini"));
  } else if (is(m, "gba")) {
    if (player > 2) return;
    pravik_keybinds_reset_player(player);
    pravik_keybinds_save();
  }
  reload_player_display(m, player);
}

// ---- Pad profiles of the N64 and the PSX ----

namespace {

// Common guard of the profile functions. The range test has to stand before the GUID test, which
// indexes with player - 1.
bool profile_player(const LauncherModel *m, const char *id, int player) {
  return m && is(m, id) && player >= 1 && player <= 8 && m->settings.Guid[player - 1][0];
}

}  // namespace

namespace {

// The pad name a profile is saved under (the one shown, else one made from
// the GUID) and the player's dead zone clamped to 0-100.
void profile_name_and_deadzone(const LauncherModel *m, int p, char *name, size_t size, int *dz) {
  if (no_name(m->pad_name[p]))
    fallback_pad_name(m->settings.Guid[p], name, size);
  else
    safe_copy(name, size, m->pad_name[p]);
  const int d = m->settings.Deadzone[p];
  *dz = d < 0 ? 0 : d > 100 ? 100 : d;
}

}  // namespace

// Saves the profile of a player whose source is a gamepad. The custom-name flag is read from the
// file and handed back, so saving doesn't turn a device name into a custom one or the reverse.
void launcher_binds_save_n64_gamepad(LauncherModel *m, int player) {
  if (!profile_player(m, "n64", player) || m->settings.Source[player - 1] != 2) return;
  int p = player - 1;
  char name[64];
  int dz;
  profile_name_and_deadzone(m, p, name, sizeof name, &dz);
  prv_n64_pad_binds_save_profile(
      n64_pad_path(), m->settings.Guid[p], name,
      prv_n64_pad_binds_name_is_custom(n64_pad_path(), m->settings.Guid[p]), dz);
  // The saved name may have been made from the GUID, so it is copied back for the page to show the
  // same one.
  safe_copy(m->pad_name[p], sizeof m->pad_name[p], name);
  reload_all(m);
}

void launcher_binds_save_psx_gamepad(LauncherModel *m, int player) {
  if (!profile_player(m, "psx", player) || m->settings.Source[player - 1] != 2) return;
  int p = player - 1;
  char name[64];
  int dz;
  profile_name_and_deadzone(m, p, name, sizeof name, &dz);
  prv_psx_pad_binds_save_profile(
      psx_pad_path(), m->settings.Guid[p], name,
      prv_psx_pad_binds_name_is_custom(psx_pad_path(), m->settings.Guid[p]), dz);
  safe_copy(m->pad_name[p], sizeof m->pad_name[p], name);
  reload_player_display(m, player);
}

// Unlike saving, renaming doesn't ask for source 2, only for a GUID and a name that isn't empty.
void launcher_binds_rename_n64_gamepad(LauncherModel *m, int player, const char *name) {
  if (!profile_player(m, "n64", player) || !name || !*name) return;
  prv_n64_pad_binds_rename(n64_pad_path(), m->settings.Guid[player - 1], name);
  safe_copy(m->pad_name[player - 1], sizeof m->pad_name[0], name);
}

void launcher_binds_rename_psx_gamepad(LauncherModel *m, int player, const char *name) {
  if (!profile_player(m, "psx", player) || !name || !*name) return;
  prv_psx_pad_binds_rename(psx_pad_path(), m->settings.Guid[player - 1], name);
  safe_copy(m->pad_name[player - 1], sizeof m->pad_name[0], name);
}

namespace {

void delete_pad(LauncherModel *m, int player, bool n64) {
  // The GUID is copied because launcher_model_set_source, called in the loop, changes the player's
  // source data; the later comparisons still need the deleted pad's GUID.
  char guid[40];
  safe_copy(guid, sizeof guid, m->settings.Guid[player - 1]);
  if (n64)
    prv_n64_pad_binds_delete(n64_pad_path(), guid);
  else
    prv_psx_pad_binds_delete(psx_pad_path(), guid);
  // Every player holding the deleted pad is moved to source 1, so no gamepad player is left
  // pointing at a removed profile.
  for (int p = 0; p < 8; p++)
    if (holds(m, p, guid)) launcher_model_set_source(m, p, 1, 0, nullptr, nullptr);
  reload_all(m);
}

}  // namespace

void launcher_binds_delete_n64_gamepad(LauncherModel *m, int player) {
  if (profile_player(m, "n64", player)) delete_pad(m, player, true);
}

void launcher_binds_delete_psx_gamepad(LauncherModel *m, int player) {
  if (profile_player(m, "psx", player)) delete_pad(m, player, false);
}

// Copies a stored profile into the model: name and dead zone. The index counts from 0 here and is
// clamped, so -1 means 0 and 9 means 7. A generic stored name doesn't replace the one shown.
void launcher_binds_apply_psx_pad_profile(LauncherModel *m, int player_index) {
  if (!m || !is(m, "psx")) return;
  int p = player_index < 0 ? 0 : player_index > 7 ? 7 : player_index;
  const char *guid = m->settings.Guid[p];
  if (m->settings.Source[p] != 2 || !guid[0]) return;
  char name[64];
  prv_psx_pad_binds_name(psx_pad_path(), guid, name, sizeof name);
  if (!no_name(name)) safe_copy(m->pad_name[p], sizeof m->pad_name[p], name);
  m->settings.Deadzone[p] = prv_psx_pad_binds_deadzone(psx_pad_path(), guid);
  reload_player_display(m, p + 1);
}

// Fills in names only for gamepad players that have a GUID but no real name yet; a name already
// shown stays. The stored name is preferred, then one made from the GUID.
void launcher_binds_hydrate_psx_pad_names(LauncherModel *m) {
  if (!m || !is(m, "psx")) return;
  for (int p = 0; p < 8; p++) {
    const char *guid = m->settings.Guid[p];
    if (m->settings.Source[p] != 2 || !guid[0] || !no_name(m->pad_name[p])) continue;
    char name[64];
    prv_psx_pad_binds_name(psx_pad_path(), guid, name, sizeof name);
    if (no_name(name)) fallback_pad_name(guid, name, sizeof name);
    safe_copy(m->pad_name[p], sizeof m->pad_name[p], name);
  }
}

void launcher_binds_save_psx_keyboard(LauncherModel *m, int player) {
  if (!m || !is(m, "psx") || player < 1 || player > 8) return;
  prv_psx_binds_save(kb_path("keybinds.ini"));
  reload_player_display(m, player);
}

int launcher_binds_psx_known_count() {
  return prv_psx_pad_binds_known_count(psx_pad_path());
}

int launcher_binds_psx_known_at(int index, char *guid, int guid_size, char *name, int name_size) {
  return prv_psx_pad_binds_known_at(psx_pad_path(), index, guid, guid_size, name, name_size);
}

// A null or empty GUID answers 0, before the pad file is asked.
int launcher_binds_psx_name_is_custom(const char *guid) {
  if (!guid || !*guid) return 0;
  return prv_psx_pad_binds_name_is_custom(psx_pad_path(), guid);
}

namespace {

// Gives a gamepad player without a GUID a pad: the first connected one no
// other player holds (or the first at all when every one is taken), else a
// known pad of the pad file.
void give_pad(LauncherModel *m, int p, const LauncherPadInfo *rows, int count, int players,
              bool only_earlier) {
  // With any pad connected the known pads of the file are not consulted, even if every connected
  // one is taken.
  if (rows && count > 0) {
    int pick = -1;
    // Rows without a GUID are passed over. With pads A and B and A held by another player, row 0
    // is taken and B is picked; with A alone, pick stays -1 and falls back to row 0, so both share
    // it.
    for (int r = 0; r < count && pick < 0; r++) {
      char guid[40];
      safe_copy(guid, sizeof guid, rows[r].guid);
      if (!guid[0]) continue;
      // With only_earlier the limit is p itself, so a pad held by a later player still counts as
      // free.
      bool taken = only_earlier ? held_by_other(m, p, guid, p) : held_by_other(m, p, guid, players);
      if (!taken) pick = r;
    }
    if (pick < 0) pick = 0;
    char name[64], guid[40];
    safe_copy(name, sizeof name, rows[pick].name);
    safe_copy(guid, sizeof guid, rows[pick].guid);
    launcher_model_set_source(m, p, 2, int(rows[pick].id), name, guid);
    return;
  }
  // Nothing is connected, so a remembered pad is assigned with instance 0. All eight players are
  // checked here, and if each known pad is taken the player stays without one.
  int known = launcher_binds_psx_known_count();
  for (int k = 0; k < known; k++) {
    char guid[40] = "", name[64] = "";
    if (!launcher_binds_psx_known_at(k, guid, sizeof guid, name, sizeof name)) continue;
    if (guid[0] && held_by_other(m, p, guid, 8)) continue;
    if (no_name(name)) fallback_pad_name(guid, name, sizeof name);
    launcher_model_set_source(m, p, 2, 0, name, guid);
    return;
  }
}

// Settles a PSX player's pad name and instance. For a connected pad a custom name wins over the
// device's own; for an absent one the order is stored name, name already shown, name made from the
// GUID.
void settle_psx_name(LauncherModel *m, int p, const LauncherPadInfo *rows, int count) {
  const char *guid = m->settings.Guid[p];
  const LauncherPadInfo *row = nullptr;
  for (int r = 0; rows && r < count; r++)
    if (!strncmp(rows[r].guid, guid, sizeof rows[r].guid)) {
      row = &rows[r];
      break;
    }
  char stored[64];
  prv_psx_pad_binds_name(psx_pad_path(), guid, stored, sizeof stored);
  if (row) {
    m->pad_instance[p] = int(row->id);
    if (prv_psx_pad_binds_name_is_custom(psx_pad_path(), guid)) {
      if (stored[0]) safe_copy(m->pad_name[p], sizeof m->pad_name[p], stored);
    } else {
      char name[64];
      safe_copy(name, sizeof name, row->name);
      if (!no_name(name)) {
        // The name is compared before the copy overwrites it, so the pad file is told only of a
        // real change and not on each sync.
        bool changed = strcmp(name, m->pad_name[p]) != 0;
        safe_copy(m->pad_name[p], sizeof m->pad_name[p], name);
        if (changed) prv_psx_pad_binds_remember(psx_pad_path(), guid, name, -1);
      }
    }
  } else {
    m->pad_instance[p] = 0;
    if (!no_name(stored))
      safe_copy(m->pad_name[p], sizeof m->pad_name[p], stored);
    else if (no_name(m->pad_name[p]))
      fallback_pad_name(guid, m->pad_name[p], sizeof m->pad_name[p]);
  }
}

}  // namespace

void launcher_binds_sync_psx_pad_sources(LauncherModel *m, const LauncherPadInfo *rows, int count) {
  if (!m || !is(m, "psx")) return;
  int visible = launcher_model_visible_player_count(m);
  // Only the visible players are served, unlike prepare_psx_launch, which goes through all eight.
  for (int p = 0; p < visible && p < 8; p++) {
    if (m->settings.Source[p] != 2) continue;
    if (!m->settings.Guid[p][0]) give_pad(m, p, rows, count, 8, false);
    // The GUID is tested again because give_pad may have just filled it in, or found nothing to
    // give.
    if (m->settings.Guid[p][0]) settle_psx_name(m, p, rows, count);
  }
}

// Gives gamepad players without a GUID a connected pad, then saves a profile for each gamepad
// player that has one, so the pad file matches the model before launch.
void launcher_binds_prepare_psx_launch(LauncherModel *m, const LauncherPadInfo *rows, int count) {
  if (!m || !is(m, "psx")) return;
  for (int p = 0; p < 8; p++) {
    if (m->settings.Source[p] != 2) continue;
    if (!m->settings.Guid[p][0] && rows && count > 0) {
      // The first player takes the first row outright; later ones avoid pads of the players before
      // them. With pads A and B and two players without a GUID, the first gets A and the second B.
      if (p == 0) {
        char name[64], guid[40];
        safe_copy(name, sizeof name, rows[0].name);
        safe_copy(guid, sizeof guid, rows[0].guid);
        launcher_model_set_source(m, 0, 2, int(rows[0].id), name, guid);
      } else {
        give_pad(m, p, rows, count, 8, true);
      }
    }
    const char *guid = m->settings.Guid[p];
    if (!guid[0]) continue;
    int custom = prv_psx_pad_binds_name_is_custom(psx_pad_path(), guid);
    char name[64];
    // A custom name is taken from the file and kept. Otherwise the shown name serves, until a
    // connected pad with the same GUID supplies its own name and instance.
    if (custom) {
      prv_psx_pad_binds_name(psx_pad_path(), guid, name, sizeof name);
      if (!name[0]) fallback_pad_name(guid, name, sizeof name);
    } else {
      if (!no_name(m->pad_name[p]))
        safe_copy(name, sizeof name, m->pad_name[p]);
      else
        fallback_pad_name(guid, name, sizeof name);
      for (int r = 0; rows && r < count; r++)
        if (!strncmp(rows[r].guid, guid, sizeof rows[r].guid) && rows[r].name[0]) {
          safe_copy(name, sizeof name, rows[r].name);
          safe_copy(m->pad_name[p], sizeof m->pad_name[p], name);
          m->pad_instance[p] = int(rows[r].id);
          break;
        }
    }
    // Clamped for the file only: -5 is saved as 0 and 130 as 100, while the model keeps its value.
    int dz = m->settings.Deadzone[p] < 0     ? 0
             : m->settings.Deadzone[p] > 100 ? 100
                                             : m->settings.Deadzone[p];
    // Profiles go by GUID, so when two players share a pad the later player's dead zone is written
    // last.
    prv_psx_pad_binds_save_profile(psx_pad_path(), guid, name, custom, dz);
  }
}

// ---- NES camera and light gun ----

void launcher_binds_refresh_camera(LauncherModel *m) {
  // The twelve camera actions belong to the console and not to a player, so they have one row of
  // labels.
  if (!m || !is(m, "nes") || host_owns_nes(m)) return;
  for (int a = 0; a < 12; a++)
    launcher_key_label(prv_nes_camera_bind_get(kb_path("keybinds.ini"), a), m->camera_labels[a]);
}

void launcher_binds_set_camera(LauncherModel *m, int action, int code) {
  if (!m || !is(m, "nes") || host_owns_nes(m) || action < 0 || action > 11 ||
      lb_refuse_mouse(m, code))
    return;
  prv_nes_camera_bind_set(kb_path("keybinds.ini"), action, code);
  launcher_key_label(code, m->camera_labels[action]);
}

void launcher_binds_reset_camera(LauncherModel *m) {
  if (!m || !is(m, "nes") || host_owns_nes(m)) return;
  prv_nes_camera_bind_reset(kb_path("keybinds.ini"));
  launcher_binds_refresh_camera(m);
}

// Takes no model, so the caller must make sure the NES is the current console and must update the
// model's zapper flags itself.
void launcher_binds_set_zapper(int mouse, int crosshair) {
  prv_nes_zapper_set(kb_path("keybinds.ini"), mouse, crosshair);
}

// Writes a label such as "axis-" for an axis without a known name and a negative sign; a sign of 0
// shows as "+". A button without a name reads "(unbound)", as does any other kind.
void genesis_pad_label(int kind, int code, int sign, char out[32]) {
  if (kind == 1) {
    const char *s = launcher_pad_button_string(code);
    safe_copy(out, 32, *s ? s : "(unbound)");
  } else if (kind == 2) {
    const char *s = launcher_pad_axis_string(code);
    char buf[48];
    snprintf(buf, sizeof buf, "%s%c", *s ? s : "axis", sign < 0 ? '-' : '+');
    safe_copy(out, 32, buf);
  } else {
    safe_copy(out, 32, "(unbound)");
  }
}

void prv_console_binds_reset_for_test() {
  prv_psx_binds_reset_for_test();
  prv_n64_binds_reset_for_test();
  prv_nes_binds_reset_for_test();
  prv_genesis_binds_reset_for_test();
  prv_gb_binds_reset_for_test();
}
