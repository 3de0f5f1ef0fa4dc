// Building the launcher model from the host's descriptor and settings record.
#include "launcher/launcher_model.h"

#include <cstring>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_model_internal.h"
#include "launcher/launcher_util.h"

namespace {

constexpr const char *kP1Defaults[12] = {"Up", "Down", "Left", "Right", "X",     "Z",
                                         "S",  "A",    "D",    "C",     "Enter", "RShift"};

// Needs lo no greater than hi: clampi(0, 0, -1) gives -1. The disc, layout and language indexes
// therefore test their count before they clamp.
i32 clampi(i32 v, i32 lo, i32 hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

i32 b(i32 v) {
  return v ? 1 : 0;
}

using Descriptor = VezodoLauncherCDescriptor;

// The descriptor's switches; the screens and tests compare some with 1.
constexpr i32 Descriptor::*kSwitches[] = {
    &Descriptor::widescreen_offered,
    &Descriptor::offers_msu1,
    &Descriptor::offers_solar,
    &Descriptor::offers_hdpack,
    &Descriptor::offers_integer_scale,
    &Descriptor::in_game,
    &Descriptor::offers_in_game_launcher,
    &Descriptor::state_menu_defaults,
    &Descriptor::offers_zapper,
    &Descriptor::offers_rom_patch,
    &Descriptor::offers_netplay,
    &Descriptor::offers_mouse,
    &Descriptor::offers_gyro,
    &Descriptor::offers_scaling_filter,
    &Descriptor::offers_affine_filter,
    &Descriptor::offers_display_controls,
    &Descriptor::renderer_offered,
    &Descriptor::offers_internal_resolution,
    &Descriptor::offers_screen_kind,
    &Descriptor::offers_rewind,
    &Descriptor::offers_vsync,
    &Descriptor::offers_shader,
    &Descriptor::offers_frame_blend,
    &Descriptor::offers_run_ahead,
    &Descriptor::uses_bios,
    &Descriptor::setup_mode,
    &Descriptor::offers_pad_modes,
    &Descriptor::offers_multitap_analog,
    &Descriptor::offers_tpak,
    &Descriptor::offers_antialiasing,
    &Descriptor::offers_texture_filter,
    &Descriptor::offers_frame_interp,
    &Descriptor::offers_audio_option,
    &Descriptor::offers_skip_fmv,
    &Descriptor::reserved_offer,
    &Descriptor::deadzone_steps,
    &Descriptor::offers_controller_option,
    &Descriptor::offers_adaptive_view,
    &Descriptor::offers_virtual_stylus,
    &Descriptor::offers_scanlines,
    &Descriptor::offers_fmv_filter,
    &Descriptor::offers_display_aspect,
    &Descriptor::offers_render_pipeline,
    &Descriptor::offers_identity,
    &Descriptor::offers_assist,
    &Descriptor::offers_render_extra,
    &Descriptor::host_keeps_bindings,
    &Descriptor::host_persists_media,
    &Descriptor::lock_flag,
    &Descriptor::netplay_auto_join,
    &Descriptor::setup_requested,
    &Descriptor::hide_linear_filter,
    &Descriptor::hide_sample_rate,
    &Descriptor::has_expected_crc32,
    &Descriptor::rebuild_after_disc,
    &Descriptor::restart_after_build,
    &Descriptor::setup_needs_build,
    &Descriptor::offers_toolchain,
    &Descriptor::prepare_uses_selection,
    &Descriptor::bindings_hidden,
    &Descriptor::quick_mods_in_saves,
    &Descriptor::in_game_audio_only,
};

// The disc, rebuild, firmware and toolchain jobs exist only in setup mode
// (the two movie passes in any mode): outside it the screens must not offer
// them.
void clear_setup_members(Descriptor &d) {
  d.prepare_disc = nullptr;
  d.prepare_disc_progress = d.rebuild_job = nullptr;
  d.bios_prepare = nullptr;
  d.toolchain_installed = nullptr;
  d.ensure_toolchain = nullptr;
  d.toolchain_versions = nullptr;
  d.toolchain_status = nullptr;
  d.disc_prepare_text = d.disc_ready_text = d.rebuild_text = d.build_done_text = nullptr;
  d.bios_prepare_title = d.bios_prepare_note = d.bios_prepare_button = nullptr;
  d.bios_prepare_text = d.bios_ready_text = nullptr;
  d.rebuild_after_disc = d.restart_after_build = d.setup_needs_build = 0;
  d.offers_toolchain = d.prepare_uses_selection = 0;
  d.prepare_title = d.prepare_note = d.prepare_button_label = nullptr;
  d.toolchain_repo_name = d.toolchain_project_url = d.toolchain_releases_url = nullptr;
  d.disc_dump_tool_url = nullptr;
}

// A list and its count agree: no count without a list.
template <typename List, typename Count>
void pair_list(List &list, Count &count) {
  // Works both ways: a list with a count of 0 is dropped too, so testing either member is enough
  // afterwards.
  if (!list || count < 1) {
    list = nullptr;
    count = 0;
  }
}

void settle_lists(Descriptor &d, bool netplay_enabled) {
  pair_list(d.known_dumps, d.known_dump_count);
  // Here a list may stay with a count below 1. The aspect, layout and language code below tests
  // for a count above 0 before it uses it as a limit.
  if (!d.languages) d.language_count = 0;
  if (!d.aspect_list) d.aspect_count = 0;
  if (!d.audio_devices) d.audio_device_count = 0;
  if (!d.display_layouts) d.display_layout_count = 0;
  // The filters and their labels stand or fall together: when one is missing, both are cleared
  // along with the count.
  if (!d.texture_filters || !d.texture_filter_labels || d.texture_filter_count < 1) {
    d.texture_filters = nullptr;
    d.texture_filter_labels = nullptr;
    d.texture_filter_count = 0;
  }
  if (!d.rom_patterns || d.rom_pattern_count < 1) {
    d.rom_patterns = nullptr;
    d.rom_pattern_count = 0;
    d.rom_pattern_desc = nullptr;
  }
  if (!netplay_enabled) d.netplay_room_list = nullptr;
  d.netplay_room_count = d.netplay_room_list ? clampi(d.netplay_room_count, 0, 16) : 0;
  // Only the leading run of entries with a path counts. For the paths "a", "", "c" the count
  // becomes 1 and the third disc is not offered, so each index below disc_count has a path.
  int discs = 0;
  if (d.disc_set)
    while (discs < d.disc_count && discs < kLauncherMaxDiscs && d.disc_set[discs].default_path &&
           *d.disc_set[discs].default_path)
      discs++;
  d.disc_count = discs;
  if (!discs) d.disc_set = nullptr;
}

void settle_counts(Descriptor &d) {
  d.default_pad_mode = clampi(d.default_pad_mode, 0, 2);
  d.pak_ports = clampi(d.pak_ports, 0, 4);
  d.assist_count = clampi(d.assist_count, 0, 8);
  // The minimum is settled first because the maximum is compared with it: 0 and 1 become 2 and 2.
  // This keeps the range valid for the clamp of assist_number. A limit outside 1 to 1000 is not
  // clamped but replaced, so 5000 becomes 1.
  d.assist_min = d.assist_min < 1 ? 2 : d.assist_min;
  d.assist_max = d.assist_max > d.assist_min ? d.assist_max : d.assist_min;
  d.assist_limit = (d.assist_limit >= 1 && d.assist_limit <= 1000) ? d.assist_limit : 1;
}

// The texts the model holds in its own arrays, and the digest lists.
void copy_texts(LauncherModel *m, const Descriptor &d) {
  safe_copy(m->title, sizeof m->title, d.title ? d.title : "Unknown Game");
  safe_copy(m->region_label, sizeof m->region_label, d.region_label);
  safe_copy(m->platform_name, sizeof m->platform_name, d.platform_name);
  lm_copy_path(m->msu1_patch_path, d.msu1_patch_path);
  lm_copy_path(m->save_path, d.save_path);
  lm_copy_path(m->password_text_path, d.password_text_path);
  // Without the save file the password would go to the text file instead.
  if (!lm_copy_path(m->password_save_path, d.password_save_path)) m->password_text_path[0] = 0;
  // A cache folder cut short is refused whole where the ROM's name is added.
  safe_copy(m->patch_cache_dir, sizeof m->patch_cache_dir, d.patch_cache_dir);
  safe_copy(m->patch_expected_sha1, sizeof m->patch_expected_sha1, d.patch_expected_sha1);
  // Left out, the launcher's own ROM cache, box art and artwork are used.
  lm_copy_path(m->rom_cache_name, d.rom_cache_name);
  lm_copy_path(m->boxart_path, d.boxart_path);
  lm_copy_path(m->artwork_dir, d.artwork_dir);
  safe_copy(m->msu1_offer_text, sizeof m->msu1_offer_text, d.screen_text_a);
  safe_copy(m->password_caption, sizeof m->password_caption, d.screen_text_b);
  safe_copy(m->password_name, sizeof m->password_name, d.screen_text_c);
  safe_copy(m->media_noun, sizeof m->media_noun,
            d.media_noun && *d.media_noun ? d.media_noun : "ROM");
  // Only the pointer is kept, here and for the SHA-1 list below, so the host's digests must live
  // as long as the model uses them. Entries past the 64th are ignored.
  if (d.expected_sha256 && d.expected_sha256_count > 0) {
    m->expected_sha256 = d.expected_sha256;
    m->expected_sha256_count = i32(d.expected_sha256_count > 64 ? 64 : d.expected_sha256_count);
  }
  if (d.accepted_sha1 && d.accepted_sha1_count > 0) {
    m->accepted_sha1 = d.accepted_sha1;
    m->accepted_sha1_count = i32(d.accepted_sha1_count > 64 ? 64 : d.accepted_sha1_count);
  }
}

// The model's record of the descriptor (a zero one without a descriptor),
// settled once, and the members derived from it.
void take_descriptor(LauncherModel *m, const Descriptor *host) {
  // A shallow copy: the strings, lists and callbacks it points to still belong to the host and
  // must outlive their use through the model. Changes made below affect this copy and not the
  // host's descriptor.
  m->desc = host ? *host : Descriptor{};
  Descriptor &d = m->desc;
  for (i32 Descriptor::*sw : kSwitches) d.*sw = b(d.*sw);
  if (!d.setup_mode) clear_setup_members(d);
  // Needs both the switch and the callback table, and is settled before settle_lists(), which
  // drops the room list when netplay is off.
  m->netplay_enabled = d.offers_netplay && d.netplay;
  settle_lists(d, m->netplay_enabled);
  settle_counts(d);
  copy_texts(m, d);
  m->aspect_experimental = d.reserved_offer;
  m->pak_panel_separate = d.offers_controller_option;
  // Derived from the model's own copy of the path, so copy_texts() must have run.
  m->offers_save = m->save_path[0] != 0;
  m->quick_mods_offered = d.mod_provider && d.mod_provider->set_quick_mod ? 1 : 0;
  // 0 means the host gave no number and becomes 2. Other values are held to 1 to 8, so 12 becomes
  // 8; choose_profile() may lower the result further.
  m->player_count = d.max_players == 0 ? 2 : clampi(d.max_players, 1, 8);
  // The host counts buttons from 1, the model from 0. With four assists, 3 becomes 2, while 0 and
  // 5 become -1 for no button. The count must already be clamped by settle_counts().
  m->assist_chord_button = (d.assist_chord_button >= 1 && d.assist_chord_button <= d.assist_count)
                               ? d.assist_chord_button - 1
                               : -1;
}

// Brings the saved settings within the limits of the settled m->desc and fills the netplay
// starting values. The host's own descriptor d may be null; it is read only for the optional
// default bindings and default settings.
void normalise_settings(LauncherModel *m, const VezodoLauncherCDescriptor *d) {
  VezodoLauncherCSettings &s = m->settings;
  // An index outside the room list goes back to the first room instead of the nearest one. With no
  // rooms it is 0 as well.
  if (s.netplay_room < 0 || s.netplay_room >= m->desc.netplay_room_count) s.netplay_room = 0;
  // disc_number counts from 1 and disc_selected from 0. With three discs, 2 gives index 1, 0 gives
  // index 0 and 9 gives index 2; -1 stands for no disc set.
  m->disc_selected =
      m->desc.disc_count > 0 ? clampi(s.disc_number - 1, 0, m->desc.disc_count - 1) : -1;
  lm_normalise_rewind(&s);
  if (!m->desc.offers_rom_patch) {
    s.rom_patch_on = 0;
    s.rom_patch_path[0] = 0;
  } else {
    // A patch cannot stay switched on without a path.
    s.rom_patch_on = s.rom_patch_on && s.rom_patch_path[0];
  }
  s.prepared_source_path[0] = 0;
  s.prepared_sha1[0] = 0;
  s.prepared_crc32[0] = 0;
  s.controller_view_option = b(s.controller_view_option);
  // A number below 1 counts as unset and takes the minimum. With a range of 2 to 4, 0 becomes 2
  // and 9 becomes 4.
  if (s.assist_number < 1) s.assist_number = m->desc.assist_min;
  s.assist_number = clampi(s.assist_number, m->desc.assist_min, m->desc.assist_max);

  // Default assist bindings.
  if (d && d->assist_default_keys && d->assist_default_pads) {
    memcpy(m->default_assist_keys, d->assist_default_keys, sizeof m->default_assist_keys);
    memcpy(m->default_assist_pads, d->assist_default_pads, sizeof m->default_assist_pads);
    for (int i = 0; i < m->desc.assist_count; i++) {
      if (s.assist_keys[i] == 0) s.assist_keys[i] = m->default_assist_keys[i];
      if (s.assist_pads[i] == 0) s.assist_pads[i] = m->default_assist_pads[i];
    }
  } else {
    memcpy(m->default_assist_keys, s.assist_keys, sizeof m->default_assist_keys);
    memcpy(m->default_assist_pads, s.assist_pads, sizeof m->default_assist_pads);
  }

  if (m->desc.offers_scaling_filter) {
    s.LinearFiltering = b(s.LinearFiltering);
    // The two filters exclude each other and linear filtering wins, so it has to be settled first.
    s.sharp_scaling = s.sharp_scaling && !s.LinearFiltering;
  }
  if (m->desc.offers_frame_blend) s.FrameBlend = b(s.FrameBlend);
  if (m->desc.offers_run_ahead) s.RunAhead = clampi(s.RunAhead, 0, 4);

  memset(s.netplay_match, 0, sizeof s.netplay_match);
  const VezodoLauncherCNetplayCallbacks *np = m->desc.netplay;
  // An empty nickname is filled from the callbacks into the settings themselves, before the copy
  // to np_nickname. The lobby name is built from that copy, so the order matters; with no nickname
  // at all the lobby name stays empty.
  if (!s.nickname[0] && np && np->default_player_name) {
    const char *name = np->default_player_name(np->user_data);
    safe_copy(s.nickname, sizeof s.nickname, name);
  }
  safe_copy(m->np_nickname, sizeof m->np_nickname, s.nickname);
  if (np && np->lobby_server)
    safe_copy(m->np_lobby_url, sizeof m->np_lobby_url, np->lobby_server(np->user_data));
  if (m->np_nickname[0])
    snprintf(m->np_lobby_name, sizeof m->np_lobby_name, "%s's Lobby", m->np_nickname);
  safe_copy(m->np_host_address, sizeof m->np_host_address, "Detecting...");
  safe_copy(m->np_port, sizeof m->np_port, "7777");
  safe_copy(m->np_direct_address, sizeof m->np_direct_address, "127.0.0.1");
  // Starting values only: netplay_seats() replaces np_seats and may replace np_option, and
  // reset_view_state() may replace np_option and np_input_delay. This must therefore run before
  // both.
  m->np_seats = 6;
  m->np_count_b = 10;
  m->np_option = 1;
  m->np_input_delay = 6;
  m->np_selected_lobby = -1;
  m->np_download_confirm_row = -2;

  if (d && d->defaults) {
    m->defaults = *d->defaults;
    m->has_defaults = 1;
  }
  // Only a negative value means off on the way in: 0, as in a zeroed record, becomes 1 and -1
  // becomes 0. A second pass over the result would switch the cards on again.
  for (int i = 0; i < 2; i++) s.memcard_on[i] = s.memcard_on[i] >= 0 ? 1 : 0;
  s.adaptive_view = m->desc.offers_adaptive_view ? b(s.adaptive_view) : 0;
}

void choose_profile(LauncherModel *m, const VezodoLauncherCDescriptor *d) {
  // The lookup returns a profile even for a null descriptor, so system_profile is set from here
  // on. The profile can lower the player count but never raise it.
  const LauncherSystemProfile *p = launcher_profile_for_platform(d ? d->platform_name : nullptr, d);
  m->system_profile = p;
  if (p->max_players < m->player_count) m->player_count = p->max_players;
}

// Works out the seats of a netplay room. One player still gives two seats, and a room_capacity()
// answer replaces the number when it is at least 2, cut to 8. Must follow choose_profile(), which
// may lower the player count passed on here.
void netplay_seats(LauncherModel *m) {
  int seats = m->player_count == 1 ? 2 : (m->player_count > 8 ? 8 : m->player_count);
  const VezodoLauncherCNetplayCallbacks *np = m->desc.netplay;
  if (m->netplay_enabled && np && np->room_capacity) {
    int r = np->room_capacity(np->user_data, 0, m->player_count);
    if (r >= 2) seats = r > 8 ? 8 : r;
  }
  m->np_seats = seats;
  if (np && np->set_room_size) {
    int answer = np->set_room_size(np->user_data, seats);
    // A negative answer leaves np_option at the 1 set by normalise_settings().
    if (answer >= 0) m->np_option = answer != 0;
  }
}

// Settles the mode of eight ports in one of three ways. Without offers_multitap_analog each port
// takes the host's default mode. With a profile that lists pad kinds, a mode not in the list
// becomes the first kind. Otherwise 0 becomes 1, and a Source of 1 forces mode 2. It reads
// system_profile, so choose_profile() must come first.
void pad_modes(LauncherModel *m) {
  if (!m->desc.offers_pad_modes) return;
  VezodoLauncherCSettings &s = m->settings;
  const LauncherSystemProfile *p = m->system_profile;
  for (int i = 0; i < 8; i++) {
    if (!m->desc.offers_multitap_analog) {
      s.pad_mode[i] = m->desc.default_pad_mode;
      continue;
    }
    if (p->pad_kind_count > 0) {
      bool listed = false;
      for (int k = 0; k < p->pad_kind_count; k++) listed |= p->pad_kinds[k].kind == s.pad_mode[i];
      if (!listed) s.pad_mode[i] = p->pad_kinds[0].kind;
    } else {
      if (s.pad_mode[i] == 0) s.pad_mode[i] = 1;
      if (s.Source[i] == 1) s.pad_mode[i] = 2;
    }
  }
}

void display_values(LauncherModel *m) {
  VezodoLauncherCSettings &s = m->settings;
  if (m->desc.aspect_list && m->desc.aspect_count > 0) {
    s.DisplayAspect = clampi(s.DisplayAspect, 0, m->desc.aspect_count - 1);
  } else if (m->desc.view_mode_kind) {
    // Bit n of view_mode_kind allows aspect n, and 0 is always allowed. Values above 2 count as 2;
    // a refused 2 falls back to 1 when bit 1 is set, otherwise to 0. With a mask of 2, a saved 5
    // is tried as 2, fails against bit 4 and ends as 1. With a mask of 4, a saved 1 ends as 0.
    int a = s.DisplayAspect;
    if (a <= 0) {
      a = 0;
    } else {
      int idx = a > 2 ? 2 : a;
      if (m->desc.view_mode_kind & (1 << idx))
        a = idx;
      else
        a = (idx != 1 && (m->desc.view_mode_kind & 2)) ? 1 : 0;
    }
    s.DisplayAspect = a;
  }
  s.display_layout = m->desc.display_layout_count > 0
                         ? clampi(s.display_layout, 0, m->desc.display_layout_count - 1)
                         : 0;
  // Only these four widths are kept. Another one is not rounded to the nearest but becomes 960, so
  // 1900 also gives 960.
  if (m->desc.offers_display_controls && s.window_width != 960 && s.window_width != 1280 &&
      s.window_width != 1600 && s.window_width != 1920)
    s.window_width = 960;
  if (m->desc.offers_internal_resolution) {
    // Clamped before the call below, so that call starts from a value between 1 and 4.
    s.supersampling = clampi(s.supersampling, 1, 4);
    launcher_model_apply_internal_resolution_settings(m);
  }
  if (m->desc.offers_screen_kind) {
    int n = launcher_model_screen_kind_count(m);
    s.screen_kind = clampi(s.screen_kind, 0, n - 1);
  }
  s.texture_filter = launcher_model_normalize_texture_filter(m, s.texture_filter);
  // Values on either side of the range go to 4, so an unset 0 does too.
  if (m->desc.offers_fmv_filter && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
}

void late_values(LauncherModel *m) {
  VezodoLauncherCSettings &s = m->settings;
  if (m->desc.offers_frame_interp) {
    // A rate outside this list becomes 0 and not the nearest rate: 100 gives 0.
    static const int kFps[] = {0, 90, 120, 144, 165, 240};
    bool ok = false;
    for (int f : kFps) ok |= s.interp_fps == f;
    if (!ok) s.interp_fps = 0;
  }
  if (m->desc.offers_vsync && (s.VSync < 1 || s.VSync > 3)) s.VSync = 1;
  if (m->desc.language_count > 0) s.language = clampi(s.language, 0, m->desc.language_count - 1);
  if (m->desc.deadzone_steps) {
    int dz = s.Deadzone[0] < 0 ? 0 : s.Deadzone[0];
    // Integer division rounds down to a step of 5: 23 becomes 20. 57 becomes 55 and is then cut to
    // 50, and a negative value has already become 0. The second entry always follows the first.
    dz = dz / 5 * 5;
    if (dz > 50) dz = 50;
    s.Deadzone[0] = s.Deadzone[1] = dz;
  }
  if (m->desc.offers_mouse) {
    // A sensitivity of 0 or less marks mouse settings that were never filled in, so the whole
    // group gets its defaults at once. A positive value keeps the other mouse fields and is only
    // held to 0.01 to 0.5: 0.9 becomes 0.5.
    if (s.mouse_sensitivity <= 0) {
      s.Source[0] = 1;
      s.mouse_source = 1;
      s.mouse_sensitivity = 0.06f;
      s.mouse_invert_x = 0;
      s.mouse_invert_y = 1;
      s.mouse_bind[0] = 0;
      s.mouse_bind[1] = 2;
      s.mouse_bind[2] = -1;
    } else {
      s.mouse_sensitivity = s.mouse_sensitivity < 0.01f  ? 0.01f
                            : s.mouse_sensitivity > 0.5f ? 0.5f
                                                         : s.mouse_sensitivity;
    }
  }
  if (m->desc.offers_gyro) {
    // 0 or less counts as unset and gives 1.0, while a small positive value is raised to the lower
    // limit: 0.1 becomes 0.25.
    if (s.gyro_sensitivity <= 0)
      s.gyro_sensitivity = 1.0f;
    else
      s.gyro_sensitivity = s.gyro_sensitivity < 0.25f  ? 0.25f
                           : s.gyro_sensitivity > 4.0f ? 4.0f
                                                       : s.gyro_sensitivity;
  }
  // Only an exact 0 takes the default of 8; -3 is clamped to 1 and 40 to 16.
  if (m->system_profile->has_ws_cells) s.ws_cells = s.ws_cells == 0 ? 8 : clampi(s.ws_cells, 1, 16);
}

void select_start_file(LauncherModel *m, const VezodoLauncherCDescriptor *d, const char *rom_path) {
  // A path longer than the selection keeps would be cut to another file's.
  const bool fits = rom_path && strlen(rom_path) < sizeof m->rom_path;
  // The lock itself is copied in after this selection. A locked path that
  // does not fit selects nothing: the argument itself is then handed back.
  if (d && d->media_locked) {
    launcher_model_set_rom(m, fits ? rom_path : nullptr);
    return;
  }
  // A path given by the caller wins when it fits and can be read. Otherwise the remembered names
  // are tried, and only when they fail is the path selected anyway at the end, readable or not.
  if (rom_path && *rom_path && fits && lm_file_readable(rom_path)) {
    launcher_model_set_rom(m, rom_path);
    return;
  }
  const char *cache = m->rom_cache_name[0] ? m->rom_cache_name : "rom.cfg";
  char found[sizeof m->rom_path];
  // The configured cache name comes first, then rom.cfg, then disc.cfg. The name tests keep a file
  // from being tried twice: with "disc.cfg" configured, the order is disc.cfg, then rom.cfg.
  if (lm_try_cached_rom_name(cache, found, sizeof found) ||
      (!lm_same_cache_name(cache, "rom.cfg") &&
       lm_try_cached_rom_name("rom.cfg", found, sizeof found)) ||
      (!lm_same_cache_name(cache, "disc.cfg") &&
       lm_try_cached_rom_name("disc.cfg", found, sizeof found))) {
    launcher_model_set_rom(m, found);
    return;
  }
  launcher_model_set_rom(m, fits ? rom_path : nullptr);
}

void reset_view_state(LauncherModel *m, const VezodoLauncherCDescriptor *d) {
  m->view = 0;
  m->setup_open = 0;
  m->job_running = 0;
  launcher_model_refresh_bios_status(m);
  if (m->netplay_enabled && d && d->netplay_auto_join) {
    // The flag limits the report to one per model; launcher_model_init() clears it along with the
    // rest of the model.
    if (!m->netplay_activity_reported) {
      m->netplay_activity_reported = 1;
      if (m->desc.netplay_activity) m->desc.netplay_activity(1, 3);
    }
    m->view = 3;
    m->np_lobby_browser = 1;
    const VezodoLauncherCNetplayCallbacks *np = m->desc.netplay;
    if (np && np->in_lobby && np->in_lobby(np->user_data)) {
      safe_copy(m->np_lobby_text, sizeof m->np_lobby_text, m->desc.netplay_lobby_text);
      if (np->rollback_enabled) m->np_option = np->rollback_enabled(np->user_data) != 0;
      if (np->input_delay) {
        // Despite its name, seats holds the answer of input_delay(). An answer below 2 becomes 6,
        // so 1 gives 6 and 4 stays 4, and the result goes to both fields below.
        int seats = np->input_delay(np->user_data);
        m->np_lobby_seats = seats < 2 ? 6 : seats;
        m->np_input_delay = m->np_lobby_seats;
      }
    } else {
      m->np_lobby_text[0] = 0;
    }
  }
}

// Decides whether the setup wizard opens and whether the toolchain is ready. It must follow
// select_start_file(), whose selection it tests, and reset_view_state(), which clears setup_open.
void setup_wizard(LauncherModel *m) {
  m->toolchain_auto_download = 1;
  if (!m->desc.setup_mode) return;
  // One reason is enough: no selection, a size text of "--", a named BIOS that is required but has
  // no path, or a request by the host.
  if (!m->rom_selected || !strcmp(m->rom_size_text, "--") ||
      (m->desc.uses_bios && m->desc.required_bios_name && *m->desc.required_bios_name &&
       !m->settings.bios_path[0]) ||
      m->desc.setup_requested)
    m->setup_open = 1;
  if (!m->desc.offers_toolchain) {
    // With no toolchain to install it counts as ready. A missing toolchain_installed callback
    // below counts as not installed.
    m->toolchain_ready = 1;
    return;
  }
  if (!m->desc.toolchain_installed || !m->desc.toolchain_installed()) {
    m->toolchain_ready = 0;
    if (m->desc.toolchain_status)
      safe_copy(m->toolchain_status_text, sizeof m->toolchain_status_text,
                m->desc.toolchain_status());
  } else {
    m->toolchain_ready = 1;
    if (m->desc.toolchain_versions)
      m->toolchain_update_available = m->desc.toolchain_versions(m->toolchain_current_version,
                                                                 m->toolchain_wanted_version) != 0;
    // The host's callback fills these buffers, so both are terminated here. They must hold at
    // least 64 bytes.
    m->toolchain_current_version[63] = m->toolchain_wanted_version[63] = 0;
  }
}

void default_labels(LauncherModel *m) {
  const LauncherSystemProfile *p = m->system_profile;
  // A profile without buttons keeps the empty labels left by the zeroing in launcher_model_init().
  if (p && p->button_count < 1) return;
  // The cap keeps the loop inside the label arrays. Only the first twelve buttons of the first
  // player have a default key name; the rest show "(unbound)".
  int count = p ? (p->button_count > kLauncherButtons ? kLauncherButtons : p->button_count) : 12;
  for (int btn = 0; btn < count; btn++) {
    bool first_twelve = btn < 12;
    safe_copy(m->key_labels[0][btn], 32, first_twelve ? kP1Defaults[btn] : "(unbound)");
    safe_copy(m->key_labels[1][btn], 32, "(unbound)");
    safe_copy(m->pad_labels[0][btn], 32, "(unbound)");
    safe_copy(m->pad_labels[1][btn], 32, "(unbound)");
  }
  for (auto &label : m->hotkey_labels) label[0] = 0;
}

}  // namespace

// Finds the profile by platform name and otherwise guesses from the switches: one of the five
// tested below gives the PlayStation profile, none gives the Super Nintendo one. The result points
// to a global profile and is never null, which choose_profile() relies on.
const LauncherSystemProfile *launcher_profile_for_platform(const char *name,
                                                           const VezodoLauncherCDescriptor *d) {
  struct Match {
    const char *name;
    const LauncherSystemProfile *profile;
  };
  static const Match kMatches[] = {
      {"PLAYSTATION", &kSystemProfilePsx},
      {"SUPER NINTENDO", &kSystemProfileSnes},
      {"NINTENDO 64", &kSystemProfileN64},
      {"SEGA GENESIS", &kSystemProfileGenesis},
      {"genesis", &kSystemProfileGenesis},
      {"GAME BOY ADVANCE", &kSystemProfileGba},
      {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
      {"nintendo", &kSystemProfileNes},
      {"famicom", &kSystemProfileNes},
      {"FAMICOM DISK SYSTEM", &kSystemProfileNes},
      {"GAME BOY COLOR", &kSystemProfileGbc},
      {"GAME BOY", &kSystemProfileGb},
      {"NINTENDO DS", &kSystemProfileNds},
      {"MASTER SYSTEM", &kSystemProfile_smsgg},
      {"VIRTUAL BOY", &kSystemProfile_vb},
  };
  if (!d) return &kSystemProfileSnes;
  if (name && *name)
    for (const Match &match : kMatches)
      if (lps_streq_ci(name, match.name)) return match.profile;
  if (d->offers_pad_modes || d->offers_display_controls || d->renderer_offered || d->uses_bios ||
      d->offers_internal_resolution)
    return &kSystemProfilePsx;
  return &kSystemProfileSnes;
}

// Builds the whole model in an order the steps depend on. The descriptor is settled first because
// the settings are clamped against it, and the profile is chosen before seats, pad modes and late
// values use it. The start file is selected before the wizard checks for one. Null settings start
// from zeros and go through the same steps.
void launcher_model_init(LauncherModel *m, const VezodoLauncherCSettings *settings,
                         const VezodoLauncherCDescriptor *desc, const char *rom_path) {
  if (!m) return;
  // Clearing the bytes is valid only while LauncherModel has no member with a constructor of its
  // own, such as a std::string.
  memset(m, 0, sizeof *m);
  take_descriptor(m, desc);
  if (settings) m->settings = *settings;
  normalise_settings(m, desc);
  choose_profile(m, desc);
  netplay_seats(m);
  pad_modes(m);
  for (int port = 0; port < 4; port++) lm_inspect_tpak(m, port);
  display_values(m);
  launcher_model_apply_renderer_settings(m);
  late_values(m);
  select_start_file(m, desc, rom_path);
  m->media_locked = b(m->desc.media_locked);
  launcher_model_password_reload(m);
  for (int slot = 0; slot < 2; slot++)
    if (m->settings.memcard_path[slot][0])
      launcher_model_set_memcard_path(m, slot, m->settings.memcard_path[slot]);
  reset_view_state(m, desc);
  setup_wizard(m);
  default_labels(m);
}

void launcher_model_toggle_zapper_mouse(LauncherModel *m) {
  if (!m || !m->desc.offers_zapper) return;
  m->zapper_mouse = !m->zapper_mouse;
  // A host that keeps the bindings gets 1 or -1 in the settings, so a choice of off stays distinct
  // from the 0 of a zeroed record. Otherwise the binding store receives both zapper flags
  // together.
  if (m->desc.host_keeps_bindings)
    m->settings.zapper_mouse = m->zapper_mouse ? 1 : -1;
  else
    launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel *m) {
  if (!m || !m->desc.offers_zapper) return;
  m->zapper_crosshair = !m->zapper_crosshair;
  // Stored as 1 or -1 like the mouse flag, so 0 is never written here.
  if (m->desc.host_keeps_bindings)
    m->settings.zapper_crosshair = m->zapper_crosshair ? 1 : -1;
  else
    launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}
