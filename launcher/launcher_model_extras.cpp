// Per-console extras: memory cards, the multitap, controller paks, the audio
// device, battery-save import and clear, MSU-1, the solar sensor, integer
// scaling and HD packs.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <unistd.h>

#include "base/file_replace.h"
#include "base/output_file.h"
#include "base/text.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_model_internal.h"
#include "launcher/launcher_util.h"
#include "launcher/memcard_format.h"

namespace {

int clampi(int v, int lo, int hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

bool is_psx(const LauncherModel *m) {
  return m->system_profile && !strcmp(m->system_profile->id, "psx");
}

int player_count(const LauncherModel *m) {
  return clampi(m->player_count, 1, 8);
}

void inspect_memcard(LauncherModel *m, int slot) {
  m->memcard_valid[slot] = 0;
  m->memcard_inspected[slot] = 0;
  if (!m->desc.inspect_memcard || !m->settings.memcard_path[slot][0]) return;
  VezodoLauncherCMemcardInfo info = {};
  if (!m->desc.inspect_memcard(m->settings.memcard_path[slot], &info)) return;
  u16 mask = 0;
  for (int i = 0; i < 15; i++)
    if (info.in_use[i]) mask |= u16(1u << i);
  m->memcard_used_mask[slot] = mask;
  m->memcard_valid[slot] = info.formatted != 0;
  m->memcard_inspected[slot] = 1;
}

// Spaces and tabs around the value go; the rest is kept, cut to the field.
void trimmed_copy(char *out, size_t n, const char *text) {
  std::string_view t = text;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  const size_t len = t.size() < n - 1 ? t.size() : n - 1;
  memcpy(out, t.data(), len);
  out[len] = 0;
}

// Keeps the save at m->save_path before it is replaced or cleared: a copy
// under the first free numbered name, never over an earlier backup, so a
// second Import or a Clear after an Import still leaves every save the player
// had. A save already kept byte for byte is not copied again. The save is
// compared and copied a piece at a time, whatever its size. False with the
// status text set when the save cannot be kept.
bool keep_save_backup(LauncherModel *m) {
  // Nothing to keep: no save, or a link to a save not made yet.
  std::string pointed;
  if (!rtl_name_taken(m->save_path) || rtl_dangling_link_destination(m->save_path, &pointed))
    return true;
  std::string kept, why;
  if (rtl_keep_numbered_copy_of(m->save_path, &kept, &why)) return true;
  snprintf(m->status_text, sizeof m->status_text, "%s could not be kept (%s); nothing was changed.",
           lm_basename(m->save_path), why.c_str());
  return false;
}

}  // namespace

void lm_inspect_tpak(LauncherModel *m, int port) {
  if (port < 0 || port > 3) return;
  memset(&m->tpak_info[port], 0, sizeof m->tpak_info[port]);
  m->tpak_inspected[port] = 0;
  const char *rom = m->settings.tpak_rom_path[port];
  if (!m->desc.inspect_tpak || !rom[0]) return;
  const char *save = m->settings.tpak_save_path[port];
  VezodoLauncherCTpakInfo info = {};
  if (m->desc.inspect_tpak(rom, save[0] ? save : nullptr, &info)) {
    m->tpak_info[port] = info;
    m->tpak_inspected[port] = 1;
  }
}

void launcher_model_set_memcard_path(LauncherModel *m, int slot, const char *path) {
  if (!m || slot < 0 || slot > 1) return;
  if (!lm_set_path(m, m->settings.memcard_path[slot], path)) return;
  m->memcard_new[slot] = 0;
  inspect_memcard(m, slot);
}

void launcher_model_new_memcard(LauncherModel *m, int slot, const char *path) {
  if (!m || slot < 0 || slot > 1 || !path || !*path) return;
  // Refused before the card is made: the slot could not take its name.
  if (lm_path_refused(m, path, sizeof m->settings.memcard_path[slot])) return;
  if (pravik_memcard_format_file(path) != 0) return;
  launcher_model_set_memcard_path(m, slot, path);
  m->memcard_new[slot] = 1;
}

u32 launcher_model_memcard_blocks_used(const LauncherModel *m, int slot) {
  if (!m || slot < 0 || slot > 1) return 0;
  if (m->memcard_inspected[slot]) return m->memcard_used_mask[slot];
  if (m->memcard_new[slot] || m->desc.inspect_memcard) return 0;
  return slot == 0 ? 0x25 : 0x09;
}

void launcher_model_toggle_memcard(LauncherModel *m, int slot) {
  if (!m || slot < 0 || slot > 1) return;
  m->settings.memcard_on[slot] = m->settings.memcard_on[slot] == 0 ? 1 : 0;
}

bool launcher_model_multitap_available(const LauncherModel *m) {
  return m && m->player_count > 2 && is_psx(m);
}

bool launcher_model_multitap_enabled(const LauncherModel *m) {
  return launcher_model_multitap_available(m) && m->settings.multitap;
}

void launcher_model_toggle_multitap(LauncherModel *m) {
  if (!launcher_model_multitap_available(m)) return;
  m->settings.multitap = !m->settings.multitap;
  int visible = launcher_model_visible_player_count(m);
  if (m->config_player >= visible) m->config_player = visible - 1;
}

bool launcher_model_multitap_analog_available(const LauncherModel *m) {
  return m && m->player_count > 2 && is_psx(m) &&
         !(!m->desc.offers_multitap_analog && m->desc.default_pad_mode == 2);
}

bool launcher_model_multitap_analog_enabled(const LauncherModel *m) {
  return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog;
}

void launcher_model_toggle_multitap_analog(LauncherModel *m) {
  if (launcher_model_multitap_analog_available(m))
    m->settings.multitap_analog = !m->settings.multitap_analog;
}

int launcher_model_visible_player_count(const LauncherModel *m) {
  if (!m) return 1;
  int n = player_count(m);
  if (is_psx(m) && m->player_count > 2 && !m->settings.multitap) return 2;
  return n;
}

int launcher_model_netplay_room_max_players(const LauncherModel *m, int flag) {
  if (!m) return 2;
  if (m->desc.offers_netplay && m->desc.netplay && m->desc.netplay->room_capacity) {
    int r =
        m->desc.netplay->room_capacity(m->desc.netplay->user_data, flag ? 1 : 0, m->player_count);
    if (r > 1) return r > 8 ? 8 : r;
  }
  if (m->player_count >= 2) return m->player_count > 8 ? 8 : m->player_count;
  return 2;
}

bool launcher_model_virtual_stylus_available(const LauncherModel *m) {
  return m && m->desc.offers_virtual_stylus;
}

bool launcher_model_virtual_stylus_enabled(const LauncherModel *m) {
  return launcher_model_virtual_stylus_available(m) && m->settings.virtual_stylus >= 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel *m) {
  if (!launcher_model_virtual_stylus_available(m)) return;
  m->settings.virtual_stylus = m->settings.virtual_stylus >= 0 ? -1 : 1;
}

int launcher_model_pak_ports(const LauncherModel *m) {
  if (!m) return 0;
  int n = m->system_profile ? launcher_model_visible_player_count(m) : player_count(m);
  bool tied = m->system_profile && m->system_profile->tpak;
  if (!tied && n > m->desc.pak_ports) n = m->desc.pak_ports;
  return clampi(n, 0, 4);
}

void launcher_model_set_tpak_rom(LauncherModel *m, int port, const char *path) {
  if (!m || port < 0 || port >= launcher_model_pak_ports(m)) return;
  if (!lm_set_path(m, m->settings.tpak_rom_path[port], path)) return;
  if (m->settings.tpak_rom_path[port][0]) m->settings.tpak_on[port] = 1;
  lm_inspect_tpak(m, port);
}

void launcher_model_set_tpak_save(LauncherModel *m, int port, const char *path) {
  if (!m || port < 0 || port >= launcher_model_pak_ports(m)) return;
  if (!lm_set_path(m, m->settings.tpak_save_path[port], path)) return;
  lm_inspect_tpak(m, port);
}

void launcher_model_clear_tpak(LauncherModel *m, int port) {
  if (!m || port < 0 || port >= launcher_model_pak_ports(m)) return;
  m->settings.tpak_rom_path[port][0] = 0;
  m->settings.tpak_save_path[port][0] = 0;
  m->settings.tpak_on[port] = 0;
  lm_inspect_tpak(m, port);
}

bool launcher_model_tpak_enabled(const LauncherModel *m, int port) {
  if (!m || port < 0 || port >= launcher_model_pak_ports(m)) return false;
  int on = m->settings.tpak_on[port];
  return on > 0 || (on == 0 && m->settings.tpak_rom_path[port][0]);
}

void launcher_model_toggle_tpak(LauncherModel *m, int port) {
  if (!m || port < 0 || port >= launcher_model_pak_ports(m)) return;
  m->settings.tpak_on[port] = launcher_model_tpak_enabled(m, port) ? -1 : 1;
}

void launcher_model_set_audio_device(LauncherModel *m, const char *name) {
  if (m) safe_copy(m->settings.audio_device, sizeof m->settings.audio_device, name);
}

const char *launcher_model_audio_device_label(const LauncherModel *m) {
  if (!m || !m->settings.audio_device[0]) return "(system default)";
  return m->settings.audio_device;
}

void lm_follow_battery_save(LauncherModel *m) {
  if (!m->offers_save || !m->desc.battery_save_path) return;
  // Only a file PLAY would start has a save to show: no other file's save
  // is guessed at.
  m->save_path[0] = 0;
  if (!launcher_model_rom_playable(m)) return;
  // One byte more than the save path holds: an answer that fills it is
  // longer than the path can keep, and its cut would name another file, so
  // the file shows no save rather than another file's.
  char path[sizeof m->save_path + 1] = "";
  if (m->desc.battery_save_path(m->desc.battery_save_user, m->rom_path, path, sizeof path) <= 0)
    return;
  path[sizeof path - 1] = 0;
  lm_copy_path(m->save_path, path);
}

// The save it replaces is kept under a numbered backup name, then the chosen
// file is copied a piece at a time into a new file published over the save in
// one step, so a crash leaves either the old or the new save under its name;
// only where no rename can be made is the save written where it stands, and
// a link to a save not made yet gets it where it points.
// The save's folders are made first within the save root: before the first
// run a fresh install has none.
bool launcher_model_import_sram(LauncherModel *m, const char *path) {
  if (!m || !m->save_path[0] || !path || !*path) return false;
  std::string why;
  if (!lm_file_readable(path)) {
    snprintf(m->status_text, sizeof m->status_text, "Could not import the save: %s cannot be read.",
             lm_basename(path));
    return false;
  }
  if (m->desc.save_root && *m->desc.save_root &&
      !rtl_make_folders_for(m->desc.save_root, m->save_path, &why)) {
    snprintf(m->status_text, sizeof m->status_text, "Could not import the save: %s.", why.c_str());
    return false;
  }
  if (!keep_save_backup(m)) return false;
  if (!rtl_publish_file_copying(m->save_path, path, &why)) {
    snprintf(m->status_text, sizeof m->status_text, "Could not import the save: %s.", why.c_str());
    return false;
  }
  // Done: the status line no longer holds an earlier failure.
  m->status_text[0] = 0;
  return true;
}

bool launcher_model_clear_sram(LauncherModel *m) {
  if (!m || !m->save_path[0] || !lm_file_readable(m->save_path)) return false;
  if (!keep_save_backup(m)) return false;
  if (unlink(m->save_path) != 0) {
    snprintf(m->status_text, sizeof m->status_text, "Could not clear the save: %s.",
             strerror(errno));
    return false;
  }
  m->status_text[0] = 0;
  return true;
}

void launcher_model_toggle_msu1(LauncherModel *m) {
  if (m && m->desc.offers_msu1) m->settings.Msu1Enabled = !m->settings.Msu1Enabled;
}

void launcher_model_set_msu1_dir(LauncherModel *m, const char *dir) {
  if (m) lm_set_path(m, m->settings.Msu1Dir, dir);
}

void launcher_model_set_solar_zip(LauncherModel *m, const char *text) {
  if (!m || !m->desc.offers_solar) return;
  if (!text) {
    m->settings.solar_zip[0] = 0;
    return;
  }
  trimmed_copy(m->settings.solar_zip, sizeof m->settings.solar_zip, text);
}

void launcher_model_set_solar_country(LauncherModel *m, const char *text) {
  if (!m || !m->desc.offers_solar) return;
  if (!text) {
    m->settings.solar_country[0] = 0;
    return;
  }
  trimmed_copy(m->settings.solar_country, sizeof m->settings.solar_country, text);
}

void launcher_model_set_solar_source(LauncherModel *m, int value) {
  if (m && m->desc.offers_solar) m->settings.solar_source = value ? 1 : 0;
}

void launcher_model_set_solar_manual_step(LauncherModel *m, int value) {
  if (m && m->desc.offers_solar) m->settings.solar_manual_step = clampi(value, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel *m, int value) {
  if (m && m->desc.offers_solar) m->settings.solar_full_sun = clampi(value, 300, 1200);
}

void launcher_model_toggle_integer_scale(LauncherModel *m) {
  if (m && m->desc.offers_integer_scale) m->settings.integer_scale = !m->settings.integer_scale;
}

void launcher_model_toggle_hdpack(LauncherModel *m) {
  if (m && m->desc.offers_hdpack) m->settings.hdpack = !m->settings.hdpack;
}

void launcher_model_set_hdpack_dir(LauncherModel *m, const char *dir) {
  if (m) lm_set_path(m, m->settings.hdpack_dir, dir);
}
